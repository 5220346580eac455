/*
 * Shows a class record as a column of rows and lets the user edit, dismiss or leave the class. The
 * record is the single source for the screen: initViews() copies it into the labels, addObserver()
 * repeats that when watched keys change, and loadClassInfo() writes the server's reply into the
 * record rather than into the views. The is_create value decides between the creator's actions and
 * the member's. Dismissing and leaving are separate requests that end in the same step, which
 * drops the class from the stored lists and returns to the root screen.
 */
#include "classes/KLTClassInfoController.h"

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "classes/KLTClassEditControllerV3.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "frame/DateHelpers.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using views::Rect;
using KLTJoinShared::localized;

namespace {

constexpr double kClassInfoRowHeight = 48;
constexpr double kTopGap = 12;
// The system's red of the alert titles.
const views::Color kAlertTitleRed = views::Color::rgb(255, 59, 48);

// A value that is missing or can't be read as an integer shows as "0".
std::string decimal(const std::optional<foundation::Json>& value) {
  return std::to_string(foundation::json::int64Value(value).value_or(0));
}

}  // namespace

KLTClassInfoController::~KLTClassInfoController() = default;

void KLTClassInfoController::loadView() {
  setView(std::make_shared<views::View>(views::Screen::main().bounds()));
}

// Appends one row to the scroll view and hands its value label back through `value`, which
// initViews() and the observers fill later. Every row is a button; the caller turns off
// interaction for those that only display.
std::shared_ptr<views::Button> KLTClassInfoController::addRow(double y, const std::string& titleKey,
                                                              std::shared_ptr<views::Label>& value) {
  const double width = views::Screen::main().bounds().width();
  auto row = std::make_shared<views::Button>(Rect(0, y, width, kClassInfoRowHeight));
  row->setBackgroundColor(views::Color::white());
  auto title = std::make_shared<views::Label>(Rect(14, 0, 90, kClassInfoRowHeight));
  title->setText(localized(titleKey));
  title->setFont(views::Font::system(14));
  title->setTextColor(KLTColor::grayColor03());
  row->addSubview(title);
  // The 30 points kept free on the right leave room for the arrow of the name row. On a 320 point
  // screen the label spans 104 to 290 and the arrow 298 to 306.
  value = std::make_shared<views::Label>(Rect(104, 0, width - 104 - 30, kClassInfoRowHeight));
  value->setFont(views::Font::system(14));
  value->setTextColor(KLTColor::blackColor01());
  value->setTextAlignment(views::TextAlignment::Right);
  row->addSubview(value);
  auto line = std::make_shared<KPSeperatorView>(Rect(14, kClassInfoRowHeight - 1, width - 14, 1));
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setSpColor(KLTColor::grayColor04());
  row->addSubview(line);
  content_->addSubview(row);
  return row;
}

void KLTClassInfoController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSINFO"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(KLTColor::grayColor01());

  content_ = std::make_shared<views::ScrollView>(view()->bounds());
  view()->addSubview(content_);
  // With the 48 point rows and 12 point gaps below, the rows start at 12, 60, 108, 156 and 204,
  // the member row at 264 and the exit button at 348.
  double y = kTopGap;
  auto nameRow = addRow(y, "TEXT_CLASSINFO_EDIT", labClassName);
  ivIndicator =
      std::make_shared<views::ImageView>(Rect(nameRow->frame().width() - 22, (kClassInfoRowHeight - 14) / 2, 8, 14));
  ivIndicator->setImage(views::Image::named("class_edit_arrow"));
  nameRow->addSubview(ivIndicator);
  y += kClassInfoRowHeight;
  addRow(y, "TEXT_CLASSINFO_SCHOOL", labSchoolName)->setUserInteractionEnabled(false);
  y += kClassInfoRowHeight;
  addRow(y, "TEXT_CLASSINFO_NUMBER", labClassNo)->setUserInteractionEnabled(false);
  y += kClassInfoRowHeight;
  addRow(y, "TEXT_CLASSINFO_CREATOR", labCreator)->setUserInteractionEnabled(false);
  y += kClassInfoRowHeight;
  addRow(y, "TEXT_CLASSINFO_AGE", labCreateTime)->setUserInteractionEnabled(false);
  y += kClassInfoRowHeight + kTopGap;
  classMemberBtn = addRow(y, "TEXT_CLASSINFO_MEMBERS", labMemberNum);
  // initViews() reads entries 0 and 1 of this list as well as btnExitOrDel, so all three buttons
  // must exist before it is called.
  btnActions = {nameRow, classMemberBtn};
  y += kClassInfoRowHeight + 3 * kTopGap;
  btnExitOrDel = std::make_shared<views::Button>(Rect(0, y, view()->bounds().width(), kClassInfoRowHeight));
  btnExitOrDel->setTitleFont(views::Font::system(15));
  btnExitOrDel->setTitleColor(KLTColor::redColor01());
  content_->addSubview(btnExitOrDel);

  auto weak = foundation::weak_this(this);
  nameRow->addTarget([weak] {
    if (auto self = weak.lock()) self->onEditClick();
  }, views::ControlEvent::TouchUpInside);
  btnExitOrDel->addTarget([weak] {
    if (auto self = weak.lock()) self->onExitOrDelClick();
  }, views::ControlEvent::TouchUpInside);

  // The order matters: the record the screen was opened with shows at once, then the observers are
  // set, and only then does the reload start, so that the values it writes reach the labels.
  initViews();
  addObserver();
  loadClassInfo();
  classMemberBtn->addTarget([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto members = routes::screen(routes::ClassMembers{self->classEntity});
    if (auto nav = self->navigationController()) nav->pushViewController(members, true);
  }, views::ControlEvent::TouchUpInside);
  if (classEntity) {
    labMemberNum->setText(decimal(classEntity->clazz_user_count()));
    // The member count has its own subscription because addObserver() does not watch this key; a
    // new count changes one label without refilling the screen.
    lifetime_ += classEntity->signalForKey("clazz_user_count").subscribe([weak](const std::optional<foundation::Json>& v) {
      if (auto self = weak.lock()) self->labMemberNum->setText(decimal(v));
    });
  }
}

