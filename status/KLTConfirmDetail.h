#pragma once
// The confirm detail lists of one class message (the detail page of the confirm pager) and the pieces the viewer
// list shares with them: the rows that show children's names as pills (ui/KLTNamePills.h), the section header,
// the name-initial order and the headers' scroll rule.
//
// The page lists the children not yet confirmed (one grid of names) and those confirmed: a teacher sees a card per
// confirmation, newest first; a parent sees the own child's card first and the other children as a grid. A tap on a
// name opens the child's contact details. The page shows the stored list at once, asks the manager for the latest
// one and rebuilds once, on the first change of the stored list. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/NavigationController.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTNamePills.h"
#include "ui/KPBaseTableViewCell.h"

class KPLabel;
class KLTLoadFailedView;

namespace KLTConfirmDetail {
// The record's "student_name" as text ("" when missing or not a text).
std::string nameOf(const foundation::Json& record);
// Sorted by the name's key: the first letter of its upper-cased pinyin when the trimmed name is not empty, else the
// name as stored (plain text comparison).
foundation::Json sortedByNameInitial(const foundation::Json& records);
// Headers that scroll away: 0 ≤ y ≤ 44 → top inset −y; y > 44 → −44; a pull (y < 0) changes nothing.
void adjustSectionScroll(views::ScrollView& scroll);
}  // namespace KLTConfirmDetail

// A titled section header: 12 pt grey text 14 from each edge; height ⌊h⌋ + 29 for the title's height h.
class KLTConfirmDetailSectionView : public views::View {
 public:
  explicit KLTConfirmDetailSectionView(const std::string& title);
  std::string className() const override { return "KLTConfirmDetailSectionView"; }
  static double sectionHeightWithTitle(const std::string& title);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::shared_ptr<views::Label>& labTitle() const { return labTitle_; }

 private:
  std::string title_;
  std::shared_ptr<views::Label> labTitle_;
};

// Rows whose names are tapped: gotoUserInfo is called with the tapped record; showUserInfo sends each such record
// until the item goes.
class KLTConfirmDetailNameItem : public views::TableFormItem {
 public:
  KLTConfirmDetailNameItem();
  void gotoUserInfo(const foundation::Json& record) { userInfo_(record); }
  rx::Signal<foundation::Json> showUserInfo() const { return userInfo_.signal(); }

 private:
  rx::Hook<foundation::Json> userInfo_;
};
// One confirmation (its record as the datasource).
class KLTConfirmDetailCompleteItem : public KLTConfirmDetailNameItem {
 public:
  std::string className() const override { return "KLTConfirmDetailCompleteItem"; }
};
// A grid of names (a list of records as the datasource).
class KLTConfirmDetailInCompleteItem : public KLTConfirmDetailNameItem {
 public:
  std::string className() const override { return "KLTConfirmDetailInCompleteItem"; }
};

class KLTConfirmDetailCompleteCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTConfirmDetailCompleteCell"; }
  static views::Rect boundWithStudentName(const foundation::Json& record);
  // ⌊h⌋ of the confirm text in 13 pt at screen width − 56.
  static double heightWithContent(const foundation::Json& record);
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;

  std::shared_ptr<views::View> vContainer;
  std::shared_ptr<views::Button> btnName;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<KPLabel> labContent;
};

class KLTConfirmDetailInCompleteCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTConfirmDetailInCompleteCell"; }
  static views::Rect boundWithStudentName(const foundation::Json& record);
  static double heightWithStudents(const foundation::Json& records);
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);
  void cellDidLoad() override;
  void cellWillAppear() override;

  std::shared_ptr<views::View> vContainer;
};

namespace KLTConfirmDetail {
// Registers both cells with the table-form classes (once per process is enough; again is harmless) and maps the
// items to them in `manager`.
void mapCells(views::TableFormManager& manager);
// A section with the header for the title.
std::shared_ptr<views::TableFormSection> section(const std::string& title);
// A plain, clear table without separators filling the controller's view (kept there when the view is a
// KLTLayoutView), its manager with the cells mapped, and the headers' scroll rule for as long as `lifetime` lasts.
std::pair<std::shared_ptr<views::TableView>, std::shared_ptr<views::TableFormManager>> makeTable(
    views::ViewController& controller, rx::Lifetime& lifetime);
// The message a status view model was made with (null when its data is something else).
KLTMessageEntityPtr messageOf(const KLTViewModel& model);
// The navigation controller that holds the controller or the nearest of its parents (pages of a pager).
std::shared_ptr<views::NavigationController> navigationOf(const std::shared_ptr<views::ViewController>& controller);
// The model's message: its first confirm-list change runs `rebuild` (once; nothing is watched when it is null), and
// the manager is asked for the latest list (nothing for a fully confirmed message); `answered` gets nothing for a
// reply the manager read (one that lists no message stores nothing; a message listed without a list clears the
// stored one) and the reason of a failure (an error, or a reply of another shape, which stores nothing). Both end
// with `lifetime`.
void loadLatestConfirmData(const KLTViewModel& model, rx::Lifetime& lifetime, std::function<void()> rebuild,
                           std::function<void(const std::optional<std::string>& failure)> answered);
// Shows an answer of loadLatestConfirmData on a page of the message's lists: a failure is a toast and, while the
// message has no stored list to show, the failed state over `table` too, whose button runs `retry`; a list takes
// the failed state away.
void showAnswer(const KLTViewModel& model, views::TableView& table, std::shared_ptr<KLTLoadFailedView>& failedView,
                const std::optional<std::string>& failure, std::function<void()> retry);
// loadLatestConfirmData for a page model (with `table`, `failedView` and `initData`, which rebuilds on the first
// change when `watchChange`), its answers shown by showAnswer, whose retry asks again (`lifetime` is the model's).
template <class Model>
void askLatestConfirmData(const std::shared_ptr<Model>& model, rx::Lifetime& lifetime, bool watchChange) {
  std::weak_ptr<Model> weak = model;
  std::function<void()> rebuild;
  if (watchChange) {
    rebuild = [weak] {
      if (auto self = weak.lock()) self->initData();
    };
  }
  auto* kept = &lifetime;  // the model's own, alive while the model is
  loadLatestConfirmData(*model, lifetime, rebuild, [weak, kept](const std::optional<std::string>& failure) {
    auto self = weak.lock();
    if (!self) return;
    showAnswer(*self, *self->table, self->failedView, failure, [weak, kept] {
      if (auto again = weak.lock()) askLatestConfirmData(again, *kept, false);
    });
  });
}
// The contact details of the record's child in the message's class, pushed by the model's controller (its
// onPushControllerHandler first).
void openContactDetail(const KLTViewModel& model, const foundation::Json& record);
}  // namespace KLTConfirmDetail

class KLTConfirmDetailViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTConfirmDetailViewModel> {
 public:
  std::shared_ptr<KLTLoadFailedView> failedView;
  std::weak_ptr<KLTStudentEntity> studentEntity;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;

  KLTMessageEntityPtr message() const;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void initData();
  void loadLatestConfirmData();
  void gotoUserInfo(const foundation::Json& record);
  // How many times the lists were built (the first build included).
  int builds() const { return builds_; }

 private:
  void initViews();
  void watch(const std::shared_ptr<KLTConfirmDetailNameItem>& item);

  int builds_ = 0;
  // The rows' taps of the present build; replaced at each build.
  std::unique_ptr<rx::Lifetime> itemsLifetime_ = std::make_unique<rx::Lifetime>();
  rx::Lifetime lifetime_;
};
