/*
 * Shows one class member on a table and lets the class's creator remove them. The configuration is
 * built first and then the table that reads it; when the opener gave no member, the phone-book
 * service is asked for one. Given or loaded, the member passes through
 * KLTMemberDetailConfig::setEntity, which turns it into row dictionaries for the header and phone
 * cells, and the phone cells hand their taps back to the configuration. A confirmed removal goes
 * through KLTMember, and success is announced by a notification before the screen closes.
 */
#include "members/KLTMemberDetailController.h"

#include <algorithm>
#include <cctype>

#include "api/ErrorMessages.h"
#include "api/KLTPhoneBookService.h"
#include "frame/KLTUserType.h"
#include "members/KLTContactDetailBaseController.h"
#include "members/KLTLayoutRootView.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberNavigationViewModel.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTColor.h"
#include "ui/KLTConfirmItemCell.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace {

// Shared by the table's bottom margin and the button's frame in layoutViews, so changing it here
// keeps the two from overlapping or leaving a gap.
constexpr double kMemberDetailButtonHeight = 44;

// The line comes back without a frame: the cells place it in layoutSubviews, because its width
// follows theirs.
std::shared_ptr<views::View> makeLine(const views::Color& color) {
  auto line = std::make_shared<views::View>();
  line->setBackgroundColor(color);
  return line;
}

// Student names are their "student_name", else their actual name; others their "name".
std::string memberName(const Json& member) {
  if (MemberKeys::userType(member) == KLTUserTypePupil) {
    // validText treats an empty string like an absent one, so a "student_name" of "" falls through
    // to "student_primitive_name". With neither, the name is "".
    if (auto shown = MemberKeys::validText(member, "student_name")) return *shown;
    return MemberKeys::validText(member, "student_primitive_name").value_or("");
  }
  return json::stringValue(member, "name").value_or("");
}

// The empty test is needed because all_of is true for an empty range. Characters are taken as
// unsigned char, since isdigit is undefined for negative values, which bytes of UTF-8 text can be.
// "12345" passes; "", "+123" and "12 34" do not.
bool digitsOnly(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// ---- configuration -------------------------------------------------------------------------------------------------

void KLTMemberDetailConfig::setEntity(const Json& member) {
  // Anything but an object is replaced by an empty object, so that formatEntityData can set its
  // flags on a copy.
  entity = member.is_object() ? member : Json::object();
  // Has to come before formatEntityData, which picks the rows by userType_.
  userType_ = MemberKeys::userType(entity);
  formatEntityData(entity);
}

// Rebuilds the rows from scratch. A student with two parents gives three rows, the header and one
// for each parent; a member of another type gives two, the header and a phone row. The two flags
// written here are what the table callbacks later use to choose the cell class, the height and the
// look.
void KLTMemberDetailConfig::formatEntityData(const Json& member) {
  rows_ = Json::array();
  // The flags go on copies, so the entity itself stays free of them.
  Json header = member;
  header["isSubInfoCell"] = false;
  rows_.push_back(header);
  if (userType_ == KLTUserTypePupil) {
    for (const auto& parent : json::listAt(member, "parents").value()) {
      // An entry that is not an object can carry neither flags nor a phone, so it gets no row.
      if (!parent.is_object()) continue;
      Json row = parent;
      row["isSubInfoCell"] = true;
      row["isJustShowPhone"] = false;
      rows_.push_back(row);
    }
  } else {
    // Without parents to list, the member's own dictionary serves as the phone row, so "phone" is
    // read from the member.
    Json row = member;
    row["isSubInfoCell"] = true;
    row["isJustShowPhone"] = true;
    rows_.push_back(row);
  }
}

// The names returned must be the ones registered in initViewModel. A row without the flag counts
// as a header, here and in cellTableHeightiOS7, so class and height stay in step.
std::string KLTMemberDetailConfig::cellTableClass(views::TableView&, const views::IndexPath&,
                                                  const views::DataRecord& row) {
  return json::boolValue(row.jsonOrNull(), "isSubInfoCell").value_or(false) ? "KLTPhoneInfoCell" : "KLTMemberInfoCell";
}

std::optional<double> KLTMemberDetailConfig::cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                                                 const views::DataRecord& row) {
  return json::boolValue(row.jsonOrNull(), "isSubInfoCell").value_or(false) ? kPhoneHeight : kHeaderHeight;
}

