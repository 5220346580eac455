/*
 * Keeps a panel of the signed-in user's notices over a host screen, with a banner on top while
 * there is no network. An announcement leads to showSystemNotice, which reads the list in the
 * background; showListed then swaps the rows and reloads the table. Items are made when the table
 * asks for them, and records not yet at hand are read in batches. A click goes from cell to item
 * handler to model; once the notice is marked handled, the change of is_deal brings a new listing.
 * Places in made_ and in running reads count only for the listing they were taken from.
 */
#include "status/KLTSystemNoticeViewModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "api/KLTConfigService.h"
#include "frame/StringHelpers.h"
#include "store/KLTHomeNotifications.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Text.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNotice.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

constexpr double kRowOneLine = 124;
// Used both to measure the text in contentHeight and to draw it in labContent; if the two
// differed, rows would come out too short or too tall.
constexpr double kTextFontSize = 13;
constexpr double kSideMargin = 14;

views::Color rowColor() { return views::Color::rgb(67, 69, 72, 0.8); }

using KLTScreen::screenHeight;
using KLTScreen::screenWidth;

// The write reaches beyond the record: an item's is_deal subscription picks it up and the model
// lists the notices anew.
void markHandled(const KLTSystemNoticeEntityPtr& notice) {
  notice->updateSync([&] { notice->setIs_deal(true); });
}

bool isHandled(const KLTSystemNoticeEntityPtr& notice) { return notice->is_deal(); }

}  // namespace

// ---- items

void KLTSystemNoticeItem::setNotice(const KLTSystemNoticeEntityPtr& notice) {
  // Null is stored too, for a row whose record is still to be read. recordsIn calls this again
  // once the record is there, and only then does the subscription start.
  setDatasource(notice);
  if (!notice) return;
  auto weak = foundation::weak_this(this);
  lifetime_ += notice->signalForKey("is_deal").subscribe([weak](const std::optional<foundation::Json>& value) {
    // The value may come as a boolean or as a number, so true and 1 both count as dealt with;
    // false, 0 and no value do not.
    const bool dealt = value && ((value->is_boolean() && value->get<bool>()) ||
                                 (value->is_number() && value->get<double>() != 0));
    if (!dealt) return;
    // The write happens on the store's queue; the list is rebuilt on the main queue.
    dispatch::mainQueue()->async([weak] {
      auto self = weak.lock();
      if (self && self->onDealHandler) self->onDealHandler(self);
    });
  });
}

// ---- cells

double KLTNoticeCell::contentHeight(const KLTSystemNoticeEntityPtr& notice) {
  const std::string text = notice ? notice->n_text().value_or("") : "";
  const auto font = views::Font::system(kTextFontSize);
  const double h = Additional::sizeWithFont(text, font, {screenWidth() - 2 * kSideMargin, 1e9}).height;
  // One line of text fits the 124-high row; every further line adds its own height.
  const double line = Additional::sizeWithFont("一", font, {1e9, 1e9}).height;
  return h <= line + 0.5 ? kRowOneLine : kRowOneLine + h - line;
}

double KLTNoticeCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                     const views::TableFormManager&) {
  return contentHeight(item ? item->datasource().object<KLTSystemNoticeEntity>() : nullptr);
}

// A reused cell skips cellDidLoad, so labels and button targets are added once per cell. The row
// is put in before cellWillAppear, which fills the labels.
void KLTNoticeCell::showRow(const std::shared_ptr<KLTSystemNoticeItem>& row) {
  if (!built_) {
    built_ = true;
    cellDidLoad();
  }
  row_ = row;
  cellWillAppear();
}

void KLTNoticeCell::awakeFromNib() {
  setBackgroundColor(rowColor());
  KPBaseTableViewCell::awakeFromNib();
  setNormalBackgroundColor(rowColor());
  setSelectionBackgroundColor(rowColor());
}

void KLTNoticeCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::bold(15));
  labTitle->setTextColor(views::Color::white());
  labTime = std::make_shared<views::Label>();
  labTime->setFont(views::Font::system(12));
  labTime->setTextColor(views::Color::rgb(190, 190, 190));
  labTime->setTextAlignment(views::TextAlignment::Right);
  labContent = std::make_shared<views::Label>();
  labContent->setFont(views::Font::system(kTextFontSize));
  labContent->setTextColor(views::Color::white());
  labContent->setNumberOfLines(0);
  labContent->setLineBreakMode(views::LineBreakMode::WordWrap);
  for (const auto& label : {labTitle, labTime, labContent}) contentView().addSubview(label);
  for (const auto& button : buttons()) {
    // Touch down notes which notice the finger landed on; the click handlers compare it with the
    // one shown when the finger lifts.
    button->addTarget([this] { onButtonDown(); }, views::ControlEvent::TouchDown);
    contentView().addSubview(button);
  }
}

void KLTNoticeCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto notice = this->notice();
  labTime->setText(notice ? notice->time() : "");
  labTitle->setText(notice ? notice->title() : "");
  labContent->setText(notice ? notice->n_text().value_or("") : "");
  setNeedsLayout();
}

void KLTNoticeCell::cellDidDisappear() {
  KPBaseTableViewCell::cellDidDisappear();
  // A cell waiting for reuse would otherwise keep the item and its notice alive.
  row_.reset();
}

void KLTNoticeCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  labTitle->setFrame(Rect(kSideMargin, 12, w - 2 * kSideMargin - 100, 20));
  labTime->setFrame(Rect(w - kSideMargin - 100, 12, 100, 20));
  // The text starts at 40 and ends 52 above the bottom, which is 8 above the buttons. A row of 124
  // leaves it 32, and whatever contentHeight adds to the row goes to the text.
  labContent->setFrame(Rect(kSideMargin, 40, w - 2 * kSideMargin, std::max(0.0, h - 40 - 52)));
  // Buttons are placed from the right edge inwards, 72 wide with gaps of 12, in the order
  // buttons() gives them.
  double right = w - kSideMargin;
  for (const auto& button : buttons()) {
    button->setFrame(Rect(right - 72, h - 44, 72, 30));
    right -= 72 + 12;
  }
}

void KLTNoticeCell::onButtonDown() { pressedNotice_ = notice(); }

// A cell can be given another row between touch down and release, for example when a new listing
// reloads the table. The click counts only if the cell still shows the notice that was pressed.
// Once that notice no longer exists, the weak pointer fails the check as well.
bool KLTNoticeCell::showsPressedNotice() const {
  auto pressed = pressedNotice_.lock();
  return pressed && notice() == pressed;
}

void KLTNoticeCell::onConfirmClick() {
  if (!showsPressedNotice()) return;
  // The handler may list the rows anew, which hands this cell another row.
  const auto row = row_;
  if (row && row->onConfirmHandler) row->onConfirmHandler(row);
}

namespace {
std::shared_ptr<views::Button> noticeButton(const std::string& title) {
  auto button = std::make_shared<views::Button>();
  button->setTitle(title);
  button->setTitleColor(views::Color::white());
  button->setTitleFont(views::Font::system(14));
  return button;
}
}  // namespace

// The button is made before the base call, so that it exists by the time cellDidLoad goes through
// buttons() to add them to the cell.
void KLTNoticeNoteCell::awakeFromNib() {
  btnSubmit = noticeButton(foundation::Bundle::main().localizedString("TEXT_NOTICE_BUTTON_OK"));
  KPButton::setNormalColor(*btnSubmit, KLTColor::blueColor01(), KLTColor::blueColor02(), 4);
  btnSubmit->addTarget([this] { onConfirmClick(); }, views::ControlEvent::TouchUpInside);
  KLTNoticeCell::awakeFromNib();
}

