/*
 * Lets the signed-in user edit a display name and save it to the server and to the local user.
 * loadView builds the rows, viewDidLoad fetches the services and fills in the current name, and
 * viewWillAppear puts the save button in the bar. A tap on it closes the keyboard, checks the text
 * and sends the request; the success reply updates the local user and shows a toast whose end
 * leaves the screen. `me` and `userService` are used without a null check, so they must be set
 * before initName and requestEditInfo run.
 */
#include "account/KLTAccountEditController.h"

#include "api/ErrorMessages.h"
#include "api/KLTUserService.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;

namespace {

using foundation::localized;

constexpr double kRowHeight = 50;

// A white row with a title on the left and its field filling the rest.
std::shared_ptr<views::View> makeRow(double y, double width, const std::string& title,
                                     const std::shared_ptr<views::TextField>& field) {
  auto row = std::make_shared<views::View>(Rect(0, y, width, kRowHeight));
  row->setBackgroundColor(views::Color::white());
  auto label = std::make_shared<views::Label>(Rect(15, 0, 60, kRowHeight));
  label->setText(title);
  label->setFont(views::Font::system(14));
  label->setTextColor(KLTColor::blackColor01());
  row->addSubview(label);
  // The field starts at 80 and leaves 15 free on the right: on a row 320 wide it is 225 wide and
  // ends at 305.
  field->setFrame(Rect(80, 0, width - 95, kRowHeight));
  field->setFont(views::Font::system(14));
  row->addSubview(field);
  return row;
}

}  // namespace

void KLTAccountEditController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(KLTColor::grayColor01());
  setView(root);

  contentView = std::make_shared<views::ScrollView>(root->bounds());
  root->addSubview(contentView);
  const double width = screen.size.width;
  tfName = std::make_shared<KPTextField>();
  views::TextAttributes placeholderStyle;
  placeholderStyle.color = KLTColor::grayColor02();
  tfName->setAttributedPlaceholder(views::AttributedString("你的姓名", placeholderStyle));
  tfBirthday = std::make_shared<views::TextField>();
  tfCity = std::make_shared<views::TextField>();
  tfAccount = std::make_shared<views::TextField>();
  tfPassword = std::make_shared<views::TextField>();
  // Rows are stacked without gaps from 15 down, each one row height lower, so the name row starts
  // at 15, the birthday row at 65 and the password row at 215.
  vName = makeRow(15, width, "姓名", tfName);
  vBirthday = makeRow(15 + kRowHeight, width, "生日", tfBirthday);
  vCity = makeRow(15 + 2 * kRowHeight, width, "城市", tfCity);
  vAccount = makeRow(15 + 3 * kRowHeight, width, "账号", tfAccount);
  vPassword = makeRow(15 + 4 * kRowHeight, width, "密码", tfPassword);
  for (const auto& row : {vName, vBirthday, vCity, vAccount, vPassword}) contentView->addSubview(row);
  // The hidden rows are still built and added, because closeKeyboard calls every field without a
  // null check.
  for (const auto& unused : {vBirthday, vCity, vAccount, vPassword}) unused->setHidden(true);
  // The line copies the row's bounds, so it can only be made once makeRow has sized the row.
  auto line = std::make_shared<KPSeperatorView>(vName->bounds());
  line->setSpDirection(KPSeperatorDirectionBottom);
  vName->addSubview(line);
}

void KLTAccountEditController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  // A service set beforehand is kept. Both lookups come before initName, which dereferences `me`.
  if (!me) me = di::getBeanFromDIContainer<KLTMe>();
  if (!userService) userService = di::getBeanFromDIContainer<KLTUserService>();
  setBackTitle(std::string("账户&安全"));
  auto frame = contentView->frame();
  // Only the width is replaced; the origin and height from loadView stay.
  frame.size.width = views::Screen::main().bounds().size.width;
  contentView->setFrame(frame);
  initName();
}

void KLTAccountEditController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  saveButton = std::make_shared<views::Button>(Rect(0, 0, 56, 44));
  saveButton->setTitle("保存");
  saveButton->setTitleColor(KLTColor::blueColor01());
  saveButton->setTitleFont(views::Font::system(14));
  // The screen owns the button and the button owns this closure, so a strong pointer here would
  // keep the screen alive in a cycle.
  auto weak = foundation::weak_this(this);
  saveButton->addTarget([weak] { if (auto self = weak.lock()) self->onSaveClick(); },
                        views::ControlEvent::TouchUpInside);
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(saveButton), 0);
}

void KLTAccountEditController::initName() {
  // The field refuses any change past the limit whole, the commit of a composition included.
  tfName->setMaxLength(static_cast<std::int32_t>(kNameLimit));
  tfName->setChangeLimit(static_cast<std::int32_t>(kNameLimit));
  // A name that is missing or not a text leaves the field empty instead of failing.
  const auto name = foundation::valueForKeyPath(*me, "userInfo.name");
  tfName->setText(foundation::json::textValue(name).value_or(""));
}

// Counts UTF-16 units, not visible characters: 20 pass and 21 do not, and an emoji outside the
// basic plane counts as two, so ten of those fill the limit.
bool KLTAccountEditController::checkNameEditorLength(const std::string& text) {
  return foundation::str::utf16Length(text) <= kNameLimit;
}

bool KLTAccountEditController::checkNameEditorValidate() {
  const std::string name = tfName->text();
  if (name.empty()) {
    alertManager()->showToast(localized("TOAST_EDIT_NAME_EMPTY"), 1);
    return false;
  }
  // Trimming serves the test alone: three spaces are refused here, while a name with a space at
  // its end passes and is sent as typed.
  if (Additional::trimString(name).empty()) {
    alertManager()->showToast(localized("TOAST_EDIT_NAME_INVALIDATE"), 1);
    return false;
  }
  return true;
}

void KLTAccountEditController::onSaveClick() {
  closeKeyboard();
  if (checkNameEditorValidate()) requestEditInfo();
}

void KLTAccountEditController::requestEditInfo() {
  // The text is read once and captured, so the name stored locally is the one the server was sent,
  // even if the field changes before the reply.
  const std::string name = tfName->text();
  auto weak = foundation::weak_this(this);
  auto prompt = alertManager();
  userService->editInfo(name, std::nullopt, std::nullopt)
      .subscribe(
          [weak, prompt, name](const foundation::Json&) {
            // The local user is reached through the screen, so a reply that comes after the screen
            // has gone ends here.
            auto self = weak.lock();
            if (!self) return;
            // Without a local user there is nothing to update, but the toast and the way back
            // still follow.
            if (auto user = self->me->userInfo()) user->updateSync([&] { user->setName(name); });
            prompt->showToast(localized("TOAST_EDIT_NAME_SUCCESS"), 1, [weak] {
              if (auto self = weak.lock()) self->pop();
            });
          },
          [prompt](const foundation::Error& error) {
            // On failure the screen stays open with the typed name, so the user can save again. An
            // error without a message gives an empty toast text.
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

void KLTAccountEditController::closeKeyboard() {
  // The element type is spelled out because tfName is a KPTextField and the others are plain
  // fields, so a bare brace list would have no single type to deduce.
  for (const auto& field : std::initializer_list<std::shared_ptr<views::TextField>>{tfName, tfBirthday, tfCity,
                                                                                     tfAccount, tfPassword}) {
    field->resignFirstResponder();
  }
}
