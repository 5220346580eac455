#pragma once
// The writer's small views: the icon-over-title button (KLTTitleButton), the white card of such buttons in rows of
// three (KLTButtonTitlePanel: the writer's attachment choice), the send-type card of the class message screen
// (KLTSendMsgTypePanel), the writer's keyboard accessory strip (KLTMsgWriterKeyboardAccessoryView) and the
// table head with its notice strip and receivers' line (KLTMsgWriterHead). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace views {
class Button;
class ImageView;
class Label;
}  // namespace views

// A 32 × 32 icon above a short blue title, with one transparent button over the whole view taking the taps.
class KLTTitleButton : public views::View {
 public:
  KLTTitleButton(const views::Image& image, const std::string& title);
  std::string className() const override { return "KLTTitleButton"; }
  const std::shared_ptr<views::ImageView>& iconImage() const { return iconImage_; }
  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<views::Button>& button() const { return button_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::ImageView> iconImage_;
  std::shared_ptr<views::Label> titleLabel_;
  std::shared_ptr<views::Button> button_;
};

// Choices of 80 × 80 in rows of up to three, 24 apart, in a container 28 below the top and 28 above the bottom;
// a close button (5, 5 from the top right) hides the prompt service's pop-up.
class KLTButtonTitlePanel : public views::View {
 public:
  static constexpr double kItem = 80;
  static constexpr double kGap = 24;
  static constexpr double kInset = 28;

  KLTButtonTitlePanel();
  std::string className() const override { return "KLTButtonTitlePanel"; }

  void addItem(const views::Image& image, const std::string& title);
  // Lays the choices out (once, after adding them).
  void updateUI();
  // The panel's height for its choices (136 for one row).
  double preferredHeight() const;

  std::function<void(std::int64_t index)> selectedPanel;
  const std::vector<std::shared_ptr<KLTTitleButton>>& buttonItems() const { return buttonItems_; }
  const std::shared_ptr<views::View>& buttonContainer() const { return buttonContainer_; }
  const std::shared_ptr<views::Button>& closeButton() const { return closeButton_; }
  void layoutSubviews() override;

 private:
  void tapButton(const views::Button& button);
  std::vector<std::shared_ptr<KLTTitleButton>> buttonItems_;
  std::shared_ptr<views::View> buttonContainer_;
  std::shared_ptr<views::Button> closeButton_;
  std::int64_t laidOut_ = 0;
};

// The write button's card: "发消息", "图片&拍照", "作业书" in a row and "事项" below the first.
class KLTSendMsgTypePanel : public views::View {
 public:
  static constexpr double kMinHeight = 208;

  KLTSendMsgTypePanel();
  std::string className() const override { return "KLTSendMsgTypePanel"; }

  std::function<void(std::int64_t index)> selectedPanel;
  const std::shared_ptr<views::Button>& closeButton() const { return closeButton_; }
  // In index order: message, pictures, homework, events.
  const std::vector<std::shared_ptr<KLTTitleButton>>& choices() const { return choices_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::Button> closeButton_;
  std::vector<std::shared_ptr<KLTTitleButton>> choices_;
};

inline constexpr char KLTMsgWriterKeyboardAccessoryViewNotification[] = "KLTMsgWriterKeyboardAccessoryViewNotification";

// The 52-pt strip along the writer's bottom: events (tag 0), add (tag 1) and feedback (tag 2) buttons, aligned to
// the right. It only reports taps; it shows the three values its host sets, following every set after creation
// (equal values included); the initial add state is not applied.
class KLTMsgWriterKeyboardAccessoryView : public views::View {
 public:
  static constexpr double kHeight = 52;

  KLTMsgWriterKeyboardAccessoryView(const views::Rect& frame, std::uint64_t writerType);
  std::string className() const override { return "KLTMsgWriterKeyboardAccessoryView"; }

  bool needFeedBack() const { return needFeedBack_; }
  void setNeedFeedBack(bool on);
  bool attachementEnable() const { return attachementEnable_; }
  void setAttachementEnable(bool enable);
  std::uint64_t writerType() const { return writerType_; }
  void setWriterType(std::uint64_t type);

  // Called with the tapped button's tag.
  std::function<void(std::int64_t tag)> acessorySelectedHandler;

  const std::shared_ptr<views::Button>& eventsButton() const { return eventsButton_; }
  const std::shared_ptr<views::Button>& addButton() const { return addButton_; }
  const std::shared_ptr<views::Button>& canConfirmButton() const { return canConfirmButton_; }
  void layoutSubviews() override;

 private:
  void updateConfimButton(bool on);
  void updateAddAtachementButton(bool enable);
  void updateEventIcon(std::uint64_t type);
  void tapped(std::int64_t tag);

  std::shared_ptr<views::Button> eventsButton_, addButton_, canConfirmButton_;
  bool needFeedBack_ = false;
  bool attachementEnable_ = false;
  std::uint64_t writerType_ = 0;
};

// The writer table's head: a green notice strip (36) with a close button over the receivers' line ("parent_count").
class KLTMsgWriterHead : public views::View {
 public:
  static constexpr double kOpenHeight = 81;
  static constexpr double kClosedHeight = 45;
  static constexpr double kStripHeight = 36;

  // `parentCount` is the class's "parent_count" (0 when absent).
  KLTMsgWriterHead(const views::Rect& frame, std::int64_t parentCount);
  std::string className() const override { return "KLTMsgWriterHead"; }

  void updateUIWithData(std::int64_t parentCount);
  bool isClosedNotice() const { return isClosedNotice_; }
  void setIsClosedNotice(bool closed) { isClosedNotice_ = closed; }
  std::function<void()> closeHandler;
  void closeShowAction();
  void updateLayout();

  const std::shared_ptr<views::View>& noticeView() const { return noticeView_; }
  const std::shared_ptr<views::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<views::Label>& noticeLabel() const { return noticeLabel_; }
  const std::shared_ptr<views::View>& sendUserContentView() const { return sendUserContentView_; }
  const std::shared_ptr<views::Label>& sendUserContentLabel() const { return sendUserContentLabel_; }
  const std::shared_ptr<views::View>& bottomLine() const { return bottomLine_; }
  void layoutSubviews() override;

 private:
  bool isClosedNotice_ = false;
  std::shared_ptr<views::View> noticeView_, sendUserContentView_, bottomLine_;
  std::shared_ptr<views::Button> closeButton_;
  std::shared_ptr<views::Label> noticeLabel_, sendUserContentLabel_;
};
