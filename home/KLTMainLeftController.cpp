#include "home/KLTMainLeftController.h"

#include "account/KLTFeedbackManager.h"
#include "home/KLTActivityManager.h"
#include "home/KLTHomeShared.h"
#include "home/KLTMainLeftControllerV3.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"

using foundation::Json;

namespace {

const views::Color kPressed = views::Color::rgb(249, 248, 247);

// The fixed row tree; a parent gets the children group first.
Json rowTree(bool parent) {
  Json rows = Json::array();
  if (parent)
    rows.push_back({{"icon", "mine_cell_main_icon"},
                    {"text", "我的..."},
                    {"subs", Json::array({{{"icon", ""}, {"text", "我的孩子"}, {"key", "CELL_MINE_CHOICE_KEY_CHILDREN"}}})}});
  rows.push_back({{"icon", "mine_cell_setting_icon"},
                  {"text", "设置"},
                  {"subs", Json::array({{{"icon", ""}, {"text", "账户"}, {"key", "CELL_MINE_CHOICE_KEY_SECURITY"}},
                                        {{"icon", ""}, {"text", "新消息通知"}, {"key", "notice"}},
                                        {{"icon", ""}, {"text", "退出"}, {"key", "logout"}}})}});
  rows.push_back({{"icon", "mine_cell_activity_icon"}, {"text", "活动"}, {"key", "activity"}});
  rows.push_back({{"icon", "mine_cell_aboutus_icon"},
                  {"text", "关于"},
                  {"key", "CELL_MINE_CHOICE_KEY_ABOUTUS"},
                  {"subs", Json::array({{{"icon", ""}, {"text", "产品介绍"}, {"key", "about"}},
                                        {{"icon", ""}, {"text", "使用帮助"}, {"key", "help"}}})}});
  rows.push_back({{"icon", "mine_cell_feedback_icon"}, {"text", "反馈&建议"}, {"key", "advice"}});
  return rows;
}

}  // namespace

// ---- KLTMineCell

KLTMineCell::KLTMineCell() : views::TableViewCell(views::TableViewCellStyle::Default, "KLTMineCell") {
  setBackgroundColor(views::Color::white());
  ivIcon = std::make_shared<views::ImageView>();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(15));
  vBadge = std::make_shared<KLTBadgeView>();
  contentView().addSubview(ivIcon);
  contentView().addSubview(labTitle);
  contentView().addSubview(vBadge);
}

void KLTMineCell::layoutSubviews() {
  views::TableViewCell::layoutSubviews();
  ivIcon->setFrame({20, 11, 22, 22});
  labTitle->setFrame({56, 12, 160, 20});
  auto f = vBadge->frame();
  vBadge->setFrame({56 + labTitle->sizeThatFits({160, 20}).width + 6, 10, f.size.width, f.size.height});
}

void KLTMineCell::setDatasource(const std::shared_ptr<KLTMineCellModel>& model) {
  if (!model) return;
  const auto icon = KLTHome::rowText(model->data, "icon");
  ivIcon->setImage(icon.empty() ? views::Image() : views::Image::named(icon));
  labTitle->setText(KLTHome::rowText(model->data, "text"));
  const auto key = KLTHome::rowKey(model->data);
  if (key == "advice") showFeedbackBadge(*model);
  else if (key == "activity") showActivityBadge(*model);
  else if (key == "about" || key == "CELL_MINE_CHOICE_KEY_ABOUTUS") showVersionBadge(*model);
  else showOtherBadge(*model);
  setNeedsLayout();
}

void KLTMineCell::makeDot() {
  auto f = vBadge->frame();
  vBadge->setFrame({f.origin.x, f.origin.y, 8, 8});
  Border::setBorderWidth(*vBadge, 0, std::nullopt, 4);
  vBadge->adjustLayout({0, 0, 8, 8});
}

void KLTMineCell::showFeedbackBadge(const KLTMineCellModel&) {
  makeDot();
  auto feedback = di::getBeanFromDIContainer<KLTFeedbackManager>();
  vBadge->setHidden(!feedback || feedback->unread_feedback_count() < 1);
}

void KLTMineCell::showActivityBadge(const KLTMineCellModel&) {
  makeDot();
  auto activities = di::getBeanFromDIContainer<KLTActivityManager>();
  vBadge->setHidden(!activities || activities->unread_activity_count() < 1);
}

void KLTMineCell::showVersionBadge(const KLTMineCellModel& model) {
  makeDot();
  // An expanded about group hands its dot to its "产品介绍" row.
  if (KLTHome::rowKey(model.data) == "CELL_MINE_CHOICE_KEY_ABOUTUS" && model.isExpand) {
    vBadge->setHidden(true);
    return;
  }
  vBadge->setHidden(!KLTHome::ignoredNewerVersion());
}

void KLTMineCell::showOtherBadge(const KLTMineCellModel&) {
  makeDot();
  vBadge->setHidden(true);
}

// ---- KLTMainLeftController