void KLTNoticeOptionCell::awakeFromNib() {
  btnJoin = noticeButton("");
  KPButton::setNormalColor(*btnJoin, KLTColor::blueColor01(), KLTColor::blueColor02(), 4);
  btnJoin->addTarget([this] { onConfirmClick(); }, views::ControlEvent::TouchUpInside);
  btnCancel = noticeButton("");
  KPButton::setNormalColor(*btnCancel, KLTColor::grayColor01(), KLTColor::grayColor02(), 4);
  btnCancel->setTitleColor(KLTColor::blackColor01());
  btnCancel->addTarget([this] { onCancelClick(); }, views::ControlEvent::TouchUpInside);
  KLTNoticeCell::awakeFromNib();
}

void KLTNoticeOptionCell::cellWillAppear() {
  KLTNoticeCell::cellWillAppear();
  const auto notice = this->notice();
  // 2010 is the one type that showListed lists as an option row. While its notice is still being
  // read, the buttons keep the titles they had, which in a new cell are empty; the reload in
  // recordsIn brings the row here again.
  if (notice && notice->n_type() == 2010) {
    const auto& bundle = foundation::Bundle::main();
    btnCancel->setTitle(bundle.localizedString("TEXT_NOTICE_BUTTON_APPLYDENY"));
    btnJoin->setTitle(bundle.localizedString("TEXT_NOTICE_BUTTON_APPLYACCEPT"));
  }
}

void KLTNoticeOptionCell::onCancelClick() {
  if (!showsPressedNotice()) return;
  // The cast gives a shared pointer of its own, which keeps the item alive even if the handler
  // makes this cell take another row.
  const auto option = std::dynamic_pointer_cast<KLTSystemNoticeOptionItem>(row());
  if (option && option->onCancelHandler) option->onCancelHandler(option);
}

// ---- the panel

// Banner, table and shadow stacked from the top; the panel follows its host's width. The panel lives in the host's
// view and may outlast its model: it holds the model weakly, and without one it leaves its views where they are.
class KLTSystemNoticeViewModel::Panel : public views::View {
 public:
  explicit Panel(std::weak_ptr<KLTSystemNoticeViewModel> model) : model_(std::move(model)) {}
  std::string className() const override { return "KLTSystemNoticePanel"; }
  void layoutSubviews() override {
    views::View::layoutSubviews();
    auto model = model_.lock();
    if (!model) return;
    const double w = bounds().width();
    model->labBanner->setFrame(Rect(0, 0, w, model->bannerHeight_));
    model->table->setFrame(Rect(0, model->bannerHeight_, w, model->tableHeight_));
    model->shadow->setFrame(Rect(0, model->bannerHeight_ + model->tableHeight_, w, kShadowHeight));
  }

 private:
  std::weak_ptr<KLTSystemNoticeViewModel> model_;
};

// Tells the model of each new content size of the table.
class KLTSystemNoticeViewModel::SizeObserver : public views::ScrollViewObserver {
 public:
  explicit SizeObserver(std::function<void(views::Size)> onChange) : onChange_(std::move(onChange)) {}
  void scrollViewDidChangeGeometry(views::ScrollView& scrollView) override {
    const auto size = scrollView.contentSize();
    // Geometry can change while the content size stays as it was; such calls stop here. last_ is
    // set before onChange_ because that lays out the panel, which sets the table's frame and can
    // lead back into this method.
    if (size == last_) return;
    last_ = size;
    onChange_(size);
  }

 private:
  std::function<void(views::Size)> onChange_;
  views::Size last_;
};

// The table's rows: the model's listed notices, each row's item made as the table shows it, and a cell of its kind.
// Rows are not selected: their buttons act. The table holds it weakly; the model keeps it.
class KLTSystemNoticeViewModel::Rows : public views::TableViewDataSource, public views::TableViewDelegate {
 public:
  explicit Rows(std::weak_ptr<KLTSystemNoticeViewModel> model) : model_(std::move(model)) {}

