/*
 * Turns JSON entries and tags into records, and keeps a notebook's loaded pages, month groups and
 * selection. A page passes through formatItems, is merged into allItems_ without repeats and
 * sorted by month, and then groups_ is rebuilt from the whole list. Grouping only looks at
 * neighbouring entries, so it depends on that sort. last_created_at links one page to the next:
 * while it is empty, the next page replaces what is loaded. The selection holds pointers to entry
 * records, and the selection methods publish its size through countSubject_.
 */
#include "notebooks/KLTNotebookContent.h"

#include <algorithm>
#include <set>

#include "frame/DateHelpers.h"
#include "notebooks/KLTReviewNotebook.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;
namespace json = foundation::json;

namespace {


}  // namespace

// ---- tags ----

std::shared_ptr<KLTTagModel> KLTTagModel::tagWithKey(std::optional<std::string> key, std::optional<std::string> value) {
  auto tag = std::make_shared<KLTTagModel>();
  tag->key = std::move(key);
  tag->value = std::move(value);
  return tag;
}

// An unset field and an unknown name both come back as no value, so a caller cannot tell them
// apart here.
std::optional<Json> KLTTagModel::valueForKey(const std::string& name) const {
  if (name == "key") return key ? std::optional<Json>(*key) : std::nullopt;
  if (name == "value") return value ? std::optional<Json>(*value) : std::nullopt;
  if (name == "userinfo") return userinfo;
  return std::nullopt;
}

void KLTTagModel::setValueForKey(const std::string& name, const Json& v) {
  if (name == "key") key = json::textValue(v);
  if (name == "value") value = json::textValue(v);
  // A JSON null clears the free data instead of being stored as a null value.
  if (name == "userinfo") userinfo = v.is_null() ? std::nullopt : std::optional<Json>(v);
}

namespace KLTTagUtil {

KLTTagList tags(const Json& list) {
  KLTTagList out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    std::optional<std::string> key, value;
    if (element.is_object()) {
      if (auto it = element.find("oid"); it != element.end()) key = json::textValue(*it);
      if (auto it = element.find("value"); it != element.end()) value = json::textValue(*it);
    }
    // Added even when the element gave no id or text, so the tag at position i always belongs to
    // element i of the list.
    out.push_back(KLTTagModel::tagWithKey(std::move(key), std::move(value)));
  }
  return out;
}

}  // namespace KLTTagUtil

// ---- one entry ----

double KLTReviewHomeworkItem::updated_TimeInterval() const {
  // The stored time is in milliseconds: 1500 becomes 1.5 seconds. An entry without a time counts
  // as 0, so it sorts and groups with the month that holds the epoch in local time.
  return updated_at ? static_cast<double>(*updated_at) / 1000.0 : 0.0;
}

std::string KLTReviewHomeworkItem::update_monthString() const {
  return KLTTimeDisplay::displayMonth(updated_TimeInterval());
}

std::string KLTReviewHomeworkItem::updateTimeString() const {
  // Without this check a missing time would be shown as the date of second 0.
  if (!updated_at) return {};
  return KLTTimeDisplay::displayDate(updated_TimeInterval());
}

double KLTReviewHomeworkItem::yearMonth() const { return DateExtension::yearMonth(updated_TimeInterval()); }

std::vector<std::string> KLTReviewHomeworkItem::stringTags() const {
  std::vector<std::string> out;
  if (tags_)
    for (const auto& tag : *tags_) out.push_back(tag->value.value_or(""));
  return out;
}

KLTTagList KLTReviewHomeworkItem::formatTags(const Json& list) {
  KLTTagList out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    const auto oid = json::identityValue(element, "oid");
    const auto value = json::textValue(element, "value");
    // Stricter than KLTTagUtil::tags: a tag without an id would act as "all entries" if used as
    // the filter, and one without text has nothing to show.
    if (!oid || !value || value->empty()) continue;
    out.push_back(KLTTagModel::tagWithKey(oid, value));
  }
  return out;
}

// Compares months, not times: entries of the 3rd and the 28th of one month give 0, which lets a
// stable sort keep their incoming order.
int KLTReviewHomeworkItem::compare(const KLTReviewHomeworkItem& other) const {
  const double a = yearMonth(), b = other.yearMonth();
  return a < b ? -1 : (a > b ? 1 : 0);
}

