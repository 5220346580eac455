#pragma once
// Messages grouped by display day, as the timeline and the feedback chat show them: an array of groups in
// ascending "sort" order, each with its day text ("key", displayDate of the creating message's created_at / 1000),
// its messages in ascending created_at and "sort" (seconds since 1970 of the message that created the group).
// Every day group becomes a time row followed by the group's rows. Main thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/views/DataRecord.h"
#include "store/KLTFeedbackEntity.h"

struct KLTMessageDayGroup {
  std::string key;
  // The records (entities), oldest first.
  std::vector<views::DataRecord> messages;
  double sort = 0;
};
using KLTMessageDayGroups = std::vector<KLTMessageDayGroup>;

namespace KLTMessageGroup {
// Adds records (stored messages, newest first as the store gives them), taking them from the last to the first and
// skipping those already present: each joins the first group whose day text equals its own (re-sorting that
// group's messages when `isResort`) or starts a new group, after which the groups are re-sorted. Nothing for an
// empty list.
void addMessagesOrNotices(KLTMessageDayGroups& groups, const std::vector<views::DataRecord>& records, bool isResort);
// Adds records (newest first) that are all older than every grouped record, such as an older part of a long list,
// as addMessagesOrNotices with re-sorting does, without looking for them among the grouped records (they are not
// there): its cost follows the records added, not the records grouped.
void addOlderMessages(KLTMessageDayGroups& groups, const std::vector<views::DataRecord>& records);
// Takes the record (the same object) out of the last group holding it; the group stays, even when left empty.
void removeMessageOrNotices(KLTMessageDayGroups& groups, const views::DataRecord& record);
// Some group holds a record with the same non-empty "message_key", or with the same non-empty "oid".
bool containMessageOrNotice(const KLTMessageDayGroups& groups, const views::DataRecord& record);
// Ascending by created_at; equal values keep their order.
std::vector<views::DataRecord> sortMessagesAndNotices(std::vector<views::DataRecord> records);
// Ascending by "sort"; equal values keep their order.
void sortTimeGroups(KLTMessageDayGroups& groups);
// (row, section) of the record; when no group holds it, row 0 of the last group (0, 0 for no groups).
std::pair<std::size_t, std::size_t> indexOfMessage(const KLTMessageDayGroups& groups, const views::DataRecord& record);
// (row, section) of the last group's last record (row 0 when that group is empty); nothing for no groups.
std::optional<std::pair<std::size_t, std::size_t>> indexOfBottom(const KLTMessageDayGroups& groups);
// Adds feedback records without a duplicate check, from the last to the first: each joins the group of its day
// text (whose messages are then re-sorted by created_at) or starts a new group, after which the groups are
// re-sorted by "sort". An empty list does nothing.
void addFeedbackMessages(KLTMessageDayGroups& groups, const std::vector<KLTFeedbackEntityPtr>& records);
}  // namespace KLTMessageGroup