  std::int64_t numberOfRows(views::TableView&, std::int64_t) override {
    auto model = model_.lock();
    return model ? static_cast<std::int64_t>(model->rowCount()) : 0;
  }
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& path) override {
    const auto item = itemAt(path);
    // The class name doubles as the reuse identifier, so a note row is not handed a cell with two
    // buttons. If no cell of that class can be made, a plain one stands in and stays blank.
    const std::string cellClass =
        std::dynamic_pointer_cast<KLTSystemNoticeOptionItem>(item) ? "KLTNoticeOptionCell" : "KLTNoticeNoteCell";
    auto cell = table.dequeueReusableCell(cellClass);
    if (!cell) cell = views::TableCellClasses::make(cellClass, views::TableViewCellStyle::Default, cellClass);
    if (!cell) cell = std::make_shared<views::TableViewCell>(views::TableViewCellStyle::Default, cellClass);
    if (auto notice = std::dynamic_pointer_cast<KLTNoticeCell>(cell)) notice->showRow(item);
    return cell;
  }
  double heightForRow(views::TableView&, const views::IndexPath& path) override {
    // Measuring a row makes its item as well. An item whose record is still being read measures as
    // one line, 124; recordsIn reloads the row when the text is there.
    const auto item = itemAt(path);
    return KLTNoticeCell::contentHeight(item ? item->notice() : nullptr);
  }
  void didEndDisplayingCell(views::TableView&, views::TableViewCell& cell, const views::IndexPath&) override {
    if (auto notice = dynamic_cast<KLTNoticeCell*>(&cell)) notice->cellDidDisappear();
  }
  bool shouldHighlightRow(views::TableView&, const views::IndexPath&) override { return false; }
  std::optional<views::IndexPath> willSelectRow(views::TableView&, const views::IndexPath&) override {
    return std::nullopt;
  }

 private:
  std::shared_ptr<KLTSystemNoticeItem> itemAt(const views::IndexPath& path) const {
    auto model = model_.lock();
    return model && path.row >= 0 ? model->itemAt(static_cast<std::size_t>(path.row)) : nullptr;
  }
  std::weak_ptr<KLTSystemNoticeViewModel> model_;
};

// Does the same as viewDealloc, for a model that goes without that call.
KLTSystemNoticeViewModel::~KLTSystemNoticeViewModel() {
  lifetime_.end();
  if (table && sizeObserver_) table->removeObserver(sizeObserver_.get());
}

void KLTSystemNoticeViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // initData connects to the table that initViews makes. Both use weak_from_this, so the model
  // must already be held by a shared pointer when it is attached.
  initViews();
  initData();
}

void KLTSystemNoticeViewModel::initViews() {
  auto panel = std::make_shared<Panel>(weak_from_this());
  panel->setBackgroundColor(views::Color::clear());
  panel->setUserInteractionEnabled(true);
  setView(panel);

  labBanner = std::make_shared<views::Label>();
  labBanner->setFont(views::Font::system(13));
  labBanner->setTextAlignment(views::TextAlignment::Center);
  labBanner->setTextColor(views::Color::white());
  labBanner->setBackgroundColor(KLTColor::redColor01());
  labBanner->setText(foundation::Bundle::main().localizedString("TEXT_NETERROR_BANNER"));
  labBanner->setClipsToBounds(true);
  panel->addSubview(labBanner);

  table = std::make_shared<views::TableView>();
  table->setBackgroundColor(views::Color::clear());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setBounces(false);
  panel->addSubview(table);

  shadow = std::make_shared<views::ImageView>(views::Image::named("navigation_shadow"));
  panel->addSubview(shadow);

  const double width = controller() ? controller()->view()->bounds().width() : screenWidth();
  // Without rows the panel is only as high as the shadow, so it leaves the rest of the host's view
  // uncovered; updateNoticeTable enlarges it when content arrives.
  panel->setFrame(Rect(0, 0, width, kShadowHeight));
  panel->layoutIfNeeded();
  if (auto host = controller()) host->view()->addSubview(panel);
}

