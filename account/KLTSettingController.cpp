/*
 * Shows the settings rows and a sign-out button, and opens what the user picks.
 * KLTSettingController supplies a KLTLayoutView as its root and hands itself to
 * KLTSettingViewModel, which builds the views, then the rows, then the button's target. Rows and
 * button meet in action, where the key picks a screen to push or the sign-out alert. The cell
 * takes its title from the item's dictionary each time it appears and places its parts in
 * layoutSubviews.
 */
#include "account/KLTSettingController.h"

#include "account/KLTAppAboutController.h"
#include "account/KLTAppHelperController.h"
#include "ui/KLTLayoutView.h"
#include "account/KLTMineLook.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {

using foundation::localized;

constexpr double kSettingRowHeight = 44;
constexpr double kSettingButtonHeight = 44;
// The system red of alert titles.
const views::Color kSystemRed = views::Color::rgb(255, 59, 48);

}  // namespace

// ---- KLTMainLeftSubCell

void KLTMainLeftSubCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  titleLabel = std::make_shared<views::Label>();
  titleLabel->setFont(views::Font::system(12));
  titleLabel->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(titleLabel);
  indicator = std::make_shared<views::ImageView>(views::Image::named("mine_cell_indicator"));
  contentView().addSubview(indicator);
  auto line = std::make_shared<KPSeperatorView>(Rect(0, 0, 1, 1));
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setSpColor(KLTColor::grayColor04());
  bottomLine = line;
  contentView().addSubview(bottomLine);
}

void KLTMainLeftSubCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  // Read again at each appearance, as a cell may be reused for another row. No item or no title
  // gives an empty text, which also clears the former one.
  const auto title = item() ? item()->datasource().valueForKeyPath("title") : std::nullopt;
  titleLabel->setText(foundation::json::textValue(title).value_or(""));
  setNeedsLayout();
}

void KLTMainLeftSubCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  const auto bounds = contentView().bounds();
  const double w = bounds.width(), h = bounds.height();
  // For a 320 × 44 row the arrow is at x = 299, y = 15.5, and the title runs from 14 to 285,
  // keeping 14 points between them. The max calls keep widths from turning negative in a very
  // narrow cell.
  indicator->setFrame(Rect(w - 14 - 7, (h - 13) / 2, 7, 13));
  titleLabel->setFrame(Rect(14, 0, std::max(0.0, w - 14 - 14 - 7 - 14), h));
  // One device pixel: 0.5 points at scale 2, so the line sits at 43.5 in a 44 point row.
  const double pixel = 1 / views::Screen::main().scale();
  bottomLine->setFrame(Rect(14, h - pixel, std::max(0.0, w - 14), pixel));
}

// ---- KLTSettingViewModel

void KLTSettingViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // The constraints are made through the layout member of KLTLayoutView, so any other root view is
  // refused with an exception before a part is built.
  auto root = std::dynamic_pointer_cast<KLTLayoutView>(controller->view());
  if (!root) throw std::logic_error("KLTSettingViewModel: the controller's view is not a KLTLayoutView");
  // The order matters: initView creates the table that initData fills and the button that
  // addObserver wires.
  initView(*root);
  initData();
  addObserver();
}

void KLTSettingViewModel::initView(KLTLayoutView& root) {
  using views::LayoutAttribute;
  auto& layout = root.layout;
  btnLogout = std::make_shared<views::Button>(Rect(0, 0, root.bounds().width(), kSettingButtonHeight));
  btnLogout->setTitle(localized("TEXT_LOGOUT"));
  btnLogout->setTitleFont(views::Font::system(14));
  btnLogout->setTitleColor(KLTColor::redColor01());
  KPButton::setNormalColor(*btnLogout, views::Color::white(), KLTColor::grayColor01(), 0);
  root.addSubview(btnLogout);
  // The parts are chained from the bottom up: the button is held to the bottom edge at 44 points,
  // the separator to the button's top, and the table fills what is left above the separator.
  layout.make(btnLogout, LayoutAttribute::Left).equalToSuperview();
  layout.make(btnLogout, LayoutAttribute::Right).equalToSuperview();
  layout.make(btnLogout, LayoutAttribute::Bottom).equalToSuperview();
  layout.make(btnLogout, LayoutAttribute::Height).equalTo(kSettingButtonHeight);

  auto separator = std::make_shared<KPSeperatorView>(Rect(0, 0, 1, 1));
  separator->setSpDirection(KPSeperatorDirectionBottom);
  separator->setSpColor(KLTColor::grayColor04());
  root.addSubview(separator);
  layout.make(separator, LayoutAttribute::Left).equalToSuperview();
  layout.make(separator, LayoutAttribute::Right).equalToSuperview();
  layout.make(separator, LayoutAttribute::Bottom).equalTo(btnLogout, LayoutAttribute::Top);
  layout.make(separator, LayoutAttribute::Height).equalTo(1 / views::Screen::main().scale());

  table = std::make_shared<views::TableView>(root.bounds());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // mapItemClass in initData names this same identifier; the two strings must agree for a row to
  // find its cell.
  table->registerCell<KLTMainLeftSubCell>("KLTMainLeftSubCell");
  root.addSubview(table);
  layout.make(table, LayoutAttribute::Left).equalToSuperview();
  layout.make(table, LayoutAttribute::Right).equalToSuperview();
  layout.make(table, LayoutAttribute::Top).equalToSuperview();
  layout.make(table, LayoutAttribute::Bottom).equalTo(separator, LayoutAttribute::Top);
  root.setNeedsLayout();
}

