/*
 * Fetches the review notebooks, lays them out as a table with a section for each child, and opens
 * the notebook a parent taps. The controller packs the child's id and name into a Json filter and
 * gives it to both models as their data; the list model reads the oid back for its request. A
 * reply replaces childNoteBooks_, and reloadTableData rebuilds the sections in the same order, so
 * a section number is also an index into that list, which the row taps rely on. Change
 * notifications merely set dataIsUpdated_; the next viewDidAppear spends it on a new request.
 */
#include "notebooks/KLTReviewNoteListController.h"

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "notebooks/KLTCreateNoteController.h"
#include "notebooks/KLTSelectedNoteController.h"
#include "notebooks/NotebookViewHelpers.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"
#include "store/KLTMe.h"

using foundation::Json;
using views::Rect;

namespace {

constexpr std::size_t kTitleUnits = 12;

}  // namespace

// ---- the row ----

std::string KLTReviewNotebookCell::titleText(const std::optional<std::string>& name) {
  if (!name || name->empty()) return {};
  return KLTNotebookTexts::cut(*name, kTitleUnits, "***");
}

// Creates the subviews and their fixed looks once. Texts belong in cellWillAppear and frames in
// layoutSubviews, because both depend on the notebook the cell shows at the time.
void KLTReviewNotebookCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  auto& content = contentView();
  icon = std::make_shared<views::ImageView>(views::Image::named("notebook_01"));
  icon->setContentMode(views::ContentMode::ScaleAspectFit);
  content.addSubview(icon);
  titleLabel = std::make_shared<views::Label>();
  titleLabel->setFont(views::Font::system(14));
  titleLabel->setTextColor(KLTColor::blackColor01());
  content.addSubview(titleLabel);
  subjectCountLabel = std::make_shared<views::Label>();
  subjectCountLabel->setFont(views::Font::system(10));
  subjectCountLabel->setTextColor(KLTColor::grayColor02());
  content.addSubview(subjectCountLabel);
  subTitleLabel = std::make_shared<views::Label>();
  subTitleLabel->setFont(views::Font::system(13));
  subTitleLabel->setTextColor(KLTColor::grayColor03());
  content.addSubview(subTitleLabel);
  sepLine = std::make_shared<views::View>();
  sepLine->setBackgroundColor(KLTColor::grayColor02());
  content.addSubview(sepLine);
}

// Sets each text again, blank when the row has no notebook, so that nothing from an earlier row
// stays in the cell. The layout is asked for last because the count's new width decides how much
// the title gets.
void KLTReviewNotebookCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto book = item() ? item()->datasource().object<KLTReview_book>() : nullptr;
  titleLabel->setText(book ? titleText(book->name()) : std::string());
  const std::int64_t count = book ? book->topic_number : 0;
  subjectCountLabel->setText(foundation::str::format("共%ld题", {count}));
  subjectCountLabel->setHidden(count < 1);
  subTitleLabel->setText(book ? book->timeInfoString() : std::string());
  setNeedsLayout();
}

void KLTReviewNotebookCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  if (!icon) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double px = KLTNotebookViews::pixel();
  icon->setFrame(Rect(14, (h - 44) / 2, 44, 44));
  const double left = 14 + 44 + 8;
  // For w = 320, h = 56 and a count 30 wide: the icon sits at y 6, left is 66, the count starts at
  // 320 - 14 - 30 = 276, the title gets 320 - 66 - 14 - 30 - 8 = 202 and the time line starts at y
  // 29.
  const auto countSize = subjectCountLabel->sizeThatFits({0, 0});
  subjectCountLabel->setFrame(Rect(w - 14 - countSize.width, 12 + (16 - 13) / 2.0, countSize.width, 13));
  // The floor of 150 takes over once w drops below 238 plus the count's width.
  titleLabel->setFrame(Rect(left, 12, std::max(150.0, w - left - 14 - countSize.width - 8), 16));
  subTitleLabel->setFrame(Rect(left, h - 12 - 15, std::max(0.0, w - left - 14), 15));
  sepLine->setFrame(Rect(14, h - px, w - 14, px));
}

// ---- the "新建" button ----

void KLTReviewNoteListNavModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  createButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  createButton->setTitle(std::string("新建"));
  createButton->setTitleColor(KLTColor::blueColor01());
  createButton->setTitleFont(views::Font::system(14));
  createButton->sizeToFit();
  // sizeToFit takes the width from the title and its font, so it has to follow both; only the
  // height is then replaced.
  createButton->setFrame(Rect(0, 0, createButton->frame().width(), 44));
  std::weak_ptr<KLTReviewNoteListNavModel> weak = weak_from_this();
  createButton->addTarget(
      [weak] {
        auto self = weak.lock();
        auto c = self ? self->controller() : nullptr;
        // The controller is looked up at the tap. Without it or its navigation stack there is
        // nowhere to push, and the tap is not counted either.
        if (!c || !c->navigationController()) return;
        device::Analytics::shared().event("childs'review-creatnew");
        auto create = std::make_shared<KLTCreateNoteController>();
        create->setEditNoteType(KLTEditNoteTypeCreate);
        c->navigationController()->pushViewController(create, true);
      },
      views::ControlEvent::TouchUpInside);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteListNavModel::navigationRightCustomerItems() {
  // The button is made for all user types; this is where it is kept to parents. Asked before
  // viewDidLoad, it gives no items.
  if (KLTSignedInUser::userType() != KLTUserTypeParent || !createButton) return {};
  return {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(createButton)};
}

// ---- the list ----

std::optional<std::string> KLTReviewNoteListModel::filterOid() const {
  // The pointer form of any_cast gives null for the empty any of the all-children list instead of
  // throwing, and that becomes no filter.
  const auto* filter = std::any_cast<Json>(&data());
  return filter ? foundation::json::textValue(*filter, "oid") : std::nullopt;
}

std::shared_ptr<views::TableView> KLTReviewNoteListModel::table() {
  if (table_) return table_;
  table_ = KLTNotebookRootView::fillingTable(view());
  table_->registerCell<KLTReviewNotebookCell>("KLTReviewNotebookCell");
  return table_;
}

void KLTReviewNoteListModel::viewDidLoad() {
  KLTViewModel::viewDidLoad();
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  dataIsUpdated_ = false;
  childNoteBooks_.clear();
  manager_ = views::TableFormManager::make(table());
  manager_->mapItemClass("KLTReviewNotebookItem", "KLTReviewNotebookCell");
  // Comes after the manager is made, because a reply ends in reloadTableData, which uses manager_
  // unchecked.
  loadReviewNotebookData();
  bindNotebookUpdateSignal();
}

void KLTReviewNoteListModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  // False at the first appearance, as viewDidLoad has already asked. It is cleared before the
  // request, so a change announced while the reply is on its way causes one more load at the next
  // appearance.
  if (!dataIsUpdated_) return;
  dataIsUpdated_ = false;
  loadReviewNotebookData();
}

void KLTReviewNoteListModel::bindNotebookUpdateSignal() {
  std::weak_ptr<KLTReviewNoteListModel> weak = weak_from_this();
  updated_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReviewNotebookUpdatedNotification, [weak](const foundation::Notification&) {
        // A flag and not a request, so several changes made on other screens cost one reload.
        if (auto self = weak.lock()) self->dataIsUpdated_ = true;
      });
}

void KLTReviewNoteListModel::loadReviewNotebookData() {
  std::weak_ptr<KLTReviewNoteListModel> weak = weak_from_this();
  KPPromptUtil::prompt()->startProgress(std::string());
  auto answers = KLTChildNotebooks::answers(
      [weak](const Json& children) {
        auto self = weak.lock();
        if (!self) return;
        // Emptied only now that a good reply is here: a failed reload leaves the earlier list in
        // place and usable.
        self->childNoteBooks_.clear();
        for (const auto& child : children)
          self->childNoteBooks_.push_back(KPBaseModel::make<KLTChildNotebookModel>(child));
        // Set for an empty list too, which is a valid answer: from here on a failure is a toast.
        self->shown_ = true;
        KLTLoadFailed::hide(*self->table(), self->failedView_);
        self->reloadTableData();
      },
      [weak](const std::string& reason) {
        auto self = weak.lock();
        if (self) self->loadFailed(reason);
        // False makes answers() show the reason as a toast, since no screen took it.
        return self != nullptr;
      });
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->get_review_books(filterOid()).take(1).subscribe(answers.success, answers.failure);
}

