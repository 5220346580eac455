/*
 * Builds one strip of two image buttons, puts it on the controller's navigation item each time the
 * view appears, and turns taps into pushed screens. A tap enters a show method, which runs the
 * push handler and records its event before any choice is made; a goto method then fills a route
 * and push() hands the resulting screen to the navigation controller. The class, student and index
 * are read at tap time, so a changed selection needs no new buttons. The model must be owned by a
 * shared_ptr before initData or showClassSelect runs, because both call shared_from_this.
 */
#include "timeline/KLTNavigationViewModel.h"

#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/views/Button.h"
#include "platform/views/Image.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"

using views::Rect;

void KLTNavigationViewModel::viewWillAppear(bool animated) {
  KLTViewModel::viewWillAppear(animated);
  initData();
}

void KLTNavigationViewModel::initData() {
  // viewWillAppear comes here on each appearance, so this guard keeps one button view while the
  // bar items below are set again.
  if (!buttons_) {
    buttons_ = std::make_shared<views::View>(Rect(0, 0, 96, 44));
    auto make = [&](double x, const char* image, std::int64_t tag, void (KLTNavigationViewModel::*action)()) {
      auto button = std::make_shared<views::Button>();
      button->setFrame(Rect(x, 0, 48, 44));
      button->setImage(views::Image::named(image));
      button->setImage(views::Image::named(std::string(image) + "_h"), views::ControlState::Highlighted);
      button->setTag(tag);
      // The model owns the buttons through buttons_, so a handler holding the model strongly would
      // form a cycle and neither would be freed.
      std::weak_ptr<KLTNavigationViewModel> weak = shared_from_this();
      button->addTarget([weak, action] {
        if (auto self = weak.lock()) ((*self).*action)();
      }, views::ControlEvent::TouchUpInside);
      buttons_->addSubview(button);
    };
    make(0, "class_info_icon", kClassInfoTag, &KLTNavigationViewModel::showClassInfo);
    make(48, "class_comment_icon", kClassCommentTag, &KLTNavigationViewModel::showClassComment);
  }
  if (auto screen = controller())
    screen->navigationItem().setRightBarButtonItems(
        {views::BarButtonItem::fixedSpace(-16), views::BarButtonItem::withView(buttons_)});
}

void KLTNavigationViewModel::showClassInfo() {
  if (onPushControllerHandler) onPushControllerHandler();
  device::Analytics::shared().event("Mcenter-classdetail");
  auto me = di::getBeanFromDIContainer<KLTMe>();
  // A missing KLTMe and a missing user type both become KLTUserTypeNone, so neither is taken for a
  // parent or a teacher.
  const auto role = me ? me->currentUserType().value_or(KLTUserTypeNone) : KLTUserTypeNone;
  if (role == KLTUserTypeParent) {
    auto student = studentEntity();
    // A negative index stands for all classes and needs a choice first. Otherwise the index is
    // checked against the current list: with two classes, 1 opens the second and 2 opens nothing.
    if (classIndex_ < 0) {
      showClassSelect();
    } else if (student && classIndex_ < static_cast<std::int64_t>(student->clazzs().size())) {
      gotoClassInfo(student->clazzs()[classIndex_]);
    }
  } else if (role == KLTUserTypeTeacher || role == 50) {
    gotoClassInfo(classEntity());
  }
}

void KLTNavigationViewModel::showClassComment() {
  if (onPushControllerHandler) onPushControllerHandler();
  device::Analytics::shared().event("Mcenter-passcomments");
  gotoClassComment();
}

void KLTNavigationViewModel::showClassSelect() {
  auto student = studentEntity();
  if (!student) return;
  const auto classes = student->clazzs();
  std::vector<std::string> names;
  // A null class still adds an empty title, because the alert's row number is used as the index
  // into classes and skipping one would shift the rows after it.
  for (const auto& clazz : classes) names.push_back(clazz ? clazz->clazz_name().value_or("") : "");
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->buttonTitleColor = KLTColor::blackColor01();
  alert->setButtonTitles(names);
  // The alert lives on the window and can outlast the screen and this model.
  std::weak_ptr<KLTNavigationViewModel> weak = shared_from_this();
  // The handler keeps its own copy of the class list, so a picked row means the class that was
  // listed even if the student's classes change while the alert is up.
  alert->onSelectHandler = [weak, classes](std::int64_t index) {
    auto self = weak.lock();
    if (self && index >= 0 && index < static_cast<std::int64_t>(classes.size())) self->gotoClassInfo(classes[index]);
  };
  alert->show();
}

void KLTNavigationViewModel::push(const std::shared_ptr<views::ViewController>& screen) {
  auto owner = controller();
  // Without a controller, or with one outside a navigation controller, the screen is dropped and
  // nothing is shown.
  if (auto navigation = owner ? owner->navigationController() : nullptr) navigation->pushViewController(screen, true);
}

void KLTNavigationViewModel::gotoClassInfo(const KLTClassEntityPtr& clazz) {
  push(routes::screen(routes::ClassInfo{clazz, studentEntity_.lock()}));
}

void KLTNavigationViewModel::gotoClassComment() {
  std::string ids;
  // The choice here follows the model's own userType_, while showClassInfo asks KLTMe for the
  // role. Any other type returns before a route is built.
  if (userType_ == KLTUserTypeTeacher) {
    auto clazz = classEntity();
    ids = clazz ? clazz->oid().value_or("") : "";
  } else if (userType_ == KLTUserTypeParent) {
    auto student = studentEntity();
    for (const auto& clazz : student ? student->clazzs() : std::vector<KLTClassEntityPtr>{}) {
      if (!clazz) continue;
      // The comma depends on what has been collected, not on the position, so ids 7 and 9 with a
      // null class between them give "7,9".
      if (!ids.empty()) ids += ",";
      ids += clazz->oid().value_or("");
    }
  } else {
    return;
  }
  routes::ClassCommentHistory history;
  // With no ids the route carries nullopt instead of an empty string, and the screen is still
  // pushed.
  history.classIds = ids.empty() ? std::nullopt : std::optional<std::string>(ids);
  history.userType = userType_;
  history.student = studentEntity_.lock();
  if (auto screen = std::dynamic_pointer_cast<KLTBaseViewController>(controller())) history.backTitle = screen->backTitle();
  push(routes::screen(history));
}
