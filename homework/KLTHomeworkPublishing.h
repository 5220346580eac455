#pragma once
// The publish step shared by the chapter screen, the topic list and the exercise content screen: the time choice
// pop-up (each sent pop-up publishes once; one closed by a tap outside publishes nothing) and the attachment built
// from the whole book's tree, recorded in the teacher's history for the class and handed to the callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "homework/KLTTimeChoiceView.h"
#include "platform/views/Button.h"
#include "platform/foundation/Json.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KLTClass.h"

// Reading the history's id lists.
namespace KLTBookRecord {
// "a,b" → {"a", "b"}; "" → {""}.
std::vector<std::string> splitIds(const std::string& text);
std::string joinIds(const std::vector<std::string>& ids);
}  // namespace KLTBookRecord

namespace KLTPublishButton {
// The publish button of the publishing screens: disabled at first, 44 × 44 points in the parent's bottom right
// corner (14 points inside), images "homework_exercise_sign_mark" and, disabled, "…_mark_n".
std::shared_ptr<views::Button> make(views::View& parent);
}  // namespace KLTPublishButton

class KLTHomeworkPublisher : public KLTTimeChoiceViewDelegate,
                             public std::enable_shared_from_this<KLTHomeworkPublisher> {
 public:
  KLTClassEntityPtr classObj;
  foundation::Json bookModel;
  KLTBookCharpterModelPtr bookCharpterModel;
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;

  // A new pop-up whose next send runs timeChoice; the wheel turned to `defaultRow` when it is not 0.
  std::shared_ptr<KLTTimeChoiceView> showTimeChoice(std::uint64_t defaultRow);
  void timeChoiceDidSendWithTime(KLTTimeChoiceView& view, std::int64_t minutes) override;
  // "choosetime-sure", the pop-up closed, then requestPublish.
  void timeChoice(KLTTimeChoiceView& view, std::int64_t minutes);
  // Builds the attachment from the whole book; nothing without a selected topic. Returns the attachment handed on.
  std::optional<foundation::Json> requestPublish(std::int64_t minutes);

 private:
  std::weak_ptr<KLTTimeChoiceView> pending_;
};