void KLTReviewHomeworkItem::setPropertyValue(const std::string& key, const Json& value) {
  if (key == "tags") {
    // A value that is not a list leaves the earlier tags in place, whereas the text fields below
    // are overwritten with whatever textValue returns.
    if (value.is_array()) tags_ = formatTags(value);
    return;
  }
  if (key == "updated_at") {
    if (value.is_number() || value.is_string()) updated_at = integerValueOf(value);
    return;
  }
  // Maps each JSON key to the text member it fills, so one loop serves them all; a key not listed
  // is ignored. A new text field needs a row here and a line in propertyValue.
  const std::pair<const char*, std::optional<std::string> KLTReviewHomeworkItem::*> texts[] = {
      {"oid", &KLTReviewHomeworkItem::oid},
      {"topic_id", &KLTReviewHomeworkItem::topic_id},
      {"topic_title", &KLTReviewHomeworkItem::topic_title},
      {"stem_txt", &KLTReviewHomeworkItem::stem_txt},
      {"book_name", &KLTReviewHomeworkItem::book_name},
      {"homework_id", &KLTReviewHomeworkItem::homework_id},
      {"message_id", &KLTReviewHomeworkItem::message_id},
      {"clazz_id", &KLTReviewHomeworkItem::clazz_id},
      {"user_id", &KLTReviewHomeworkItem::user_id},
      {"identity_name", &KLTReviewHomeworkItem::identity_name}};
  for (const auto& [name, member] : texts) {
    if (key == name) {
      this->*member = json::textValue(value);
      return;
    }
  }
}

std::optional<Json> KLTReviewHomeworkItem::propertyValue(const std::string& key) const {
  if (key == "oid") return boxed(oid);
  if (key == "topic_id") return boxed(topic_id);
  if (key == "topic_title") return boxed(topic_title);
  if (key == "stem_txt") return boxed(stem_txt);
  if (key == "book_name") return boxed(book_name);
  if (key == "homework_id") return boxed(homework_id);
  if (key == "message_id") return boxed(message_id);
  if (key == "clazz_id") return boxed(clazz_id);
  if (key == "user_id") return boxed(user_id);
  if (key == "identity_name") return boxed(identity_name);
  if (key == "updated_at") return boxed(updated_at);
  // A computed key that can be read but has no counterpart in setPropertyValue.
  if (key == "stringTags") return Json(stringTags());
  return std::nullopt;
}

// ---- the content model ----

KLTNotebookModel::KLTNotebookModel() = default;
// Ends the count signal for its subscribers when the model goes away.
KLTNotebookModel::~KLTNotebookModel() { countSubject_.sendCompleted(); }

KLTReviewHomeworkItemList KLTNotebookModel::formatItems(const Json& page) {
  KLTReviewHomeworkItemList items;
  if (page.is_array())
    for (const auto& element : page) items.push_back(KPBaseModel::make<KLTReviewHomeworkItem>(element));
  sortByMonth(items);
  return items;
}

void KLTNotebookModel::sortByMonth(KLTReviewHomeworkItemList& items) {
  // The sort must be stable because compare treats entries of one month as equal; a plain sort
  // could shuffle them.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
}

std::vector<std::shared_ptr<KLTNotebookGroup>> KLTNotebookModel::formatToGroupsWithItems(
    const KLTReviewHomeworkItemList& items) {
  std::vector<std::shared_ptr<KLTNotebookGroup>> groups;
  for (const auto& item : items) {
    const std::string month = item->update_monthString();
    // Only the last group is checked, so the input must already be in month order. Labels A, A, B
    // give two groups of 2 and 1 entries, while A, B, A would give three.
    if (groups.empty() || groups.back()->month != month) {
      auto group = std::make_shared<KLTNotebookGroup>();
      group->month = month;
      groups.push_back(group);
    }
    groups.back()->items.push_back(item);
  }
  return groups;
}