// Runs at load and again from the observers, so it must stay repeatable: it sets values on
// existing views and adds none. The button colours and content size are set even without a record;
// the rest needs one.
void KLTClassInfoController::initViews() {
  for (auto button : {btnExitOrDel, btnActions[0], btnActions[1]}) {
    KPButton::setNormalColor(*button, views::Color::white(), KLTColor::grayColor01(), 0);
  }
  const auto screen = views::Screen::main().bounds();
  layoutContentWidth = screen.width();
  layoutContentHeight = screen.height() - 44 - 64;
  content_->setContentSize({layoutContentWidth, layoutContentHeight});
  if (!classEntity) return;
  labClassName->setText(classEntity->clazz_name().value_or(""));
  labSchoolName->setText(classEntity->school_name().value_or(""));
  labClassNo->setText(decimal(classEntity->clazz_number()));
  labMemberNum->setText(decimal(classEntity->clazz_user_count()));
  const auto user = classEntity->user();
  labCreator->setText(user ? foundation::json::textValue(*user, "name").value_or("") : "");
  const auto creator = classEntity->valueForKey("is_create");
  // A missing or zero is_create makes the user an ordinary member. The flag is worked out again at
  // each refill, so the arrow, the button title and the permission to edit change together.
  isCreator = foundation::json::int64Value(creator).value_or(0) != 0;
  ivIndicator->setHidden(!isCreator);
  btnExitOrDel->setTitle(std::string(isCreator ? "解散本班" : "退出本班"));
  labCreateTime->setText(ageText(classEntity->create_time().value_or(0), foundation::Clock::nowMs()));
}

// Splits the time between the two moments into years, months and days and joins the parts that
// count, largest first. A lapse of 0 years, 2 months and 5 days gives "2个月5天"; if all three are 0
// the text stays empty and the fallback is returned.
std::string KLTClassInfoController::ageText(std::int64_t createTimeMs, std::int64_t nowMs) {
  // Both times come in milliseconds while lapseToDate takes seconds, hence the two divisions by
  // 1000.
  const auto lapse = DateExtension::lapseToDate(static_cast<double>(createTimeMs) / 1000.0, kYear | kMonth | kDay,
                                                static_cast<double>(nowMs) / 1000.0);
  std::string text;
  const std::pair<CalendarUnit, const char*> parts[] = {{kYear, "%d年"}, {kMonth, "%d个月"}, {kDay, "%d天"}};
  for (const auto& [unit, format] : parts) {
    const auto value = lapse.valueForUnit(unit);
    // The undefined marker is tested apart from the size, so that it can't be printed as a number.
    if (value != DateComponents::kUndefined && value >= 1) text += foundation::str::format(format, {value});
  }
  return text.empty() ? "不到一天" : text;
}

void KLTClassInfoController::addObserver() {
  auto weak = foundation::weak_this(this);
  if (classEntity) {
    // A change to any of these keys refills the whole screen, which keeps derived things such as
    // the arrow and the button title in step with the labels.
    for (const char* key : {"clazz_name", "school_name", "school_id", "teachers", "parents", "is_create"}) {
      lifetime_ += classEntity->signalForKey(key).subscribe([weak](const std::optional<foundation::Json>&) {
        if (auto self = weak.lock()) self->initViews();
      });
    }
    // The creator's name stands alone on the screen, so a change of "user" touches just that label
    // and needs no refill.
    lifetime_ += classEntity->signalForKey("user").subscribe([weak](const std::optional<foundation::Json>& user) {
      if (auto self = weak.lock())
        self->labCreator->setText(user ? foundation::json::textValue(*user, "name").value_or("") : "");
    });
  }
  countToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidChangeMemberCountNoticeNotification, [weak](const foundation::Notification& notice) {
        auto self = weak.lock();
        // The pointer form of any_cast yields null for a notice that carries something other than
        // JSON, and such a notice is ignored.
        const auto* info = std::any_cast<foundation::Json>(&notice.object);
        if (!self || !info) return;
        self->labMemberNum->setText(decimal(foundation::json::nonNullValue(*info, "count")));
        // These values go to the labels and not into the record, so the next initViews() replaces
        // them with what the record holds. A name missing from the notice empties its label.
        self->labClassName->setText(foundation::json::textValue(*info, "className").value_or(""));
        self->labSchoolName->setText(foundation::json::textValue(*info, "schoolName").value_or(""));
      });
}