// Hands the row to the cell and asks for a layout; the texts are written in the cell's
// layoutSubviews. Without setNeedsLayout a reused cell could go on showing its former row.
void KLTMemberDetailConfig::cellTableCell(views::TableView&, views::TableViewCell& cell, const views::IndexPath&,
                                          const views::DataRecord& record) {
  // Selecting a row does nothing on this screen; the phone cells act through their two buttons.
  cell.setSelectionStyle(views::TableViewCellSelectionStyle::None);
  const Json row = record.jsonOrNull();
  if (auto* phone = dynamic_cast<KLTPhoneInfoCell*>(&cell)) {
    // Set on each fill, because a reused cell may still hold the other mode.
    phone->isJustShowPhone = json::boolValue(row, "isJustShowPhone").value_or(false);
    phone->dictionary = row;
    auto* self = this;
    // The configuration lives as long as the screen, which owns the table and its cells.
    phone->tapCallPhoneHandle = [self](const Json& r) { self->callAction(r); };
    phone->tapSmsHandle = [self](const Json& r) { self->smsAction(r); };
    phone->setNeedsLayout();
  } else if (auto* info = dynamic_cast<KLTMemberInfoCell*>(&cell)) {
    info->dictionary = row;
    info->setNeedsLayout();
  }
}

void KLTMemberDetailConfig::callAction(const Json& row) {
  // A row without a number gives "", which digitsOnly refuses, so the tap ends in the toast.
  const auto phone = json::stringValue(row, "phone").value_or("");
  const std::string url = "tel://" + phone;
  auto& opener = device::URLOpener::shared();
  // Only a number of digits names somebody to call; anything else would be handed to the dialler as it is.
  if (!digitsOnly(phone) || !opener.canOpenURL(url)) {
    KPPromptUtil::prompt()->showToast("此设备不支持电话功能");
    return;
  }
  opener.openURL(url);
}

// Without a shared sender the tap does nothing. The screen is held weakly and locked for this
// call, so the pointer passed is null once the screen has gone.
void KLTMemberDetailConfig::smsAction(const Json& row) {
  auto sender = KLTMessageSender::shared();
  if (!sender) return;
  sender->sendSMS(
      {json::stringValue(row, "phone").value_or("")}, std::nullopt, controller.lock(), [] {}, [](std::int64_t) {});
}

// ---- cells ---------------------------------------------------------------------------------------------------------

KLTMemberInfoCell::KLTMemberInfoCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : views::TableViewCell(style, std::move(reuseIdentifier)) {
  // The views are made once per cell; frames and the name wait for layoutSubviews, when the size
  // and the dictionary are known.
  avHead = std::make_shared<views::Button>(views::Button::Type::Custom);
  avHead->setImage(views::Image::named("contact_big_user"));
  avHead->setImageContentMode(views::ContentMode::ScaleToFill);
  avHead->setClipsToBounds(true);
  nameLabel = std::make_shared<views::Label>();
  nameLabel->setTextColor(views::Color::rgb(107, 190, 50));
  nameLabel->setFont(views::Font::bold(16));
  footerLine = makeLine(views::Color::rgb(241, 237, 230));
  contentView().addSubview(avHead);
  contentView().addSubview(nameLabel);
  contentView().addSubview(footerLine);
}

// Sets frames and text together, so a new dictionary followed by setNeedsLayout is enough to
// refresh the cell.
void KLTMemberInfoCell::layoutSubviews() {
  views::TableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  avHead->setFrame(Rect(15, 28, 80, 80));
  // The name starts 7 to the right of the avatar, at x = 102, and is centred on it: the avatar's
  // middle is at 28 + 40 = 68, and a label 20 high starts at 58. At a width of 320 it gets 320 -
  // 102 - 15 = 203; the max keeps very narrow cells from giving a negative width.
  nameLabel->setFrame(Rect(15 + 80 + 7, 28 + 40 - 10, std::max(0.0, b.size.width - 15 - 80 - 7 - 15), 20));
  footerLine->setFrame(Rect(14, b.size.height - 0.5, std::max(0.0, b.size.width - 14), 0.5));
  // Every type but teacher gets "同学".
  const bool teacher = MemberKeys::userType(dictionary) == KLTUserTypeTeacher;
  nameLabel->setText(memberName(dictionary) + (teacher ? "老师" : "同学"));
}

