#include "home/KLTRoleHome.h"

#include <algorithm>

#include "frame/ScreenRoutes.h"
#include "home/KLTTeacherHome.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/views/NavigationController.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPRefresh.h"

namespace {
const views::Color kUnreadBadgeColor = views::Color::rgb(219, 61, 51);
}  // namespace

// ---- KLTHomeEmptyView

KLTHomeEmptyView::KLTHomeEmptyView(bool withCreate) {
  setBackgroundColor(views::Color::white());
  ivPicture = std::make_shared<views::ImageView>(views::Image::named("home_welcome_image"));
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(16));
  labName->setTextAlignment(views::TextAlignment::Center);
  if (withCreate) {
    btnCreate = std::make_shared<views::Button>();
    btnCreate->setTitle(foundation::localized("TEXT_HOME_CREATE_CLASS"));
  }
  btnJoin = std::make_shared<views::Button>();
  btnJoin->setTitle(foundation::localized("TEXT_HOME_JOIN_CLASS"));
  std::vector<std::shared_ptr<views::View>> subviews{ivPicture, labName};
  for (const auto& b : {btnCreate, btnJoin}) {
    if (!b) continue;
    b->setTitleColor(views::Color::white());
    b->setTitleFont(views::Font::system(15));
    subviews.push_back(b);
  }
  for (const auto& v : subviews) addSubview(v);
  awakeFromNib();
}

void KLTHomeEmptyView::awakeFromNib() {
  initViews();
  auto* self = this;  // the buttons live inside the view
  if (btnCreate) btnCreate->addTarget([self] { self->onCreateClick(); }, views::ControlEvent::TouchUpInside);
  btnJoin->addTarget([self] { self->onJoinClick(); }, views::ControlEvent::TouchUpInside);
}

void KLTHomeEmptyView::initViews() {
  for (const auto& b : {btnCreate, btnJoin})
    if (b) KPButton::setNormalColor(*b, KLTColor::blueColor01(), KLTColor::blueColor02(), 2);
  labName->setTextColor(KLTColor::greenColor01());
}

void KLTHomeEmptyView::layoutSubviews() {
  const double w = bounds().size.width;
  ivPicture->setFrame({(w - 80) / 2, 70, 80, 80});
  labName->setFrame({14, 170, w - 28, 24});
  double y = 220;
  for (const auto& b : {btnCreate, btnJoin}) {
    if (!b) continue;
    b->setFrame({40, y, w - 80, 44});
    y += 58;
  }
}

void KLTHomeEmptyView::setName(const std::optional<std::string>& name) {
  name_ = name;
  labName->setText(
      foundation::str::format(foundation::localized("TEXT_TEACHER_HOME_WELCOME"), {name && !name->empty() ? *name : ""}));
}

void KLTHomeEmptyView::onCreateClick() {
  if (onCreateHandler) onCreateHandler();
}

void KLTHomeEmptyView::onJoinClick() {
  if (onJoinHandler) onJoinHandler();
}

// ---- KLTRoleClassView

