/*
 * Fills the notebook and child records from reply values, builds the time line of a row, posts the
 * change notification and makes the handler pair for a notebook request. Values enter through
 * setPropertyValue key by key, with wrong types turned into none or zero and not into errors;
 * unknown keys are ignored. Times stay in whole milliseconds inside the record and become seconds
 * only on the way out.
 */
#include "notebooks/KLTReviewNotebook.h"

#include "api/ErrorMessages.h"
#include "frame/DateHelpers.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;

std::optional<std::int64_t> integerValueOf(const Json& value) {
  // A flag must not pass for a count or a time.
  if (value.is_boolean()) return std::nullopt;
  return json::int64Value(value);
}

namespace {

std::optional<double> seconds(const std::optional<std::int64_t>& ms) {
  if (!ms) return std::nullopt;
  return static_cast<double>(*ms) / 1000.0;
}

// Whole seconds, cut toward zero.
std::int64_t wholeSeconds(std::int64_t ms) { return ms / 1000; }

}  // namespace

// ---- KLTReview_book ----

void KLTReview_book::setName(std::optional<std::string> name) {
  // Stored before it is announced, so that a subscriber reading name() finds the new one.
  name_ = std::move(name);
  nameHook_(name_);
}

std::optional<double> KLTReview_book::updated_at() const { return seconds(updated_at_ms); }
std::optional<double> KLTReview_book::created_at() const { return seconds(created_at_ms); }

std::string KLTReview_book::timeInfoString() const {
  std::string text =
      last_modify_identity_name && !last_modify_identity_name->empty() ? *last_modify_identity_name : std::string();
  if (!created_at_ms) return text + "创建";
  // Compared in whole seconds: created at 1000400 and updated at 1000900 both give 1000 and read
  // "创建"; an update at 1001100 gives 1001 and reads "更新".
  if (updated_at_ms && wholeSeconds(*updated_at_ms) != wholeSeconds(*created_at_ms))
    return text + KLTTimeDisplay::displayDate(*updated_at()) + "更新";
  return text + KLTTimeDisplay::displayDate(*created_at()) + "创建";
}

void KLTReview_book::setPropertyValue(const std::string& key, const Json& value) {
  if (key == "created_at") {
    created_at_ms = integerValueOf(value);
  } else if (key == "updated_at") {
    updated_at_ms = integerValueOf(value);
  } else if (key == "name") {
    // Through setName, so that a name read from a reply is announced as well.
    setName(json::textValue(value));
  } else if (key == "oid") {
    oid = json::textValue(value);
  } else if (key == "last_modify_identity_name") {
    last_modify_identity_name = json::textValue(value);
  } else if (key == "topic_number") {
    topic_number = integerValueOf(value).value_or(0);
  }
}

std::optional<Json> KLTReview_book::propertyValue(const std::string& key) const {
  if (key == "name") return boxed(name_);
  if (key == "oid") return boxed(oid);
  if (key == "last_modify_identity_name") return boxed(last_modify_identity_name);
  if (key == "topic_number") return Json(topic_number);
  // Seconds go out although setPropertyValue takes milliseconds: 1500 comes back as 1.5, so the
  // two are not each other's inverse.
  if (key == "created_at") return boxed(created_at());
  if (key == "updated_at") return boxed(updated_at());
  if (key == "timeInfoString") return Json(timeInfoString());
  return std::nullopt;
}

// ---- KLTChildNotebookModel ----

void KLTChildNotebookModel::setPropertyValue(const std::string& key, const Json& value) {
  if (key == "review_books") {
    if (!value.is_array()) {
      review_books.reset();
      return;
    }
    std::vector<std::shared_ptr<KLTReview_book>> books;
    // Kept in reply order without skipping any element, since selectedIndex counts positions in
    // this list.
    for (const auto& element : value) books.push_back(KPBaseModel::make<KLTReview_book>(element));
    review_books = std::move(books);
  } else if (key == "oid") {
    oid = json::textValue(value);
  } else if (key == "name") {
    name = json::textValue(value);
  } else if (key == "review_book_number") {
    review_book_number = integerValueOf(value).value_or(0);
  }
}

std::optional<Json> KLTChildNotebookModel::propertyValue(const std::string& key) const {
  if (key == "oid") return boxed(oid);
  if (key == "name") return boxed(name);
  if (key == "review_book_number") return Json(review_book_number);
  if (key == "selectedIndex") return Json(selectedIndex);
  return std::nullopt;
}

// ---- the notification ----

namespace KLTReviewNotebookUpdate {

void post(KLTReviewUpdateDataType kind, const std::optional<Json>& data) {
  // The kind has to be unsigned: the content screen tests is_number_unsigned and passes over a
  // signed one.
  Json object{{kKLTReviewUpdateDataTypeKey, static_cast<std::uint64_t>(kind)}};
  if (kind == KLTReviewUpdateDataTypeRename && data) object[kKLTReviewUpdateData] = *data;
  foundation::NotificationCenter::defaultCenter().post(KLTReviewNotebookUpdatedNotification, object);
}

}  // namespace KLTReviewNotebookUpdate

// ---- loading ----

namespace KLTChildNotebooks {

Answers answers(std::function<void(const Json& children)> loaded,
                std::function<bool(const std::string& reason)> failed) {
  auto prompt = KPPromptUtil::prompt();
  auto fail = [prompt, failed = std::move(failed)](const std::string& reason) {
    // False from failed means that its screen is gone, and the reason still has to reach the user.
    if (!failed(reason)) prompt->showToast(reason);
  };
  return {[prompt, fail, loaded = std::move(loaded)](const Json& reply) {
            // Comes before the callback, so that an indicator the callback starts is not taken
            // down by this reply.
            prompt->stopProgress();
            // A reply without the list has no child's notebooks to show.
            const auto children = foundation::json::objectsAt(reply, "student_review_books");
            if (children.wrong()) return fail(KPAddition::badReplyError().description);
            loaded(children.value());
          },
          [prompt, fail](const foundation::Error& error) {
            prompt->stopProgress();
            fail(KPAddition::errorMessage(error).value_or(""));
          }};
}

}  // namespace KLTChildNotebooks
