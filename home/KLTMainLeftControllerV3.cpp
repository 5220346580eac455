#include "home/KLTMainLeftControllerV3.h"

#include "account/KLTFeedbackManager.h"
#include "home/KLTActivityManager.h"
#include "ui/KLTLayoutView.h"
#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "home/KLTHomeShared.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/Border.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {
using foundation::localized;
}  // namespace

namespace KLTHome {

std::string rowText(const foundation::Json& row, const char* key) {
  return foundation::json::textValue(row, key).value_or("");
}

bool ignoredNewerVersion() {
  const auto& ignored = KLTAppData::appData().ignoreNoticeVersion();
  if (ignored.empty()) return false;
  return KPSystemOperation::compareAppVersions(ignored, KPSystemOperation::version().value_or("")) > 0;
}

std::string rowKey(const foundation::Json& row) { return rowText(row, "key"); }

}  // namespace KLTHome

// ---- KLTMainLeftHeader

KLTMainLeftHeader::KLTMainLeftHeader() {
  setBackgroundColor(KLTColor::blueColor01());
  header = std::make_shared<views::Button>();
  header->setImage(views::Image::named("home_child_icon"));
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(17));
  labName->setTextColor(views::Color::white());
  labAddress = std::make_shared<views::Label>();
  labRole = std::make_shared<views::Label>();
  labRole->setFont(views::Font::system(13));
  labRole->setTextColor(views::Color::white());
  btnChange = std::make_shared<views::Button>();
  btnChange->setTitle(localized("TEXT_HOME_CHANGE_ROLE"));
  btnChange->setTitleFont(views::Font::system(13));
  btnChange->setTitleColor(KLTColor::blueColor01());
  KPButton::setNormalColor(*btnChange, views::Color::white(), KLTColor::grayColor01(), 4);
  vBadgeOther = std::make_shared<views::View>();
  vBadgeOther->setBackgroundColor(views::Color::rgb(225, 42, 41));
  vBadgeOther->setUserInteractionEnabled(false);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{header, labName, labAddress, labRole,
                                                                            btnChange, vBadgeOther})
    addSubview(v);
  awakeFromNib();
}

void KLTMainLeftHeader::awakeFromNib() { Border::setBorderWidth(*vBadgeOther, 0, std::nullopt, 4); }

void KLTMainLeftHeader::layoutSubviews() {
  const double w = bounds().size.width;
  header->setFrame({20, 50, 60, 60});
  labName->setFrame({20, 120, w - 40, 22});
  labRole->setFrame({20, 148, w - 130, 18});
  btnChange->setFrame({w - 100, 144, 80, 26});
  vBadgeOther->setFrame({w - 24, 140, 8, 8});
}

void KLTMainLeftHeader::showName(const std::string& name) { labName->setText(name); }

void KLTMainLeftHeader::showUnread(std::int64_t count) { vBadgeOther->setHidden(count < 1); }

void KLTMainLeftHeader::showUserType(KLTUserType role) {
  labRole->setText(localized(role == KLTUserTypeTeacher ? "TEXT_CURRENT_ROLE_TEACHER" : "TEXT_CURRENT_ROLE_PARENT"));
}

// ---- KLTMainLeftCell

void KLTMainLeftCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  ivIcon = std::make_shared<views::ImageView>();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(15));
  labTitle->setTextColor(KLTColor::blackColor01());
  vBadge = std::make_shared<KLTBadgeView>();
  contentView().addSubview(ivIcon);
  contentView().addSubview(labTitle);
  contentView().addSubview(vBadge);
}

void KLTMainLeftCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  ivIcon->setFrame({20, 11, 22, 22});
  labTitle->setFrame({56, 12, 120, 20});
  vBadge->setFrame({56 + labTitle->sizeThatFits({120, 20}).width + 6, 10, 8, 8});
}

void KLTMainLeftCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  if (auto row = item()) showData(row->datasource().jsonOrNull());
}