void KLTSystemNoticeViewModel::initData() {
  rowsSource_ = std::make_shared<Rows>(weak_from_this());
  table->setDataSource(rowsSource_);
  table->setDelegate(rowsSource_);
  // Rows are measured as they are shown.
  table->setEstimatedRowHeight(kRowOneLine);

  std::weak_ptr<KLTSystemNoticeViewModel> weak = weak_from_this();
  // What the announcement carries is ignored: it is only a sign to read the list again from the
  // store.
  lifetime_ += di::getBeanFromDIContainer<KLTSystemNotice>()->didReceiveSystemNotice().subscribe(
      [weak](const KLTSystemNotice::Announcement&) {
        if (auto self = weak.lock()) self->showSystemNotice();
      });
  // Notices the background poll stored are listed at once too: a join request waiting there would otherwise show
  // only at the home's next list pass.
  if (auto manager = di::getBeanFromDIContainer<KLTMessageManager>()) {
    lifetime_ += manager->didReceiveSystemNotice().subscribe([weak](const KLTMessageManager::NoticeAnnouncement&) {
      if (auto self = weak.lock()) self->showSystemNotice();
    });
  }
  // This closes the loop for the table's height: a reload changes the content size, the observer
  // reports it, and updateNoticeTable gives the table and panel their new heights.
  sizeObserver_ = std::make_shared<SizeObserver>([weak](views::Size size) {
    if (auto self = weak.lock()) self->updateNoticeTable(size);
  });
  table->addObserver(sizeObserver_);
  di::getBeanFromDIContainer<KLTUtilService>()->checkNetworkStatus([weak](int status) {
    auto self = weak.lock();
    if (!self) return;
    // 1 mobile data, 2 Wi-Fi; unknown and not reachable show the banner.
    if (status == 1 || status == 2) {
      self->hideNetError();
    } else {
      self->showNetError();
    }
  });
}

void KLTSystemNoticeViewModel::viewDealloc() {
  lifetime_.end();
  if (table && sizeObserver_) table->removeObserver(sizeObserver_.get());
}

void KLTSystemNoticeViewModel::updateNoticeTable(views::Size contentSize) {
  auto panel = view();
  if (!panel) return;
  // On a screen 667 high the limit is 603. Two one-line rows, 248 together, give a table of 248 in
  // a panel of 603; ten such rows, 1240, give a table of 603 that scrolls. With no content the
  // panel shrinks back to the shadow's height.
  const double limit = screenHeight() - 64;
  const double h = std::min(contentSize.height, limit);
  tableHeight_ = h;
  views::View::performWithoutAnimation([&] {
    Rect frame = panel->frame();
    if (auto super = panel->superview()) frame.size.width = super->bounds().width();
    frame.size.height = h > 0 ? limit : kShadowHeight;
    panel->setFrame(frame);
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
  });
}

void KLTSystemNoticeViewModel::showNetError() {
  auto panel = view();
  // A repeated report of the same state would otherwise start the animation again. Comparing
  // exactly works because this method and hideNetError set the height to kBannerHeight or 0 and to
  // nothing in between.
  if (!panel || bannerHeight_ == kBannerHeight) return;
  views::View::animate(0.3, [&] {
    bannerHeight_ = kBannerHeight;
    // The panel's layout reads bannerHeight_, so it is forced inside the block; done later, the
    // banner and the table below it would jump instead of sliding.
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
  });
}

void KLTSystemNoticeViewModel::hideNetError() {
  auto panel = view();
  if (!panel || bannerHeight_ == 0) return;
  views::View::animate(0.3, [&] {
    bannerHeight_ = 0;
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
  });
}

// Keeps a tap aimed at one row from acting on the row that slid into its place: after showListed
// notes a removal, taps are ignored until kRowSettleTime has passed. Before the first removal
// rowsMovedAt_ is empty and taps count.
bool KLTSystemNoticeViewModel::takesRowTaps() const {
  return !rowsMovedAt_ || dispatch::now() - *rowsMovedAt_ >= kRowSettleTime;
}

