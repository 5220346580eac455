/*
 * Connects the routes of the message viewers, confirm info, user confirm and notice review screens
 * to the code that builds them, and registers the confirm card and three status views by name.
 * Each route handler makes a new controller and copies the route's values into it before returning
 * it, so the caller gets a screen that is ready to show. Nothing is built at registration; the
 * factories and handlers run when a screen or view is asked for.
 */
#include "status/ConfirmRegistration.h"

#include "cards/KLTMessageConfirmCard.h"
#include "cards/KLTSignProgressModels.h"
#include "frame/ScreenRoutes.h"
#include "platform/views/Storyboard.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTNoticeReviewController.h"
#include "status/KLTUserAlertController.h"
#include "status/KLTUserConfirmController.h"

namespace {

// The screens the message screen opens for one of its messages, and the notice review.
void registerConfirmRoutes() {
  routes::registerScreen<routes::MessageViewers>([](const routes::MessageViewers& route) {
    auto viewer = std::make_shared<KLTMessageViewerController>();
    viewer->messageObj = route.message;
    return viewer;
  });
  routes::registerScreen<routes::ConfirmInfo>([](const routes::ConfirmInfo& route) {
    auto info = std::make_shared<KLTConfirmInfoController>();
    info->messageObj = route.message;
    info->studentObj = route.student;
    info->userType = route.userType;
    info->index = route.index;
    return info;
  });
  routes::registerScreen<routes::UserConfirm>([](const routes::UserConfirm& route) {
    auto confirm = std::make_shared<KLTUserConfirmController>();
    confirm->messageObj = route.message;
    confirm->studentEntity = route.student;
    confirm->userType = route.userType;
    return confirm;
  });
  routes::registerScreen<routes::NoticeReview>(
      [](const routes::NoticeReview&) { return std::make_shared<KLTNoticeReviewController>(); });
}

}  // namespace

void registerConfirmClasses() {
  registerConfirmRoutes();
  KLTSubCardClasses::registerClass<KLTMessageConfirmCard>("KLTMessageConfirmCard");
  // These views are made in code with make_shared, so the factory itself calls awakeFromNib before
  // it returns the view.
  views::Nib::registerFactory("KLTUserAlertView", [] {
    auto view = std::make_shared<KLTUserAlertView>();
    view->awakeFromNib();
    return view;
  });
  views::Nib::registerFactory("KLTProcessCircleView", [] {
    auto view = std::make_shared<KLTProcessCircleView>();
    view->awakeFromNib();
    return view;
  });
  views::Nib::registerFactory("KLTMemberCompletionView", [] {
    auto view = std::make_shared<KLTMemberCompletionView>();
    view->awakeFromNib();
    return view;
  });
}
