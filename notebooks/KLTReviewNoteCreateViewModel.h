#pragma once
// Step 2 of the filing flow: create a notebook for the child on the spot. The parent types a name and saves; a
// blank name is refused with a toast and sends nothing; the name as typed (untrimmed) goes to "add_review_books";
// after the one-second success toast the new notebook is inserted into the flow controller's reviewBooks (which
// step 0 observes) and the step closes. The save button stays off from the request on, so the toast cannot be
// used to create a second notebook. No notebook-updated notification is posted.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/KPTextField.h"

class KLTReviewService;
class KPSeperatorView;

class KLTReviewNoteCreateView : public views::View {
 public:
  KLTReviewNoteCreateView();
  std::string className() const override { return "KLTReviewNoteCreateView"; }

  std::shared_ptr<KPTextField> tfName;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::ImageView> ivIcon;
  void layoutSubviews() override;

 private:
  std::shared_ptr<KPSeperatorView> line1_, line2_;
};

class KLTReviewNoteCreateViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTReviewNoteCreateViewModel> {
 public:
  std::optional<std::string> student_id, student_name, topic_id, book_name, homework_id, topic_title;
  KLTReviewBookList reviewBooks;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<KLTReviewNoteCreateView> createView;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTReviewService> reviewService;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The name field takes the keyboard once the step is in the window.
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();
  void gotoNextStep();
  void createReview();

 private:
  void initView();
  void addObserver();
  void enableSave();

  // From the request on: the button stays off (until an error lets the parent try again).
  bool busy_ = false;
  rx::Lifetime lifetime_;
};
