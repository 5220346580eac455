/*
 * Fills the writer's table and carries out the editing events of its text cells. Section 0 holds
 * the text rows and section 1 the attachments; the cell configuration answers the table's
 * questions from the data model and passes attachment actions on to the screen. The view model
 * takes a cell's callback, changes the row list and then the table, so that both keep the same
 * number of rows. initWithData creates the configuration and has to run before a type is set. The
 * table, the data model and the global delegate have to be in place before viewDidLoad, which
 * connects them.
 */
#include "composer/KLTMsgWriterViewModel.h"

#include "composer/KLTWriterPanels.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/TableView.h"
#include "platform/views/ViewController.h"

using views::IndexPath;

// ---- configuration ----

KLTMsgWriterCellConfig::KLTMsgWriterCellConfig() {
  // The stored flags are read once, so what cellTableCell stores while this configuration lives
  // counts only for the next one.
  auto& defaults = foundation::UserDefaults::standard();
  isShownImagePop = defaults.boolForKey(kKLTImageShowNoticeKey);
  isShownHomeworkPop = defaults.boolForKey(kKLTHomeworkShowNoticeKey);
}

std::shared_ptr<KLTMsgContentList> KLTMsgWriterCellConfig::rows() const {
  return dataModel ? dataModel->contents() : nullptr;
}

// Below the limit, homework gets one row more than there are attachments;
// attachementObjectWithIndexPath returns an empty record for that row. Pictures share a single
// row, so five pictures still give 1.
std::int64_t KLTMsgWriterCellConfig::attachmentCellCount(std::uint64_t type) const {
  const auto n = static_cast<std::int64_t>(dataModel ? dataModel->attachementCount() : 0);
  if (type == KLTMsgAttachementTypeHomework) {
    if (n == 0) return 0;
    return n < maxhomeworkLimited ? n + 1 : n;
  }
  return n > 0 ? 1 : 0;
}

views::DataRecord KLTMsgWriterCellConfig::attachementObjectWithIndexPath(const IndexPath& indexPath,
                                                                         std::uint64_t type) const {
  auto list = dataModel ? dataModel->attachements() : nullptr;
  if (!list) return {};
  if (type == KLTMsgAttachementTypeHomework) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(list->size())) return {};
    return (*list)[static_cast<std::size_t>(indexPath.row)];
  }
  // The record carries the list object itself: the one picture row shows all pictures, so the
  // index path plays no part.
  return views::DataRecord(list);
}

double KLTMsgWriterCellConfig::attachementHeightForIndexPath(const IndexPath&, std::uint64_t type,
                                                             const views::DataRecord& data) const {
  if (type == KLTMsgAttachementTypeImages) return KLTImageAttachementCell::cellHeightForDataSource(data);
  return KLTHomeworkAttachementCell::cellHeightForDataSource(data);
}

double KLTMsgWriterCellConfig::heightWithConfigData(const KLTMsgContentModel& row) const {
  return row.fixedContentHeightWithMsgWirterType(writerType);
}

std::string KLTMsgWriterCellConfig::cellPlaceholder(const IndexPath& indexPath) const {
  if (writerType == KLTMsgWriterTypeEvents) return indexPath.row == 0 ? "标题..." : "";
  // hasAttachementWithInit is fixed in viewDidLoad, so adding or removing attachments later does
  // not change this hint.
  return hasAttachementWithInit ? "补充几句..." : "撰写消息...";
}

// True is the value cellTableCell passes on as isShownPop. Nothing sets it back during the life of
// this configuration.
void KLTMsgWriterCellConfig::disEablePopover(std::uint64_t type) {
  if (type == KLTMsgAttachementTypeImages) isShownImagePop = true;
  if (type == KLTMsgAttachementTypeHomework) isShownHomeworkPop = true;
}

void KLTMsgWriterCellConfig::addAttachement(std::uint64_t type) {
  // The flag is set before the screen is told, so cells filled again as a result of the screen's
  // change already receive it. If the screen is gone, only the flag changes.
  disEablePopover(type);
  if (auto screen = globalConfigDelegate.lock()) screen->msgWriterConfigAddAttachement(type);
}

void KLTMsgWriterCellConfig::deleteAttachement(const views::DataRecord& attachement, std::uint64_t type) {
  disEablePopover(type);
  if (auto screen = globalConfigDelegate.lock()) screen->msgWriterConfigDeleteAttachement(attachement, type);
}

