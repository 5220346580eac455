/*
 * Converts a writer's content into attachments, stores a message and passes it to the sender. List
 * and homework entries are collected at once on the calling thread; pictures go through a chain of
 * background saves whose result returns to the main thread. There the code either refuses the
 * message or creates it, waits for the store's save and only then sends. One shared attachment
 * array is carried through these steps, with pictures appended last.
 */
#include "composer/KLTMessageEditorFormatterSender.h"

#include <mutex>

#include "frame/StringHelpers.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/dispatch/Dispatch.h"
#include "store/CoreDataStorage.h"
#include "store/KLTMessage.h"
#include "store/KPManagedObject.h"
#include "ui/KPPromptUtil.h"
#include "store/KLTAttachmentKind.h"

namespace formatter_detail {

// Guards the saver slot, which is set by one thread and read on the background queue.
std::mutex saverMutex;
KLTMessageEditorFormatterSender::PictureSaver& saverSlot() {
  static KLTMessageEditorFormatterSender::PictureSaver saver;
  return saver;
}
// The saver in use, read on the background queue.
KLTMessageEditorFormatterSender::PictureSaver pictureSaver() {
  // The saver is returned by value, so the lock covers only the copy and is not held while a
  // picture is saved.
  std::lock_guard lock(saverMutex);
  if (saverSlot()) return saverSlot();
  return [](const KPPhotoImagePtr& photo, std::function<void(const std::optional<foundation::Json>&)> block) {
    photo->saveInDisk(std::move(block));
  };
}

// The pictures being saved: one step at a time, so the results are never written from two threads at once.
struct PictureChain : std::enable_shared_from_this<PictureChain> {
  std::vector<KPPhotoImagePtr> photos;
  foundation::Json results = foundation::Json::array();
  KLTMessageEditorFormatterSender::ImagesCallback callback;

  // Each step starts the next one only after its own answer: three photos run save(0) to save(2),
  // and save(3) finds the end and delivers the results.
  void save(std::size_t index) {
    if (index >= photos.size()) {
      auto done = callback;
      auto list = results;
      dispatch::mainQueue()->async([done, list] { done(list, true); });
      return;
    }
    // The pending block holds the chain, which has no other owner once the first step has
    // returned.
    auto self = shared_from_this();
    pictureSaver()(photos[index], [self, index](const std::optional<foundation::Json>& attachment) {
      // The answer may come on the library's thread; the next picture starts on the background queue.
      dispatch::globalQueue(dispatch::Priority::Background)->async([self, index, attachment] {
        // An unusable answer adds nothing but the chain goes on, so the results can be shorter
        // than the photo list.
        if (attachment && !attachment->is_null() && !attachment->empty()) self->results.push_back(*attachment);
        self->save(index + 1);
      });
    });
  }
};

}  // namespace formatter_detail

void KLTMessageEditorFormatterSender::setPictureSaver(PictureSaver saver) {
  std::lock_guard lock(formatter_detail::saverMutex);
  // An empty function makes pictureSaver fall back to saveInDisk.
  formatter_detail::saverSlot() = std::move(saver);
}

std::string KLTMessageEditorFormatterSender::skippedPicturesToast(std::size_t count) {
  return "有" + std::to_string(count) + "张图片无法读取,未发送";
}

std::optional<foundation::Json> KLTMessageEditorFormatterSender::formatListAttachement(
    const std::optional<KLTMsgContentList>& rows) {
  if (!rows) return std::nullopt;
  auto entries = foundation::Json::array();
  int counter = 1;
  for (const auto& row : *rows) {
    // Trimming only decides whether a row counts; the text is stored as typed. Rows "Read", " "
    // and "Sum" become {"1": "Read"} and {"2": "Sum"}, since the counter moves only for rows that
    // are kept.
    if (!row->content || row->content->empty() || Additional::trimString(*row->content).empty()) continue;
    entries.push_back(foundation::Json{{std::to_string(counter++), *row->content}});
  }
  // Rows that are all blank still give one attachment, with empty contents, which is why
  // sendWriterData looks inside it before counting it as something to send.
  return foundation::Json::array({KLTMessage::numberlistAttachmentData(entries)});
}