void KLTSystemNoticeViewModel::showSystemNotice() {
  if (!table) return;
  // One read runs at a time. Three calls during a read lead to a single further one, which starts
  // after the running read has ended and so also finds what was stored meanwhile.
  if (listing_) {
    listAgain_ = true;
    return;
  }
  listing_ = true;
  const auto userId = KLTSignedInUser::userId();
  const KLTUserType userType = KLTSignedInUser::userType();
  std::weak_ptr<KLTSystemNoticeViewModel> weak = weak_from_this();
  KLTSystemNoticeEntity::listByUserIdInBackground(
      userId, userType, kRecordsAhead, [weak, userId](std::vector<KLTSystemNoticeEntity::Listed> listed) {
        auto self = weak.lock();
        if (!self) return;
        // Must be cleared before the call below, which would otherwise only set listAgain_ and
        // start no read.
        self->listing_ = false;
        // A list read for a user who has signed out since is not shown; the signed-in user's is read instead.
        const bool current = KLTSignedInUser::userId() == userId;
        if (current) self->showListed(userId, std::move(listed));
        if (self->listAgain_ || !current) {
          self->listAgain_ = false;
          self->showSystemNotice();
        }
      });
}

// Swaps in a new listing and carries over the items that still fit. Say the old rows are A, B, C,
// with items for A and C, and the new ones A, C, D. A and C keep their items at places 0 and 1,
// made_ becomes {0, 1}, D gets an item when the table asks for it, and the loss of B sets
// rowsMovedAt_.
void KLTSystemNoticeViewModel::showListed(const std::optional<std::string>& userId,
                                          std::vector<KLTSystemNoticeEntity::Listed> listed) {
  std::vector<Row> rows;
  rows.reserve(listed.size());
  std::unordered_map<std::string, std::size_t> places;
  places.reserve(listed.size());
  for (auto& notice : listed) {
    bool option = false;
    switch (notice.type) {
      case 2000: case 2001: case 2002: case 2005: case 2011: case 2012: case 2020: case 5000:
        break;
      case 2010:
        option = true;
        break;
      default:
        // A type not named above is left out of the list altogether.
        continue;
    }
    // Comes before the push, while notice.oid still holds its text and rows.size() is the place
    // this row is about to take. If an oid came twice, the first place would stand.
    places.emplace(notice.oid, rows.size());
    rows.push_back(Row{std::move(notice.oid), option, std::move(notice.record), nullptr});
  }
  // A row whose notice stays keeps its item; a row that left lets the rows below slide up under a finger that may
  // still be tapping.
  std::vector<std::size_t> made;
  bool left = false;
  for (auto& old : rows_) {
    // After a change of user no old row counts as found, even if an oid matches, so no item passes
    // from one user's list to another's.
    const auto place = userId == listedUser_ ? places.find(old.oid) : places.end();
    if (place == places.end()) {
      left = true;
      continue;
    }
    auto& row = rows[place->second];
    // An item fits only a row of its own kind, since the handlers and the cell class differ. A
    // kept item has its notice, or gets it through itemAt, so the record that came with the
    // listing is let go.
    if (old.item && old.option == row.option) {
      row.item = std::move(old.item);
      row.record.reset();
      made.push_back(place->second);
    }
  }
  if (left) rowsMovedAt_ = dispatch::now();
  rows_ = std::move(rows);
  made_ = std::move(made);
  listedUser_ = userId;
  // Makes the answers to reads begun for the listing before stale, as their places may now point
  // at other rows.
  ++listings_;
  table->reloadData();
}

std::vector<std::string> KLTSystemNoticeViewModel::listedNotices() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& row : rows_) out.push_back(row.oid);
  return out;
}

