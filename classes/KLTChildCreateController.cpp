/*
 * Runs the form in which a parent names a child and their own relation to it, then creates or
 * binds that child on the server. save checks both fields and calls createStudent; an error 602
 * leads to chooseExistChild, whose answer goes either to bindStudent or back to createStudent with
 * mustCreate set. Successful replies update the cached children before the screen is dismissed.
 * The tip buttons, the bubble and tipsType_ describe the last failed check and change together.
 * Callbacks hold the screen weakly, since its own controls or a pending request keep them.
 */
#include "classes/KLTChildCreateController.h"

#include "api/ErrorMessages.h"
#include "api/HttpServerSource.h"
#include "api/KLTStudentService.h"
#include "frame/StringHelpers.h"
#include "classes/KLTClassJoinShared.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "ui/KLTColor.h"
#include "ui/KLTContactChildConfirmView.h"
#include "ui/KLTTipStyle.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;
using KLTJoinShared::localized;

namespace {

constexpr double kFormRowHeight = 50;
constexpr double kHeaderHeight = 72;

// A white input row with its title, the field and the tip button at the right end.
std::shared_ptr<views::View> formRow(double y, double width, const std::string& title,
                                     const std::shared_ptr<KPTextField>& field, const std::shared_ptr<views::Button>& tip) {
  auto row = std::make_shared<views::View>(Rect(0, y, width, kFormRowHeight));
  row->setBackgroundColor(views::Color::white());
  auto label = std::make_shared<views::Label>(Rect(14, 0, 70, kFormRowHeight));
  label->setText(title);
  label->setFont(views::Font::system(14));
  label->setTextColor(KLTColor::blackColor01());
  row->addSubview(label);
  // The field starts after the 90 points of the title and leaves 44 at the right for the tip. At a
  // width of 320 it spans 90 to 276, and the 22-point tip below spans 284 to 306, 14 from the top
  // of the row.
  field->setFrame(Rect(90, 0, width - 90 - 44, kFormRowHeight));
  field->setFont(views::Font::system(14));
  field->setTextColor(KLTColor::blackColor01());
  row->addSubview(field);
  tip->setFrame(Rect(width - 36, (kFormRowHeight - 22) / 2, 22, 22));
  row->addSubview(tip);
  auto line = std::make_shared<KPSeperatorView>(row->bounds());
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setUserInteractionEnabled(false);
  row->addSubview(line);
  return row;
}

std::shared_ptr<views::Button> tipButton() {
  auto tip = std::make_shared<views::Button>();
  tip->setImage(views::Image::named("class_num_help"));
  KPButton::setFitImageSize(*tip);
  // Hidden until save finds a fault in the field beside it.
  tip->setHidden(true);
  return tip;
}

void placeholder(KPTextField& field, const std::string& text) {
  views::TextAttributes style;
  style.color = views::Color::rgb(217, 217, 217);
  field.setAttributedPlaceholder(views::AttributedString(text, style));
}

// The body of a failed reply as JSON: the decoded object the client kept, else its raw text parsed.
std::optional<foundation::Json> failedBody(const foundation::Error& error) {
  const auto& info = error.userInfo;
  if (!info.is_object()) return std::nullopt;
  // The decoded object wins; the raw text is parsed only when there is none.
  if (info.contains(HttpServerSource::kResponseObjectKey)) return info[HttpServerSource::kResponseObjectKey];
  if (!info.contains(HttpServerSource::kResponseBodyKey) || !info[HttpServerSource::kResponseBodyKey].is_string())
    return std::nullopt;
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line turns into nothing.
  auto parsed = foundation::Json::parse(info[HttpServerSource::kResponseBodyKey].get<std::string>(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The last child of a reply's "students", when it is a non-empty list.
std::optional<foundation::Json> lastStudent(const foundation::Json& reply) {
  const foundation::Json& students = foundation::json::listAt(reply, "students").value();
  if (students.empty()) return std::nullopt;
  return students.back();
}

}  // namespace

// The space is tested separately, so a name such as "Li Lei" fails whatever the character check
// says of spaces.
bool KLTChildCreateController::isValidChildText(const std::string& text) {
  return Additional::validateCharacter(text) && text.find(' ') == std::string::npos;
}

std::string KLTChildCreateController::tipsText(int type) {
  switch (type) {
    case TipsNameNone: return localized("Text_ChildName_Tips_None");
    case TipsWrong: return localized("Text_ChildName_Tips_Wrong");
    case TipsRoleNone: return localized("Text_Role_Tips_None");
    default: return "";
  }
}

void KLTChildCreateController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);
  const double width = screen.width();
  vHeader = std::make_shared<views::View>(Rect(0, 0, width, kHeaderHeight));
  labTitle = std::make_shared<views::Label>(Rect(14, 14, width - 28, 22));
  labTitle->setFont(views::Font::system(16));
  labTitle->setTextColor(KLTColor::greenColor01());
  labTitle->setTextAlignment(views::TextAlignment::Center);
  vHeader->addSubview(labTitle);
  labClass = std::make_shared<views::Label>(Rect(14, 42, width - 28, 18));
  labClass->setFont(views::Font::system(13));
  labClass->setTextColor(KLTColor::grayColor03());
  labClass->setTextAlignment(views::TextAlignment::Center);
  vHeader->addSubview(labClass);
  root->addSubview(vHeader);
  tfChildName = std::make_shared<KPTextField>();
  tfRoleName = std::make_shared<KPTextField>();
  // The order matters: index 0 belongs to the child's name and index 1 to the identity, and save
  // picks the button by that index.
  btnTips = {tipButton(), tipButton()};
  // Both rows are made at y 0; layoutForm gives them their places later, once the header's height
  // is settled.
  root->addSubview(formRow(0, width, "孩子姓名", tfChildName, btnTips[0]));
  root->addSubview(formRow(0, width, "你是孩子的", tfRoleName, btnTips[1]));
  // Two rows of 44 points, one for each identity option that viewDidLoad puts in datasource_.
  table = std::make_shared<views::TableView>(Rect(0, 0, width, 2 * 44), views::TableViewStyle::Plain);
  root->addSubview(table);
  vAddClassResult = std::make_shared<views::View>(Rect(0, 0, width, 44));
  labError = std::make_shared<views::Label>(Rect(14, 0, width - 28, 44));
  vAddClassResult->addSubview(labError);
  root->addSubview(vAddClassResult);
}

// Stacks the form from the header's lower edge. With the 72-point header the rows land at 72 and
// 122, and the table and the result panel both at 172; with the 52-point header of createOnly
// everything moves up by 20.
void KLTChildCreateController::layoutForm() {
  const double top = vHeader->frame().maxY();
  const auto& subs = view()->subviews();
  // The two form rows follow the header; the options table and the result panel follow the identity row.
  double y = top;
  for (const auto& sub : subs) {
    // Whatever is not named here counts as a form row and is stacked in the order it was added, so
    // another subview of the root would push the table down unless it is excluded too.
    if (sub == vHeader || sub == table || sub == vAddClassResult) continue;
    auto f = sub->frame();
    f.origin.y = y;
    sub->setFrame(f);
    y += f.height();
  }
  auto f = table->frame();
  f.origin.y = y;
  table->setFrame(f);
  f = vAddClassResult->frame();
  f.origin.y = y;
  vAddClassResult->setFrame(f);
}

void KLTChildCreateController::viewDidLoad() {
  setUseLeftItem(KPLeftItemDismiss);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSJOIN"));
  KLTBaseViewController::viewDidLoad();
  // Filled before the table gets its data source, since both the row count and the cells read it.
  datasource_ = {localized("TEXT_ROLE_MOTHER"), localized("TEXT_ROLE_FATHER")};
  isFirstInputIdentity_ = true;
  labClass->setText(foundation::str::format(localized("TEXT_CHOOSE_CHILDREN_SUBTITLE"), {clazzName}));
  if (createOnly) {
    labTitle->setText(localized("TEXT_CREATE_CHILD"));
    labClass->setHidden(true);
    // The shorter header must be set before layoutForm runs, because the rows start at its lower
    // edge. The title's centre at 26 is half of the 52 points.
    vHeader->setFrame(Rect(0, 0, vHeader->frame().width(), 52));
    labTitle->setCenter({vHeader->bounds().width() / 2, 26});
  } else {
    labTitle->setText(localized("TEXT_CREATE_CHILDFORCLASS"));
  }
  layoutForm();
  vAddClassResult->setHidden(true);
  table->setHidden(true);
  placeholder(*tfChildName, "孩子的姓名");
  placeholder(*tfRoleName, "妈妈、爸爸或其他");
  auto self = foundation::shared_this(this);
  table->setDataSource(self);
  table->setDelegate(self);
  std::weak_ptr<KLTChildCreateController> weak = self;
  for (const auto& tip : btnTips) {
    // The button stores this closure, so a strong reference to the button inside it would keep the
    // button alive for good.
    std::weak_ptr<views::Button> weakTip = tip;
    tip->addTarget([weak, weakTip] {
      auto me = weak.lock();
      if (me) me->showTips(weakTip.lock());
    }, views::ControlEvent::TouchUpInside);
  }
  tfChildName->setClearButtonMode(views::TextFieldViewMode::WhileEditing);
  // A change that would pass the limit is refused whole, a paste or a composition's commit included.
  tfChildName->setChangeLimit(kNameLimit);
  tfChildName->setDidChangeBlock([weak](views::TextField&) {
    if (auto me = weak.lock()) {
      // Typing closes the bubble, but the tip button stays visible until the next save, so a tap
      // can bring the explanation back.
      me->closeTips();
      me->vAddClassResult->setHidden(true);
    }
  });
  tfRoleName->setDidBeginBlock([weak](views::TextField&) {
    auto me = weak.lock();
    if (!me) return;
    // The options open by themselves only the first time the identity field gets the focus. Later
    // the flag is false and the table stays hidden, leaving the field to free typing.
    me->table->setHidden(!me->isFirstInputIdentity_);
    me->isFirstInputIdentity_ = false;
  });
  tfRoleName->setDidChangeBlock([weak](views::TextField&) {
    if (auto me = weak.lock()) {
      me->closeTips();
      // Once the parent types their own identity the options would only be in the way.
      me->table->setHidden(true);
    }
  });
  tfRoleName->setShoudEndBlock([weak](views::TextField&) {
    if (auto me = weak.lock()) me->table->setHidden(true);
  });
  tfChildName->becomeFirstResponder();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTChildCreateController::navigationRightCustomerItems() {
  btnSave = std::make_shared<views::Button>(Rect(0, 0, 70, 44));
  btnSave->setTitle(localized("TEXT_SAVE"));
  btnSave->setTitleColor(KLTColor::blueColor01());
  btnSave->setTitleFont(views::Font::system(14));
  auto weak = foundation::weak_this(this);
  btnSave->addTarget([weak] {
    if (auto me = weak.lock()) me->save();
  }, views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(-19), views::BarButtonItem::withView(btnSave)};
}

// Shows the text for the current tipsType_, so that must be set first. A second tap on the button
// whose bubble is already up changes nothing; another button replaces the bubble.
void KLTChildCreateController::showTips(const std::shared_ptr<views::Button>& at) {
  if (!at) return;
  if (tipsView_ && tipsTarget_.lock() == at) return;
  closeTips();
  tipsView_ = KLTTipStyle::bubble(tipsText(tipsType_));
  auto weak = foundation::weak_this(this);
  // When the user closes the bubble only the target is cleared. That is enough for the next tap on
  // the same button to get past the check above and open a new bubble.
  tipsView_->onDismissedByUser = [weak](views::TipBubble&) {
    if (auto me = weak.lock()) me->tipsTarget_.reset();
  };
  tipsView_->presentPointingAt(at, view(), true);
  // Set after closeTips, which clears the target.
  tipsTarget_ = at;
}

void KLTChildCreateController::closeTips() {
  if (tipsView_) tipsView_->dismiss(true);
  tipsView_ = nullptr;
  tipsTarget_.reset();
}

// Clears the marks of the previous attempt, then checks the name and after it the identity, so at
// most one field is marked at a time. Only when both pass is the child sent to the server.
void KLTChildCreateController::save() {
  tfChildName->resignFirstResponder();
  tfRoleName->resignFirstResponder();
  for (const auto& tip : btnTips) tip->setHidden(true);
  closeTips();
  tipsType_ = TipsNone;
  // Each field is checked as typed: a space anywhere fails it.
  const auto check = [](const std::string& text, int emptyType) {
    if (text.empty()) return emptyType;
    // The casts give both return statements the type int, which the lambda's deduced return type
    // requires.
    return isValidChildText(text) ? int(TipsNone) : int(TipsWrong);
  };
  // An empty name gives TipsNameNone with field 0. A good name with the identity "my mum" gives
  // TipsWrong with field 1, because of the space.
  int failed = check(tfChildName->text(), TipsNameNone);
  std::size_t field = 0;
  if (failed == TipsNone) {
    failed = check(tfRoleName->text(), TipsRoleNone);
    field = 1;
  }
  if (failed != TipsNone) {
    btnTips[field]->setHidden(false);
    // Must come before showTips, which reads the type for its text.
    tipsType_ = failed;
    showTips(btnTips[field]);
    return;
  }
  device::Analytics::shared().event("class_Join_class4");
  createStudent(false);
}

// The first attempt passes false, which lets the server answer 602 when it finds children of that
// name. The value true is sent after the parent has turned those children down.
void KLTChildCreateController::createStudent(bool mustCreate) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTStudentService>()
      ->createStudent(Additional::trimString(tfChildName->text()), Additional::trimString(tfRoleName->text()),
                      mustCreate, classId)
      .take(1)
      .subscribe(
          [weak, prompt](const foundation::Json& reply) {
            // The prompt is held strongly and the screen weakly, so the progress indicator goes
            // even when the screen no longer exists.
            prompt->stopProgress();
            auto me = weak.lock();
            if (!me) return;
            if (const auto child = lastStudent(reply)) {
              const auto oid = foundation::json::textValue(foundation::valueForKeyPath(*child, "oid"));
              // The opener may have gone, or the reply may lack an id; then nothing is selected,
              // but the child still enters the cache.
              if (auto selection = me->selectArray.lock(); selection && oid) selection->push_back(*oid);
              di::getBeanFromDIContainer<KLTClass>()->addStudent(child);
            }
            me->dismissViewController(true);
          },
          [weak, prompt](const foundation::Error& error) {
            prompt->stopProgress();
            auto me = weak.lock();
            if (!me) return;
            // A 602 is a question to the parent, not a failure, so it opens the offer of existing
            // children instead of a toast.
            if (error.code == 602) me->chooseExistChild(error);
            else prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// Reads the existing children from the failed reply's "users". Without a readable body or with an
// empty list no offer appears.
void KLTChildCreateController::chooseExistChild(const foundation::Error& error) {
  const auto body = failedBody(error);
  if (!body) return;
  const foundation::Json& users = foundation::json::listAt(*body, "users").value();
  if (users.empty()) return;
  auto offer = std::make_shared<KLTContactChildConfirmView>();
  const auto screen = views::Screen::main().bounds();
  // Centred vertically with 14 points at each side: on a 375 by 667 screen the panel is 347 wide
  // and starts at y 191.
  offer->setFrame(Rect(14, (screen.height() - 285) / 2, screen.width() - 28, 285));
  offer->updateChildren(users.get<std::vector<foundation::Json>>());
  auto weak = foundation::weak_this(this);
  offer->setChoiceHandler([weak](bool, const std::optional<KLTConfirmRecord>& chosen) {
    // Comes before the check of the screen, so the panel closes even if the screen has gone.
    KPPromptUtil::prompt()->hidePopView();
    auto me = weak.lock();
    if (!me) return;
    // Only a JSON record counts as a chosen child. No choice, or a record of another kind, means
    // that a new child is wanted.
    const auto* record = chosen ? std::get_if<foundation::Json>(&*chosen) : nullptr;
    if (!record) {
      me->createStudent(true);
      return;
    }
    // An offered child without a text id cannot be bound: nothing is sent for it.
    if (const auto id = foundation::json::identityValue(foundation::valueForKeyPath(*record, "student_id")))
      me->bindStudent(*id);
  });
  // Kept weakly, so confirmView gives nothing once the panel has been released.
  confirmView_ = offer;
  KPPromptUtil::prompt()->showPopView(offer, true);
}

// Joins the class with a child that already exists: the chosen id goes out with the typed
// identity, and the typed name is not used. Unlike createStudent it leaves the opener's selection
// alone, because the join is complete and the opener's stack returns to its root.
void KLTChildCreateController::bindStudent(const std::string& studentId) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTStudentService>()
      ->other_student(studentId, Additional::trimString(tfRoleName->text()), classId)
      .take(1)
      .subscribe(
          [weak, prompt](const foundation::Json& reply) {
            prompt->stopProgress();
            auto me = weak.lock();
            if (!me) return;
            if (const auto child = lastStudent(reply)) di::getBeanFromDIContainer<KLTClass>()->addStudent(child);
            // Copied out beforehand, so the completion does not depend on this screen, which may
            // be released by the time it runs. The pop waits for the dismissal to end.
            auto base = me->baseController;
            me->dismissViewController(true, [base] {
              if (auto opener = base.lock())
                if (auto nav = opener->navigationController()) nav->popToRootViewController(true);
            });
          },
          [prompt](const foundation::Error& error) {
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

std::int64_t KLTChildCreateController::numberOfSections(views::TableView&) { return 1; }

std::int64_t KLTChildCreateController::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(datasource_.size());
}

std::shared_ptr<views::TableViewCell> KLTChildCreateController::cellForRow(views::TableView& tableView,
                                                                          const views::IndexPath& path) {
  auto cell = tableView.dequeueReusableCell("roleCell");
  if (!cell) cell = std::make_shared<views::TableViewCell>(views::TableViewCellStyle::Default, "roleCell");
  const auto& option = datasource_.at(static_cast<std::size_t>(path.row));
  cell->textLabel().setText(option);
  // The mark is set both ways, since a reused cell may still carry one from another row. It needs
  // an exact match with the field, so a typed identity that is not an option marks no row.
  cell->setAccessoryType(option == tfRoleName->text() ? views::TableViewCellAccessory::Checkmark
                                                      : views::TableViewCellAccessory::None);
  return cell;
}

void KLTChildCreateController::didSelectRow(views::TableView& tableView, const views::IndexPath& path) {
  tableView.deselectRow(path, true);
  // The text is set before the reload, because the cells compare themselves with it to place the
  // check mark.
  tfRoleName->setText(datasource_.at(static_cast<std::size_t>(path.row)));
  tableView.reloadData();
  tfRoleName->resignFirstResponder();
  // Hidden here as well, so a choice closes the options even if the field no longer had the focus.
  tableView.setHidden(true);
}
