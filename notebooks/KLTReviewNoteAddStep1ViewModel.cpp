/*
 * Lets the user pick the notebook a topic goes into. Attaching the model builds the view, puts the
 * create-new row in the table and asks the service for the child's notebooks; the reply fills
 * `reviewBooks`, and reloadReviewData turns that list into rows and picks a default. The choice
 * lives in `selectReivewBook`: row touches, the default pick and a newly created notebook all
 * write it, and the next button follows it. From there gotoNextStep pushes the tags step with the
 * chosen notebook, while gotoCreate presents the create step and listens for its insertion.
 * Callbacks hold the model weakly, so a late one does nothing once the screen has gone.
 */
#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "notebooks/KLTReviewNotebook.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"
#include "notebooks/NotebookViewHelpers.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
using KLTReviewAdd::localized;
using views::Rect;

namespace {

constexpr double kSelectionRowHeight = 44;
constexpr char kDefaultNotebookMark[] = "默认";

// A label's height for one line of its font: the line height cut to a whole number, + 1.
double lineHeight(const views::Font& font) { return static_cast<double>(static_cast<long>(font.lineHeight())) + 1; }

// An empty part counts as no match. std::string::find would find it at position 0, so an empty
// subject label would otherwise match every notebook that has a name.
bool contains(const std::optional<std::string>& text, const std::optional<std::string>& part) {
  return text && part && !part->empty() && text->find(*part) != std::string::npos;
}

std::shared_ptr<KPSeperatorView> selectionBottomLine(double width = 0) {
  return KLTNotebookViews::line(KPSeperatorDirectionBottom, KLTColor::grayColor04(), width);
}

}  // namespace

// ---- the notebook row ----

void KLTReviewNoteSelectionCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::blueColor05());
  ivIcon = std::make_shared<views::ImageView>(views::Image::named("notebook_07"));
  contentView().addSubview(ivIcon);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  ivSelection = std::make_shared<views::ImageView>();
  contentView().addSubview(ivSelection);
  line_ = selectionBottomLine(1);
  contentView().addSubview(line_);
  // Starts with the unchosen mark, since the image view was made without an image.
  showSelection(false);
}

void KLTReviewNoteSelectionCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  const auto name = item() ? item()->datasource().valueForKeyPath("name") : std::nullopt;
  // A missing item or name gives an empty text, which also clears what a reused cell showed
  // before.
  labTitle->setText(foundation::json::textValue(name).value_or(""));
}

void KLTReviewNoteSelectionCell::setSelected(bool selected, bool animated) {
  KLTTableViewCell::setSelected(selected, animated);
  // The mark exists only once cellDidLoad has run, so an earlier call skips it.
  if (ivSelection) showSelection(selected);
}

// Does not call the base, so a touch alone changes nothing; the look follows setSelected.
void KLTReviewNoteSelectionCell::setHighlighted(bool, bool) {}

void KLTReviewNoteSelectionCell::showSelection(bool selected) {
  ivSelection->setImage(views::Image::named(selected ? "notebook_09" : "notebook_08"));
}

void KLTReviewNoteSelectionCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  // A layout pass may come before cellDidLoad has made the subviews.
  if (!ivIcon) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  ivIcon->setFrame(Rect(14, (h - 24) / 2, 24, 24));
  ivSelection->setFrame(Rect(w - 14 - 19, (h - 19) / 2, 19, 19));
  // The title runs from the icon to the mark with 14 pt on either side. At a width of 375 it
  // starts at 52 and is 276 wide, ending at 328, and the mark starts at 342. Below 99 pt the width
  // stays at 0 instead of turning negative.
  labTitle->setFrame(Rect(14 + 24 + 14, 0, std::max(0.0, w - (14 + 24 + 14) - (14 + 19 + 14)), h));
  line_->setFrame(Rect(0, h - 1, w, 1));
}

// ---- the create-new row ----

void KLTTableAddCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  ivAdd = std::make_shared<views::ImageView>(views::Image::named("child_add_icon48"));
  contentView().addSubview(ivAdd);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blueColor01());
  labTitle->setText(localized("TEXT_CREATE_NEW"));
  contentView().addSubview(labTitle);
}

