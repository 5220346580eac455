/*
 * Fills one table section with comment rows, either from the unread comments the opener set or
 * from replies of the comment service. viewDidLoad picks the path by historyMode, and a tap on the
 * header row switches from the first to the second. Both paths meet in addComments, which filters
 * the comments, stores their messages and wraps each pair in a KLTHistoryComment that the cell,
 * the row height and the tap handler read. page_ goes up before a request and back down when the
 * reply brings no comments or fails, while showsNew_ tells late replies whether the new-comment
 * list is still on show.
 */
#include "status/KLTClassCommentController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "api/ErrorMessages.h"
#include "api/KLTMsgCommentService.h"
#include "cards/KLTCommentShared.h"
#include "cards/KLTMessageCellUtil.h"
#include "frame/DateHelpers.h"
#include "frame/ScreenRoutes.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTMessageManager.h"
#include "photos/KPPhotoImage.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTMessage.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPButton.h"
#include "ui/KPCoverView.h"
#include "ui/KPLabel.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPRefresh.h"

using foundation::Json;
namespace json = foundation::json;
using KLTCommentShared::nonEmpty;
using views::Rect;

namespace {

constexpr char kNoNewComments[] = "没有新评论~";
constexpr char kNoHistory[] = "没有历史评论~";
constexpr double kCoverTop = 36;
constexpr std::size_t kPreviewLength = 10;
// The side of the square box of a comment row that shows the message's first picture, in points.
constexpr double kCommentThumbSide = 64;

using KLTScreen::screenWidth;

// A comment row's record: the comment as the server sent it and its stored message (or none).
struct KLTHistoryComment {
  Json comment;
  // Null when the comment carries no message or the message could not be stored; such a row is
  // still listed, but a tap on it opens nothing.
  KLTMessageEntityPtr message;
};

// The stored message as the dictionary the previews read.
Json messageDictionary(const KLTMessageEntityPtr& message) {
  if (!message) return nullptr;
  Json m = Json::object();
  // Fields the stored message does not have are left out rather than set to null, so readers must
  // treat each key as optional.
  if (auto v = message->content()) m["content"] = *v;
  if (auto v = message->created_at()) m["created_at"] = *v;
  if (auto v = message->send_user_name()) m["send_user_name"] = *v;
  if (auto v = message->attachment()) m["attachment"] = *v;
  return m;
}

std::string messageTime(const Json& message) {
  // The time is in milliseconds and is divided by 1000 for the display helper: 1500000000000
  // becomes 1500000000. A missing or non-numeric value counts as 0.
  const double ms = message.is_object() && message.contains("created_at") && message["created_at"].is_number()
                        ? message["created_at"].get<double>()
                        : 0;
  return KLTTimeDisplay::displayTimeOrDate(ms / 1000.0);
}

// The first 10 characters and "..." for a text of 10 or more.
std::string cut(const std::string& text) {
  // Lengths are in UTF-16 units, so a character outside the basic plane counts as two: 8 letters
  // and one such emoji make 10 and get the dots.
  if (foundation::str::utf16Length(text) < kPreviewLength) return text;
  return foundation::str::utf16Prefix(text, kPreviewLength) + "...";
}

}  // namespace

// ---- header row

void KLTHistoryCommentHeader::awakeFromNib() {
  // The label is created here because layoutSubviews uses it without a null check.
  labTitle = std::make_shared<views::Label>();
  labTitle->setText("查看历史评论");
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blueColor01());
  labTitle->setTextAlignment(views::TextAlignment::Center);
  contentView().addSubview(labTitle);
  setBackgroundColor(views::Color::white());
  KPBaseTableViewCell::awakeFromNib();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
}

void KLTHistoryCommentHeader::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  labTitle->setFrame(contentView().bounds());
}

// ---- comment row

void KLTHistoryCommentCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  btnHeader = std::make_shared<views::Button>();
  btnHeader->setImage(views::Image::named("contact_small_user"));
  KPButton::setFitImageSize(*btnHeader);
  labUserName = std::make_shared<views::Label>();
  labUserName->setFont(views::Font::system(13));
  labUserName->setTextColor(KLTColor::blueColor01());
  labComment = std::make_shared<views::Label>();
  labComment->setFont(views::Font::system(13));
  labComment->setTextColor(KLTColor::blackColor01());
  labComment->setNumberOfLines(0);
  labComment->setLineBreakMode(views::LineBreakMode::WordWrap);
  labTime = std::make_shared<views::Label>();
  labTime->setFont(views::Font::system(11));
  labTime->setTextColor(KLTColor::grayColor03());
  vContentContainer = std::make_shared<views::View>();
  vContentContainer->setBackgroundColor(KLTColor::grayColor01());
  vContentContainer->layer().setBorderWidth(0);
  vContentContainer->layer().setCornerRadius(1);
  vContentContainer->setClipsToBounds(true);
  labContent = std::make_shared<KPLabel>();
  labContent->setFont(views::Font::system(11));
  labContent->setTextColor(KLTColor::grayColor03());
  labContent->setNumberOfLines(3);
  labContent->setVerticalAlignment(0);
  ivThumb = std::make_shared<views::ImageView>();
  ivThumb->setContentMode(views::ContentMode::ScaleAspectFill);
  ivThumb->setClipsToBounds(true);
  // The text and the picture share one box and the picture lies on top, so each preview method
  // that showContent calls sets the hidden flag of both.
  vContentContainer->addSubview(labContent);
  vContentContainer->addSubview(ivThumb);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{btnHeader, labUserName, labComment, labTime,
                                                                          vContentContainer})
    contentView().addSubview(v);
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
}

void KLTHistoryCommentCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  // Cells are reused, so every text is set again on each appearance. Without a record the empty
  // object clears the texts left by the previous row.
  auto record = item() ? item()->datasource().object<KLTHistoryComment>() : nullptr;
  const Json comment = record ? record->comment : Json::object();
  labUserName->setText(json::textValue(comment, "from_user_name").value_or(""));
  labComment->setText(json::textValue(comment, "content").value_or(""));
  const double ms = comment.contains("created_at") && comment["created_at"].is_number()
                        ? comment["created_at"].get<double>()
                        : 0;
  labTime->setText(KLTTimeDisplay::displayTimeOrDate(ms / 1000.0));
  // Works on a copy: the preview reads the stored message in place of the one the server sent, and
  // the record's own comment stays as it was.
  Json withMessage = comment;
  withMessage["message"] = record ? messageDictionary(record->message) : Json();
  labContent->setText(showContent(withMessage));
  setNeedsLayout();
}

void KLTHistoryCommentCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  btnHeader->setFrame(Rect(14, 14, 34, 34));
  // Comes to w − 58 − 64 − 28 = w − 150, the same 150 that commentHeight takes off the screen
  // width. Change both together, or the measured height no longer fits the wrapped text.
  const double textLeft = 58, boxSide = kCommentThumbSide, textWidth = w - textLeft - boxSide - 28;
  labUserName->setFrame(Rect(textLeft, 12, textWidth, 18));
  // The label grows with the row: a row of 89 gives 31 points, and one 16 higher gives 47. The
  // lower bound keeps a positive height when the row is very low.
  const double commentHeight = std::max(16.0, h - 74 + 16);
  labComment->setFrame(Rect(textLeft, 34, textWidth, commentHeight));
  labTime->setFrame(Rect(textLeft, h - 26, textWidth, 14));
  vContentContainer->setFrame(Rect(w - 14 - boxSide, 14, boxSide, boxSide));
  labContent->setFrame(Rect(4, 4, boxSide - 8, boxSide - 8));
  ivThumb->setFrame(vContentContainer->bounds());
}

