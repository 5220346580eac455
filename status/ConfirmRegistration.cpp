#include "status/ConfirmRegistration.h"

#include "cards/KLTMessageConfirmCard.h"
#include "cards/KLTSignProgressModels.h"
#include "platform/views/Storyboard.h"
#include "status/KLTUserAlertController.h"

void registerConfirmClasses() {
  KLTSubCardClasses::registerClass<KLTMessageConfirmCard>("KLTMessageConfirmCard");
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
