#pragma once
// The records behind a notebook's content: the tag record and its builder, one filed topic (an entry of
// "review_book_infos"), a month group, and the content model that accumulates the pages of a notebook, groups
// them by month, keeps the paging cursor, the tag filter and the manage-mode selection. None of them talks to the
// server. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/rx/Subject.h"
#include "store/KPBaseModel.h"

// A tag: its server id (`key`, none for the "all entries" choice of the filter), its text and free data of its
// user. Shared by reference: the tag step gives a typed tag its id after it was shown and picked, and the tag
// views select tags by identity. Key-value coding under "key", "value" and "userinfo".
class KLTTagModel : public foundation::KeyValueCoding {
 public:
  static std::shared_ptr<KLTTagModel> tagWithKey(std::optional<std::string> key, std::optional<std::string> value);

  std::optional<std::string> key, value;
  std::optional<foundation::Json> userinfo;

  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
};

using KLTTagList = std::vector<std::shared_ptr<KLTTagModel>>;

namespace KLTTagUtil {
// One tag per element, in order: key = the element's "oid", value = its "value" (texts; anything else gives
// none); nothing is skipped. A non-list gives no tags.
KLTTagList tags(const foundation::Json& list);
}  // namespace KLTTagUtil

// One topic filed in a notebook.
class KLTReviewHomeworkItem : public KPBaseModel {
 public:
  std::optional<std::string> oid, topic_id, topic_title, stem_txt, book_name, homework_id, message_id, clazz_id,
      user_id, identity_name;
  // Milliseconds since 1970; a number, or a text read by its leading integer. Also the paging cursor.
  std::optional<std::int64_t> updated_at;
  // The tags with an id and a text, in reply order; none until a list was set.
  const std::optional<KLTTagList>& tags() const { return tags_; }

  // Seconds since 1970 (0 without a time); every text below is computed from it.
  double updated_TimeInterval() const;
  // "M月" in the local time zone.
  std::string update_monthString() const;
  // The relative date; "" without a time.
  std::string updateTimeString() const;
  // The first moment of the entry's month, local time.
  double yearMonth() const;
  std::vector<std::string> stringTags() const;
  // The elements that are dictionaries with a non-empty "oid" and "value" text, as tags, in order.
  static KLTTagList formatTags(const foundation::Json& list);
  // Earlier month first; entries of one month compare equal (-1, 0, 1).
  int compare(const KLTReviewHomeworkItem& other) const;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;

 private:
  std::optional<KLTTagList> tags_;
};

using KLTReviewHomeworkItemList = std::vector<std::shared_ptr<KLTReviewHomeworkItem>>;

// A run of consecutive entries with the same month label.
class KLTNotebookGroup : public KPBaseModel {
 public:
  std::optional<std::string> month;
  KLTReviewHomeworkItemList items;
};

// The loaded content of one notebook.
class KLTNotebookModel : public KPBaseModel {
 public:
  // Entries of one page.
  static constexpr std::size_t kPageSize = 15;

  KLTNotebookModel();
  ~KLTNotebookModel() override;

  const KLTReviewHomeworkItemList& allItems() const { return allItems_; }
  const std::vector<std::shared_ptr<KLTNotebookGroup>>& groups() const { return groups_; }
  const KLTReviewHomeworkItemList& selectedHomeworkItems() const { return selected_; }
  // The paging cursor ("last_created_at" of the next request); none: the next page is a first page.
  std::optional<std::int64_t> last_created_at;
  // The last page was full.
  bool hasMoreData() const { return hasMoreData_; }
  // The tag filter; none, or a tag without key, means all entries.
  std::shared_ptr<KLTTagModel> filterTag;

  // Adds one page of reply dictionaries: a first page (no cursor) replaces everything; the page is appended
  // (entries whose "oid" is already loaded are skipped) and the whole list is sorted by month, earliest first and
  // stable, so each month is one group however many pages it spans and keeps the server's order within; the
  // cursor becomes the "updated_at" of the page's last entry in reply order, so the next page starts where the
  // server stopped.
  void addAndFormatToGroupsWithItems(const foundation::Json& page);
  // Removes the entries (also from the selection); the cursor becomes the oldest remaining entry's time, where the
  // loaded pages end.
  void removeItems(const KLTReviewHomeworkItemList& items);
  static KLTReviewHomeworkItemList formatItems(const foundation::Json& page);
  static std::vector<std::shared_ptr<KLTNotebookGroup>> formatToGroupsWithItems(const KLTReviewHomeworkItemList& items);

  // The selection, by identity. Each call below reports the count (except adding an entry already selected).
  void addToSelectedHomework(const std::shared_ptr<KLTReviewHomeworkItem>& item);
  void addToSelectedHomeworks(const std::optional<KLTReviewHomeworkItemList>& items);
  void removeSelectedHomework(const std::shared_ptr<KLTReviewHomeworkItem>& item);
  void removeSelectedHomeworkItems(const std::optional<KLTReviewHomeworkItemList>& items);
  void clearSelecteHomework();
  // The number of selected entries after each change of the selection; nothing at subscription.
  rx::Signal<std::uint64_t> selectedItemCountChangedSignal() const { return countSubject_.signal(); }
  bool isSelectedAll() const { return allItems_.size() == selected_.size(); }

 private:
  void announceCount();
  // Earliest month first; entries of one month keep their order.
  static void sortByMonth(KLTReviewHomeworkItemList& items);

  KLTReviewHomeworkItemList allItems_;
  std::vector<std::shared_ptr<KLTNotebookGroup>> groups_;
  KLTReviewHomeworkItemList selected_;
  bool hasMoreData_ = false;
  rx::Subject<std::uint64_t> countSubject_;
};