void KLTSettingViewModel::initData() {
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("KLTMainLeftSubItem", "KLTMainLeftSubCell");
  auto section = views::TableFormSection::make();
  // The view model owns the table manager, which holds the items and their handlers, so a strong
  // pointer in a handler would keep the view model alive in a cycle.
  std::weak_ptr<KLTSettingViewModel> weak = weak_from_this();
  for (const auto& entry : loadSettingChoice()) {
    auto item = std::make_shared<KLTMainLeftSubItem>();
    item->setDatasource(entry);
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->setCellHeight(kSettingRowHeight);
    item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& selected) {
      selected->deselectRow(true);
      if (auto self = weak.lock())
        self->action(foundation::json::textValue(selected->datasource().jsonOrNull(), "key"));
    };
    section->addItem(item);
  }
  tableManager->addSection(section);
  table->reloadData();
}

void KLTSettingViewModel::addObserver() {
  std::weak_ptr<KLTSettingViewModel> weak = weak_from_this();
  btnLogout->addTarget(
      [weak] {
        // Takes the same path as a row whose key is "logout".
        if (auto self = weak.lock()) self->action(std::string("logout"));
      },
      views::ControlEvent::TouchUpInside);
}

foundation::Json KLTSettingViewModel::loadSettingChoice() {
  const auto file = foundation::Bundle::main().propertyListResource("ChoiceConfig");
  // Without the file the list is empty: the table has no rows, but the sign-out button still
  // works.
  if (!file) return foundation::Json::array();
  return foundation::json::listAt(*file, "settingChoice").value();
}

void KLTSettingViewModel::action(const std::optional<std::string>& key) {
  // An entry without a readable key arrives here as nullopt and does nothing.
  if (!key) return;
  if (*key == "account") {
    push(views::Storyboard::named("Mine").instantiate("KLTAccountEditController"));
  } else if (*key == "notice") {
    push(views::Storyboard::named("Mine").instantiate("KLTNoticeSettingController"));
  } else if (*key == "about") {
    push(views::Storyboard::named("Mine").instantiate("KLTAppAboutController"));
  } else if (*key == "help") {
    auto help = std::make_shared<KLTAppHelperController>();
    help->type = KLTHelpPageTypeGeneral;
    push(help);
  } else if (*key == "logout") {
    showLogoutAlert();
  }
}

void KLTSettingViewModel::push(const std::shared_ptr<views::ViewController>& screen) {
  auto owner = controller();
  // Without an owner or a screen nothing happens, and the handler is not called either. Otherwise
  // the handler runs before the push.
  if (!owner || !screen) return;
  if (onPushControllerHandler) onPushControllerHandler();
  if (auto nav = owner->navigationController()) nav->pushViewController(screen, true);
}

void KLTSettingViewModel::showLogoutAlert() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  // A missing user or phone leaves the phone part of the message empty; the alert still shows.
  const auto phone = me ? foundation::valueForKeyPath(*me, "userInfo.phone") : std::nullopt;
  auto alert = std::make_shared<KLTAlertView>();
  alert->setButtonTitles({localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_OK")});
  alert->setButtonWithScale(foundation::Json::array({"1", "1"}));
  alert->setTitle(localized("ALERT_TITLE_LOGOUT"));
  alert->titleLabel()->setTextColor(kSystemRed);
  alert->setContent(
      foundation::str::format(localized("ALERT_CONTENT_LOGOUT"), {foundation::json::textValue(phone).value_or("")}));
  std::weak_ptr<KLTSettingViewModel> weak = weak_from_this();
  // Index 1 is the OK button, the second title; index 0 only closes. me is captured strongly so
  // that signing out works even if the view model has gone, while the view model is captured
  // weakly because it holds the alert.
  alert->onButtonTouchUpInside = [weak, me](CustomAlertView& shown, int index) {
    if (index == 1 && me) me->logout();
    shown.close();
    if (auto self = weak.lock()) self->logoutAlert.reset();
  };
  logoutAlert = alert;
  alert->show();
}

// ---- KLTSettingController

void KLTSettingController::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

void KLTSettingController::viewDidLoad() {
  KLTMineLook::loadWhiteScreen(*this, localized("TITLE_CONTROLLER_CONTACT_SETTING"));
  view()->setBackgroundColor(views::Color::white());
  registerViewModels();
}

void KLTSettingController::registerViewModels() {
  modelManager = std::make_shared<KLTViewModelManager>();
  settingViewModel = KLTViewModel::viewModel<KLTSettingViewModel>({});
  // shared_from_this requires that a shared_ptr already owns the controller; it throws otherwise.
  settingViewModel->addToViewController(shared_from_this());
  modelManager->registerViewModel(settingViewModel);
}