std::string KLTHistoryCommentCell::showContent(const Json& record) {
  const auto found = json::objectAt(record, "message");
  if (!found.ok()) {
    labContent->setHidden(false);
    ivThumb->setHidden(true);
    return "";
  }
  const Json& message = found.value();
  const KLTMessageRef ref(message);
  // The first match wins, so a message with both a picture and homework shows the picture. The
  // picture and homework branches return an empty text because they fill ivThumb instead.
  if (!KLTMessageCellUtil::messageImages(ref).empty()) return showImageContent(message);
  if (!KLTMessageCellUtil::messageHomeworks(ref).empty()) return showHomeworkContent(message);
  if (!KLTMessageCellUtil::messageFormates(ref).empty()) return showFomateContent(message);
  return showNoteContent(message);
}

std::string KLTHistoryCommentCell::showNoteContent(const Json& message) {
  labContent->setHidden(false);
  ivThumb->setHidden(true);
  // Three lines for a label limited to three: the time, the sender and the shortened text.
  return foundation::str::format("%@留言\n%@\n%@",
                                 {messageTime(message), json::textValue(message, "send_user_name").value_or(""),
                                  cut(json::textValue(message, "content").value_or(""))});
}

std::string KLTHistoryCommentCell::showFomateContent(const Json& message) {
  std::string list;
  // Only the first format of the message is read; its entries are joined without a separator, and
  // an entry that gives no text adds nothing.
  const auto formats = KLTMessageCellUtil::messageFormates(KLTMessageRef(message));
  if (!formats.empty()) {
    const auto contents = foundation::valueForKeyPath(formats[0], "data.contents");
    if (contents && contents->is_array()) {
      for (const auto& entry : *contents) {
        // An entry is a text, or a dictionary whose first value is one.
        const Json& text = entry.is_object() && !entry.empty() ? *entry.begin() : entry;
        list += json::textValue(text).value_or("");
      }
    }
  }
  labContent->setHidden(false);
  ivThumb->setHidden(true);
  // The message text and the list are cut as one string: "Bring" with the entries "pen" and
  // "paper" becomes "Bringpenpa...".
  const std::string text = cut(json::textValue(message, "content").value_or("") + list);
  return foundation::str::format("%@%@\n%@",
                                 {messageTime(message), json::textValue(message, "send_user_name").value_or(""), text});
}

std::string KLTHistoryCommentCell::showImageContent(const Json& message) {
  const auto images = KLTMessageCellUtil::messageImages(KLTMessageRef(message));
  const auto url = images.empty() ? std::nullopt : json::textValue(foundation::valueForKeyPath(images[0], "data.url"));
  auto photo = KPPhotoImage::createPhotoImage(1, url);
  ivThumb->setHidden(false);
  ivThumb->setBackgroundColor(views::Color::clear());
  ivThumb->setContentMode(views::ContentMode::ScaleAspectFill);
  // Clears the picture of the row this cell showed before, so that it does not stand here while
  // the new one loads.
  ivThumb->setImage(views::Image());
  const auto thumb = photo ? photo->urlThumb() : std::nullopt;
  // Decoded at the size of the box it fills, not the file's (a photo of 12 megapixels in a box of 64 points).
  views::ImageLoadOptions options;
  options.decodeSize = views::DecodeSize::fill({kCommentThumbSide, kCommentThumbSide}, views::Screen::main().scale());
  views::setImageURL(ivThumb, thumb.value_or(""), options);
  labContent->setHidden(true);
  return "";
}

std::string KLTHistoryCommentCell::showHomeworkContent(const Json&) {
  labContent->setHidden(true);
  views::setImageURL(ivThumb, "");
  ivThumb->setHidden(false);
  // Set after the setImageURL call above, so the icon is the last image given to the view. The
  // mode and background set below differ from those of a photo, which is why showImageContent sets
  // its own again.
  ivThumb->setImage(views::Image::named("homework_comment_icon"));
  ivThumb->setBackgroundColor(KLTColor::grayColor01());
  ivThumb->setContentMode(views::ContentMode::BottomLeft);
  return "";
}