void KLTMsgWriterCellConfig::scanAttachement(const views::DataRecord& attachement, std::int64_t index,
                                             std::uint64_t type) {
  disEablePopover(type);
  if (auto screen = globalConfigDelegate.lock()) screen->msgWriterConfigScanAttachement(attachement, index, type);
}

std::string KLTMsgWriterCellConfig::cellTableClass(views::TableView&, const IndexPath& indexPath,
                                                   const views::DataRecord& configData) {
  if (indexPath.section == 0) {
    auto row = configData.object<KLTMsgContentModel>();
    return row ? row->cellClass : KLTMsgTextWriterCell::kClassName;
  }
  return KLTBaseAttachementCell::getAttachemtClassWithType(attachementType).value_or("KLTBaseAttachementCell");
}

std::optional<std::string> KLTMsgWriterCellConfig::cellTableIdentify(views::TableView& table, const IndexPath& indexPath,
                                                                     const views::DataRecord& configData) {
  const std::string name = cellTableClass(table, indexPath, configData);
  // Each text row keeps a cell of its own.
  if (indexPath.section == 0) return name + "_" + std::to_string(indexPath.row);
  return name;
}

// A text row outside the list gives an empty record inside the optional, not an empty optional.
// cellTableHeightiOS7 dereferences the result without a check and depends on this.
std::optional<views::DataRecord> KLTMsgWriterCellConfig::cellTableDataWithIndexPath(views::TableView&,
                                                                                    const IndexPath& indexPath) {
  if (indexPath.section == 0) {
    auto list = rows();
    if (!list || indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(list->size()))
      return views::DataRecord();
    return views::DataRecord((*list)[static_cast<std::size_t>(indexPath.row)]);
  }
  return attachementObjectWithIndexPath(indexPath, attachementType);
}

std::optional<std::int64_t> KLTMsgWriterCellConfig::cellTableNumberInSection(views::TableView&, std::int64_t section) {
  if (section == 0) {
    auto list = rows();
    return list ? static_cast<std::int64_t>(list->size()) : 0;
  }
  return attachmentCellCount(attachementType);
}

std::optional<double> KLTMsgWriterCellConfig::cellTableHeight(views::TableView& table, const IndexPath& indexPath,
                                                              const views::DataRecord& configData) {
  return cellTableHeightiOS7(table, indexPath, configData);
}

std::optional<double> KLTMsgWriterCellConfig::cellTableHeightiOS7(views::TableView& table, const IndexPath& indexPath,
                                                                  const views::DataRecord& configData) {
  if (indexPath.section == 0) {
    auto row = configData.object<KLTMsgContentModel>();
    // The record passed in may hold no row; it is then looked up by its path, and the minimum
    // height is used only if that fails too.
    if (!row) row = cellTableDataWithIndexPath(table, indexPath)->object<KLTMsgContentModel>();
    if (!row) return KLTMsgContentModel::minHeight(writerType);
    // The table asks the height before it fills the cell: the text is measured here, at the width the row's text
    // view will have, so a row of several lines is laid out whole the first time (a type switch rebuilds them).
    measureRow(*row);
    return heightWithConfigData(*row);
  }
  return attachementHeightForIndexPath(indexPath, attachementType, configData);
}

void KLTMsgWriterCellConfig::measureRow(KLTMsgContentModel& row) const {
  // Only a row's first height comes from here. Later ones are written by
  // msgWriterContentSizeChanged from the live text view, and measuring again would overwrite them.
  // Both places add the same 29.
  if (row.isLoaded) return;
  row.contentHeight = KLTMsgTextWriterCell::getTextHeight(row.content, writerType) + 29;
  row.isLoaded = true;
}

void KLTMsgWriterCellConfig::cellTableInitCell(views::TableView&, views::TableViewCell& cell,
                                               const IndexPath& indexPath, const views::DataRecord&) {
  if (indexPath.section != 1 || attachementType != KLTMsgAttachementTypeHomework) return;
  auto* homework = dynamic_cast<KLTHomeworkAttachementCell*>(&cell);
  if (!homework) return;
  std::weak_ptr<KLTMsgWriterCellConfig> weak = weak_from_this();
  // The handler reads the cell's data at the moment of the tap. Attachment rows share one
  // identifier, so a reused cell may show another homework than the one it was created for.
  homework->homeworkClickHandler = [weak](KLTHomeworkAttachementCell& tapped) {
    auto self = weak.lock();
    if (!self) return;
    if (auto screen = self->globalConfigDelegate.lock()) screen->msgWriterConfigDidSelectedHomework(*self, tapped.data);
  };
}

