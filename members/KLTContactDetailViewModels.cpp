/*
 * Fills three contact screens with rows and a two-button bar, showing a member that was handed in
 * or is requested from the phone book service. addToViewController builds the views and then calls
 * loadPerson, which subscribes to the member property before a request goes out. A reply that sets
 * the property therefore reaches rebuild, and through it initData, without calling either. Watched
 * phone rows feed number_, which the bar's buttons read at the moment of a tap. Member replies
 * lock a weak pointer, so the progress indicator can come down even after the view model has gone.
 */
#include "members/KLTContactDetailViewModels.h"

#include "api/ErrorMessages.h"
#include "api/KLTPhoneBookService.h"
#include "frame/ScreenRoutes.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTLayoutRootView.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTParentsContactDetailController.h"
#include "platform/device/Analytics.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;
using views::Rect;

namespace {

using foundation::localized;

// A list of another type reads as none here, as a missing one does.
Json studentParents(const Json& student) { return foundation::json::listAt(student, "parents").value(); }

// The handler works on the row it is passed instead of capturing item, since an item whose own
// handler held it would keep itself alive. The row is deselected before then runs, so it is no
// longer selected when then opens another screen. An empty then leaves a row that just deselects
// itself.
std::shared_ptr<views::TableFormItem> tapToDeselect(std::shared_ptr<views::TableFormItem> item,
                                                    std::function<void()> then = {}) {
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  item->selectionHandler = [then = std::move(then)](const std::shared_ptr<views::TableFormItem>& tapped) {
    tapped->deselectRow(true);
    if (then) then();
  };
  return item;
}

}  // namespace

// ---- shared content ------------------------------------------------------------------------------------------------

std::shared_ptr<KLTClassEntity> KLTContactDetailBaseViewModel::classEntity() const {
  // The pointer form of any_cast yields null instead of throwing when data() is empty or holds
  // another type. Callers must accept a null class; the requests then pass no class id.
  const auto* entity = std::any_cast<std::shared_ptr<KLTClassEntity>>(&data());
  return entity ? *entity : nullptr;
}

// The views must exist before loadPerson runs: a member handed in beforehand is turned into rows
// at once, and addItem silently drops rows while section() is still null.
void KLTContactDetailBaseViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initViews();
  loadPerson();
}

void KLTContactDetailBaseViewModel::initViews() {
  auto screen = controller();
  // Without a controller no view is built, which is why later methods test table, vBottom and
  // section() before using them.
  if (!screen) return;
  auto root = screen->view();
  const auto bounds = root->bounds();
  vBottom = std::make_shared<views::View>(Rect(0, bounds.size.height - kBarHeight, bounds.size.width, kBarHeight));
  vBottom->setBackgroundColor(views::Color::white());
  auto top = std::make_shared<KPSeperatorView>(Rect(0, 0, bounds.size.width, 1));
  top->setSpDirection(KPSeperatorDirectionTop);
  top->setSpColor(KLTColor::grayColor02());
  vBottom->addSubview(top);
  const double half = (bounds.size.width - 1) / 2;
  btnSms = std::make_shared<views::Button>(views::Button::Type::Custom);
  btnSms->setFrame(Rect(0, 1, half, kBarHeight - 1));
  btnSms->setTitle(localized("TEXT_SMS_TITLE"));
  btnSms->setTitleColor(KLTColor::blueColor01());
  btnSms->setTitleFont(views::Font::system(14));
  auto middle = std::make_shared<KPSeperatorView>(Rect(half, 0, 1, kBarHeight));
  middle->setSpDirection(KPSeperatorDirectionCenter);
  middle->setSpColor(KLTColor::grayColor02());
  btnCall = std::make_shared<views::Button>(views::Button::Type::Custom);
  btnCall->setFrame(Rect(half + 1, 1, half, kBarHeight - 1));
  btnCall->setTitle(localized("TEXT_CALL_TITLE"));
  btnCall->setTitleColor(KLTColor::redColor01());
  btnCall->setTitleFont(views::Font::system(14));
  vBottom->addSubview(btnSms);
  vBottom->addSubview(middle);
  vBottom->addSubview(btnCall);
  // The view model owns both buttons, so a strong pointer in their handlers would form a cycle and
  // neither side would be released.
  auto weak = foundation::weak_this(this);
  btnSms->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onSmsClick();
      },
      views::ControlEvent::TouchUpInside);
  btnCall->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onCallClick();
      },
      views::ControlEvent::TouchUpInside);

  table = std::make_shared<views::TableView>(Rect(0, 0, bounds.size.width, bounds.size.height - kBarHeight),
                                             views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setBackgroundColor(views::Color::white());
  root->addSubview(table);
  root->addSubview(vBottom);
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("KLTContactInfoItem", "KLTContactInfoCell");
  tableManager->mapItemClass("KLTContactPhoneItem", "KLTContactPhoneCell");
  tableManager->mapItemClass("KLTContactReviewCountItem", "KLTContactReviewCountCell");
  // Plain TableFormItem rows carry no content of their own here; the student screen adds one as
  // the line under the review count.
  tableManager->mapItemClass("TableFormItem", "KLTSepHeightLineCell");
  // section() returns the first section, so the rows added later all land in this one.
  tableManager->addSection(views::TableFormSection::make());
  // Applies barHidden_ to the frames just made: a hideBar call that came before the views existed
  // could set nothing but the flag.
  layoutViews();
}