std::string KLTHistoryCommentCell::showTipContent(const Json& message) {
  labContent->setHidden(false);
  ivThumb->setHidden(true);
  return json::textValue(message, "content").value_or("");
}

double KLTHistoryCommentCell::commentHeight(const std::string& content) {
  const auto font = views::Font::system(13);
  // Measures at the width and font that the comment label is laid out with, with no limit on the
  // height.
  const double h = Additional::sizeWithFont(content, font, {screenWidth() - 150, DBL_MAX}).height;
  // One line fits the 89-high row; every further line adds its own height.
  const double line = Additional::sizeWithFont("一", font, {DBL_MAX, DBL_MAX}).height;
  // The half point absorbs small differences in measuring. Both heights are cut to whole points
  // first: with a line of 15.5 and a text of 46.5, the row is 89 + 46 − 15 = 120.
  return h <= line + 0.5 ? 89 : 89 + std::trunc(h) - std::trunc(line);
}

double KLTHistoryCommentCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                             const views::TableFormManager&) {
  // The height comes from the item's record alone, since this is static and has no cell to ask. An
  // item without a record gets the height of an empty comment.
  auto record = item ? item->datasource().object<KLTHistoryComment>() : nullptr;
  return commentHeight(record ? json::textValue(record->comment, "content").value_or("") : "");
}

// ---- the screen

void KLTClassCommentController::loadView() {
  // The table is the screen's whole view, so the covers and the failed state are put on the table
  // itself.
  table_ = std::make_shared<views::TableView>(views::Screen::main().bounds());
  table_->setBackgroundColor(views::Color::rgb(246, 243, 238));
  setView(table_);
}

void KLTClassCommentController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  // The kit's back item shows the opener's back title beside the arrow.
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  // historyMode is read here and just below and not again, so it must be set before the view
  // loads.
  setTitle(historyMode ? "历史评论" : "新评论");
  initData();
  initViews();
  if (historyMode) {
    showHistory();
  } else {
    // Clearing the stored unread comments first loses no rows, because addNewComments reads the
    // screen's own unread_comments.
    resetUnread();
    addNewComments();
  }
}

void KLTClassCommentController::initData() {
  tableManager_ = views::TableFormManager::make(table_);
  page_ = 0;
}

void KLTClassCommentController::initViews() {
  section_ = views::TableFormSection::make();
  tableManager_->addSection(section_);
  // The first name must equal the item's className(), and the second the cell name registered in
  // registerCommentClasses; a mismatch leaves the item without its cell.
  tableManager_->mapItemClass("KLTHistoryCommentHeaderItem", "KLTHistoryCommentHeader");
  tableManager_->mapItemClass("KLTHistoryCommentItem", "KLTHistoryCommentCell");
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // The empty notice is up from the start and is taken away once there are comments to add.
  cover(kNoNewComments);
}

void KLTClassCommentController::cover(const std::string& text) {
  // The cover starts 36 points below the top of the table, where the new-comment list has its
  // header row.
  KPCoverView::showCoverViewWithText(*table_, text, {kCoverTop, 0, 0, 0});
}

void KLTClassCommentController::resetUnread() {
  for (const auto& read : KLTReadEntity::findByUserId(KLTSignedInUser::userId(), classIds)) {
    // The list and its count change in one update, so they keep agreeing with each other.
    read->updateSync([&] {
      read->setUnread_comments(Json::array());
      read->setUnread_comment_count(0);
    });
  }
}

void KLTClassCommentController::addNewComments() {
  auto header = std::make_shared<KLTHistoryCommentHeaderItem>();
  header->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  // The section owns the item and the screen owns the section, so a strong pointer in the handler
  // would form a cycle and keep the screen alive.
  auto weak = foundation::weak_this(this);
  header->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>&) {
    if (auto self = weak.lock()) self->showHistory();
  };
  // The header goes in before any comment; dropDeletedComments relies on it being there when it
  // takes a list of one item as empty.
  section_->addItem(header);
  // Must be set before dropDeletedComments starts its requests, as their replies are ignored while
  // it is false.
  showsNew_ = true;
  if (unread_comments.is_array() && !unread_comments.empty()) {
    KPCoverView::hideCoverView(*table_);
    addComments(unread_comments, section_);
    dropDeletedComments();
  } else {
    table_->reloadData();
  }
}