void KLTMsgWriterCellConfig::cellTableCell(views::TableView&, views::TableViewCell& cell, const IndexPath& indexPath,
                                           const views::DataRecord& configData) {
  if (indexPath.section == 0) {
    auto* text = dynamic_cast<KLTMsgTextWriterCell*>(&cell);
    auto row = configData.object<KLTMsgContentModel>();
    if (!text || !row) return;
    // Without a measurement the cell would be given the minimum height even for a long text; for a
    // row already measured this does nothing.
    measureRow(*row);
    text->cellHeight = heightWithConfigData(*row);
    text->minHeight = KLTMsgContentModel::minHeight(writerType);
    text->index = row->index;
    text->contentModel = row;
    text->delegate = cellDelegate;
    text->placeHolder = cellPlaceholder(indexPath);
    text->updateCurrentCellType(writerType);
    return;
  }
  auto* attachement = dynamic_cast<KLTBaseAttachementCell*>(&cell);
  if (!attachement) return;
  attachement->attachementType = attachementType;
  const auto n = dataModel ? dataModel->attachementCount() : 0;
  auto& defaults = foundation::UserDefaults::standard();
  if (dynamic_cast<KLTHomeworkAttachementCell*>(&cell)) {
    // The cell gets the flag as it is in memory, before true is stored below. The notice can
    // therefore still show on this screen until an add, delete or scan calls disEablePopover.
    attachement->isShownPop = isShownHomeworkPop;
    if (n >= 1 && n < 3) defaults.setBool(kKLTHomeworkShowNoticeKey, true);
  } else if (dynamic_cast<KLTImageAttachementCell*>(&cell)) {
    attachement->isShownPop = isShownImagePop;
    if (n >= 1 && n < 9) defaults.setBool(kKLTImageShowNoticeKey, true);
  }
  // The handlers hold the configuration weakly: a cell does not keep it alive, and a tap after it
  // has gone does nothing.
  std::weak_ptr<KLTMsgWriterCellConfig> weak = weak_from_this();
  attachement->addAttachementHandler = [weak](std::uint64_t type) {
    if (auto self = weak.lock()) self->addAttachement(type);
  };
  attachement->deleteAttachementHandler = [weak](const views::DataRecord& a, std::uint64_t type) {
    if (auto self = weak.lock()) self->deleteAttachement(a, type);
  };
  attachement->scanAttachementHandler = [weak](const views::DataRecord& a, std::int64_t index, std::uint64_t type) {
    if (auto self = weak.lock()) self->scanAttachement(a, index, type);
  };
  attachement->data = configData;
  // Drawing comes last, when the type, flag, handlers and data of this fill are all set.
  attachement->renderView();
}

void KLTMsgWriterCellConfig::cellTableDidSelectedCell(views::TableView& table, views::TableViewCell* cell,
                                                      const IndexPath& indexPath) {
  if (indexPath.section != 0) return;
  // A null cell only skips the editing; the table still scrolls to the row.
  if (auto* text = dynamic_cast<KLTBaseWriterCell*>(cell)) text->beginEdit();
  table.scrollToRow(indexPath, views::TableViewScrollPosition::Bottom, true);
}

// ---- view model ----

void KLTMsgWriterViewModel::initWithData(std::any data) {
  KLTViewModel::initWithData(std::move(data));
  viewDidLoadShowKeyboard = true;
  config_ = std::make_shared<KLTMsgWriterCellConfig>();
}

KLTClassEntityPtr KLTMsgWriterViewModel::classEntity() const {
  // The pointer form of any_cast gives null for empty data or another type, where the value form
  // would throw.
  if (auto p = std::any_cast<KLTClassEntityPtr>(&data())) return *p;
  return nullptr;
}

std::optional<std::string> KLTMsgWriterViewModel::classWithWriterType(std::uint64_t type) const {
  auto it = registerWriters_.find(type);
  if (it == registerWriters_.end()) return std::nullopt;
  return it->second;
}

// The row has index 0 and no text, so a caller adding it to a list must number it. A type with no
// registered class falls back to the text writer cell.
KLTMsgContentModelPtr KLTMsgWriterViewModel::newContentModelWithType(std::uint64_t type) const {
  auto model = std::make_shared<KLTMsgContentModel>();
  model->cellClass = classWithWriterType(type).value_or(KLTMsgTextWriterCell::kClassName);
  return model;
}