// The flag outlives this call, so a later layoutViews for a new view size keeps the bar hidden.
// Nothing here sets it back, not even a rebuild with another member.
void KLTContactDetailBaseViewModel::hideBar() {
  barHidden_ = true;
  layoutViews();
}

// Can be called again whenever the view's size changes. With a height of 600 the bar starts at 556
// and the table is 556 high; once the bar is hidden, both values become 600.
void KLTContactDetailBaseViewModel::layoutViews() {
  auto screen = controller();
  if (!screen || !vBottom || !table) return;
  const auto bounds = screen->view()->bounds();
  // A hidden bar sits just below the bottom edge.
  const double barTop = bounds.size.height - (barHidden_ ? 0 : kBarHeight);
  vBottom->setFrame(Rect(0, barTop, bounds.size.width, kBarHeight));
  table->setFrame(Rect(0, 0, bounds.size.width, barTop));
}

std::shared_ptr<views::TableFormSection> KLTContactDetailBaseViewModel::section() const {
  return tableManager && !tableManager->sections().empty() ? tableManager->sections().front() : nullptr;
}

void KLTContactDetailBaseViewModel::addItem(const std::shared_ptr<views::TableFormItem>& item) {
  if (auto s = section()) s->addItem(item);
}

// initData appends rows and does not clear any, so the section has to be emptied first or the
// member would be listed twice.
void KLTContactDetailBaseViewModel::rebuild() {
  if (auto s = section()) s->removeAllItems();
  if (table) table->reloadData();
  initData();
}

// The value sent is ignored: initData reads the properties itself, so the signal serves purely as
// a trigger. The subscription is kept in lifetime_ and holds the view model weakly, because the
// view model owns lifetime_.
void KLTContactDetailBaseViewModel::observeRebuilds(const rx::Signal<Json>& changes) {
  auto weak = foundation::weak_this(this);
  lifetime_ += changes.subscribe([weak](const Json&) {
    if (auto self = weak.lock()) self->rebuild();
  });
}

// The member's number is not read here. It reaches the bar through changes of the item's phone
// property, which addPhoneObserver follows.
void KLTContactDetailBaseViewModel::addOwnPhoneRow(const Json& member, std::int64_t type) {
  auto phone = std::make_shared<KLTContactPhoneItem>();
  phone->setDatasource(member);
  phone->targetType = type;
  addItem(tapToDeselect(phone));
  addPhoneObserver(phone);
}

void KLTContactDetailBaseViewModel::addPhoneObserver(const std::shared_ptr<KLTContactPhoneItem>& item) {
  auto weak = foundation::weak_this(this);
  lifetime_ += item->phone.changes().subscribe([weak](const std::optional<std::string>& number) {
    auto self = weak.lock();
    // btnCall stands for both buttons, since initViews creates them together.
    if (!self || !self->btnCall) return;
    self->number_ = number;
    // A missing number is passed on as a null value, so the buttons do not keep the number of an
    // earlier row. number_ is what the tap handlers use.
    const Json attached = number ? Json(*number) : Json();
    KPButton::setUserinfo(*self->btnCall, attached);
    KPButton::setUserinfo(*self->btnSms, attached);
  });
}

