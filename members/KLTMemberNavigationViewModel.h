#pragma once
// The navigation side of the class member screen and the app's one SMS sender.
// - KLTMemberNavigationViewModel: the add button in the right of the bar and the panel it opens (add by phone and
//   operator entry for the class's creator, the invitation for everybody), the invitation flow (the invitation
//   panel, the invitation text from the server shared to WeChat, QQ, SMS or the pasteboard) and a search toggle
//   that lays the search bar over the navigation bar. The search button has no place in the bar; the member screen
//   follows `isSearch` all the same.
// - KLTMessageSender: a container singleton that opens the device's text composition with recipients and a body
//   and reports how it ended (0 cancelled, 1 sent, 2 failed) once the sheet has gone; without SMS on the device a
//   toast says so and nothing is reported.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/di/Container.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "store/KLTClass.h"

namespace views {
class BarButtonItem;
class Button;
class View;
}  // namespace views
class KLTSearchBar;

class KLTMemberNavigationViewModel : public KLTViewModel,
                                     public std::enable_shared_from_this<KLTMemberNavigationViewModel> {
 public:
  // The sharing codes of invitation kinds 0 (WeChat friend), 1 (QQ), 2 (SMS), 3 (pasteboard).
  static constexpr int kShareCodes[] = {22, 24, 19, 21};

  KLTClassEntityPtr classEntity() const;

  rx::Property<bool> isSearch{false};
  std::function<void()> onSearchBeginHandler, onSearchEndHandler;
  std::function<void(const std::string& text)> onSearchHandler;
  // The add-by-phone choice.
  std::function<void()> onInviteHandler;
  // The layer holding the add panel while it is shown (kept after it is hidden).
  std::shared_ptr<views::View> editPanel;

  void viewDidLoad() override;
  void pop() override;

  // A fixed space, then the add button.
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  std::shared_ptr<views::Button> makeAddBtn();
  std::shared_ptr<views::Button> makeSearchBar();
  const std::shared_ptr<views::Button>& addButton() const { return addButton_; }
  const std::shared_ptr<KLTSearchBar>& searchBar() const { return searchBar_; }

  void search();
  void showSearchBar();
  void hideSearchBar();

  // The signed-in user created the class (a missing id on either side: no).
  bool isCreator() const;
  void showPanel();
  void selectedEditType(std::int64_t choice);
  void invite();
  void feedBack();
  void initInviteData();
  void showInvite();
  void loadInviteContent(std::int64_t kind);
  void shareMessage(const std::optional<foundation::Json>& text, std::int64_t kind);

 private:
  std::shared_ptr<views::Button> addButton_;
  std::shared_ptr<KLTSearchBar> searchBar_;
  rx::Lifetime lifetime_;
};

class KLTMessageSender : public di::Injectable, public std::enable_shared_from_this<KLTMessageSender> {
 public:
  // 0 cancelled, 1 sent, 2 failed.
  std::function<void(std::int64_t result)> endblock;

  // The shared sender of the default container.
  static std::shared_ptr<KLTMessageSender> shared();

  void sendSMS(const std::vector<std::string>& recipients, const std::optional<std::string>& message,
               const std::shared_ptr<views::ViewController>& target, std::function<void()> showCompleteBlock,
               std::function<void(std::int64_t result)> endBlock);
  void messageComposeDidFinishWithResult(std::int64_t result);

 private:
  std::weak_ptr<views::ViewController> presenter_;
};