KLTPhoneInfoCell::KLTPhoneInfoCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : views::TableViewCell(style, std::move(reuseIdentifier)) {
  phoneButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  phoneButton->setImage(views::Image::named("contact_phone_icon"));
  phoneButton->setImageContentMode(views::ContentMode::ScaleAspectFit);
  smsButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  smsButton->setImage(views::Image::named("contact_sms_icon"));
  smsButton->setImageContentMode(views::ContentMode::ScaleAspectFit);
  nameLabel = std::make_shared<views::Label>();
  nameLabel->setFont(views::Font::system(14));
  nameLabel->setTextColor(KLTColor::blackColor01());
  phoneLabel = std::make_shared<views::Label>();
  phoneLabel->setFont(views::Font::system(13));
  footerLine = makeLine(KLTColor::grayColor04());
  contentView().addSubview(nameLabel);
  contentView().addSubview(phoneLabel);
  contentView().addSubview(smsButton);
  contentView().addSubview(phoneButton);
  contentView().addSubview(footerLine);
  auto* self = this;
  // The buttons belong to the cell: the cell outlives their actions.
  phoneButton->addTarget(
      [self] {
        // Handler and dictionary are read at the moment of the tap, so a reused cell reports the
        // row it shows now. Before cellTableCell has set a handler, a tap does nothing.
        if (self->tapCallPhoneHandle) self->tapCallPhoneHandle(self->dictionary);
      },
      views::ControlEvent::TouchUpInside);
  smsButton->addTarget(
      [self] {
        if (self->tapSmsHandle) self->tapSmsHandle(self->dictionary);
      },
      views::ControlEvent::TouchUpInside);
}

// Masking depends on both sides: a parent viewer sees a parent's number formatted by
// phoneFormatString but a teacher's in full, and other viewers see the full text. The mask touches
// the label alone. The dictionary keeps the number as it came, which callAction needs because it
// accepts nothing but digits.
std::string KLTPhoneInfoCell::shownPhone(const Json& row) {
  const bool parentViewer = KLTSignedInUser::userType() == KLTUserTypeParent;
  const bool masked = parentViewer && MemberKeys::userType(row) != KLTUserTypeTeacher;
  const Json phone = json::nonNullValue(row, "phone").value_or(Json());
  if (masked) return KLTConfirmItemCell::phoneFormatString(phone);
  return json::stringValue(row, "phone").value_or("");
}

void KLTPhoneInfoCell::layoutSubviews() {
  views::TableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  const double cy = b.size.height / 2;
  // Both buttons are placed from the right edge and centred vertically. At a width of 320 the
  // phone button starts at 320 - 14 - 20 = 286 and the SMS button at 238, which leaves 28 between
  // them.
  phoneButton->setFrame(Rect(b.size.width - 14 - 20, cy - 10, 20, 20));
  smsButton->setFrame(Rect(b.size.width - 14 - 20 - 28 - 20, cy - 10, 20, 20));
  const double width = std::max(0.0, b.size.width - 28);
  // Both branches set the hidden state and the frame, because a reused cell may come from the
  // other mode. At a height of 56 the lone number sits at y = 56 - 18 - 16 = 22; with a name at y
  // = 8 the number moves down to 32.
  if (isJustShowPhone) {
    nameLabel->setHidden(true);
    phoneLabel->setTextColor(views::Color::rgb(68, 68, 68));
    phoneLabel->setFrame(Rect(14, b.size.height - 18 - 16, width, 16));
    nameLabel->setText("手机号");
  } else {
    nameLabel->setHidden(false);
    nameLabel->setFrame(Rect(14, 8, width, 16));
    phoneLabel->setTextColor(views::Color::rgb(191, 188, 184));
    phoneLabel->setFrame(Rect(14, b.size.height - 8 - 16, width, 16));
    views::TextAttributes look;
    look.color = KLTColor::grayColor03();
    nameLabel->setAttributedText(
        views::AttributedString("家长 " + json::stringValue(dictionary, "identity_name").value_or(""), look));
  }
  phoneLabel->setText(shownPhone(dictionary));
  phoneLabel->setTextColor(MemberKeys::userType(dictionary) == KLTUserTypeTeacher ? KLTColor::blackColor01()
                                                                                  : KLTColor::grayColor03());
  footerLine->setFrame(Rect(14, b.size.height - 0.5, std::max(0.0, b.size.width - 14), 0.5));
}

// ---- the screen ----------------------------------------------------------------------------------------------------