void KLTMainLeftController::viewDidLoad() {
  KLTBaseViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(views::Color::white());
  header = std::make_shared<views::Button>();
  labName = std::make_shared<views::Label>();
  labAddress = std::make_shared<views::Label>();
  labRole = std::make_shared<views::Label>();
  btnChange = std::make_shared<views::Button>();
  btnChange->setTitle(foundation::Bundle::main().localizedString("TEXT_HOME_CHANGE_ROLE"));
  btnAccountEdit = std::make_shared<views::Button>();
  vBadgeOther = std::make_shared<views::View>();
  vBadgeOther->setBackgroundColor(views::Color::rgb(225, 42, 41));
  table = std::make_shared<views::TableView>();
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{header, labName, labAddress, labRole,
                                                                            btnChange, btnAccountEdit, vBadgeOther,
                                                                            table})
    root->addSubview(v);
  // initData
  datasources.clear();
  auto weak = foundation::weak_this(this);
  if (auto messages = di::getBeanFromDIContainer<KLTMessageManager>())
    lifetime_ += messages->didChangeOtherUnreadMessageCount().takeUntil(lifetime_).subscribe([weak](std::int64_t) {
      if (auto self = weak.lock()) self->showOrHideOtherRoleBadge();
    });
  if (auto me = di::getBeanFromDIContainer<KLTMe>())
    lifetime_ += me->didChangeName().takeUntil(lifetime_).subscribe([weak](const Json&) {
      if (auto self = weak.lock()) self->showName();
    });
  // initViews
  for (const auto& b : {btnChange, btnAccountEdit}) {
    KPButton::setBackgroundColor(*b, views::Color::white(), views::ControlState::Normal);
    KPButton::setBackgroundColor(*b, kPressed, views::ControlState::Highlighted);
  }
  Border::setBorderWidth(*vBadgeOther, 0, std::nullopt, 4);
  auto footer = std::make_shared<views::View>(
      views::Rect{0, 0, views::Screen::main().size().width, 32 / views::Screen::main().scale()});
  table->setTableFooterView(footer);
  auto self = foundation::shared_this(this);
  table->setDataSource(self);
  table->setDelegate(self);
  showName();
  viewDidLayoutSubviews();
  resetData();
  showOrHideOtherRoleBadge();
}

void KLTMainLeftController::viewDidLayoutSubviews() {
  const double w = view()->bounds().size.width;
  header->setFrame({20, 40, 60, 60});
  labName->setFrame({90, 50, w - 200, 20});
  labRole->setFrame({90, 74, w - 200, 18});
  btnChange->setFrame({w - 100, 50, 80, 30});
  vBadgeOther->setFrame({w - 24, 46, 8, 8});
  btnAccountEdit->setFrame({0, 110, w, 44});
  table->setFrame({0, 160, w, view()->bounds().size.height - 160});
}

void KLTMainLeftController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  resetData();
  resetUI();
}

void KLTMainLeftController::resetData() {
  datasources.clear();
  for (const auto& row : rowTree(KLTSignedInUser::userType() == KLTUserTypeParent)) addChoseCellModel(row);
}

void KLTMainLeftController::addChoseCellModel(const Json& row) {
  auto model = std::make_shared<KLTMineCellModel>();
  model->data = row;
  for (const auto& sub : foundation::json::listAt(row, "subs").value()) {
    auto subModel = std::make_shared<KLTMineCellModel>();
    subModel->data = sub;
    model->subs.push_back(subModel);
  }
  datasources.push_back(model);
}

void KLTMainLeftController::resetUI() {
  showName();
  labRole->setText(foundation::Bundle::main().localizedString(
      KLTSignedInUser::userType() == KLTUserTypeTeacher ? "TEXT_CURRENT_ROLE_TEACHER" : "TEXT_CURRENT_ROLE_PARENT"));
  table->reloadData();
}

void KLTMainLeftController::showName() {
  if (labName) labName->setText(KLTHome::nameOrPhone());
}

void KLTMainLeftController::showOrHideOtherRoleBadge() {
  auto messages = di::getBeanFromDIContainer<KLTMessageManager>();
  vBadgeOther->setHidden(!messages || messages->other_unread_message_count() < 1);
}

bool KLTMainLeftController::addOrRemoveMineSub(std::size_t row) {
  if (row >= datasources.size()) return false;
  auto model = datasources[row];
  if (model->subs.empty()) return false;
  if (model->isExpand) {
    for (const auto& sub : model->subs) std::erase(datasources, sub);
    model->isExpand = false;
  } else {
    datasources.insert(datasources.begin() + static_cast<std::ptrdiff_t>(row) + 1, model->subs.begin(),
                       model->subs.end());
    model->isExpand = true;
  }
  return true;
}

std::int64_t KLTMainLeftController::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(datasources.size());
}

std::shared_ptr<views::TableViewCell> KLTMainLeftController::cellForRow(views::TableView& t,
                                                                        const views::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<KLTMineCell>(t.dequeueReusableCell("KLTMineCell"));
  if (!cell) cell = std::make_shared<KLTMineCell>();
  const auto& model = datasources.at(static_cast<std::size_t>(path.row));
  cell->setDatasource(model);
  cell->labTitle->setTextColor(KLTHome::rowKey(model->data) == "logout" ? views::Color::rgb(47, 171, 247)
                                                                        : views::Color::rgb(68, 68, 68));
  return cell;
}

void KLTMainLeftController::didSelectRow(views::TableView& t, const views::IndexPath& path) {
  t.deselectRow(path, true);
  // Leaves open nothing here: their actions have no screen behind them.
  if (addOrRemoveMineSub(static_cast<std::size_t>(path.row))) t.reloadData();
}
