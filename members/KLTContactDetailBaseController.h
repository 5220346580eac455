#pragma once
// What the three contact detail screens share (KLTContactDetailController, KLTParentsContactDetailController,
// KLTStudentContactDetailController): each owns a content view model (KLTContactDetailViewModels.h) and a
// navigation model (edit button, editor, removal; see KLTContactDetailNavModels.h) in its KLTViewModelManager.
// Closing a screen returns past a new-contact screen beneath it. Main thread only.
#include <functional>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "ui/KLTBaseViewController.h"

class KLTContactDetailBaseViewModel;
class KLTContactDetailNavBaseModel;

// The controllers' shared frame: start-up order, forwarding of the life cycle, the closing rule and the filter on
// the navigation model's member updates.
class KLTContactDetailBaseController : public KLTBaseViewController {
 public:
  // A root view that lays the content model's views out whenever its size changes.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Returns to the controller beneath (past a new-contact screen), or to the first one of a short stack. Asked
  // before the screen has appeared (a load that failed while the screen was still sliding in), it closes as soon
  // as the screen is in.
  void pop() override;

  std::shared_ptr<KLTViewModelManager> modelManager;

 protected:
  virtual void registerViewModel() = 0;
  virtual void updateData(const foundation::Json& member) = 0;
  virtual std::shared_ptr<KLTContactDetailBaseViewModel> content() const = 0;
  void bindDataUpdateSignal(const std::shared_ptr<KLTContactDetailNavBaseModel>& nav);
  // Registers both models: the navigation model first, then the content model once `giveContent` has given it its
  // values (it starts loading as it is attached).
  void attachModels(const std::shared_ptr<KLTContactDetailBaseViewModel>& content,
                    const std::shared_ptr<KLTContactDetailNavBaseModel>& nav, const std::function<void()>& giveContent);
  // Each member the content model publishes becomes the navigation model's member.
  void forwardMembers(const std::shared_ptr<KLTContactDetailBaseViewModel>& content,
                      const std::shared_ptr<KLTContactDetailNavBaseModel>& nav);

  rx::Lifetime lifetime_;

 private:
  bool appeared_ = false;
  bool pendingPop_ = false;
};

// Returns to the controller beneath `screen` (past a new-contact screen), or to the first one of a stack of fewer
// than three: the closing rule of the contact and member detail screens.
void popPastNewContactScreen(views::ViewController& screen);