void KLTMemberDetailController::loadView() {
  // The root view is owned by this screen and keeps the callback, so the callback holds the screen
  // weakly; a strong pointer would make a cycle that frees neither.
  auto root = std::make_shared<KLTLayoutRootView>(views::Screen::main().bounds());
  auto weak = foundation::weak_this(this);
  root->onLayout = [weak] {
    if (auto self = weak.lock()) self->layoutViews();
  };
  setView(root);
}

void KLTMemberDetailController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  setBackTitle(std::string("联系人"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Must run before initViewModel, which gives the table the data source and delegate created
  // here.
  initDataModel();
  initViewModel();
  // A member given by the opener is shown as it is, without a request. The test is the same as in
  // updateDeleteButton, so while a request is needed there is no removal button either.
  if (!person || !person->is_object() || person->empty()) loadPerson();
}

// One configuration serves both the data source and the delegate, so a later change of member
// needs nothing but setEntity and a table reload.
void KLTMemberDetailController::initDataModel() {
  config = std::make_shared<KLTMemberDetailConfig>();
  config->isCreator = isCreator;
  config->setEntity(person.value_or(Json::object()));
  // Stored in a weak pointer: the screen owns the configuration, and a strong pointer back would
  // keep both alive.
  config->controller = foundation::shared_this(this);
  tableDataSource = std::make_shared<KLTCellDataSource>(config);
  tableDelegate = std::make_shared<KLTCellDelegate>(config);
}

void KLTMemberDetailController::initViewModel() {
  table = std::make_shared<views::TableView>(view()->bounds(), views::TableViewStyle::Plain);
  table->setEstimatedRowHeight(50);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setBackgroundColor(views::Color::white());
  // Registered under the same strings that cellTableClass returns; a renamed cell has to change in
  // both places.
  table->registerCell<KLTMemberInfoCell>("KLTMemberInfoCell");
  table->registerCell<KLTPhoneInfoCell>("KLTPhoneInfoCell");
  table->setDataSource(tableDataSource);
  table->setDelegate(tableDelegate);
  view()->addSubview(table);
  updateDeleteButton();
  // updateDeleteButton lays out by itself when it makes a button; this call covers the case where
  // it returns early.
  layoutViews();
}

// Runs once when the table is built and again after a member is loaded. The test for an existing
// button keeps the second run from adding another one.
void KLTMemberDetailController::updateDeleteButton() {
  if (!isCreator || deleteUserButton || !person || !person->is_object() || person->empty()) return;
  const auto mine = KLTSignedInUser::userId();
  // Never on the viewer's own entry: the creator cannot remove themselves.
  if (mine && foundation::json::identityValue(*person, "oid") == mine) return;
  deleteUserButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  deleteUserButton->setTitle("从本班移出");
  deleteUserButton->setTitleColor(views::Color::rgb(228, 82, 63));
  deleteUserButton->setTitleFont(views::Font::system(14));
  auto line = std::make_shared<views::View>(Rect(0, 0, view()->bounds().size.width, 0.5));
  line->setBackgroundColor(views::Color::rgb(241, 237, 230));
  deleteUserButton->addSubview(line);
  auto weak = foundation::weak_this(this);
  deleteUserButton->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->deleteUserAlert();
      },
      views::ControlEvent::TouchUpInside);
  view()->addSubview(deleteUserButton);
  // The new button has no frame yet, and after a late reply no layout pass need follow.
  layoutViews();
}

void KLTMemberDetailController::layoutViews() {
  // The root view can report a layout before initViewModel has made the table.
  if (!table) return;
  const auto size = view()->bounds().size;
  // The creator's table ends above the button's place even while no button is shown.
  const double bottom = isCreator ? kMemberDetailButtonHeight : 0;
  // For a creator and a height of 640 the table takes 640 - 44 = 596 and the button fills the
  // rest, from 596 to 640.
  table->setFrame(Rect(0, 0, size.width, std::max(0.0, size.height - bottom)));
  if (deleteUserButton) {
    deleteUserButton->setFrame(
        Rect(0, size.height - kMemberDetailButtonHeight, size.width, kMemberDetailButtonHeight));
  }
}

// Stamps the type from the list the entry was found in, replacing a type the entry may carry. The
// name, the rows, the masking and the removal all go by "user_type". Nothing comes back for an
// entry that is empty or not an object.
std::optional<Json> KLTMemberDetailController::teacherPhoneBook(const Json& entry) {
  if (!entry.is_object() || entry.empty()) return std::nullopt;
  Json member = entry;
  member["user_type"] = userTypeToJson(KLTUserTypeTeacher);
  return member;
}