// The type is kept in several places that have to agree. The configuration uses its own copy for
// heights and placeholders, loadInitKeyboard and msgWriterCanEditor read writerType_, and the
// delete and line break checks read the data model's writerType.
void KLTMsgWriterViewModel::setWriterType(std::uint64_t type) {
  writerType_ = type;
  config_->writerType = type;
}

void KLTMsgWriterViewModel::setAttachementType(std::uint64_t type) {
  attachementType_ = type;
  config_->attachementType = type;
}

std::shared_ptr<KLTMsgContentList> KLTMsgWriterViewModel::rows() const {
  auto model = dataModel();
  return model ? model->contents() : nullptr;
}

void KLTMsgWriterViewModel::viewDidLoad() {
  loadHead();
  config_->cellDelegate = foundation::shared_this(this);
  // The delegate and the data model are handed over once, before the reload that first needs them.
  // Replacing either one later does not reach the configuration from here.
  config_->globalConfigDelegate = globalConfigDelegate;
  config_->dataModel = dataModel();
  const auto type = config_->dataModel ? config_->dataModel->attachementType : 0;
  config_->hasAttachementWithInit = type == KLTMsgAttachementTypeHomework || type == KLTMsgAttachementTypeImages;
  if (table_) table_->reloadData();
}

void KLTMsgWriterViewModel::viewDidAppear(bool) {
  // The table reloads on every appearance; the first one then puts the keyboard into the first text row (a
  // reload after it would take the row's text view out of the window and end its editing).
  if (table_) {
    table_->reloadData();
    // The layout is forced so that cellForRow in loadInitKeyboard can find the cell the reload has
    // just made.
    table_->layoutIfNeeded();
  }
  auto model = dataModel();
  // While the attachment type is Images the flag stays set, so a later appearance with another
  // type can still open the keyboard.
  if (viewDidLoadShowKeyboard && model && model->attachementType != KLTMsgAttachementTypeImages) {
    viewDidLoadShowKeyboard = false;
    loadInitKeyboard();
  }
}

void KLTMsgWriterViewModel::loadHead() {
  // The head is built once and needs the table; a call without a table leaves it to be built by a
  // later one.
  if (head_ || !table_) return;
  auto controller = this->controller();
  const double width = controller ? controller->view()->bounds().width() : table_->bounds().width();
  auto clazz = classEntity();
  // A missing class or a count that is not a number is shown as 0 parents.
  std::int64_t parents = 0;
  if (clazz)
    if (auto count = clazz->parent_count(); count && count->is_number()) parents = count->get<std::int64_t>();
  head_ = std::make_shared<KLTMsgWriterHead>(views::Rect(0, 0, width, KLTMsgWriterHead::kOpenHeight), parents);
  // The view model owns the head and the head owns this closure, so a strong pointer here would
  // keep both alive for good.
  std::weak_ptr<KLTMsgWriterViewModel> weak = shared_from_this();
  head_->closeHandler = [weak] {
    if (auto self = weak.lock()) self->resetHead();
  };
  table_->beginUpdates();
  table_->setTableHeaderView(head_);
  table_->endUpdates();
}

void KLTMsgWriterViewModel::resetHead() {
  if (currentWriterCell_) currentWriterCell_->endEdit();
  if (!head_) return;
  auto frame = head_->frame();
  frame.size.height = head_->isClosedNotice() ? KLTMsgWriterHead::kClosedHeight : KLTMsgWriterHead::kOpenHeight;
  head_->setFrame(frame);
  head_->updateLayout();
  if (table_ && table_->tableHeaderView()) {
    table_->beginUpdates();
    // The head is set as the header again because a table does not move its rows when only the
    // header's frame changes.
    table_->setTableHeaderView(head_);
    table_->endUpdates();
  }
}

void KLTMsgWriterViewModel::loadInitKeyboard() {
  if (!table_) return;
  // In an events list typing starts in the first item, row 1, and not in the title.
  const std::int64_t row = writerType_ == KLTMsgWriterTypeEvents ? 1 : 0;
  if (auto cell = std::dynamic_pointer_cast<KLTBaseWriterCell>(table_->cellForRow({0, row}))) cell->beginEdit();
}

std::optional<IndexPath> KLTMsgWriterViewModel::indexPathOf(KLTBaseWriterCell& cell) const {
  if (!table_) return std::nullopt;
  return table_->indexPathForCell(cell);
}

