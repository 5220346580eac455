#pragma once
// The teacher's write button on the class message screen (a 44 × 44 button the screen places at its bottom right)
// and its send-type card: "发消息", "图片&拍照", "作业书" and "事项". Each choice opens the message writer in its
// mode for the screen's class; "作业书" first presents the exercise-book chooser and opens the writer with the
// published homework. A tap outside the card or on its close button opens nothing. Main thread only.
#include <cstdint>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "store/KLTClass.h"
#include "store/KLTClassScope.h"

class KLTMsgWriterController;

class KLTSenderPanelViewModel : public KLTViewModel,
                                public KLTClassScope,
                                public std::enable_shared_from_this<KLTSenderPanelViewModel> {
 public:
  static constexpr double kButtonSize = 44;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  const std::shared_ptr<views::Button>& button() const { return button_; }

  void onSendClick();
  void showSendMsgTypePanel();
  void sendTypePanelTapIndex(std::int64_t index);
  void sendNormalMsgWithPanel();
  void choicePhotoWithSendPanel();
  void choiceHomeworkWithSendPanel();
  void sendEventsMsgWithPanel();
  void sendMsgWithHomeworkAttachements(const foundation::Json& attachement,
                                       const std::shared_ptr<views::ViewController>& chooser);

 private:
  std::shared_ptr<KLTMsgWriterController> newWriter(std::uint64_t writerType, std::uint64_t attachementType) const;
  void push(const std::shared_ptr<KLTMsgWriterController>& writer);
  std::shared_ptr<views::Button> button_;
};