// Gives the item of a row, making it on first demand, and null for a place past the end. The table
// asks here both to measure and to show a row, so items exist only for rows it has reached. An
// item still without a notice has its record asked for again, unless a read is already running.
std::shared_ptr<KLTSystemNoticeItem> KLTSystemNoticeViewModel::itemAt(std::size_t index) {
  if (index >= rows_.size()) return nullptr;
  auto& row = rows_[index];
  if (row.item) {
    if (!row.item->notice()) readRecordsFrom(index);
    return row.item;
  }
  // The record passes from the row to the item. If none has been read yet, the item is made
  // without a notice and the read is started below.
  auto record = std::move(row.record);
  row.record.reset();
  auto item = row.option ? addOptionSystemNotice(record) : addNoteSystemNotice(record);
  row.item = item;
  made_.push_back(index);
  if (!record) readRecordsFrom(index);
  if (made_.size() > kMadeItems) releaseFarItems();
  // The local pointer is returned because releaseFarItems may just have cleared row.item, if this
  // row lies far from the visible part.
  return item;
}

// Reads the records of up to kRecordsAhead rows from this place on in one query, so that rows
// further down have theirs before they are shown. Rows that have a record or are being read are
// skipped; the reading mark keeps repeated calls for the same row from asking twice.
void KLTSystemNoticeViewModel::readRecordsFrom(std::size_t first) {
  std::vector<std::size_t> places;
  std::vector<std::string> oids;
  for (std::size_t i = first; i < rows_.size() && i < first + kRecordsAhead; ++i) {
    auto& row = rows_[i];
    if (row.reading || row.record || (row.item && row.item->notice())) continue;
    row.reading = true;
    places.push_back(i);
    oids.push_back(row.oid);
  }
  if (places.empty()) return;
  std::weak_ptr<KLTSystemNoticeViewModel> weak = weak_from_this();
  KLTSystemNoticeEntity::findByUserIdAndOidsInBackground(
      listedUser_, std::move(oids),
      [weak, listing = listings_, places](KLTSystemNoticeEntity::FoundNotices found) {
        auto self = weak.lock();
        // The places are indexes into rows_ and mean something only while their listing stands, so
        // an answer for an older listing is dropped.
        if (self && self->listings_ == listing) self->recordsIn(places, std::move(found));
      });
}

void KLTSystemNoticeViewModel::recordsIn(const std::vector<std::size_t>& places,
                                         KLTSystemNoticeEntity::FoundNotices found) {
  std::vector<views::IndexPath> shown;
  for (auto place : places) {
    auto& row = rows_[place];
    // Cleared even if no record was found, so that a later itemAt can ask again.
    row.reading = false;
    auto record = found.find(row.oid);
    if (record == found.end()) continue;
    // A row without an item keeps the record until one is made. An item made in the meantime gets
    // its notice now, and its row is reloaded because the text may need more than the 124 it was
    // given.
    if (!row.item) {
      row.record = std::move(record->second);
    } else if (!row.item->notice()) {
      row.item->setNotice(record->second);
      shown.push_back({0, static_cast<std::int64_t>(place)});
    }
  }
  // The rows made meanwhile show their notices, at their heights.
  if (!shown.empty()) table->reloadRows(shown);
}

// Searches only rows whose items are made, so null can mean that the notice is not listed, has no
// item yet or had it released.
std::shared_ptr<KLTSystemNoticeItem> KLTSystemNoticeViewModel::madeItem(const std::string& oid) const {
  for (auto index : made_)
    if (rows_[index].oid == oid) return rows_[index].item;
  return nullptr;
}

void KLTSystemNoticeViewModel::releaseFarItems() {
  const auto shown = table->bounds();
  // The rectangle reaches one table height above and below the visible part: with the bounds
  // starting at 1200 and 600 high, it runs from 600 to 2400.
  const auto near = table->indexPathsForRowsInRect(
      Rect(shown.minX(), shown.minY() - shown.height(), shown.width(), 3 * shown.height()));
  // If no rows are near, 0 and -1 form a range that matches no index, and the made items are
  // released.
  std::int64_t first = 0, last = -1;
  if (!near.empty()) {
    first = near.front().row;
    last = near.back().row;
  }
  std::vector<std::size_t> kept;
  for (auto index : made_) {
    const auto row = static_cast<std::int64_t>(index);
    if (row >= first && row <= last) {
      kept.push_back(index);
    } else {
      // The record is not handed back to the row. When the table comes here again, itemAt makes an
      // item without a notice and reads the record anew.
      rows_[index].item.reset();
    }
  }
  made_ = std::move(kept);
}

