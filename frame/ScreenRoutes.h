#pragma once
// Typed routes to the screens that one screen folder opens in another. A screen that needs values to open has a
// route here: a struct of what its opener knows. The folder that owns the screen registers how to build it from its
// route (routes::registerScreen, in the folder's registration), and an opener in another folder asks for a new screen
// with routes::screen(route), then pushes or presents it as it would any controller. So no screen folder includes
// another's controller header only to open that screen. A screen with nothing to set opens by its storyboard name
// (views::Storyboard::named) instead. Main thread only.
//
// The store's entities are only named here (the frame stands below the store); openers and builders include them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/views/DataRecord.h"

namespace views {
class ViewController;
}
class KLTClassEntity;
class KLTStudentEntity;
class KLTMessageEntity;
class KLTTopicRecord;

// The pages of the help web site, by the page type the server knows them by.
enum KLTHelpPageType : std::uint64_t {
  KLTHelpPageTypeGeneral = 0,
  KLTHelpPageTypeConfirmPanel = 1,
  KLTHelpPageTypeMessageViewer = 2,
  KLTHelpPageTypeConfirmInfo = 3,
  KLTHelpPageTypeClassMembers = 4,
  KLTHelpPageTypeMemberNavigation = 5,
  KLTHelpPageTypeUserLicense = 6,
};