void KLTClassCommentController::dropDeletedComments() {
  // The unread comments were collected by the background loop, maybe long ago; one deleted since is not news.
  std::vector<KLTMessageEntityPtr> messages;
  // Several comments may belong to one message, so the messages are collected without repeats and
  // each is asked for once. The header item has no record and is passed over.
  for (const auto& item : section_->items()) {
    auto record = item->datasource().object<KLTHistoryComment>();
    if (record && record->message && std::find(messages.begin(), messages.end(), record->message) == messages.end())
      messages.push_back(record->message);
  }
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  if (!manager) return;
  auto weak = foundation::weak_this(this);
  for (const auto& message : messages) {
    auto signal = manager->loadMessageComments(message);
    if (!signal) continue;
    // Runs to its reply (a screen gone by then is left alone); a failure keeps the rows.
    signal->take(1).subscribe(
        [weak, message](const Json& reply) {
          auto self = weak.lock();
          // A reply that comes after the switch to the history must not touch the rows, which by
          // then belong to another list.
          if (!self || !self->showsNew_) return;
          const auto listed = KLTMessageManager::repliedCommentIds(reply);
          // No list of ids is not the same as an empty one: without a list the rows stay, while an
          // empty list drops this message's rows that have an id.
          if (!listed) return;
          const auto& ids = *listed;
          bool dropped = false;
          // Walks a copy of the items, because removeItem changes the section's own list during
          // the loop.
          for (const auto& item : std::vector(self->section_->items())) {
            auto record = item->datasource().object<KLTHistoryComment>();
            if (!record || record->message != message) continue;
            const auto id = json::textValue(record->comment, "oid");
            // A comment without an id cannot be looked up in the reply, so its row stays.
            if (!id || ids.count(*id)) continue;
            self->section_->removeItem(item);
            dropped = true;
          }
          if (!dropped) return;
          // One item left means the header row alone, so the empty notice comes back.
          if (self->section_->items().size() <= 1) self->cover(kNoNewComments);
          self->table_->reloadData();
        },
        [](const foundation::Error&) {});
  }
}

// Adds to the end of the section and clears nothing, so a caller that wants a new list must empty
// the section first.
void KLTClassCommentController::addComments(const Json& comments,
                                            const std::shared_ptr<views::TableFormSection>& section) {
  const auto me = KLTSignedInUser::userId();
  auto weak = foundation::weak_this(this);
  for (const auto& comment : comments) {
    if (!comment.is_object()) continue;
    const auto from = json::textValue(comment, "from_user_id");
    const auto to = json::textValue(comment, "to_user_id");
    // A reply between two other people is not the user's business.
    const bool fromMe = nonEmpty(from) && from == me;
    // With the user C, a comment from A to B is skipped, while one from A to C, one from C to B
    // and one from A to nobody are listed. The check for a non-empty author keeps a comment
    // without one from matching an empty user id.
    if (!fromMe && nonEmpty(to) && to != me) continue;
    auto record = std::make_shared<KLTHistoryComment>();
    record->comment = comment;
    const Json& message = json::objectAt(comment, "message").value();
    // Storing the message gives the row an entity that the message screen can open. Without a
    // message in the comment the record's pointer stays null.
    if (!message.empty()) record->message = KLTMessage::receiveCommentMessage(message);
    auto item = std::make_shared<KLTHistoryCommentItem>();
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->setDatasource(record);
    item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
      row->deselectRow(true);
      if (auto self = weak.lock()) self->gotoMessageController(row->datasource());
    };
    section->addItem(item);
  }
  table_->reloadData();
}