void KLTContactDetailBaseViewModel::openPhoneAddress(const char* scheme, const char* toastKey, const char* event) {
  // The event is recorded before the number is checked, so a tap that ends in a toast counts as
  // well, on the screens that record events.
  if (recordsPhoneEvents()) device::Analytics::shared().event(event);
  auto& opener = device::URLOpener::shared();
  // Without a dialable number the address would name nobody: the user is told, nothing is opened.
  const std::string url = std::string(scheme) + "://" + number_.value_or("");
  if (!number_ || number_->empty() || !opener.canOpenURL(url)) {
    KPPromptUtil::prompt()->showToast(localized(toastKey));
    return;
  }
  opener.openURL(url);
}

void KLTContactDetailBaseViewModel::onCallClick() {
  openPhoneAddress("tel", "TOAST_UNSPPORT_CALL", "pcenter-makecall");
}

void KLTContactDetailBaseViewModel::onSmsClick() {
  openPhoneAddress("sms", "TOAST_UNSPPORT_SMS", "pcenter-sentmessage");
}

bool KLTContactDetailBaseViewModel::viewerIsParent() {
  return KLTSignedInUser::userType() == KLTUserTypeParent;
}

void KLTContactDetailBaseViewModel::startLoading() { KPPromptUtil::prompt()->startProgress(std::string()); }

std::function<void(const foundation::Error&)> KLTContactDetailBaseViewModel::failedLoad(
    std::weak_ptr<KLTContactDetailBaseViewModel> weak) {
  // The view model is locked when the error arrives, not when the handler is made. If it still
  // exists, the toast is shown and its screen closes; otherwise there is no screen to close and
  // the toast stands alone. An error without a message gives an empty text.
  return [weak](const foundation::Error& error) {
    const auto text = KPAddition::errorMessage(error).value_or("");
    if (auto self = weak.lock()) {
      self->closeWithToast(text);
    } else {
      KPPromptUtil::prompt()->showToast(text);
    }
  };
}

void KLTContactDetailBaseViewModel::badReply(const std::weak_ptr<KLTContactDetailBaseViewModel>& weak) {
  // Runs the ordinary failure handler at once with a made-up error, so a malformed reply and a
  // failed request end the same way.
  failedLoad(weak)(KPAddition::badReplyError());
}

void KLTContactDetailBaseViewModel::notFound(const std::shared_ptr<KLTContactDetailBaseViewModel>& self) {
  if (self) {
    self->failLoading();
  } else {
    KPPromptUtil::prompt()->showToast("没有找到该用户！");
  }
}

void KLTContactDetailBaseViewModel::failLoading() { closeWithToast("没有找到该用户！"); }

void KLTContactDetailBaseViewModel::closeWithToast(const std::string& text) {
  KPPromptUtil::prompt()->showToast(text);
  // A controller that is not a KPBaseViewController gets the toast but stays open, as the cast
  // then yields null.
  if (auto screen = std::dynamic_pointer_cast<KPBaseViewController>(controller())) screen->pop();
}

std::shared_ptr<KLTPhoneBookService> KLTContactDetailBaseViewModel::phoneBook() const {
  return di::getBeanFromDIContainer<KLTPhoneBookService>();
}

// ---- general content -----------------------------------------------------------------------------------------------

rx::Signal<Json> KLTContactDetailViewModel::contactDetailDataChanged() const {
  auto present = [](const std::optional<Json>& v) { return v.has_value(); };
  auto value = [](const std::optional<Json>& v) { return *v; };
  // Setting any of the three properties triggers a rebuild. The filter has to come before the map,
  // which dereferences the optional unchecked; clearing a property thus sends nothing.
  return rx::Signal<std::optional<Json>>::merge({teacherData.changes(), studentData.changes(), parentData.changes()})
      .filter(present)
      .map(value);
}

// Subscribes first, so that the later reply is seen. A member set before this point does not pass
// through the signal, so its rows are built by calling initData directly and no request is made.
void KLTContactDetailViewModel::loadPerson() {
  observeRebuilds(contactDetailDataChanged());
  if (teacherData.get() || parentData.get() || studentData.get()) {
    initData();
    return;
  }
  requestPerson();
}