std::optional<Json> KLTMemberDetailController::studentPhoneBook(const Json& entry) {
  if (!entry.is_object() || entry.empty()) return std::nullopt;
  Json member = entry;
  member["user_type"] = userTypeToJson(KLTUserTypePupil);
  // Puts the ids under "oid" and marks the parents as parents. deleteUser reads the student's
  // "oid", and shownPhone reads the type of each parent row.
  KLTMemberEntity::formatStudentUser(member);
  return member;
}

void KLTMemberDetailController::loadPerson() {
  auto service = di::getBeanFromDIContainer<KLTPhoneBookService>();
  // Returns before the progress indicator goes up, so none is left standing.
  if (!service) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  service->getPhoneBook(classId, userId, studentId)
      .deliverOnMain()
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            auto self = weak.lock();
            auto first = [&reply](const char* key) -> std::optional<Json> {
              const Json& list = json::listAt(reply, key).value();
              if (list.empty()) return std::nullopt;
              return list[0];
            };
            std::optional<Json> member;
            // Teachers are looked at first: a reply with entries in both lists shows the first
            // teacher. Students count when the teacher list is empty.
            if (auto teacher = first("teachers")) {
              member = teacherPhoneBook(*teacher);
            } else if (auto student = first("students")) {
              member = studentPhoneBook(*student);
            } else {
              KPPromptUtil::prompt()->showToast("没有找到该用户！");
              if (self) self->pop();
              return;
            }
            KPPromptUtil::prompt()->stopProgress();
            // An unusable first entry gives no member; the indicator still comes down and the
            // table keeps its rows.
            if (self && member) self->reloadDataModel(*member);
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// person and the configuration's entity have to hold the same member: the button and the
// notification read person, while the alert and the removal request read the entity. Both are set
// before the reload, because the table takes its rows from the configuration.
void KLTMemberDetailController::reloadDataModel(const Json& member) {
  person = member;
  config->setEntity(member);
  table->reloadData();
  // The removal is decided once the member is known.
  updateDeleteButton();
}

void KLTMemberDetailController::deleteUserAlert() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  const auto name = memberName(config->entity);
  alert->setContent(config->userType() == KLTUserTypeTeacher ? "你确定要将" + name + "老师从本班移除?"
                                                             : "你确定要将" + name + "同学及其家长从本班移除?");
  alert->buttonTitleFont = views::Font::system(14);
  alert->setButtonTitles({"取消", "移除"});
  alert->buttonTitleColors = {views::Color::rgb(47, 171, 247), views::Color::rgb(228, 84, 66)};
  auto weak = foundation::weak_this(this);
  alert->onSelectHandler = [weak](std::int64_t index) {
    // Index 1 is "移除", the second title set above; another index, such as 0 for "取消", changes
    // nothing. Reordering the titles means changing this number too.
    if (index != 1) return;
    if (auto self = weak.lock()) self->deleteUser();
  };
  alert->show();
}

void KLTMemberDetailController::deleteUser() {
  auto facade = di::getBeanFromDIContainer<KLTMember>();
  // The facade is tested before the flag is set; otherwise a failed lookup would block later
  // attempts.
  if (!facade || removing_) return;
  removing_ = true;
  const auto oid = foundation::json::identityValue(config->entity, "oid");
  const bool teacher = config->userType() == KLTUserTypeTeacher;
  auto weak = foundation::weak_this(this);
  // The member's id goes into exactly one place. A student with oid "7" is sent as no teacher and
  // student "7", a teacher the other way round.
  facade->removeUserShowingProgress(classId, teacher ? oid : std::nullopt, teacher ? std::nullopt : oid, std::nullopt,
                                    [weak](bool removed) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      // Cleared before the result is looked at, so that a failed
                                      // removal can be tried again from the same screen. Failure
                                      // posts no notification and leaves the screen open.
                                      self->removing_ = false;
                                      if (!removed) return;
                                      KLTMemberEntity::postMemberUpdateNotification(self->person,
                                                                                    KLTMemberUpdateTypeRemove);
                                      self->pop();
                                    });
}

// A lookup that finds nobody and a finished removal both leave through this override.
void KLTMemberDetailController::pop() { popPastNewContactScreen(*this); }