void KLTClassCommentController::showHistory() {
  // The header row switches a new-comment list to the history: the title says what is listed now.
  setTitle("历史评论");
  // Cleared before the rows go, so that replies still on their way to dropDeletedComments do
  // nothing.
  showsNew_ = false;
  // Both callbacks of requestLastComments stop this progress display.
  KPPromptUtil::prompt()->startProgress(std::string());
  // Removes the header row as well, so from here on an empty section means that no comments are
  // listed.
  section_->removeAllItems();
  table_->reloadData();
  // An empty list that shows the history says so, not that there are no new comments.
  cover(kNoHistory);
  requestLastComments();
}

void KLTClassCommentController::requestLastComments() {
  // Pages count from 1. The number goes up before the request, so every reply that brings no
  // comments must take it back exactly once, or the next request would skip a page.
  ++page_;
  // The callbacks hold the screen strongly: it lives until the reply, and the shared progress
  // display is stopped even if the user has left.
  auto self = foundation::shared_this(this);
  di::getBeanFromDIContainer<KLTMsgCommentService>()->get_user_comments(
      std::nullopt, std::nullopt, std::nullopt, classIds, static_cast<std::int32_t>(page_),
      [self](const Json& reply) {
        KPRefresh::endRefresh(*self->table_);
        KPPromptUtil::prompt()->stopProgress();
        self->addLastComments(reply);
      },
      [self](const foundation::Error& error) {
        KPRefresh::endRefresh(*self->table_);
        KPPromptUtil::prompt()->stopProgress();
        self->lastCommentsFailed(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTClassCommentController::addLastComments(const Json& reply) {
  const auto comments = json::objectsAt(reply, "comments");
  // lastCommentsFailed lowers page_ itself, so this returns before the decrement below can run as
  // well.
  if (comments.wrong()) return lastCommentsFailed(KPAddition::badReplyError().description);
  KLTLoadFailed::hide(*table_, failedView_);
  // An empty page, or a reply without the list, only takes the page counter back.
  if (comments.value().empty()) {
    // For an empty first page this goes from 1 to 0, and the cover that showHistory put up stays.
    --page_;
    return;
  }
  addComments(comments.value(), section_);
  // A page with comments can still add no rows, since addComments leaves out replies between other
  // people. The counter keeps its new value then, because the page did hold comments.
  if (!section_->items().empty()) {
    KPCoverView::hideCoverView(*table_);
  } else {
    cover(kNoHistory);
  }
}

void KLTClassCommentController::lastCommentsFailed(const std::string& reason) {
  --page_;
  // Tested after the decrement: a failed first page gives 0 with no rows and goes on to the failed
  // state, while a failed second page gives 1 and shows a toast over the rows already there.
  if (page_ > 0 || !section_->items().empty()) {
    KPPromptUtil::prompt()->showToast(reason);
    return;
  }
  auto weak = foundation::weak_this(this);
  // failedView_ is passed to show, hide and shows alike, so the three calls deal with the same
  // view.
  KLTLoadFailed::show(*table_, failedView_, reason, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The callbacks of the failed request have stopped the progress display, so a new try starts
    // it again. page_ is back at 0, and the request asks for page 1 once more.
    KPPromptUtil::prompt()->startProgress(std::string());
    self->cover(kNoHistory);
    self->requestLastComments();
  });
}

bool KLTClassCommentController::showsFailed() const { return KLTLoadFailed::shows(*table_, failedView_); }

void KLTClassCommentController::gotoMessageController(const views::DataRecord& datasource) {
  auto record = datasource.object<KLTHistoryComment>();
  // A comment whose message could not be stored has nothing to open.
  if (!record || !record->message) return;
  routes::ClassMessage opened;
  opened.message = record->message;
  // The student is held weakly here, so this is null if the entity is already gone.
  opened.student = studentEntity.lock();
  opened.backTitle = backTitle();
  auto screen = routes::screen(opened);
  if (!screen) return;
  // The message screen holds its message weakly; the row's record keeps it.
  if (auto nav = navigationController()) nav->pushViewController(screen, true);
}
