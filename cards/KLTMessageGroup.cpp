/*
 * Keeps messages in day groups, matched by the display text of their day. The adding functions
 * walk their newest-first input backwards, so the oldest message of a day creates its group and
 * gives it its sort value, which later additions leave as it is. sortTimeGroups runs after each
 * new group, and since that moves groups about, a group is looked up again by its day text rather
 * than held across passes. The functions differ in how they treat duplicates and in when they sort
 * a group's messages.
 */
#include "cards/KLTMessageGroup.h"

#include <algorithm>
#include <unordered_set>

#include "frame/DateHelpers.h"
#include "platform/foundation/JsonUtil.h"

namespace {

// A missing or non-numeric created_at counts as 0, so such a record sorts before those with a
// positive time and goes to the day of second 0.
double createdAtOf(const views::DataRecord& record) {
  auto value = record.valueForKeyPath("created_at");
  return value && value->is_number() ? value->get<double>() : 0;
}

}  // namespace

namespace KLTMessageGroup {

void addMessagesOrNotices(KLTMessageDayGroups& groups, const std::vector<views::DataRecord>& records, bool isResort) {
  // The keys and ids already grouped are read once, and each group that gained records is sorted once at the end:
  // checking every grouped message and sorting the day again for each added one made a rebuild quadratic.
  std::unordered_set<std::string> keys, oids;
  auto remember = [&](const views::DataRecord& message) {
    if (auto key = foundation::json::identityValue(message.valueForKeyPath("message_key"))) keys.insert(*key);
    if (auto oid = foundation::json::identityValue(message.valueForKeyPath("oid"))) oids.insert(*oid);
  };
  for (const auto& group : groups)
    for (const auto& message : group.messages) remember(message);
  std::unordered_set<std::string> grown;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const auto& record = *it;
    if (!record) continue;
    const auto key = foundation::json::identityValue(record.valueForKeyPath("message_key"));
    const auto oid = foundation::json::identityValue(record.valueForKeyPath("oid"));
    // One match is enough: a record whose oid is new is still skipped when its message_key is
    // known. A record with neither cannot be recognised and is added each time.
    if ((key && keys.count(*key)) || (oid && oids.count(*oid))) continue;
    // Remembered at once, so a duplicate within the same batch is caught too.
    remember(record);
    // created_at is in milliseconds: 1500000000500 becomes 1500000000.5 seconds.
    const double seconds = createdAtOf(record) / 1000.0;
    const std::string day = KLTTimeDisplay::displayDate(seconds);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.key == day; });
    if (group != groups.end()) {
      group->messages.push_back(record);
      // A new group holds one record and needs no sorting; it is noted here as soon as a second
      // one joins it.
      grown.insert(day);
      continue;
    }
    groups.push_back({day, {record}, seconds});
    sortTimeGroups(groups);
  }
  if (!isResort) return;
  for (auto& group : groups)
    if (grown.count(group.key)) group.messages = sortMessagesAndNotices(std::move(group.messages));
}

void addOlderMessages(KLTMessageDayGroups& groups, const std::vector<views::DataRecord>& records) {
  // Oldest first, so that a new group is made by its day's oldest message and each group's additions come in time
  // order; they go before the group's messages, which are newer, whose order stays as it was.
  std::vector<std::pair<std::string, std::vector<views::DataRecord>>> added;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (!*it) continue;
    const double seconds = createdAtOf(*it) / 1000.0;
    const std::string day = KLTTimeDisplay::displayDate(seconds);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.key == day; });
    if (group == groups.end()) {
      // Made empty to fix its place among the days; its messages follow in the second loop.
      groups.push_back({day, {}, seconds});
      sortTimeGroups(groups);
    }
    // Collected by day so that each group gets one insertion at its front. With c, b, a given
    // newest first and x, y in the group, the result is a, b, c, x, y.
    auto entry = std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.first == day; });
    if (entry == added.end()) entry = added.insert(added.end(), {day, {}});
    entry->second.push_back(*it);
  }
  // The lookup below is dereferenced unchecked, which holds because the first loop made sure that
  // each day in added has a group.
  for (auto& [day, older] : added) {
    // Compared through a copy: clang 14 cannot capture a structured binding.
    auto& group = *std::find_if(groups.begin(), groups.end(), [key = day](const auto& g) { return g.key == key; });
    group.messages.insert(group.messages.begin(), older.begin(), older.end());
  }
}