void KLTClassInfoController::loadClassInfo() {
  if (!classEntity) return;
  // The reply needs the record and not the screen. It is held weakly, so a pending request does
  // not keep it alive, and the labels follow through the record's signals.
  std::weak_ptr<KLTClassEntity> record = classEntity;
  di::getBeanFromDIContainer<KLTClassService>()->getClassInfo(
      classEntity->oid(), true,
      [record](const foundation::Json& reply) {
        // The screen shows the record it was opened with, so a failed reload is told over it and changes nothing.
        if (!reply.is_object()) return KPPromptUtil::prompt()->showToast(KPAddition::badReplyError().description);
        auto clazz = record.lock();
        if (!clazz) return;
        // The reply's member lists replace the record's; a key-by-key write would append them again.
        clazz->setValuesForKeysWithDictionary(reply);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTClassInfoController::onEditClick() {
  // The name row stays tappable for everybody and merely loses its arrow for non-creators, so the
  // permission has to be tested here.
  if (!isCreator) return;
  auto edit = std::make_shared<KLTClassEditControllerV3>();
  // The edit screen gets this same record, not a copy. The name it writes after saving comes back
  // here through the "clazz_name" observer.
  edit->classObj = classEntity;
  if (auto nav = navigationController()) nav->pushViewController(edit, true);
}

void KLTClassInfoController::onExitOrDelClick() {
  // Fixed when the alert opens, so the question asked and the action taken agree even if a reload
  // changes isCreator in the meantime.
  const bool dismissing = isCreator;
  auto alert = std::make_shared<KLTAlertView>();
  alert->setTitle(localized(dismissing ? "ALERT_TITLE_DELCLASS" : "ALERT_TITLE_EXITCLASS"));
  alert->titleLabel()->setTextColor(kAlertTitleRed);
  alert->setContent(localized(dismissing ? "ALERT_CONTENT_DELCLASS" : "ALERT_CONTENT_EXITCLASS"));
  alert->setButtonTitles({localized("ALERT_BUTTON_CANCEL"), localized(dismissing ? "ALERT_BUTTON_DEL" : "ALERT_BUTTON_EXIT")});
  alert->setButtonWithScale(foundation::Json::array({"1", "1"}));
  alert->setUseMotionEffects(true);
  auto weak = foundation::weak_this(this);
  alert->onButtonTouchUpInside = [weak, dismissing](CustomAlertView& shown, int index) {
    shown.close();
    auto self = weak.lock();
    // Index 1 is the second title, the confirming one. The other button only closes the alert.
    if (!self || index != 1) return;
    if (dismissing) self->dismissClass();
    else self->exitClass();
  };
  alert->show();
}

void KLTClassInfoController::dismissClass() {
  device::Analytics::shared().event("class_dismiss_class");
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // The strong reference keeps the screen alive through the request and the toast, so that the
  // cleanup in dismissOrExitClass() still runs if the user has gone back meanwhile.
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->dismissClass(
      classEntity ? classEntity->oid() : std::nullopt,
      [self, prompt](const foundation::Json&) {
        prompt->showToast(localized("TOAST_DISMISSCLASS_SUCCESS"), 1, [self] { self->dismissOrExitClass(); });
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassInfoController::exitClass() {
  device::Analytics::shared().event("class_quit_class");
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  const auto userId = foundation::valueForKeyPath(*di::getBeanFromDIContainer<KLTMe>(), "userInfo.oid");
  // Stays empty when the screen was opened without a student, and the request then names the user
  // alone.
  std::optional<std::string> studentId;
  if (studentEntity) studentId = studentEntity->oid();
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTClassService>()->exitClass(
      classEntity ? classEntity->oid() : std::nullopt, foundation::json::textValue(userId), studentId,
      [self, prompt](const foundation::Json&) {
        prompt->showToast(localized("TOAST_EXITCLASS_SUCCESS"), 1, [self] { self->dismissOrExitClass(); });
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTClassInfoController::dismissOrExitClass() {
  // The class leaves the stored lists before the pop, so the root screen does not come back with
  // it still listed. A screen that is no longer in a navigation stack skips the pop but still
  // removes the class.
  if (classEntity) di::getBeanFromDIContainer<KLTClass>()->removeClass(classEntity);
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}
