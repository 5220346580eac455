#pragma once
// Turns what was written in the message writer into a stored class message and hands it to the sender pool. The
// attachment list is built in the order numbered list (events list), homework books, pictures; pictures are saved
// into the image disk cache one at a time on the background queue while the modal progress indicator shows. Then
// the message facade stores the message (state −1, so a message whose sending is cut short is found at the next
// launch); once the store has saved it to its file (on the storage queue, the indicator still up) the sender pool
// queues it and the completion runs, on the main thread. The writer lets go of what was written in the completion,
// so from then on a killed app still finds the message.
//
// When saving leaves nothing to send (no text, no other attachment and not one readable picture) no message is
// made: the indicator stops, a toast says so and `refused` runs in place of the completion, so the writer stays
// with everything it holds. Pictures that could not be read are left out with a toast naming how many.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composer/KLTMsgWriterDataModel.h"
#include "platform/foundation/Json.h"
#include "photos/KPPhotoImage.h"

class KLTMessageEditorFormatterSender {
 public:
  using Block = std::function<void()>;
  using ImagesCallback = std::function<void(const std::optional<foundation::Json>& attachments, bool finished)>;

  // Main thread. Returns at once; exactly one of `completion` and `refused` runs later on the main thread.
  static void sendWriterData(const KLTMsgWriterDataModelPtr& data, std::int64_t feedBackType,
                             const std::optional<std::string>& clazzId, Block completion, Block refused = {});

  // The one "number_list" attachment of the rows with text (numbered 1, 2, … without gaps); nothing for nothing.
  static std::optional<foundation::Json> formatListAttachement(const std::optional<KLTMsgContentList>& rows);
  // The homework attachments of a homework message; nothing otherwise.
  static std::optional<foundation::Json> formatToHomeWork(const KLTMsgWriterDataModel& data);
  // The picture attachments, saved one after another; the callback runs on the main thread (at once, on the
  // calling thread, with nothing when the message has no pictures).
  static void formatImageAttachements(const KLTMsgWriterDataModel& data, ImagesCallback callback);

  // How one picture is saved for sending: KPPhotoImage::saveInDisk, whose block hears exactly once. A test may put
  // another in place to watch the saves (their threads, how many are open at once); nothing puts the default back.
  // Set it only while nothing is being sent.
  using PictureSaver =
      std::function<void(const KPPhotoImagePtr& photo, std::function<void(const std::optional<foundation::Json>&)>)>;
  static void setPictureSaver(PictureSaver saver);

  // Texts of the toasts.
  static constexpr const char* kNothingReadableToast = "图片无法读取,消息未发送";
  static std::string skippedPicturesToast(std::size_t count);
};