void KLTReviewNoteListModel::loadFailed(const std::string& reason) {
  std::weak_ptr<KLTReviewNoteListModel> weak = weak_from_this();
  KLTLoadFailed::tell(
      *table(), failedView_, shown_, reason,
      [weak] {
        if (auto self = weak.lock()) self->loadReviewNotebookData();
      },
      foundation::localized("TEXT_NOTEBOOK_LOAD_FAILED"));
}

// Reads table_ and not table(), so that asking does not create the table.
bool KLTReviewNoteListModel::showsLoadFailed() const { return table_ && KLTLoadFailed::shows(*table_, failedView_); }

void KLTReviewNoteListModel::reloadTableData() {
  manager_->removeAllSections();
  for (const auto& child : childNoteBooks_) manager_->addSection(sectionWithModel(*child));
  table()->reloadData();
}

// A child without a list of notebooks still gets its header and no rows; leaving the section out
// would shift the numbers enterNoteWithReviewNote looks children up by.
std::shared_ptr<views::TableFormSection> KLTReviewNoteListModel::sectionWithModel(const KLTChildNotebookModel& child) {
  const double width = views::Screen::main().size().width, px = KLTNotebookViews::pixel();
  auto header = std::make_shared<views::View>(Rect(0, 0, width, kHeaderHeight));
  header->setBackgroundColor(views::Color::white());
  auto label = std::make_shared<views::Label>();
  label->setBackgroundColor(header->backgroundColor());
  label->setTextAlignment(views::TextAlignment::Left);
  label->setFont(views::Font::system(12));
  label->setTextColor(KLTColor::grayColor03());
  label->setText(child.name.value_or(""));
  const auto size = label->sizeThatFits({0, 0});
  label->setFrame(Rect(14, kHeaderHeight - 14 - size.height, size.width, size.height));
  header->addSubview(label);
  auto line = std::make_shared<views::View>(Rect(14, kHeaderHeight - px, width - 14, px));
  line->setBackgroundColor(KLTColor::grayColor02());
  header->addSubview(line);

  auto section = views::TableFormSection::make();
  section->setHeaderView(header);
  section->setHeaderHeight(kHeaderHeight);
  std::weak_ptr<KLTReviewNoteListModel> weak = weak_from_this();
  for (const auto& book : child.review_books.value_or(KLTReviewBookList{})) {
    auto item = std::make_shared<KLTReviewNotebookItem>();
    item->setDatasource(book);
    item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
      row->deselectRow(true);
      const auto path = row->indexPath();
      if (auto self = weak.lock(); self && path) self->enterNoteWithReviewNote(*path);
    };
    section->addItem(item);
  }
  return section;
}

void KLTReviewNoteListModel::enterNoteWithReviewNote(const views::IndexPath& path) {
  auto c = controller();
  if (!c || !c->navigationController() || path.section < 0 ||
      static_cast<std::size_t>(path.section) >= childNoteBooks_.size())
    return;
  // The record is shared with the content screen, not copied. The row is not checked here; bookOf
  // over there gives no notebook for an index out of range.
  auto child = childNoteBooks_[static_cast<std::size_t>(path.section)];
  child->selectedIndex = path.row;
  auto content = std::make_shared<KLTSelectedNoteController>();
  content->setData(child);
  if (onPushControllerHandler) onPushControllerHandler();
  c->navigationController()->pushViewController(content, true);
}

// ---- the screen ----

std::optional<Json> KLTReviewNoteListController::currUserInfo() const {
  // isSingleChild has checked both values, so the dereferences hold; an id without a name counts
  // as no filter.
  if (!isSingleChild()) return std::nullopt;
  return Json{{"oid", *studentId_}, {"name", *studentName_}};
}

void KLTReviewNoteListController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(std::string("孩子的复习本"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  initViewModel();
  forEach([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTReviewNoteListController::initViewModel() {
  newRegistry();
  const auto filter = currUserInfo();
  // Unwrapped, so that the any holds a Json itself: filterOid would not find one inside an any
  // that holds the optional.
  const std::any data = filter ? std::any(*filter) : std::any();
  reviceNoteListNavModel = KLTViewModel::viewModel<KLTReviewNoteListNavModel>(data);
  attach(reviceNoteListNavModel);
  reviceNoteListModel = KLTViewModel::viewModel<KLTReviewNoteListModel>(data);
  attach(reviceNoteListModel);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteListController::navigationRightCustomerItems() {
  return reviceNoteListNavModel ? reviceNoteListNavModel->navigationRightCustomerItems()
                                : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