namespace routes {

template <class Route>
using Builder = std::function<std::shared_ptr<views::ViewController>(const Route&)>;

namespace detail {
// One builder per route type, set by the registration of the screen's folder. A registry: it lives for the process.
template <class Route>
Builder<Route>& builderOf() {
  static Builder<Route> builder;
  return builder;
}
}  // namespace detail

// Registers (or replaces) how the screen of `Route` is built.
template <class Route>
void registerScreen(Builder<Route> build) {
  detail::builderOf<Route>() = std::move(build);
}

template <class Route>
bool hasScreen() {
  return static_cast<bool>(detail::builderOf<Route>());
}

// A new screen for the route. A route whose folder registered nothing is a programming error and throws
// std::logic_error naming it, as an unknown storyboard scene does; a builder may answer null where the old opener
// had nothing to open.
template <class Route>
std::shared_ptr<views::ViewController> screen(const Route& route) {
  const auto& build = detail::builderOf<Route>();
  if (!build) throw std::logic_error(std::string("No screen is registered for the route ") + Route::kName);
  return build(route);
}

// ---- the routes ----------------------------------------------------------------------------------------------------

// A help page (account/).
struct HelpPage {
  static constexpr char kName[] = "HelpPage";
  std::uint64_t type = KLTHelpPageTypeGeneral;
};

// The feedback chat with the customer service (account/).
struct FeedbackChat {
  static constexpr char kName[] = "FeedbackChat";
  // Where the chat was opened, sent with every message; a homework topic's detail or statistics is kFromHomeworkTopic.
  static constexpr std::int64_t kFromHomeworkTopic = 40;
  // Opened from the home's side menu.
  static constexpr std::int64_t kFromSideMenu = 20;
  std::int64_t from = 0;
  std::optional<std::string> classId;
  // The greeting's text, and a text sent once, silently, at every opening.
  std::optional<std::string> defaultContent, backgroundContent;
};

// A class's member list (members/).
struct ClassMembers {
  static constexpr char kName[] = "ClassMembers";
  std::shared_ptr<KLTClassEntity> classEntity;
};

// A member's contact details (members/): a user of a class, or a pupil of it.
struct ContactDetail {
  static constexpr char kName[] = "ContactDetail";
  std::optional<std::string> classId, userId, studentId;
};

// The review notebooks kept for a child (notebooks/).
struct ReviewNotebooks {
  static constexpr char kName[] = "ReviewNotebooks";
  std::optional<std::string> studentId, studentName;
};

// A homework's viewer (homework/): a published homework of a class message, or the preview of an attachment.
struct HomeworkViewer {
  static constexpr char kName[] = "HomeworkViewer";
  KLTUserType userType = KLTUserTypeNone;
  std::optional<std::string> clazzId, studentId, studentName, homeworkId, bookName, messageId;
  bool isPreview = false;
  std::optional<foundation::Json> homeworkAttachment;
};

// One homework topic on its own page (homework/), of the topics handed over with the one to show first.
struct TopicDetail {
  static constexpr char kName[] = "TopicDetail";
  std::vector<views::DataRecord> topics;
  std::uint64_t index = 0;
  KLTUserType userType = KLTUserTypeNone;
};

// The exercise book chooser (homework/), which its opener presents in a navigation of its own. It hands the homework attachment the
// teacher made to `onSelected`, with the chooser itself, which the receiver dismisses.
struct ExerciseBookChooser {
  static constexpr char kName[] = "ExerciseBookChooser";
  std::shared_ptr<KLTClassEntity> classEntity;
  std::function<void(const std::shared_ptr<views::ViewController>& chooser, const foundation::Json& attachment)>
      onSelected;
};

// A class's message screen (timeline/), opened on one message, or on a class (`classEntity`; a parent's through
// the child `student`).
struct ClassMessage {
  static constexpr char kName[] = "ClassMessage";
  std::shared_ptr<KLTMessageEntity> message;
  std::shared_ptr<KLTStudentEntity> student;
  std::optional<std::string> backTitle;
  std::shared_ptr<KLTClassEntity> classEntity;
};

// The role switch (account/), which its opener presents over its own screen: the role the user has now.
struct RoleSwitch {
  static constexpr char kName[] = "RoleSwitch";
  KLTUserType userType = KLTUserTypeNone;
};

// The overlay that asks a user without a name for one (account/). It lies over the key window, not on a
// navigation stack: its builder lays it there at once, and the opener keeps the controller while it shows.
struct UserNameOverlay {
  static constexpr char kName[] = "UserNameOverlay";
};

// A class's information (classes/); a parent's through the child `student`.
struct ClassInfo {
  static constexpr char kName[] = "ClassInfo";
  std::shared_ptr<KLTClassEntity> classEntity;
  std::shared_ptr<KLTStudentEntity> student;
};

// Joining a class (classes/), at one of its steps.
struct ClassJoin {
  static constexpr char kName[] = "ClassJoin";
  std::int64_t step = 0;
};

// Creating a class (classes/), at one of its steps.
struct ClassCreate {
  static constexpr char kName[] = "ClassCreate";
  std::int64_t step = 0;
};

// Who viewed a class message (status/).
struct MessageViewers {
  static constexpr char kName[] = "MessageViewers";
  std::shared_ptr<KLTMessageEntity> message;
};

// A class message's confirmations (status/): the report page, or the detail page with `index` 1.
struct ConfirmInfo {
  static constexpr char kName[] = "ConfirmInfo";
  std::shared_ptr<KLTMessageEntity> message;
  std::shared_ptr<KLTStudentEntity> student;
  KLTUserType userType = KLTUserTypeNone;
  std::int64_t index = 0;
};

// A parent confirms a class message for one child (status/).
struct UserConfirm {
  static constexpr char kName[] = "UserConfirm";
  std::shared_ptr<KLTMessageEntity> message;
  std::shared_ptr<KLTStudentEntity> student;
  KLTUserType userType = KLTUserTypeNone;
};

// The comment history of classes (status/): their ids joined by commas (none: no class), and the back title.
struct ClassCommentHistory {
  static constexpr char kName[] = "ClassCommentHistory";
  std::optional<std::string> classIds;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTStudentEntity> student;
  std::optional<std::string> backTitle;
};

// The notice read review (status/), which only the app's screen-trying widget opens.
struct NoticeReview {
  static constexpr char kName[] = "NoticeReview";
};

// The names of a class's students who cannot do one homework topic (homework/).
struct TopicCannotDo {
  static constexpr char kName[] = "TopicCannotDo";
  std::optional<std::string> topicId, topicTitle, classId, homeworkId;
  KLTUserType userType = KLTUserTypeNone;
};

// Filing a homework topic into one of a child's review notebooks (notebooks/), from the flow's first step. `topic`
// is the opener's own record, marked once the topic is filed; the flow then returns to `from`.
struct AddToReviewNotebook {
  static constexpr char kName[] = "AddToReviewNotebook";
  std::optional<std::string> studentId, studentName, bookName, homeworkId, messageId, classId, subjectLabel, topicId,
      topicTitle;
  std::shared_ptr<KLTTopicRecord> topic;
  std::weak_ptr<views::ViewController> from;
};

}  // namespace routes
