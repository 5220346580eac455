/*
 * Sorts feedback records into groups by their displayed day, keeping both the groups and the
 * messages inside them in ascending time order after each insertion.
 */
#include "timeline/KLTMessageGroup.h"

#include <algorithm>

#include "app/DateHelpers.h"

namespace {

// A record whose created_at is missing or not a number counts as 0 and so sorts before the dated
// ones.
double createdAtOf(const views::DataRecord& record) {
  auto value = record.valueForKeyPath("created_at");
  return value && value->is_number() ? value->get<double>() : 0;
}

}  // namespace

namespace KLTMessageGroup {

void addFeedbackMessages(KLTMessageDayGroups& groups, const std::vector<KLTFeedbackEntityPtr>& records) {
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const auto& record = *it;
    if (!record) continue;
    // created_at is in milliseconds: 1500000 becomes 1500 seconds, the unit that displayDate and
    // the group's sort use.
    const double seconds = static_cast<double>(record->created_at().value_or(0)) / 1000.0;
    const std::string day = KLTTimeDisplay::displayDate(seconds);
    // Groups are matched by the day text itself, so two records share one exactly when displayDate
    // gives them equal strings.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.key == day; });
    if (group != groups.end()) {
      group->messages.emplace_back(record);
      std::stable_sort(group->messages.begin(), group->messages.end(),
                       [](const auto& a, const auto& b) { return createdAtOf(a) < createdAtOf(b); });
      continue;
    }
    groups.push_back({day, {views::DataRecord(record)}, seconds});
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.sort < b.sort; });
  }
}

}  // namespace KLTMessageGroup