void KLTContactDetailViewModel::requestPerson() {
  startLoading();
  auto weak = foundation::weak_this(this);
  phoneBook()
      ->getPhoneBook(classId, userId, studentId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            if (!KLTMemberEntity::isPhoneBook(reply)) return badReply(weak);
            auto self = weak.lock();
            // The order of this table decides which member is shown when a reply fills several
            // lists. With no teachers, one student and two parents, the student is taken and the
            // parents list is not looked at.
            const struct {
              const char* list;
              KLTUserType type;
              rx::Property<std::optional<Json>> KLTContactDetailViewModel::*target;
            } order[] = {{"teachers", KLTUserTypeTeacher, &KLTContactDetailViewModel::teacherData},
                         {"students", KLTUserTypePupil, &KLTContactDetailViewModel::studentData},
                         {"parents", KLTUserTypeParent, &KLTContactDetailViewModel::parentData}};
            for (const auto& o : order) {
              const Json& list = foundation::json::listAt(reply, o.list).value();
              if (list.empty() || !list[0].is_object()) continue;
              // The indicator is stopped before self is tested, so it goes away even when the
              // screen was closed during the request.
              KPPromptUtil::prompt()->stopProgress();
              if (!self) return;
              // The reply is const, so the member is copied before user_type is added. The type
              // must be in place before the property is set, because setting it rebuilds the rows.
              Json member = list[0];
              member["user_type"] = userTypeToJson(o.type);
              ((*self).*(o.target)).set(member);
              // Leaving here means one reply sets one property at most; falling through would also
              // reach notFound and close the screen.
              return;
            }
            notFound(self);
          },
          failedLoad(weak));
}

// The branches exclude one another, with teacher before parent before student, so one member's
// rows are built even if several properties are set. With none set, the table is merely reloaded.
void KLTContactDetailViewModel::initData() {
  auto weak = foundation::weak_this(this);
  if (auto teacher = teacherData.get()) {
    auto info = std::make_shared<KLTContactInfoItem>();
    info->setDatasource(*teacher);
    info->targetType = KLTUserTypeTeacher;
    info->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    addItem(info);
    addOwnPhoneRow(*teacher, KLTUserTypeTeacher);
  } else if (auto parent = parentData.get()) {
    auto info = std::make_shared<KLTContactInfoItem>();
    info->setDatasource(*parent);
    info->targetType = KLTUserTypeParent;
    info->studentName = studentName;
    info->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    addItem(info);
    addOwnPhoneRow(*parent, KLTUserTypeParent);
    // A parent looking at another parent gets no call or SMS bar. The user type is read at each
    // build, yet a bar once hidden stays hidden.
    if (viewerIsParent()) hideBar();
  } else if (auto student = studentData.get()) {
    auto info = std::make_shared<KLTContactInfoItem>();
    info->setDatasource(*student);
    info->targetType = KLTUserTypePupil;
    info->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    addItem(info);
    // These rows are not passed to addPhoneObserver, so no parent's number reaches the bar, which
    // is hidden for a student. A student without a parents list gets the info row alone.
    for (const auto& each : studentParents(*student)) {
      auto phone = std::make_shared<KLTContactPhoneItem>();
      phone->setDatasource(each);
      phone->targetType = KLTUserTypePupil;
      // The parent is captured by copy, because the list being walked is a temporary that is gone
      // by the time of a tap. The view model is held weakly, as it owns the table manager and
      // thereby the rows.
      addItem(tapToDeselect(phone, [weak, each] {
        if (auto self = weak.lock())
          self->gotoNextContactDetail(std::nullopt, each, std::nullopt);
      }));
    }
    hideBar();
  }
  if (table) table->reloadData();
}

void KLTContactDetailViewModel::gotoNextContactDetail(const std::optional<Json>&, const std::optional<Json>& parent,
                                                      const std::optional<Json>&) {
  auto screen = controller();
  // Checked before anything is built, so onPushControllerHandler runs only when a push really
  // follows.
  if (!screen || !screen->navigationController()) return;
  const auto student = studentData.get();
  auto next = std::make_shared<KLTContactDetailController>();
  next->classEntity = classEntity();
  next->classId = classId;
  next->parentData = parent;
  // Without a student the count is 0 and the name empty. A student with two listed parents gives
  // 2.
  next->parentCount = student ? static_cast<std::int64_t>(studentParents(*student).size()) : 0;
  next->studentName = student ? foundation::json::stringValue(*student, "student_name").value_or("") : std::string();
  next->extParams = student;
  if (onPushControllerHandler) onPushControllerHandler();
  screen->navigationController()->pushViewController(next, true);
}

