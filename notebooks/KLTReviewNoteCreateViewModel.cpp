/*
 * Asks for a name and creates a new review notebook from it. The view places a title row, an icon
 * and a text field between two lines; the model watches the field, checks the name on save and
 * sends the request. On success the reply becomes a notebook object that is handed to the
 * surrounding KLTReviewNoteAddController, which is then dismissed. busy_ covers the time from the
 * request on and holds back both the save button and the keyboard.
 */
#include "notebooks/KLTReviewNoteCreateViewModel.h"

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "frame/StringHelpers.h"
#include "notebooks/KLTReviewNotebook.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"
#include "notebooks/NotebookViewHelpers.h"
#include "ui/KPSeperatorView.h"

using KLTReviewAdd::localized;
using views::Rect;

namespace {
constexpr double kTitleHeight = 52;
constexpr double kFieldHeight = 44;
}  // namespace

// ---- the view ----

KLTReviewNoteCreateView::KLTReviewNoteCreateView() {
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(16));
  labTitle->setTextColor(KLTColor::greenColor01());
  labTitle->setTextAlignment(views::TextAlignment::Center);
  labTitle->setText(localized("TEXT_CREATE_REVIEWNOTE"));
  addSubview(labTitle);

  line1_ = KLTNotebookViews::line(KPSeperatorDirectionBottom, KLTColor::grayColor04());
  addSubview(line1_);

  ivIcon = std::make_shared<views::ImageView>(views::Image::named("notebook_07"));
  addSubview(ivIcon);

  tfName = std::make_shared<KPTextField>();
  tfName->setClearButtonMode(views::TextFieldViewMode::WhileEditing);
  tfName->setTextColor(KLTColor::blackColor01());
  tfName->setFont(views::Font::system(14));
  views::TextAttributes placeholder;
  placeholder.font = views::Font::system(14);
  placeholder.color = KLTColor::grayColor02();
  tfName->setAttributedPlaceholder(
      views::AttributedString(localized("TEXT_CREATE_REVIEWNOTE_PLACEHOLDER"), placeholder));
  addSubview(tfName);

  line2_ = KLTNotebookViews::line(KPSeperatorDirectionTop, KLTColor::grayColor04());
  addSubview(line2_);
}

void KLTReviewNoteCreateView::layoutSubviews() {
  const double w = bounds().width();
  labTitle->setFrame(Rect(0, 0, w, kTitleHeight));
  line1_->setFrame(Rect(0, kTitleHeight, w, 1));
  const double fieldTop = kTitleHeight + 1;
  ivIcon->setFrame(Rect(14, fieldTop + (kFieldHeight - 24) / 2, 24, 24));
  tfName->setFrame(Rect(14 + 24 + 8, fieldTop, w - (14 + 24 + 8), kFieldHeight));
  line2_->setFrame(Rect(0, fieldTop + kFieldHeight, w, 1));
}

// ---- the model ----

void KLTReviewNoteCreateViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  initView();
  addObserver();
}

void KLTReviewNoteCreateViewModel::viewDidAppear(bool) {
  // Gives the field its focus back whenever the screen appears, except while a notebook is being
  // created, when createReview() has put the keyboard away on purpose.
  if (!busy_ && !createView->tfName->isFirstResponder()) createView->tfName->becomeFirstResponder();
}

void KLTReviewNoteCreateViewModel::initView() {
  createView = std::make_shared<KLTReviewNoteCreateView>();
  KLTReviewAdd::attachStepView(*this, createView);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteCreateViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTReviewNoteCreateViewModel> weak = weak_from_this();
  btnNext = KLTReviewAdd::makeBarButton(localized("TEXT_SAVE"), [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
  // A button made while a request is running must start disabled, since enableSave() could not
  // reach it earlier.
  btnNext->setEnabled(!busy_);
  return KLTReviewAdd::barItems(btnNext);
}

void KLTReviewNoteCreateViewModel::enableSave() {
  // Typing can come before the button exists, hence the null check. The text is not trimmed here,
  // so a name of spaces turns the button on and is turned down in gotoNextStep().
  if (btnNext) btnNext->setEnabled(!busy_ && !createView->tfName->text().empty());
}

void KLTReviewNoteCreateViewModel::addObserver() {
  std::weak_ptr<KLTReviewNoteCreateViewModel> weak = weak_from_this();
  lifetime_ += createView->tfName->events().signal(views::ControlEvent::EditingChanged).subscribe([weak](auto) {
    if (auto self = weak.lock()) self->enableSave();
  });
  createView->tfName->becomeFirstResponder();
}

// Checks the name itself instead of relying on the button's state: "  " trims to nothing, so it
// gets a toast and no request is sent.
void KLTReviewNoteCreateViewModel::gotoNextStep() {
  if (busy_) return;
  if (Additional::trimString(createView->tfName->text()).empty()) {
    KPPromptUtil::prompt()->showToast(localized("TOAST_REVIEWNAME_EMPTY"));
    return;
  }
  device::Analytics::shared().event("choosereview-creatnew-save");
  createReview();
}

void KLTReviewNoteCreateViewModel::createReview() {
  createView->tfName->resignFirstResponder();
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // Set before enableSave(), which reads it to switch the button off. It is cleared only on
  // failure; after a success it stays set, so no second notebook can be created while the toast
  // shows.
  busy_ = true;
  enableSave();
  std::weak_ptr<KLTReviewNoteCreateViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->add_review_books(createView->tfName->text(), student_id)
      .take(1)
      .subscribe(
          [weak, prompt](const foundation::Json& reply) {
            // The reply is captured by value because it is needed only when the toast ends, after
            // this handler has returned.
            prompt->showToast(localized("TOAST_CREATE_REVIEWNOTE_SUCCESS"), 1, [weak, reply] {
              auto self = weak.lock();
              if (!self) return;
              // The model may by then have no controller, or one of another type; in either case
              // there is no list to put the notebook into and nothing to dismiss.
              auto flow = std::dynamic_pointer_cast<KLTReviewNoteAddController>(self->controller());
              if (!flow) return;
              // Inserted before the dismissal, while the flow is still in place to take the new
              // notebook.
              flow->insertReviewBook(KPBaseModel::make<KLTReview_book>(reply));
              flow->dismiss();
            });
          },
          [weak, prompt](const foundation::Error& error) {
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
            // The typed name is still in the field, so switching the button back on lets the user
            // try again.
            if (auto self = weak.lock()) {
              self->busy_ = false;
              self->enableSave();
            }
          });
}