void removeMessageOrNotices(KLTMessageDayGroups& groups, const views::DataRecord& record) {
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    auto found = std::find_if(group->messages.begin(), group->messages.end(),
                              [&](const auto& m) { return m.isSame(record); });
    if (found == group->messages.end()) continue;
    group->messages.erase(found);
    // Stops after one erase, which also ends the use of iterators the erase made invalid. The same
    // record in an earlier group would stay.
    return;
  }
}

bool containMessageOrNotice(const KLTMessageDayGroups& groups, const views::DataRecord& record) {
  if (!record) return false;
  const auto key = foundation::json::identityValue(record.valueForKeyPath("message_key"));
  const auto oid = foundation::json::identityValue(record.valueForKeyPath("oid"));
  if (!key && !oid) return false;
  for (const auto& group : groups)
    for (const auto& message : group.messages) {
      // The test of key itself is needed: two absent keys would compare equal and report a match.
      if (key && foundation::json::identityValue(message.valueForKeyPath("message_key")) == key) return true;
      if (oid && foundation::json::identityValue(message.valueForKeyPath("oid")) == oid) return true;
    }
  return false;
}

std::vector<views::DataRecord> sortMessagesAndNotices(std::vector<views::DataRecord> records) {
  // Stable, so messages of the same millisecond do not swap places when a group is sorted again.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return createdAtOf(a) < createdAtOf(b); });
  return records;
}

void sortTimeGroups(KLTMessageDayGroups& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
}

std::pair<std::size_t, std::size_t> indexOfMessage(const KLTMessageDayGroups& groups,
                                                   const views::DataRecord& record) {
  for (std::size_t section = 0; section < groups.size(); ++section) {
    const auto& messages = groups[section].messages;
    for (std::size_t row = 0; row < messages.size(); ++row)
      if (messages[row].isSame(record)) return {row, section};
  }
  // A caller cannot tell this from a real hit on row 0 of the last group. With three groups it is
  // (0, 2).
  return {0, groups.empty() ? 0 : groups.size() - 1};
}

std::optional<std::pair<std::size_t, std::size_t>> indexOfBottom(const KLTMessageDayGroups& groups) {
  if (groups.empty()) return std::nullopt;
  const auto& last = groups.back().messages;
  // Five messages in the last of three groups give (4, 2). The empty case is tested first because
  // size() − 1 would wrap around at 0.
  return std::make_pair(last.empty() ? 0 : last.size() - 1, groups.size() - 1);
}

void addFeedbackMessages(KLTMessageDayGroups& groups, const std::vector<KLTFeedbackEntityPtr>& records) {
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const auto& record = *it;
    if (!record) continue;
    const double seconds = static_cast<double>(record->created_at().value_or(0)) / 1000.0;
    const std::string day = KLTTimeDisplay::displayDate(seconds);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.key == day; });
    if (group != groups.end()) {
      group->messages.emplace_back(record);
      // Sorted at each joining record, so the group is in time order even if the input is not
      // strictly newest first.
      std::stable_sort(group->messages.begin(), group->messages.end(),
                       [](const auto& a, const auto& b) { return createdAtOf(a) < createdAtOf(b); });
      continue;
    }
    groups.push_back({day, {views::DataRecord(record)}, seconds});
    sortTimeGroups(groups);
  }
}

}  // namespace KLTMessageGroup
