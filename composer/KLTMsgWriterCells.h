#pragma once
// The rows of the writer table. Section 0: text rows (KLTMsgTextWriterCell on KLTBaseWriterCell), which report
// what happens in them to the writer view model through KLTMsgWriterProtocol; in an events list they show the
// item's number, Return moves to the next row and the delete key on an empty item removes it. Section 1: the
// attachment rows (KLTBaseAttachementCell): one picture strip of four columns with an add tile, or one row per
// homework book with a delete badge followed by an add row; both show a one-time hint bubble (tag 1000, in the
// cell's superview) on their add tile while it pulses. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composer/KLTMsgWriterDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Disposable.h"
#include "platform/views/Button.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/TextView.h"
#include "photos/KPPhotoImage.h"
#include "ui/KPPlaceholderTextView.h"

namespace views {
class ImageView;
class Label;
class ScrollView;
}  // namespace views
class KLTMessageHomeworkCardUnit;
class KLTBaseWriterCell;
class KLTPopoverView;

// From a text row to the writer view model; the first argument is always the cell.
class KLTMsgWriterProtocol {
 public:
  virtual ~KLTMsgWriterProtocol() = default;
  virtual void msgWriterBeginEdit(KLTBaseWriterCell& cell) = 0;
  virtual void msgWriterEndEdit(KLTBaseWriterCell& cell) = 0;
  virtual void msgWriterTextChanged(KLTBaseWriterCell& cell, const std::string& text) = 0;
  virtual void msgWriterContentSizeChanged(KLTBaseWriterCell& cell, views::Size size) = 0;
  virtual bool msgWriterBackwardToFrontCheckNeedDeleteCell(KLTBaseWriterCell& cell) = 0;
  virtual void msgWriterBackwardToFront(KLTBaseWriterCell& cell) = 0;
  virtual void msgWriterEnterBreakLine(KLTBaseWriterCell& cell) = 0;
  virtual bool msgWriterCanEditEnterBreakLineCell(KLTBaseWriterCell& cell) = 0;
  virtual void msgWriterScrollToBottom(KLTBaseWriterCell& cell) = 0;
  virtual bool msgWriterCanEditor(KLTBaseWriterCell& cell) = 0;
};

class KLTBaseWriterCell : public views::TableViewCell {
 public:
  KLTBaseWriterCell(views::TableViewCellStyle style, std::string reuseIdentifier, std::uint64_t type = 1);
  std::string className() const override { return "KLTBaseWriterCell"; }

  std::uint64_t currentCellType() const { return currentWriterType_; }
  void updateCurrentCellType(std::uint64_t type);
  std::uint64_t nextCellType() const { return nextWriterType_; }
  void updateNextCellType(std::uint64_t type) { nextWriterType_ = type; }
  bool needDeleteNextCell() const { return false; }

  std::weak_ptr<KLTMsgWriterProtocol> delegate;

  virtual void beginEdit();
  virtual void endEdit();
  void enterBreakLine();
  void textChanged(const std::string& text);
  void contentSizeChanged(views::Size size);
  void canScrollToBottom();
  void backwardToFront();
  virtual void renderView() {}
  bool canEdit();

 private:
  std::uint64_t currentWriterType_ = 1;
  std::uint64_t nextWriterType_ = 0;
};

// The text view of a row: reports each delete key after the view has applied it.
class KLTWriterTextView : public KPPlaceholderTextView {
 public:
  std::string className() const override { return "KLTWriterTextView"; }
  void deleteBackward() override;
  std::function<void()> onDeleteBackward;
};

class KLTMsgTextWriterCell : public KLTBaseWriterCell, public views::TextViewDelegate {
 public:
  static constexpr const char* kClassName = "KLTMsgTextWriterCell";
  KLTMsgTextWriterCell(views::TableViewCellStyle style, std::string reuseIdentifier);
  ~KLTMsgTextWriterCell() override;
  std::string className() const override { return kClassName; }

  // The height of a text laid out in 14 pt as the row's text view of that writer type lays it out: screen width − 28
  // for plain text, − 73 beside an events row's number; 0 for no text.
  static double getTextHeight(const std::optional<std::string>& text, std::uint64_t writerType);
  static double textWidth(std::uint64_t writerType);

  void beginEdit() override;
  void endEdit() override;
  void renderView() override;

  std::weak_ptr<KLTMsgContentModel> contentModel;
  std::optional<std::string> placeHolder;
  double cellHeight = 0;
  double minHeight = 100;
  std::int64_t index = 0;
  bool contentSizeHasChanged = false;
  bool breakLineAutoBeginTextItem = false;
  std::size_t oldTextLength = 0;

  const std::shared_ptr<KLTWriterTextView>& textView() const { return textView_; }
  const std::shared_ptr<views::Label>& listTag() const { return listTag_; }
  const std::shared_ptr<views::View>& bottomLine() const { return bottomLine_; }

  bool textViewShouldBeginEditing(views::TextView&) override;
  void textViewDidBeginEditing(views::TextView&) override;
  void textViewDidEndEditing(views::TextView&) override;
  bool textViewShouldChangeText(views::TextView&, views::TextRange range, const std::string& replacement) override;
  void textViewDidChange(views::TextView&) override;
  void layoutSubviews() override;

 private:
  void bindObservations();
  void contentSizeObserved(double height);
  void deletePressed();
  std::shared_ptr<KLTMsgTextWriterCell> self();