// ---- parent content ------------------------------------------------------------------------------------------------

rx::Signal<Json> KLTParentsContactDetailViewModel::contactDetailDataChanged() const {
  return contactDetailData.changes()
      .filter([](const std::optional<Json>& v) { return v.has_value(); })
      .map([](const std::optional<Json>& v) { return *v; });
}

// Unlike the general screen, this one sends its request even if contactDetailData is already set.
void KLTParentsContactDetailViewModel::loadPerson() {
  observeRebuilds(contactDetailDataChanged());
  requestPerson();
}

void KLTParentsContactDetailViewModel::requestPerson() {
  startLoading();
  auto entity = classEntity();
  auto weak = foundation::weak_this(this);
  phoneBook()
      ->getParentPhoneBookWithStudent(entity ? entity->oid() : std::nullopt, studentId, parentId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            // A reply that is no dictionary is no answer; an empty one says there is no such parent.
            if (!reply.is_object()) return badReply(weak);
            auto self = weak.lock();
            // An empty object passes the shape test above, so it has to be caught here; otherwise
            // a member with nothing but a user_type would be shown.
            if (reply.empty()) {
              notFound(self);
              return;
            }
            KPPromptUtil::prompt()->stopProgress();
            if (!self) return;
            // formatParentsUser changes its argument in place, so it works on a copy of the const
            // reply. Both changes come before the set, since the rebuild it triggers reads the
            // finished member.
            Json parent = reply;
            KLTMemberEntity::formatParentsUser(parent);
            parent["user_type"] = userTypeToJson(KLTUserTypeParent);
            self->contactDetailData.set(parent);
          },
          failedLoad(weak));
}

// Runs again for each new member. Until one has arrived there are no rows to add and the table is
// just reloaded.
void KLTParentsContactDetailViewModel::initData() {
  if (auto parent = contactDetailData.get()) {
    auto info = std::make_shared<KLTContactInfoItem>();
    info->setDatasource(*parent);
    info->targetType = KLTUserTypeParent;
    info->studentName = studentName;
    info->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    addItem(info);
    addOwnPhoneRow(*parent, KLTUserTypeParent);
    if (viewerIsParent()) hideBar();
  }
  if (table) table->reloadData();
}

// ---- student content -----------------------------------------------------------------------------------------------

rx::Signal<Json> KLTStudentContactDetailViewModel::contactDetailDataChanged() const {
  return contactDetailData.changes()
      .filter([](const std::optional<Json>& v) { return v.has_value(); })
      .map([](const std::optional<Json>& v) { return *v; });
}

void KLTStudentContactDetailViewModel::loadPerson() {
  observeRebuilds(contactDetailDataChanged());
  // The count is wrapped as Json merely to fit observeRebuilds. Its change has to rebuild the rows
  // because the count row copies the number when it is built.
  observeRebuilds(review_book_number.changes().map([](std::int64_t n) { return Json(n); }));
  // Hidden before the reply is awaited, because this screen watches no phone row and the buttons
  // would have no number to use.
  hideBar();
  requestPerson();
}

void KLTStudentContactDetailViewModel::requestPerson() {
  startLoading();
  auto entity = classEntity();
  auto weak = foundation::weak_this(this);
  phoneBook()
      ->getStudentPhoneBook(entity ? entity->oid() : std::nullopt, studentId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            if (!KLTMemberEntity::isPhoneBook(reply)) return badReply(weak);
            auto self = weak.lock();
            const Json& students = foundation::json::listAt(reply, "students").value();
            if (students.empty() || !students[0].is_object()) {
              notFound(self);
              return;
            }
            KPPromptUtil::prompt()->stopProgress();
            if (!self) return;
            Json student = students[0];
            KLTMemberEntity::formatStudentUser(student);
            student["user_type"] = userTypeToJson(KLTUserTypePupil);
            // This set already builds the rows, with the review count held so far, 0 at first. The
            // count is requested afterwards; if 3 comes back, the rows are rebuilt showing 3.
            self->contactDetailData.set(student);
            self->loadStudentMoreInfo();
          },
          failedLoad(weak));
}

