/*
 * Sets up one step of the filing flow: viewDidLoad builds the model that matches `step`, hands it
 * the controller's values, attaches it and then passes the view's lifecycle calls on through the
 * model manager. The values are handed over once, so the fields must be set before the view loads.
 * The right bar items come from whichever model was made. For the create step the controller is
 * also the way back to the notebook list: insertReviewBook extends its own list and sends the new
 * notebook to the subscribers.
 */
#include "notebooks/KLTReviewNoteAddController.h"

#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "notebooks/KLTReviewNoteAddStep2ViewModel.h"
#include "notebooks/KLTReviewNoteCreateViewModel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

namespace KLTReviewAdd {

// Lengths count UTF-16 units, and a text of exactly `limit` comes back whole: with a limit of 5,
// "Maths" is unchanged and "Algebra" becomes "Algeb" plus the ellipsis.
std::string cut(const std::string& text, std::size_t limit, const std::string& ellipsis) {
  namespace str = foundation::str;
  if (str::utf16Length(text) <= limit) return text;
  return str::utf16Prefix(text, limit, str::Split::Longer) + ellipsis;
}

std::shared_ptr<views::Button> makeBarButton(const std::string& title, std::function<void()> action) {
  auto button = std::make_shared<views::Button>(views::Rect(0, 0, 56, 44));
  button->setTitle(title);
  button->setTitleColor(KLTColor::blueColor01());
  // The notebook step's button starts disabled, so this is the first colour it shows there.
  button->setTitleColor(KLTColor::grayColor02(), views::ControlState::Disabled);
  button->setTitleFont(views::Font::system(14));
  button->addTarget(std::move(action), views::ControlEvent::TouchUpInside);
  return button;
}

std::vector<std::shared_ptr<views::BarButtonItem>> barItems(const std::shared_ptr<views::Button>& button) {
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(button)};
}

// The model must already have its controller. The frame set here is only a start: the root view
// sets it again on each layout pass.
void attachStepView(KLTViewModel& model, const std::shared_ptr<views::View>& view) {
  auto controller = model.controller();
  view->setFrame(controller->view()->bounds());
  controller->view()->addSubview(view);
  model.setView(view);
}

}  // namespace KLTReviewAdd

namespace {

// The values every step's model takes from its controller.
template <class M>
void handOverTopic(const KLTReviewNoteAddController& c, M& m) {
  m.student_id = c.student_id;
  m.student_name = c.student_name;
  m.topic_id = c.topic_id;
  m.book_name = c.book_name;
  m.homework_id = c.homework_id;
  m.topic_title = c.topic_title;
}

// And those of the two steps that file the topic.
template <class M>
void handOverFiling(const KLTReviewNoteAddController& c, M& m) {
  handOverTopic(c, m);
  m.message_id = c.message_id;
  m.clazz_id = c.clazz_id;
  // The pointer is handed on, not a copy of the record, so a mark set through it shows in the
  // opener's record.
  m.topicData = c.topicData;
  m.fromController = c.fromController;
}

}  // namespace

namespace {

// The step's view fills the controller's view whatever size the navigation gives it.
class KLTReviewNoteAddRootView : public views::View {
 public:
  using View::View;
  void layoutSubviews() override {
    // Each child gets the full bounds, so a second subview added here would overlap the step's
    // view.
    for (const auto& child : subviews()) child->setFrame(bounds());
  }
};

}  // namespace

void KLTReviewNoteAddController::loadView() {
  setView(std::make_shared<KLTReviewNoteAddRootView>(views::Screen::main().bounds()));
}

KLTReviewNoteAddController::~KLTReviewNoteAddController() {
  // The models are told first; then the subscribers of reviewBooksInsertions() get their
  // completion.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
  insertions_.sendCompleted();
}

void KLTReviewNoteAddController::insertReviewBook(const std::shared_ptr<KLTReview_book>& book) {
  KLTReviewBookList books = reviewBooks_;
  books.push_back(book);
  // The property changes before the signal goes out, so a subscriber reading reviewBooks() already
  // finds the notebook there. With two notebooks before, the property now holds three and the
  // signal carries one.
  reviewBooks_ = std::move(books);
  insertions_.sendNext(KLTReviewBookList{book});
}

void KLTReviewNoteAddController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  // The create step is the root of a presented navigation controller, so it closes by dismissing;
  // the other steps are pushed and pop.
  setUseLeftItem(step == KLTReviewAddStepCreateNotebook ? KPLeftItemDismiss : KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  showTitle();
  // Must come before the next line, which needs the manager made here and reaches only registered
  // models.
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTReviewNoteAddController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTReviewNoteAddController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidAppear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteAddController::navigationRightCustomerItems() {
  // registerViewModel fills at most one of the three, so the order of these tests does not matter.
  // Before it has run, the list is empty.
  if (addStep1ViewModel) return addStep1ViewModel->navigationRightCustomerItems();
  if (addStep2ViewModel) return addStep2ViewModel->navigationRightCustomerItems();
  if (createViewModel) return createViewModel->navigationRightCustomerItems();
  return {};
}

void KLTReviewNoteAddController::showTitle() {
  using KLTReviewAdd::localized;
  if (step == KLTReviewAddStepCreateNotebook) {
    setBackTitle(localized("TEXT_CREATE_REVIEWNOTE"));
  } else if (step == KLTReviewAddStepChooseTags) {
    const std::string name = KLTReviewAdd::cut(review_book_name.value_or(""), kTitleNameLimit, "…");
    setBackTitle(foundation::str::format(localized("TEXT_ADD_REVIEW_TOOBOOK"), {name}));
  } else {
    setBackTitle(localized("TITLE_CONTROLLER_REVIEWADD"));
  }
}

void KLTReviewNoteAddController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  auto self = foundation::shared_this(this);
  std::shared_ptr<KLTViewModel> model;
  if (step == KLTReviewAddStepChooseNotebook) {
    auto m = KLTViewModel::viewModel<KLTReviewNoteAddStep1ViewModel>({});
    handOverFiling(*this, *m);
    m->subject_label = subject_label;
    addStep1ViewModel = m;
    model = m;
  } else if (step == KLTReviewAddStepChooseTags) {
    auto m = KLTViewModel::viewModel<KLTReviewNoteAddStep2ViewModel>({});
    handOverFiling(*this, *m);
    m->review_book_id = review_book_id;
    addStep2ViewModel = m;
    model = m;
  } else if (step == KLTReviewAddStepCreateNotebook) {
    auto m = KLTViewModel::viewModel<KLTReviewNoteCreateViewModel>({});
    handOverTopic(*this, *m);
    // Takes the list as it stands when the view loads, so setReviewBooks has to be called before
    // presenting.
    m->reviewBooks = reviewBooks_;
    createViewModel = m;
    model = m;
  }
  // A `step` outside the three values leaves an empty manager, and the forwarded calls then reach
  // nothing.
  if (!model) return;
  // Comes after the values are handed over: the notebook step's model reads the student's name and
  // asks for the notebooks while it is being attached.
  model->addToViewController(self);
  modelManager_->registerViewModel(model);
}