  std::shared_ptr<KLTWriterTextView> textView_;
  std::shared_ptr<views::Label> listTag_;
  std::shared_ptr<views::View> bottomLine_;
  double lastContentHeight_ = -1;
  bool bound_ = false;
};

// ---- attachment rows ----

class KLTEditorAddButton : public views::Button {
 public:
  KLTEditorAddButton();
  std::string className() const override { return "KLTEditorAddButton"; }
  std::function<void()> addImageHandler;
  void drawRect(views::Painter& painter, const views::Rect& rect) override;
};

class KLTEditorImageView : public views::View {
 public:
  explicit KLTEditorImageView(const KPPhotoImagePtr& photo);
  std::string className() const override { return "KLTEditorImageView"; }
  KPPhotoImagePtr photoImage;
  std::function<void(const KPPhotoImagePtr&, std::int64_t index)> scanImageHandler;
  std::function<void(const KPPhotoImagePtr&)> deleteImageHandler;
  const std::shared_ptr<views::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<views::Button>& scanButton() const { return scanButton_; }
  const std::shared_ptr<views::Button>& deleteButton() const { return deleteButton_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::ImageView> imageView_;
  std::shared_ptr<views::Button> scanButton_, deleteButton_;
};

class KLTBaseAttachementCell : public views::TableViewCell {
 public:
  static constexpr std::int64_t kPopoverTag = 1000;

  KLTBaseAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier);
  std::string className() const override { return "KLTBaseAttachementCell"; }

  // The process-wide registry from attachment type to cell class name: the first registration of a type wins
  // (and the first one of all also enters type 0 → KLTBaseAttachementCell).
  static void registerAttachemtClass(const std::string& cellClass, std::uint64_t type);
  // Nothing for an unregistered type.
  static std::optional<std::string> getAttachemtClassWithType(std::uint64_t type);
  // The row height of the class registered for the type.
  static double cellHeightForDataSource(std::uint64_t type, const views::DataRecord& data);

  bool isShownPop = false;
  std::uint64_t attachementType = 0;
  views::DataRecord data;
  std::function<void(const views::DataRecord& attachement, std::uint64_t type)> deleteAttachementHandler;
  std::function<void(std::uint64_t type)> addAttachementHandler;
  std::function<void(const views::DataRecord& attachement, std::int64_t index, std::uint64_t type)>
      scanAttachementHandler;

  virtual void renderView() {}
  // Removes the hint bubble from the cell's superview and stops the add tile's pulse.
  void removePopover();
  std::shared_ptr<KLTPopoverView> popover() const;
  const std::shared_ptr<KLTEditorAddButton>& addButton() const { return addButton_; }

 protected:
  std::shared_ptr<KLTPopoverView> showPopoverAt(const views::Rect& frame, const std::string& message, double height,
                                                bool mirror);
  // A layout pass takes away the bubble this cell showed (and its pulse) before it decides again; a row laid out
  // after its neighbour thus never takes the neighbour's bubble away.
  void removeOwnPopover();
  std::shared_ptr<KLTEditorAddButton> addButton_;
  std::weak_ptr<KLTPopoverView> ownBubble_;
};

class KLTImageAttachementCell : public KLTBaseAttachementCell {
 public:
  static constexpr const char* kClassName = "KLTImageAttachementCell";
  KLTImageAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier);
  std::string className() const override { return kClassName; }

  // T = (W − 52) / 4 and the pitch S = T + 8, with W the screen width.
  static double pictureSize();
  static std::int64_t rowCount(std::size_t pictures);
  static double cellHeightForDataSource(const views::DataRecord& data);
  void renderView() override;
  void layoutSubviews() override;
  const std::shared_ptr<views::ScrollView>& containerView() const { return containerView_; }

 private:
  void showPopOver(std::size_t count);
  std::vector<KPPhotoImagePtr> pictures() const;
  std::shared_ptr<views::ScrollView> containerView_;
};

inline constexpr char KLTHomeworkAttachementClickNotification[] = "KLTHomeworkAttachementClickNotification";

class KLTHomeworkAttachementCell : public KLTBaseAttachementCell {
 public:
  static constexpr const char* kClassName = "KLTHomeworkAttachementCell";
  KLTHomeworkAttachementCell(views::TableViewCellStyle style, std::string reuseIdentifier);
  ~KLTHomeworkAttachementCell() override;
  std::string className() const override { return kClassName; }

  static double cellHeightForDataSource(const views::DataRecord& data);
  void renderView() override;
  void layoutSubviews() override;
  // The cell's card taps, 0.5 s after each (through KLTHomeworkAttachementClickNotification).
  std::function<void(KLTHomeworkAttachementCell&)> homeworkClickHandler;

  const std::shared_ptr<views::View>& containerView() const { return containerView_; }
  const std::shared_ptr<KLTMessageHomeworkCardUnit>& cardUnit() const { return cardUnit_; }
  const std::shared_ptr<views::Button>& deleteButton() const { return deleteButton_; }

 private:
  std::shared_ptr<views::View> containerView_;
  std::shared_ptr<KLTMessageHomeworkCardUnit> cardUnit_;
  std::shared_ptr<views::Button> deleteButton_;
  foundation::ObserverToken clickToken_;
  rx::Disposable clickSubscription_;
};
