#pragma once
// Messages grouped by display day, as the timeline and the feedback chat show them: an array of groups in
// ascending "sort" order, each with its day text ("key", displayDate of the creating message's created_at / 1000),
// its messages in ascending created_at and "sort" (seconds since 1970 of the message that created the group).
// Every day group becomes a time row followed by the group's rows. Main thread.
#include <string>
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
// Adds feedback records without a duplicate check, from the last to the first: each joins the group of its day
// text (whose messages are then re-sorted by created_at) or starts a new group, after which the groups are
// re-sorted by "sort". An empty list does nothing.
void addFeedbackMessages(KLTMessageDayGroups& groups, const std::vector<KLTFeedbackEntityPtr>& records);
}  // namespace KLTMessageGroup