void KLTMainLeftCell::showData(const foundation::Json& row) {
  const auto icon = KLTHome::rowText(row, "icon");
  ivIcon->setImage(icon.empty() ? views::Image() : views::Image::named(icon));
  labTitle->setText(KLTHome::rowText(row, "title"));
  setNeedsLayout();
  const auto key = KLTHome::rowKey(row);
  if (key == "advice") showFeedbackBadge(row);
  else if (key == "activity") showActivityBadge(row);
  else showOtherBadge(row);
}

void KLTMainLeftCell::makeDot() {
  Border::setBorderWidth(*vBadge, 0, std::nullopt, 4);
  auto f = vBadge->frame();
  vBadge->setFrame({f.origin.x, f.origin.y, 8, 8});
  vBadge->adjustLayout({0, 0, 8, 8});
}

void KLTMainLeftCell::showFeedbackBadge(const foundation::Json&) {
  makeDot();
  auto feedback = di::getBeanFromDIContainer<KLTFeedbackManager>();
  vBadge->setHidden(!feedback || feedback->unread_feedback_count() < 1);
}

void KLTMainLeftCell::showActivityBadge(const foundation::Json&) {
  makeDot();
  auto activities = di::getBeanFromDIContainer<KLTActivityManager>();
  vBadge->setHidden(!activities || activities->unread_activity_count() < 1);
}

void KLTMainLeftCell::showVersionBadge(const foundation::Json& row) {
  makeDot();
  auto data = row.is_object() && row.contains("data") ? row["data"] : row;
  const bool expanded = row.is_object() && row.value("isExpand", false);
  if (KLTHome::rowKey(data) == "CELL_MINE_CHOICE_KEY_ABOUTUS" && expanded) {
    vBadge->setHidden(true);
    return;
  }
  vBadge->setHidden(!KLTHome::ignoredNewerVersion());
}

void KLTMainLeftCell::showOtherBadge(const foundation::Json&) {
  makeDot();
  vBadge->setHidden(true);
}

// ---- KLTMainLeftSp

double KLTMainLeftSp::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  return kHeight;
}

void KLTMainLeftSp::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::white());
  auto sp = std::make_shared<KPSeperatorView>();
  sp->setSpColor(KLTColor::grayColor04());
  sp->setSpWidth(1);
  sp->setSpDirection(1);
  line = sp;
  contentView().addSubview(line);
}

void KLTMainLeftSp::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  line->setFrame({14, (b.size.height - 1) / 2, b.size.width - 14, 1});
}

// ---- KLTMainLeftFooter

KLTMainLeftFooter::KLTMainLeftFooter() {
  setBackgroundColor(views::Color::white());
  btnConfig = std::make_shared<views::Button>();
  KPButton::setBackgroundColor(*btnConfig, views::Color::white(), views::ControlState::Normal);
  KPButton::setBackgroundColor(*btnConfig, KLTColor::grayColor01(), views::ControlState::Highlighted);
  btnConfig->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  btnConfig->setContentEdgeInsets({0, 14, 0, 0});
  btnConfig->setTitleEdgeInsets({0, 8, 0, 0});
  btnConfig->setTitleColor(KLTColor::blackColor01());
  btnConfig->setImage(views::Image::named("mine_cell_setting_icon"));
  btnConfig->setTitleFont(views::Font::system(14));
  btnConfig->setTitle(localized("TITLE_CONTROLLER_CONTACT_SETTING"));
  addSubview(btnConfig);
}

void KLTMainLeftFooter::layoutSubviews() { btnConfig->setFrame(bounds()); }

// ---- KLTMainLeftViewModel

void KLTMainLeftViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!controller) return;
  auto root = controller->view();
  vHeader_ = std::make_shared<KLTMainLeftHeader>();
  root->addSubview(vHeader_);
  table_ = std::make_shared<views::TableView>(Rect{}, views::TableViewStyle::Plain);
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table_);
  if (auto* layoutView = dynamic_cast<KLTLayoutView*>(root.get())) {
    using views::LayoutAttribute;
    auto& l = layoutView->layout;
    l.make(vHeader_, LayoutAttribute::Top).equalToSuperview();
    l.make(vHeader_, LayoutAttribute::Left).equalToSuperview();
    l.make(vHeader_, LayoutAttribute::Right).equalToSuperview();
    l.make(vHeader_, LayoutAttribute::Height).equalTo(KLTMainLeftHeader::kHeight);
    l.make(table_, LayoutAttribute::Top).equalTo(vHeader_, LayoutAttribute::Bottom);
    l.make(table_, LayoutAttribute::Left).equalToSuperview();
    l.make(table_, LayoutAttribute::Right).equalToSuperview();
    l.make(table_, LayoutAttribute::Bottom).equalToSuperview();
  }
  tableManager_ = views::TableFormManager::make(table_);
  tableManager_->mapItemClass("KLTMainLeftItem", "KLTMainLeftCell");
  tableManager_->mapItemClass("KLTMainLeftSpItem", "KLTMainLeftSp");
  tableManager_->addSection(views::TableFormSection::make());
  showHeaderData();

  std::weak_ptr<KLTMainLeftViewModel> weak = weak_from_this();
  auto refresh = [weak](auto&&...) {
    if (auto self = weak.lock()) self->showHeaderData();
  };
  if (auto messages = di::getBeanFromDIContainer<KLTMessageManager>())
    lifetime_ += messages->didChangeOtherUnreadMessageCount().takeUntil(lifetime_).subscribe(refresh);
  if (auto me = di::getBeanFromDIContainer<KLTMe>()) {
    lifetime_ += me->didChangeName().takeUntil(lifetime_).subscribe(refresh);
    lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe(refresh);
  }
  vHeader_->btnChange->addTarget([weak] {
    if (auto self = weak.lock()) self->action(std::string("change"));
  }, views::ControlEvent::TouchUpInside);
}

void KLTMainLeftViewModel::viewWillAppear(bool) { showBodyData(); }

void KLTMainLeftViewModel::showHeaderData() {
  if (!vHeader_) return;
  auto messages = di::getBeanFromDIContainer<KLTMessageManager>();
  vHeader_->showUnread(messages ? messages->other_unread_message_count() : 0);
  vHeader_->showName(KLTHome::nameOrPhone());
  vHeader_->showUserType(KLTSignedInUser::userType());
}

foundation::Json KLTMainLeftViewModel::loadMainChoice() {
  const auto file = foundation::Bundle::main().propertyListResource("ChoiceConfig");
  if (!file) return foundation::Json::array();
  return foundation::json::listAt(*file, "mainChoice").value();
}

void KLTMainLeftViewModel::showBodyData() {
  if (!tableManager_) return;
  auto section = tableManager_->sections().front();
  section->removeAllItems();
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  auto children = classes ? classes->parentClasses() : nullptr;
  const bool showAll = KLTSignedInUser::userType() == KLTUserTypeParent && children && !children->empty();
  std::weak_ptr<KLTMainLeftViewModel> weak = weak_from_this();
  for (const auto& row : loadMainChoice()) {
    const auto key = KLTHome::rowKey(row);
    if (!showAll && (key == "seperator" || key == "review")) continue;
    if (key == "seperator") {
      auto sp = std::make_shared<KLTMainLeftSpItem>();
      sp->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      section->addItem(sp);
      continue;
    }
    auto item = std::make_shared<KLTMainLeftItem>();
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->setDatasource(row);
    item->selectionHandler = [weak, key](const std::shared_ptr<views::TableFormItem>& tapped) {
      tapped->deselectRow(true);
      if (auto self = weak.lock()) self->action(key);
    };
    section->addItem(item);
  }
  table_->reloadData();
}

void KLTMainLeftViewModel::action(const std::optional<std::string>& name) {
  if (auto menu = std::dynamic_pointer_cast<KLTMainLeftControllerV3>(controller())) menu->setAction(name);
}

// ---- KLTMainLeftControllerV3

void KLTMainLeftControllerV3::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

void KLTMainLeftControllerV3::viewDidLoad() {
  view()->setBackgroundColor(views::Color::white());
  KLTBaseViewController::viewDidLoad();
  leftViewModel_ = KLTViewModel::viewModel<KLTMainLeftViewModel>({});
  leftViewModel_->addToViewController(foundation::shared_this(this));
  modelManager_.registerViewModel(leftViewModel_);
}

void KLTMainLeftControllerV3::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTMainLeftControllerV3::layoutViews() { view()->setNeedsLayout(); }