void KLTNotebookModel::addAndFormatToGroupsWithItems(const Json& page) {
  // Counts the raw reply, before repeats are dropped: a page of 15 with 2 known entries still
  // counts as full, so paging goes on.
  const std::size_t count = page.is_array() ? page.size() : 0;
  hasMoreData_ = count == kPageSize;
  if (!last_created_at) {
    allItems_.clear();
    groups_.clear();
  }
  // The ids already loaded. Each accepted id is added during the loop below, so a repeat inside
  // the page is caught too; entries without an id cannot be matched and are appended every time.
  std::set<std::string> loaded;
  for (const auto& item : allItems_)
    if (item->oid) loaded.insert(*item->oid);
  for (const auto& item : formatItems(page)) {
    // A page that overlaps what is loaded (entries with the same time at a page's edge) adds each entry once.
    if (item->oid && !loaded.insert(*item->oid).second) continue;
    allItems_.push_back(item);
  }
  // The server pages newest first, so a later page brings months that sort before the loaded ones, and the last
  // loaded month goes on in the next page: sorting the page alone would repeat months down the list.
  sortByMonth(allItems_);
  // The cursor is where the server stopped: the page's last entry in the server's order, not in month order.
  if (count > 0) {
    // Read from the raw page, since formatItems has reordered its own copy by month.
    last_created_at = KPBaseModel::make<KLTReviewHomeworkItem>(page.back())->updated_at;
  } else if (allItems_.empty()) {
    // An empty page clears the cursor only when nothing is loaded; otherwise the cursor stays
    // where the last page that had entries left it.
    last_created_at.reset();
  }
  // Rebuilt in full because new entries can land in the middle of the list or extend a group that
  // already exists.
  groups_ = formatToGroupsWithItems(allItems_);
}

void KLTNotebookModel::removeItems(const KLTReviewHomeworkItemList& items) {
  // A copy: the caller may hand over the very list that is being emptied here.
  const KLTReviewHomeworkItemList removed = items;
  // Matches by pointer, so the caller must pass the loaded records themselves; a separate record
  // with the same oid removes nothing.
  auto contains = [&](const std::shared_ptr<KLTReviewHomeworkItem>& item) {
    return std::find(removed.begin(), removed.end(), item) != removed.end();
  };
  std::erase_if(allItems_, contains);
  // The list is in month order, so its last entry is not where the loaded pages end: the oldest time is.
  last_created_at.reset();
  // Takes the smallest time left: with 300, 100 and 200 remaining, the cursor becomes 100. If no
  // remaining entry has a time it stays empty, and the next page is then treated as a first page.
  for (const auto& item : allItems_)
    if (item->updated_at && (!last_created_at || *item->updated_at < *last_created_at)) last_created_at = item->updated_at;
  groups_ = formatToGroupsWithItems(allItems_);
  std::erase_if(selected_, contains);
}

void KLTNotebookModel::announceCount() { countSubject_.sendNext(selected_.size()); }

void KLTNotebookModel::addToSelectedHomework(const std::shared_ptr<KLTReviewHomeworkItem>& item) {
  // Returns before announcing, so picking an entry twice neither adds it again nor sends an
  // unchanged count.
  if (!item || std::find(selected_.begin(), selected_.end(), item) != selected_.end()) return;
  selected_.push_back(item);
  announceCount();
}

void KLTNotebookModel::addToSelectedHomeworks(const std::optional<KLTReviewHomeworkItemList>& items) {
  if (!items) return;
  selected_.insert(selected_.end(), items->begin(), items->end());
  // One announcement covers the whole batch, and an empty list still sends the current count; only
  // an absent list is silent.
  announceCount();
}

void KLTNotebookModel::removeSelectedHomework(const std::shared_ptr<KLTReviewHomeworkItem>& item) {
  if (!item) return;
  // Erases every occurrence of the pointer. The count is sent even when the entry was not
  // selected.
  std::erase(selected_, item);
  announceCount();
}

void KLTNotebookModel::removeSelectedHomeworkItems(const std::optional<KLTReviewHomeworkItemList>& items) {
  if (!items) return;
  // Works through the batch before announcing, so subscribers see the final count and no
  // intermediate ones.
  for (const auto& item : *items) std::erase(selected_, item);
  announceCount();
}

void KLTNotebookModel::clearSelecteHomework() {
  selected_.clear();
  // Sends 0, also when nothing was selected before.
  announceCount();
}