std::optional<foundation::Json> KLTMessageEditorFormatterSender::formatToHomeWork(const KLTMsgWriterDataModel& data) {
  auto list = data.attachements();
  if (data.attachementType != KLTMsgAttachementTypeHomework || !list || list->empty()) return std::nullopt;
  auto homework = foundation::Json::array();
  for (const auto& record : *list) {
    // A record's live object is preferred over its stored JSON; a record with neither is left out.
    if (auto json = record.object<foundation::Json>()) {
      homework.push_back(*json);
    } else if (record.json()) {
      homework.push_back(*record.json());
    }
  }
  return homework;
}

void KLTMessageEditorFormatterSender::formatImageAttachements(const KLTMsgWriterDataModel& data,
                                                              ImagesCallback callback) {
  auto list = data.attachements();
  if (data.attachementType != KLTMsgAttachementTypeImages || !list || list->empty()) {
    callback(std::nullopt, true);
    return;
  }
  auto chain = std::make_shared<formatter_detail::PictureChain>();
  for (const auto& record : *list)
    if (auto photo = record.object<KPPhotoImage>()) chain->photos.push_back(photo);
  chain->callback = std::move(callback);
  dispatch::globalQueue(dispatch::Priority::Background)->async([chain] { chain->save(0); });
}

void KLTMessageEditorFormatterSender::sendWriterData(const KLTMsgWriterDataModelPtr& data, std::int64_t feedBackType,
                                                     const std::optional<std::string>& clazzId, Block completion,
                                                     Block refused) {
  // Shared ownership is needed because the picture callback can run after this function has
  // returned.
  auto attachments = std::make_shared<foundation::Json>(foundation::Json::array());
  if (auto list = formatListAttachement(data->listText()))
    for (const auto& a : *list) attachments->push_back(a);
  if (auto homework = formatToHomeWork(*data))
    for (const auto& a : *homework) attachments->push_back(a);
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  // The expected number is taken before saving, to compare with what was really saved; it is 0 for
  // other kinds of message.
  const std::size_t pictures =
      data->attachementType == KLTMsgAttachementTypeImages ? data->attachementCount() : 0;
  formatImageAttachements(*data, [data, attachments, pictures, feedBackType, clazzId, completion, refused,
                                  prompt](const std::optional<foundation::Json>& images, bool) {
    const std::size_t saved = images ? images->size() : 0;
    if (images)
      for (const auto& a : *images) attachments->push_back(a);
    const auto content = data->contentString();
    const bool hasText = content && !Additional::trimString(*content).empty();
    bool hasListItems = false;
    for (const auto& a : *attachments)
      if (attachmentKindOf(a) == KLTAttachmentKind::NumberList && !a["data"]["contents"].empty()) hasListItems = true;
    // Two pictures with none saved and only blank text are refused; with one saved the message
    // goes out. A message without pictures is never refused here, so an empty one has to be
    // stopped by the caller.
    if (pictures > 0 && saved == 0 && !hasText && !hasListItems && !formatToHomeWork(*data)) {
      // Nothing is left to send: no empty message is made, and the writer keeps what it holds.
      prompt->stopProgress();
      prompt->showToast(kNothingReadableToast);
      if (refused) refused();
      return;
    }
    auto message = KLTMessage::sendMessage(std::nullopt, content, *attachments, feedBackType, clazzId);
    // Five pictures with three saved leave 2 for the toast.
    const std::size_t skipped = pictures - saved;
    auto handOver = [message, completion, prompt, skipped] {
      prompt->stopProgress();
      if (skipped > 0) prompt->showToast(skippedPicturesToast(skipped));
      KLTSenderManager::sendMessage(message);
      if (completion) completion();
    };
    // The store saves on its own time; the writer forgets what was written in the completion, so the row must be
    // in the file first. The save runs on the storage queue, the indicator keeping the writer from being touched.
    auto store = KPManagedObject::storage();
    // Without a store there is no save to wait for, so the hand-over runs immediately. Otherwise
    // it hops back to the main queue, where the prompt and the completion belong.
    if (!store) return handOver();
    store->scheduleSave([handOver] { dispatch::mainQueue()->async(handOver); });
  });
}