std::shared_ptr<KLTSystemNoticeItem> KLTSystemNoticeViewModel::addNoteSystemNotice(
    const KLTSystemNoticeEntityPtr& notice) {
  auto item = std::make_shared<KLTSystemNoticeNoteItem>();
  // This subscribes before onDealHandler is set below. The handler is called through the main
  // queue, so a value delivered at once still finds it in place.
  item->setNotice(notice);
  std::weak_ptr<KLTSystemNoticeViewModel> weak = weak_from_this();
  item->onConfirmHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
    auto self = weak.lock();
    auto record = row->datasource().object<KLTSystemNoticeEntity>();
    if (!self || !record || !self->takesRowTaps() || isHandled(record)) return;
    markHandled(record);
    const auto type = record->n_type().value_or(0);
    // For these four types the classes are reloaded as well; the other note types are only marked
    // as handled.
    if (type == 2001 || type == 2012 || type == 2002 || type == 2020)
      foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
  };
  item->onDealHandler = [weak](const std::shared_ptr<views::TableFormItem>&) {
    if (auto self = weak.lock()) self->showSystemNotice();
  };
  return item;
}

std::shared_ptr<KLTSystemNoticeItem> KLTSystemNoticeViewModel::addOptionSystemNotice(
    const KLTSystemNoticeEntityPtr& notice) {
  auto item = std::make_shared<KLTSystemNoticeOptionItem>();
  item->setNotice(notice);
  std::weak_ptr<KLTSystemNoticeViewModel> weak = weak_from_this();
  // Makes both button handlers from one body, so accepting and refusing pass the same checks and
  // differ only in the flag.
  auto answer = [weak](bool accept) {
    return [weak, accept](const std::shared_ptr<views::TableFormItem>& row) {
      auto self = weak.lock();
      if (!self || !self->takesRowTaps()) return;
      self->acceptOrRefuseApply(row->datasource().object<KLTSystemNoticeEntity>(), accept);
    };
  };
  item->onConfirmHandler = answer(true);
  item->onCancelHandler = answer(false);
  item->onDealHandler = [weak](const std::shared_ptr<views::TableFormItem>&) {
    if (auto self = weak.lock()) self->showSystemNotice();
  };
  return item;
}

void KLTSystemNoticeViewModel::acceptOrRefuseApply(const KLTSystemNoticeEntityPtr& notice, bool accept) {
  if (accept) device::Analytics::shared().event("accept-jionclass");
  // A request answered already (its row has not left the list yet) is not answered twice.
  if (!notice || isHandled(notice)) return;
  // The request needs both identities from n_data; if the data or either of them is missing, it
  // cannot be sent.
  const auto data = notice->n_data();
  const auto classId = data ? foundation::json::identityValue(*data, "clazz_id") : std::nullopt;
  const auto applyId = data ? foundation::json::identityValue(*data, "apply_id") : std::nullopt;
  if (!classId || !applyId) {
    // Such a request can never be answered; left listed it would keep the panel over the whole home screen. The
    // user is told why it goes.
    markHandled(notice);
    KPPromptUtil::prompt()->showToast(foundation::Bundle::main().localizedString("TOAST_NOTICE_APPLY_UNUSABLE"));
    return;
  }
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // The callbacks hold the prompt and the notice but not the model, so the answer is recorded and
  // the progress ended even if the panel is gone by then.
  di::getBeanFromDIContainer<KLTClassService>()->acceptOrRefuseJoinClass(
      classId, applyId, accept,
      [prompt, notice](const foundation::Json&) {
        prompt->stopProgress();
        markHandled(notice);
      },
      [prompt, notice](const foundation::Error& error) {
        // Code 612 settles the notice just as a success does. After another error it stays
        // unhandled, so the user can answer it again. The message is shown in both cases.
        if (error.code == 612) markHandled(notice);
        prompt->stopProgress();
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}