void KLTMsgWriterViewModel::scrollToCellBottom(const std::shared_ptr<KLTBaseWriterCell>& cell) {
  if (!cell || !table_) return;
  if (auto path = table_->indexPathForCell(*cell))
    table_->scrollToRow(*path, views::TableViewScrollPosition::Bottom, true);
}

void KLTMsgWriterViewModel::insertCellAtLast(std::uint64_t type) {
  auto list = rows();
  if (!list || !table_) return;
  auto row = newContentModelWithType(type);
  // Numbering continues from the last row: after rows 0, 1 and 2 the new one gets index 3. In an
  // empty list it gets 0.
  row->index = list->empty() ? 0 : list->back()->index + 1;
  // The list grows before the table is told, because at endUpdates the table compares its new row
  // count with the data source.
  list->push_back(row);
  table_->beginUpdates();
  table_->insertRows({IndexPath{0, static_cast<std::int64_t>(list->size()) - 1}}, views::TableViewRowAnimation::None);
  table_->endUpdates();
}

void KLTMsgWriterViewModel::deleteListWithIndex(std::int64_t r) {
  auto model = dataModel();
  auto list = rows();
  if (!model || model->writerType != KLTMsgWriterTypeEvents || !list || !table_) return;
  if (r < 0 || r >= static_cast<std::int64_t>(list->size())) return;
  list->erase(list->begin() + r);
  // Indexes must stay equal to the positions, since 0 marks the title and the others number the
  // items. Removing row 2 of 0 to 3 turns the old 3 into 2.
  for (std::size_t i = 0; i < list->size(); ++i) (*list)[i]->index = static_cast<std::int64_t>(i);
  table_->beginUpdates();
  table_->deleteRows({IndexPath{0, r}}, views::TableViewRowAnimation::None);
  table_->endUpdates();
  // The numbers after the removed row are drawn again.
  std::vector<IndexPath> later;
  // These paths already use the numbering after the removal, so the row that moved up to r is the
  // first to redraw. Rows off screen take their new index when they are next filled.
  for (const auto& path : table_->indexPathsForVisibleRows())
    if (path.section == 0 && path.row >= r) later.push_back(path);
  if (!later.empty()) {
    table_->beginUpdates();
    table_->reloadRows(later, views::TableViewRowAnimation::Fade);
    table_->endUpdates();
  }
}

void KLTMsgWriterViewModel::beginWithIndexPath(const IndexPath& indexPath) {
  if (!table_) return;
  // Callers pass neighbouring rows without checking them: the row before the first and the one
  // after the last end here with no effect.
  if (indexPath.row < 0 || indexPath.row >= table_->numberOfRows(indexPath.section)) return;
  // The scroll is not animated, so the row is already on screen when its cell is asked for on the
  // next line.
  table_->scrollToRow(indexPath, views::TableViewScrollPosition::Bottom, false);
  if (auto cell = std::dynamic_pointer_cast<KLTBaseWriterCell>(table_->cellForRow(indexPath))) cell->beginEdit();
}

// Reloading takes the row's text view out of the window and ends its editing, so the keyboard is
// put back into the row afterwards. A row that is not visible is left alone and does not take the
// focus.
void KLTMsgWriterViewModel::reloadIndexPath(const IndexPath& indexPath) {
  if (!table_) return;
  const auto visible = table_->indexPathsForVisibleRows();
  if (std::find(visible.begin(), visible.end(), indexPath) == visible.end()) return;
  table_->beginUpdates();
  table_->reloadRows({indexPath}, views::TableViewRowAnimation::None);
  table_->endUpdates();
  beginWithIndexPath(indexPath);
}

void KLTMsgWriterViewModel::beginNextLine(const IndexPath& indexPath) { beginWithIndexPath({0, indexPath.row + 1}); }

// True only for the last row, and only if its cell names a type to follow it. With rows 0 to 2,
// starting to edit row 2 adds row 3; editing row 2 again adds nothing, because it is no longer
// last.
bool KLTMsgWriterViewModel::canInsertNewItemInLine(KLTBaseWriterCell& cell) {
  auto list = rows();
  auto path = indexPathOf(cell);
  if (!list || !path) return false;
  return path->row + 1 == static_cast<std::int64_t>(list->size()) && cell.nextCellType() != 0;
}

void KLTMsgWriterViewModel::beginEditProcess(KLTBaseWriterCell& cell) {
  if (canInsertNewItemInLine(cell)) insertCellAtLast(cell.nextCellType());
}