void KLTTableAddCell::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  if (!item()) return;
  const auto title = foundation::json::textValue(item()->datasource().valueForKeyPath("title"));
  // An absent or empty title keeps the text already in the label, at first the one from
  // cellDidLoad. The icon below works the same way, and as this step's item carries only a title,
  // its row keeps the plus icon.
  if (title && !title->empty()) labTitle->setText(*title);
  const auto icon = foundation::json::textValue(item()->datasource().valueForKeyPath("icon"));
  if (icon && !icon->empty()) ivAdd->setImage(views::Image::named(*icon));
}

void KLTTableAddCell::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!ivAdd) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  ivAdd->setFrame(Rect(14, (h - 24) / 2, 24, 24));
  // No mark on the right here, so only the 14 pt margin is taken off: 309 wide at a width of 375.
  labTitle->setFrame(Rect(14 + 24 + 14, 0, std::max(0.0, w - (14 + 24 + 14) - 14), h));
}

// ---- the view ----

KLTReviewNoteAddStep1::KLTReviewNoteAddStep1() {
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(16));
  labTitle->setTextAlignment(views::TextAlignment::Center);
  labTitle->setTextColor(KLTColor::greenColor01());
  addSubview(labTitle);
  labInfo = std::make_shared<views::Label>();
  labInfo->setFont(views::Font::system(13));
  labInfo->setTextAlignment(views::TextAlignment::Center);
  labInfo->setTextColor(KLTColor::grayColor03());
  labInfo->setText(localized("TEXT_CHOOSE_REVIEWNOTE_BELOW"));
  addSubview(labInfo);
  line_ = selectionBottomLine();
  addSubview(line_);
  table = std::make_shared<views::TableView>();
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // These identifiers must match the cell names that initData maps the item classes to.
  table->registerCell<KLTReviewNoteSelectionCell>("KLTReviewNoteSelectionCell");
  table->registerCell<KLTTableAddCell>("KLTTableAddCell");
  addSubview(table);
}

// Stacks the parts from the top, each placed from the one above. With label heights of 20 and 16,
// the title is at 16, the info text at 44, the line at 76, and the table takes the rest from 77
// down. A view too short for that gives the table a height of 0.
void KLTReviewNoteAddStep1::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  const double titleHeight = lineHeight(labTitle->font()), infoHeight = lineHeight(labInfo->font());
  labTitle->setFrame(Rect(14, 16, w - 28, titleHeight));
  labInfo->setFrame(Rect(14, 16 + titleHeight + 8, w - 28, infoHeight));
  const double lineTop = labInfo->frame().maxY() + 16;
  line_->setFrame(Rect(0, lineTop, w, 1));
  table->setFrame(Rect(0, lineTop + 1, w, std::max(0.0, h - lineTop - 1)));
}

// ---- the model ----

void KLTReviewNoteAddStep1ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  // The order matters: the base call comes first because initView asks for the controller, and
  // initView makes the table that initData fills.
  KLTViewModel::addToViewController(controller);
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  initView();
  initData();
  addObserver();
}

void KLTReviewNoteAddStep1ViewModel::initView() {
  step1 = std::make_shared<KLTReviewNoteAddStep1>();
  KLTReviewAdd::attachStepView(*this, step1);
  step1->labTitle->setText(foundation::str::format(localized("TEXT_STUDENTNAME_REVIEWNOTE"), {student_name.value_or("")}));
}

std::shared_ptr<views::TableFormSection> KLTReviewNoteAddStep1ViewModel::section() const {
  // Valid only after initData has added the one section that holds all rows.
  return tableManager->sections().front();
}

void KLTReviewNoteAddStep1ViewModel::initData() {
  tableManager = views::TableFormManager::make(step1->table);
  tableManager->mapItemClass("KLTReviewNoteSelectionCellItem", "KLTReviewNoteSelectionCell");
  tableManager->mapItemClass("KLTTableAddCellItem", "KLTTableAddCell");
  tableManager->setDefaultCellHeight(kSelectionRowHeight);
  // The section has to exist before initReviewAdd, which adds its row through section().
  tableManager->addSection(views::TableFormSection::make());
  reviewBooks.clear();
  // The create-new row goes in before the request, so it is there while the notebooks load and
  // also when the child has none.
  initReviewAdd();
  loadReviewNotes();
}

