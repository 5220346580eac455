#include "home/KLTHomeToolViewModel.h"

#include "classes/KLTClassToolView.h"
#include "home/KLTHomeShared.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "ui/KPButton.h"
#include "frame/SystemVersion.h"

KLTHomeToolViewModel::~KLTHomeToolViewModel() { kvoTool_.dispose(); }

std::shared_ptr<KLTClassToolView> KLTHomeToolViewModel::toolView() const {
  return std::dynamic_pointer_cast<KLTClassToolView>(view());
}

void KLTHomeToolViewModel::initViews(std::int64_t roleType) {
  auto tool = KLTClassToolView::initWithRoleType(roleType);
  kvoTool_.dispose();
  std::weak_ptr<KLTHomeToolViewModel> weak = weak_from_this();
  kvoTool_ = tool->isShowChanges().subscribe([weak](bool shown) {
    if (auto self = weak.lock()) self->changeToolIcon(shown);
  });
  // The earlier drop-down is only let go: one on screen stays until it is tapped away.
  setView(tool);
}

void KLTHomeToolViewModel::addObserver() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  if (!me) return;
  std::weak_ptr<KLTHomeToolViewModel> weak = weak_from_this();
  lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe([weak](const foundation::Json& role) {
    auto self = weak.lock();
    if (!self || role.is_null()) return;
    self->initViews(userTypeFromJson(role).value_or(KLTUserTypeNone));
  });
}

void KLTHomeToolViewModel::destoryObserver() { kvoTool_.dispose(); }

void KLTHomeToolViewModel::addRightItem() {
  btnTool_ = std::make_shared<views::Button>(views::Rect{0, 0, 20, 20});
  KPButton::setFitImageSize(*btnTool_);
  KPButton::setNormalImage(*btnTool_, views::Image::named("common_nav_create"), std::nullopt, 0);
  std::weak_ptr<KLTHomeToolViewModel> weak = weak_from_this();
  btnTool_->addTarget([weak] {
    if (auto self = weak.lock()) self->operateTool();
  }, views::ControlEvent::TouchUpInside);
  auto controller = this->controller();
  if (!controller) return;
  auto space = views::BarButtonItem::fixedSpace(0);
  if (systemVersionAtLeast("7.0")) space->setWidth(-5);
  controller->navigationItem().setRightBarButtonItems({space, views::BarButtonItem::withView(btnTool_)});
}

void KLTHomeToolViewModel::changeToolIcon(bool shown) {
  if (!btnTool_) return;
  KPButton::setNormalImage(*btnTool_, views::Image::named(shown ? "common_nav_close" : "common_nav_create"),
                           std::nullopt, 0);
}

void KLTHomeToolViewModel::operateTool() {
  auto tool = toolView();
  auto controller = this->controller();
  if (!tool || !controller) return;
  if (tool->isShow()) {
    tool->hideWithAnimate(true);
    return;
  }
  tool->showInView(controller->view(), true);
  std::weak_ptr<KLTHomeToolViewModel> weak = weak_from_this();
  tool->onCreateClick = [weak](views::Button&) {
    if (auto self = weak.lock()) self->showCreateClass();
  };
  tool->onJoinClick = [weak](views::Button&) {
    if (auto self = weak.lock()) self->showJoinClass();
  };
}

void KLTHomeToolViewModel::closeTool() {
  if (auto tool = toolView()) tool->hideWithAnimate(true);
}

void KLTHomeToolViewModel::showCreateClass() {
  if (auto controller = this->controller()) KLTHome::pushCreateClass(*controller, KLTHome::stepByName());
  device::Analytics::shared().event("T-createclass");
}

void KLTHomeToolViewModel::showJoinClass() {
  const auto role = KLTSignedInUser::userType();
  // Only a teacher without a name gives it first; a parent names a child later in the flow.
  const std::int64_t step = !KLTHome::userName() && role == KLTUserTypeTeacher ? 1 : 2;
  if (auto controller = this->controller()) KLTHome::pushJoinClass(*controller, step);
  if (role == KLTUserTypeTeacher) device::Analytics::shared().event("T-joinclass");
  else if (role == KLTUserTypeParent) device::Analytics::shared().event("P-joinclass");
}

void KLTHomeToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initViews(KLTSignedInUser::userType());
}

void KLTHomeToolViewModel::viewDidLoad() {
  addRightItem();
  addObserver();
}

void KLTHomeToolViewModel::viewDealloc() { destoryObserver(); }