// Only the last row can be refused, and only from row 2 on, when the row above it has no text.
// With "Trip", "Hat", "" and "", row 2 may be edited but row 3 may not until row 2 is filled. This
// keeps empty items from piling up at the end.
bool KLTMsgWriterViewModel::canEditorWithListIndex(std::int64_t row) {
  auto list = rows();
  if (!list) return true;
  const auto count = static_cast<std::int64_t>(list->size());
  if (row <= 1 || row < count - 1) return true;
  const auto& above = (*list)[static_cast<std::size_t>(row - 1)];
  return above->content && !above->content->empty();
}

void KLTMsgWriterViewModel::msgWriterBeginEdit(KLTBaseWriterCell& cell) {
  // The cell is remembered so that resetHead can end its editing; a cell of another class leaves
  // this null.
  currentWriterCell_ = std::dynamic_pointer_cast<KLTMsgTextWriterCell>(cell.shared_from_this());
  beginEditProcess(cell);
}

void KLTMsgWriterViewModel::msgWriterEndEdit(KLTBaseWriterCell& cell) {
  auto* text = dynamic_cast<KLTMsgTextWriterCell*>(&cell);
  // When the focus moves, the next cell may report its begin before the old one reports its end.
  // Comparing indexes keeps the late end of row 1 from clearing row 2.
  if (text && currentWriterCell_ && text->index == currentWriterCell_->index) currentWriterCell_.reset();
}

void KLTMsgWriterViewModel::msgWriterTextChanged(KLTBaseWriterCell& cell, const std::string& text) {
  auto* textCell = dynamic_cast<KLTMsgTextWriterCell*>(&cell);
  auto row = textCell ? textCell->contentModel.lock() : nullptr;
  auto model = dataModel();
  // The cell refers to its row weakly, so text arriving after the row was dropped from the list is
  // ignored.
  if (!row) return;
  if (model) model->willChange("contents");
  // The text is stored between the two calls, so subscribers to the contents signal read the new
  // value.
  row->content = text;
  if (model) model->didChange("contents");
}

void KLTMsgWriterViewModel::msgWriterContentSizeChanged(KLTBaseWriterCell& cell, views::Size size) {
  auto* textCell = dynamic_cast<KLTMsgTextWriterCell*>(&cell);
  auto row = textCell ? textCell->contentModel.lock() : nullptr;
  if (!row) return;
  // A text 40 high gives 69. The height is stored before the reload, which makes the table ask for
  // it again.
  row->contentHeight = size.height + 29;
  if (auto path = indexPathOf(cell)) reloadIndexPath(*path);
}

bool KLTMsgWriterViewModel::msgWriterBackwardToFrontCheckNeedDeleteCell(KLTBaseWriterCell&) {
  auto model = dataModel();
  return model && model->writerType == KLTMsgWriterTypeEvents;
}

void KLTMsgWriterViewModel::msgWriterBackwardToFront(KLTBaseWriterCell& cell) {
  auto path = indexPathOf(cell);
  if (!path) return;
  // The position is taken before the removal, since the cell has no index path afterwards. Editing
  // then goes on in the row above.
  const auto r = path->row;
  deleteListWithIndex(r);
  beginWithIndexPath({0, r - 1});
}

void KLTMsgWriterViewModel::msgWriterEnterBreakLine(KLTBaseWriterCell& cell) {
  if (auto path = indexPathOf(cell)) beginNextLine(*path);
}

bool KLTMsgWriterViewModel::msgWriterCanEditEnterBreakLineCell(KLTBaseWriterCell& cell) {
  auto model = dataModel();
  auto* text = dynamic_cast<KLTMsgTextWriterCell*>(&cell);
  if (!model || model->writerType != KLTMsgWriterTypeEvents || !text) return false;
  auto row = text->contentModel.lock();
  // The title may be left empty, but an item needs text before a line break is accepted. The text
  // comes from the view itself and not from the row.
  return (row && row->index == 0) || !text->textView()->text().empty();
}

void KLTMsgWriterViewModel::msgWriterScrollToBottom(KLTBaseWriterCell& cell) {
  scrollToCellBottom(foundation::shared_this(&cell));
}

bool KLTMsgWriterViewModel::msgWriterCanEditor(KLTBaseWriterCell& cell) {
  if (writerType_ != KLTMsgWriterTypeEvents) return true;
  auto path = indexPathOf(cell);
  // A cell the table cannot place is not held back; the check on the row above applies only to a
  // known position.
  return path ? canEditorWithListIndex(path->row) : true;
}