void KLTStudentContactDetailViewModel::loadStudentMoreInfo() {
  auto entity = classEntity();
  auto weak = foundation::weak_this(this);
  // Tied to lifetime_, unlike the member request: no progress indicator waits for this reply, so
  // it may be dropped with the screen. No error handler is given, so a failure leaves the count as
  // it was, whereas a reply without the field sets 0.
  lifetime_ +=
      phoneBook()
          ->getStudentReviewInfo(entity ? entity->oid() : std::nullopt, studentId, std::string("review_book_number"),
                                 std::nullopt)
          .take(1)
          .subscribe([weak](const Json& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->review_book_number.set(foundation::json::int64Value(reply, "review_book_number").value_or(0));
          });
}

// Teachers are admitted before any data is looked at, and other non-parents are refused. For a
// parent the answer depends on the loaded student, so it is worked out afresh in each initData.
bool KLTStudentContactDetailViewModel::currentCanScanReviewNotebook() const {
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeTeacher) return true;
  if (type != KLTUserTypeParent) return false;
  const auto student = contactDetailData.get();
  const auto mine = KLTSignedInUser::userId();
  // The user id must be known before the comparison: two absent optionals compare equal, so a
  // listed parent without an oid would otherwise match a viewer without an id.
  if (!student || !mine) return false;
  for (const auto& parent : studentParents(*student)) {
    if (foundation::json::identityValue(parent, "oid") == mine) return true;
  }
  return false;
}

void KLTStudentContactDetailViewModel::initData() {
  const auto student = contactDetailData.get();
  if (student) {
    auto weak = foundation::weak_this(this);
    auto info = std::make_shared<KLTContactInfoItem>();
    info->setDatasource(*student);
    info->targetType = KLTUserTypePupil;
    info->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    addItem(info);
    if (currentCanScanReviewNotebook()) {
      auto count = std::make_shared<KLTContactReviewCountItem>();
      // Takes the number as it stands now; a later one arrives through a rebuild, not through this
      // item.
      count->setDatasource(review_book_number.get());
      addItem(tapToDeselect(count, [weak] {
        if (auto self = weak.lock())
          self->gotoReviewNotebook();
      }));
      // The line belongs to the count row and is added just for viewers who get that row.
      auto line = std::make_shared<views::TableFormItem>();
      line->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      addItem(line);
    }
    for (const auto& each : studentParents(*student)) {
      auto phone = std::make_shared<KLTContactPhoneItem>();
      phone->setDatasource(each);
      phone->targetType = KLTUserTypePupil;
      addItem(tapToDeselect(phone, [weak, each] {
        if (auto self = weak.lock())
          self->gotoNextContactDetail(each);
      }));
    }
  }
  if (table) table->reloadData();
}

void KLTStudentContactDetailViewModel::gotoReviewNotebook() {
  auto screen = controller();
  const auto student = contactDetailData.get();
  if (!screen || !screen->navigationController() || !student) return;
  // Recorded after the checks above, so a teacher's tap that cannot open the notebooks is not
  // counted.
  if (KLTSignedInUser::userType() == KLTUserTypeTeacher) device::Analytics::shared().event("Tclickreview");
  auto notebooks = routes::screen(routes::ReviewNotebooks{foundation::json::identityValue(*student, "oid"),
                                                          foundation::json::stringValue(*student, "student_name")});
  screen->navigationController()->pushViewController(notebooks, true);
}

void KLTStudentContactDetailViewModel::gotoNextContactDetail(const Json& parent) {
  auto screen = controller();
  const auto student = contactDetailData.get();
  if (!screen || !screen->navigationController() || !student) return;
  auto next = std::make_shared<KLTParentsContactDetailController>();
  next->classEntity = classEntity();
  next->parentCount = static_cast<std::int64_t>(studentParents(*student).size());
  // The parent's own record is not handed over as the member, just its id together with the
  // child's. The parent view model asks the server for its member in any case.
  next->oid = foundation::json::identityValue(parent, "oid");
  next->studentId = foundation::json::identityValue(*student, "oid");
  next->studentName = foundation::json::stringValue(*student, "student_name");
  next->extParams = student;
  screen->navigationController()->pushViewController(next, true);
}
