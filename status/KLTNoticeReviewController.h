#pragma once
// How far the parents of a class have signed one class message: the sign ring (counting up to the share signed
// for), the name grids of the children signed for and not yet, and a light-blue page over all of it once everyone
// has signed. Each appearance asks for the latest confirm list until one has been shown. No screen of the app opens
// it; a host sets messageObj and pushes it. The content grows with the grids: max(grids + 336, screen − 64).
#include <memory>

#include "cards/KLTSignProgressModels.h"
#include "frame/ViewModels.h"
#include "platform/views/ScrollView.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTNoticeReviewController : public KLTBaseViewController {
 public:
  static constexpr double kRing = 176;
  static constexpr double kGap = 80;
  std::string className() const override { return "KLTNoticeReviewController"; }
  ~KLTNoticeReviewController() override;
  KLTMessageEntityPtr messageObj;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void loadView() override;

  std::shared_ptr<KLTProcessViewModel> circleProcessModel;
  std::shared_ptr<KLTSignMemberModel> reviewMemberModel;
  std::shared_ptr<KLT100PercentViewModel> percentModel;
  std::shared_ptr<views::ScrollView> scroll;
  std::shared_ptr<views::View> contentView;
  double contentHeight() const { return contentHeight_; }

 private:
  void initView();
  void registerViewModels();
  void layoutContent();
  std::shared_ptr<KLTViewModelManager> modelManager_;
  double contentHeight_ = 0, memberHeight_ = 172;
};
