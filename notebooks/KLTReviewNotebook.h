#pragma once
// The records through which every notebook screen sees a child's review notebooks: KLTReview_book (one notebook)
// and KLTChildNotebookModel (a child with the child's notebooks), both read from a "get_review_books" reply
// element; and the process-wide notification that notebooks changed.
//
// Times arrive in milliseconds since 1970 and are kept exactly (as whole milliseconds), so a date near midnight or
// a month's end is the right day, and a change made a moment after the creation still reads as a change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "store/KPBaseModel.h"

// foundation::json::int64Value of a number or of the decimal integer a text begins with (a text without one gives 0);
// none for anything else (null, lists, dictionaries, booleans).
std::optional<std::int64_t> integerValueOf(const foundation::Json& value);

// One review notebook.
class KLTReview_book : public KPBaseModel {
 public:
  std::optional<std::string> last_modify_identity_name;
  std::optional<std::string> oid;
  std::int64_t topic_number = 0;
  // Milliseconds since 1970, as the server sent them; none when absent or unreadable.
  std::optional<std::int64_t> updated_at_ms, created_at_ms;

  const std::optional<std::string>& name() const { return name_; }
  // Every assignment is announced by nameChangedSignal, also of an unchanged name.
  void setName(std::optional<std::string> name);
  // The new name at each assignment after subscribing; nothing at subscription, never completes while the
  // record lives. Every call gives a signal of the same source.
  rx::Signal<std::optional<std::string>> nameChangedSignal() const { return nameHook_.signal(); }

  // Seconds since 1970 (with the milliseconds as the fraction).
  std::optional<double> updated_at() const;
  std::optional<double> created_at() const;

  // The row's time line: the identity name (when non-empty), then the relative date of the change and "更新"
  // when the change is in another second than the creation, else the relative date of the creation and "创建";
  // without a creation time just the name and "创建".
  std::string timeInfoString() const;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;

 private:
  std::optional<std::string> name_;
  rx::Hook<std::optional<std::string>> nameHook_;
};

// A child with the child's notebooks.
class KLTChildNotebookModel : public KPBaseModel {
 public:
  std::optional<std::string> oid, name;
  std::int64_t review_book_number = 0;
  // The notebooks in reply order; none when the reply had no list.
  std::optional<std::vector<std::shared_ptr<KLTReview_book>>> review_books;
  // The notebook being opened (an index into review_books); set by the list.
  std::int64_t selectedIndex = 0;


 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};

// Posted on the default centre after notebooks were created, renamed or deleted and after entries were moved
// or deleted. Its object is a dictionary: kKLTReviewUpdateDataTypeKey → the kind (an unsigned number) and, for a
// rename only, kKLTReviewUpdateData → {"name": new name, "oid": notebook id}.
inline constexpr char KLTReviewNotebookUpdatedNotification[] = "KLTReviewNotebookUpdatedNotification";
inline constexpr char kKLTReviewUpdateDataTypeKey[] = "kKLTReviewUpdateDataTypeKey";
inline constexpr char kKLTReviewUpdateData[] = "kKLTReviewUpdateData";

enum KLTReviewUpdateDataType : std::uint64_t {
  KLTReviewUpdateDataTypeCreate = 0,
  KLTReviewUpdateDataTypeRename = 1,
  KLTReviewUpdateDataTypeDeleteNotebook = 2,
  KLTReviewUpdateDataTypeMoveTopics = 3,
  KLTReviewUpdateDataTypeDeleteTopics = 4,
};

namespace KLTChildNotebooks {
// The two handlers of a "get_review_books" request, which the caller makes with the progress indicator up and lets
// run to its reply even once the screen has gone (the reply takes the indicator down). `loaded` gets the reply's
// "student_review_books" list (an empty one when the reply has none: no child's notebooks to show); `failed` the
// reason of a failure, where a list of another type counts as one, and returns whether its screen is still there: a
// failure no screen took is a toast.
struct Answers {
  std::function<void(const foundation::Json&)> success;
  std::function<void(const foundation::Error&)> failure;
};
Answers answers(std::function<void(const foundation::Json& children)> loaded,
                std::function<bool(const std::string& reason)> failed);
}  // namespace KLTChildNotebooks

namespace KLTReviewNotebookUpdate {
// Posts the notification; `data` is added for a rename only.
void post(KLTReviewUpdateDataType kind, const std::optional<foundation::Json>& data = std::nullopt);
}  // namespace KLTReviewNotebookUpdate