KLTRoleClassView::KLTRoleClassView(KLTUserType role) : messageAsks(std::make_shared<KLTHomeMessageAsks>(role)) {
  table = std::make_shared<views::TableView>(views::Rect{}, views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  addSubview(table);
  manager = views::TableFormManager::make(table);
  manager->mapItemClass("KLTHomeClassItem", "KLTHomeClassCell");
  manager->addSection(views::TableFormSection::make());
  auto* self = this;  // the header lives inside the view's table
  KPRefresh::detail::installHeader(*table, std::nullopt)->setRefreshingBlock([self] {
    if (self->onRefresh) self->onRefresh();
  });
}

void KLTRoleClassView::layoutSubviews() {
  // What the failed state needs: its title, reason and button (150 high), with a margin.
  constexpr double kFailedRoom = 170;
  const auto b = bounds();
  const double top = std::clamp(topClearance_, 0.0, std::max(0.0, b.height() - kFailedRoom));
  table->setFrame({0, top, b.width(), b.height() - top});
  if (!showsFailed()) return;
  // The failed state lies on the cover, centred on it unless the list starts lower: then in the list's room.
  if (auto cover = failedView_->superview()) {
    const auto room = cover->bounds();
    failedView_->setCenter({room.width() / 2, (top > 0 ? b.height() - top : room.height()) / 2});
  }
}

void KLTRoleClassView::setTopClearance(double top) {
  if (top == topClearance_) return;
  topClearance_ = top;
  setNeedsLayout();
  layoutIfNeeded();
}

bool KLTRoleClassView::pointInside(views::Point p) const {
  return views::View::pointInside(p) && p.y >= table->frame().y();
}

void KLTRoleClassView::showFailed(const std::string& reason) {
  auto* self = this;  // the cover lives inside the view's table
  KLTLoadFailed::show(
      *table, failedView_, reason,
      [self] {
        if (self->onRefresh) self->onRefresh();
      },
      foundation::localized("TEXT_HOME_LOAD_FAILED"));
  setNeedsLayout();
}

void KLTRoleClassView::hideFailed() { KLTLoadFailed::hide(*table, failedView_); }
bool KLTRoleClassView::showsFailed() const { return KLTLoadFailed::shows(*table, failedView_); }

void KLTRoleClassView::endRefresh() {
  if (auto header = views::refreshHeader(*table); header && header->isRefreshing()) header->endRefreshing();
}

std::vector<std::shared_ptr<KLTHomeClassItem>> KLTRoleClassView::rowsAround(
    const std::shared_ptr<KLTHomeClassItem>& item) const {
  constexpr std::size_t kBefore = 15, kAfter = 30;
  const auto& rows = manager->sections().front()->items();
  const auto at = std::find(rows.begin(), rows.end(), item);
  if (at == rows.end()) return {};
  const auto index = static_cast<std::size_t>(at - rows.begin());
  std::vector<std::shared_ptr<KLTHomeClassItem>> window;
  for (std::size_t i = index > kBefore ? index - kBefore : 0; i < std::min(rows.size(), index + kAfter); ++i)
    if (auto row = std::dynamic_pointer_cast<KLTHomeClassItem>(rows[i])) window.push_back(row);
  return window;
}

void KLTRoleClassView::rememberReads(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows) {
  for (const auto& row : rows)
    if (auto id = row->clazzId(); id && row->readEntity) knownReads_[*id] = row->readEntity;
}

// ---- the view model's steps

namespace KLTHome {

bool failedLoadIsToast(bool shown) {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto session = me ? me->sessionId() : std::nullopt;
  return shown || !session || session->empty();
}

void pushMessages(const std::shared_ptr<views::ViewController>& controller, const KLTClassEntityPtr& clazz,
                  const KLTStudentEntityPtr& student) {
  auto nav = controller ? controller->navigationController() : nullptr;
  if (!nav) return;
  routes::ClassMessage messages;
  messages.classEntity = clazz;
  messages.student = student;
  nav->pushViewController(routes::screen(messages), true);
}

void showUnreadBadge(std::shared_ptr<KPBadgeView>& badge, const std::shared_ptr<views::View>& cell,
                     std::int64_t messages, std::int64_t comments, views::Point textAt, views::Point dotAt) {
  if (messages <= 0 && comments <= 0) {
    if (badge) badge->hideAnimated(false);
    badge.reset();
    return;
  }
  if (!badge) {
    badge = std::make_shared<KPBadgeView>();
    badge->setFont(views::Font::system(10));
    badge->setTextColor(views::Color::white());
    badge->setTextAlignment(views::TextAlignment::Center);
    badge->setBackgroundColor(kUnreadBadgeColor);
  }
  if (messages > 0) {
    badge->setType(KPBadgeTypeText);
    badge->setLimitSize({50, 15});
    badge->setText(messages >= 10 ? "N" : std::to_string(messages));
    badge->showAtPoint(textAt, cell);
  } else {
    badge->setType(KPBadgeTypeDot);
    badge->setLimitSize({8, 8});
    badge->setText("");
    badge->showAtPoint(dotAt, cell);
  }
}

std::function<void(const std::optional<foundation::Json>&)> reloadRowLater(std::weak_ptr<views::TableFormItem> row) {
  // Store changes may be reported on the store's queue: the row reloads on the main queue, later.
  return [row = std::move(row)](const std::optional<foundation::Json>&) {
    dispatch::mainQueue()->async([row] {
      if (auto self = row.lock()) self->reloadRow();
    });
  };
}

}  // namespace KLTHome