void KLTReviewNoteAddStep1ViewModel::initReviewAdd() {
  auto item = std::make_shared<KLTTableAddCellItem>();
  item->setDatasource(Json{{"title", localized("TEXT_CREATE_NEW")}});
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  // The model owns the table manager, whose section holds this row, so a strong capture would keep
  // the model alive in a cycle.
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
    // This row starts an action and is no choice, so it does not stay selected.
    row->deselectRow(true);
    if (auto self = weak.lock()) self->onCreateSelected(row);
  };
  section()->addItem(item);
  step1->table->reloadData();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteAddStep1ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  btnNext = KLTReviewAdd::makeBarButton(localized("TEXT_NEXTSTEP"), [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
  // Each call makes a new button that starts off, whatever is chosen; viewWillAppear and the
  // observer bring it in line with the choice.
  btnNext->setEnabled(false);
  return KLTReviewAdd::barItems(btnNext);
}

void KLTReviewNoteAddStep1ViewModel::viewWillAppear(bool) {
  // Reads the property itself, so a choice made before the button existed counts too.
  if (btnNext) btnNext->setEnabled(selectReivewBook.get() != nullptr);
}

void KLTReviewNoteAddStep1ViewModel::loadReviewNotes() {
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  KPPromptUtil::prompt()->startProgress(std::string());
  auto answers = KLTChildNotebooks::answers(
      [weak](const Json& children) {
        auto self = weak.lock();
        if (!self) return;
        // Set before the reply is read, so an empty list also counts as shown, and a later failure
        // is a toast.
        self->shown_ = true;
        KLTLoadFailed::hide(*self->step1->table, self->failedView_);
        self->initReivewData(children);
      },
      [weak](const std::string& reason) {
        auto self = weak.lock();
        if (self) self->loadFailed(reason);
        // Reports whether the screen was still there to take the failure.
        return self != nullptr;
      });
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->get_review_books(student_id).take(1).subscribe(answers.success, answers.failure);
}

void KLTReviewNoteAddStep1ViewModel::loadFailed(const std::string& reason) {
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  // The same `failedView_` goes to tell, hide and shows, so this one field tracks the failed state
  // over the table. The button's action runs the whole request again.
  KLTLoadFailed::tell(
      *step1->table, failedView_, shown_, reason,
      [weak] {
        if (auto self = weak.lock()) self->loadReviewNotes();
      },
      localized("TEXT_NOTEBOOK_LOAD_FAILED"));
}

bool KLTReviewNoteAddStep1ViewModel::showsLoadFailed() const {
  return step1 && KLTLoadFailed::shows(*step1->table, failedView_);
}

void KLTReviewNoteAddStep1ViewModel::initReivewData(const Json& children) {
  // A reply that is no list, is empty or does not start with an object leaves the table as it is,
  // with no default picked. Entries after the first are not read.
  if (!children.is_array() || children.empty()) return;
  const Json& child = children.front();
  if (!child.is_object()) return;
  const Json& books = foundation::json::listAt(child, "review_books").value();
  if (books.empty()) return;
  for (const auto& book : books) reviewBooks.push_back(KPBaseModel::make<KLTReview_book>(book));
  reloadReviewData();
}

void KLTReviewNoteAddStep1ViewModel::reloadReviewData() {
  // Rows are taken from the front until one is left, which keeps the create-new row at the end.
  // With three notebooks shown there are four rows, and three go.
  auto rows = section();
  while (rows->items().size() >= 2) rows->removeItemAt(0);

  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  std::vector<std::shared_ptr<views::TableFormItem>> items;
  std::shared_ptr<views::TableFormItem> chosen, fallback;
  // Read once before the loop: it decides whether the subject label is tried at all. The
  // comparison below is by pointer, so another object for the same notebook would not match.
  const auto selected = selectReivewBook.get();
  for (const auto& book : reviewBooks) {
    auto item = std::make_shared<KLTReviewNoteSelectionCellItem>();
    item->setDatasource(book);
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
      if (auto self = weak.lock()) self->onReviewBookSelected(row);
    };
    // Each test overwrites the one before it: the last match in the list wins.
    if (contains(book->name(), std::string(kDefaultNotebookMark))) fallback = item;
    // With the label "Maths", no earlier choice and the names "Maths A", "默认" and "Maths B", the
    // fallback is the second row, while the choice moves from the first to the third, which is
    // taken.
    if (!selected && contains(book->name(), subject_label)) chosen = item;
    if (selected && selected == book) chosen = item;
    items.push_back(item);
  }
  // Also covers an earlier choice that is no longer in the list.
  if (!chosen) chosen = fallback;
  // Inserting at 0, 1, 2 and so on keeps the list's order and pushes the create-new row down: with
  // three notebooks it ends at index 3.
  for (std::size_t i = 0; i < items.size(); ++i) rows->insertItem(items[i], i);
  // The table has to know the new rows before one of them can be selected by its path.
  step1->table->reloadData();
  if (chosen) {
    const auto path = chosen->indexPath();
    if (path) step1->table->selectRow(*path, false, views::TableViewScrollPosition::Middle);
    // Sets the choice directly and does not count on selectRow to run the row's handler. It
    // happens even when the row has no path.
    onReviewBookSelected(chosen);
  }
}

