#pragma once
// The content view models of the three contact detail screens: the general one (a teacher, or a parent or student
// reached from outside the member list), a parent of a child, and a student with the student's parents and, for
// entitled viewers, the number of the child's review notebooks. Each loads the member when needed, builds the rows
// and drives the call and SMS bar.
//
// Calls and texts open "tel://…" / "sms://…" through the device's URL opener; without a dialable number, or when
// the device cannot open the address, a toast says so and nothing is opened. Main thread only; replies hold the
// view models weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTBaseViewController.h"

class KLTClassEntity;
class KLTContactPhoneItem;
class KLTPhoneBookService;
namespace views {
class Button;
class TableView;
}  // namespace views

// What the three content view models share: the table with its one section, the call and SMS bar, loading
// feedback and the rebuild on every new member.
class KLTContactDetailBaseViewModel : public KLTViewModel,
                                      public std::enable_shared_from_this<KLTContactDetailBaseViewModel> {
 public:
  using Json = foundation::Json;
  static constexpr double kBarHeight = 44;

  std::shared_ptr<KLTClassEntity> classEntity() const;
  // Builds the views into the controller's view and starts loading.
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void initViews();
  // Follows the member shown, then shows the given member or asks for it (requestPerson).
  virtual void loadPerson() = 0;
  // Asks the server for the member.
  virtual void requestPerson() = 0;
  // Puts the rows for the member shown into the section, then reloads.
  virtual void initData() = 0;
  // Each new member shown (not the one present at subscription).
  virtual rx::Signal<Json> contactDetailDataChanged() const = 0;

  // The number the call and SMS buttons carry from each shown phone row.
  void addPhoneObserver(const std::shared_ptr<KLTContactPhoneItem>& item);
  void onCallClick();
  void onSmsClick();
  // The bar leaves the screen for good; the table reaches the bottom edge.
  void hideBar();
  // The table above the bar (or to the bottom edge once the bar is hidden), for the view's current size.
  void layoutViews();
  bool isBarHidden() const { return barHidden_; }
  // Shows the progress indicator with no text. The member loads that follow are deliberately not tied to the
  // screen's lifetime: their one reply takes the indicator down (or toasts the failure) even after the screen has
  // gone back, where cancelling them would leave the indicator over the window, swallowing every touch.
  void startLoading();
  // "没有找到该用户！" and the screen closes.
  void failLoading();
  // The error handler of a member request: a toast of its text, and the screen closes (the toast is shown even when
  // the screen has gone).
  static std::function<void(const foundation::Error&)> failedLoad(std::weak_ptr<KLTContactDetailBaseViewModel> weak);
  // A reply of another shape (lists of another kind): a failed load, as failedLoad tells it.
  static void badReply(const std::weak_ptr<KLTContactDetailBaseViewModel>& weak);
  // No such member (a well-formed reply that names nobody, its lists absent or empty): the toast is shown even when
  // the screen has gone.
  static void notFound(const std::shared_ptr<KLTContactDetailBaseViewModel>& self);

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::View> vBottom;
  std::shared_ptr<views::Button> btnSms, btnCall;

 protected:
  // The general screen records its call and SMS usage events; the twins record none.
  virtual bool recordsPhoneEvents() const { return false; }
  // Clears the section, reloads, and builds the rows again.
  void rebuild();
  void observeRebuilds(const rx::Signal<Json>& changes);
  std::shared_ptr<views::TableFormSection> section() const;
  std::shared_ptr<KLTPhoneBookService> phoneBook() const;
  void addItem(const std::shared_ptr<views::TableFormItem>& item);
  // A phone row of the member that only deselects itself when tapped, watched for its number.
  void addOwnPhoneRow(const Json& member, std::int64_t type);
  void openPhoneAddress(const char* scheme, const char* toastKey, const char* event);
  // Whether the signed-in user is a parent now.
  static bool viewerIsParent();

  rx::Lifetime lifetime_;

 private:
  // The toast, and the screen closes through its controller's pop.
  void closeWithToast(const std::string& text);

  bool barHidden_ = false;
  std::optional<std::string> number_;
  std::shared_ptr<views::View> barAnchor_;
};

class KLTContactDetailViewModel : public KLTContactDetailBaseViewModel {
 public:
  std::optional<std::string> classId, userId, studentId, studentName;
  rx::Property<std::optional<Json>> teacherData, parentData, studentData;

  void loadPerson() override;
  void requestPerson() override;
  void initData() override;
  rx::Signal<Json> contactDetailDataChanged() const override;
  // A parent row of the shown student opens that parent on a new general screen.
  void gotoNextContactDetail(const std::optional<Json>& teacher, const std::optional<Json>& parent,
                             const std::optional<Json>& student);

 protected:
  bool recordsPhoneEvents() const override { return true; }
};

class KLTParentsContactDetailViewModel : public KLTContactDetailBaseViewModel {
 public:
  std::optional<std::string> parentId, studentId, studentName;
  rx::Property<std::optional<Json>> contactDetailData;

  void loadPerson() override;
  void requestPerson() override;
  void initData() override;
  rx::Signal<Json> contactDetailDataChanged() const override;
};

class KLTStudentContactDetailViewModel : public KLTContactDetailBaseViewModel {
 public:
  std::optional<std::string> studentId;
  rx::Property<std::optional<Json>> contactDetailData;
  rx::Property<std::int64_t> review_book_number{0};

  void loadPerson() override;
  void requestPerson() override;
  void initData() override;
  rx::Signal<Json> contactDetailDataChanged() const override;
  void loadStudentMoreInfo();
  // A teacher; or a parent of this child.
  bool currentCanScanReviewNotebook() const;
  void gotoReviewNotebook();
  // A parent row opens that parent's screen.
  void gotoNextContactDetail(const Json& parent);
};