void KLTReviewNoteAddStep1ViewModel::onReviewBookSelected(const std::shared_ptr<views::TableFormItem>& item) {
  selectReivewBook.set(item->datasource().object<KLTReview_book>());
}

void KLTReviewNoteAddStep1ViewModel::onCreateSelected(const std::shared_ptr<views::TableFormItem>&) {
  // Dropping the choice turns the next button off. If the user comes back without creating a
  // notebook, nothing is chosen until a row is touched.
  selectReivewBook.set(nullptr);
  gotoCreate();
}

void KLTReviewNoteAddStep1ViewModel::addObserver() {
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  // Kept in `lifetime_` with the model. The button may not exist yet, as it is made only when the
  // bar items are asked for.
  lifetime_ += selectReivewBook.changes().subscribe([weak](const std::shared_ptr<KLTReview_book>& book) {
    auto self = weak.lock();
    if (self && self->btnNext) self->btnNext->setEnabled(book != nullptr);
  });
}

void KLTReviewNoteAddStep1ViewModel::gotoCreate() {
  device::Analytics::shared().event("choosereview-createnew");
  auto create = std::make_shared<KLTReviewNoteAddController>();
  create->student_id = student_id;
  // The create step gets its own list, so what it inserts reaches `reviewBooks` here only through
  // the observer.
  create->setReviewBooks(reviewBooks);
  create->step = KLTReviewAddStepCreateNotebook;
  auto nav = std::make_shared<views::NavigationController>(create);
  if (auto c = controller()) c->presentViewController(nav, true);
  addReviewBooksObserver(create);
}

void KLTReviewNoteAddStep1ViewModel::addReviewBooksObserver(const std::shared_ptr<KLTReviewNoteAddController>& create) {
  std::weak_ptr<KLTReviewNoteAddStep1ViewModel> weak = weak_from_this();
  lifetime_ += create->reviewBooksInsertions().subscribe([weak](const KLTReviewBookList& inserted) {
    auto self = weak.lock();
    if (!self || inserted.empty()) return;
    const auto book = inserted.front();
    // The choice is set before the reload, so reloadReviewData finds this notebook by identity.
    // With nothing chosen at that point, a notebook matching the subject label could win instead.
    self->selectReivewBook.set(book);
    self->reviewBooks.push_back(book);
    self->reloadReviewData();
  });
}

void KLTReviewNoteAddStep1ViewModel::gotoNextStep() {
  const auto book = selectReivewBook.get();
  auto c = controller();
  // Without a chosen notebook, a controller or a navigation stack nothing happens, and no event is
  // counted.
  if (!book || !c || !c->navigationController()) return;
  device::Analytics::shared().event("choosereview-next");
  auto next = std::make_shared<KLTReviewNoteAddController>();
  next->student_id = student_id;
  next->student_name = student_name;
  next->book_name = book_name;
  next->homework_id = homework_id;
  next->topic_id = topic_id;
  next->topic_title = topic_title;
  // The tags step gets the notebook's id and name, not the object. The subject label stays behind,
  // since it serves only to pick the default here.
  next->review_book_id = book->oid;
  next->review_book_name = book->name();
  next->step = KLTReviewAddStepChooseTags;
  next->message_id = message_id;
  next->clazz_id = clazz_id;
  next->topicData = topicData;
  next->fromController = fromController;
  // Pushed last, because the new controller reads its values when its view loads.
  c->navigationController()->pushViewController(next, true);
}
