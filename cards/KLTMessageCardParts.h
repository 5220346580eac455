#pragma once
// The parts a message card can have, in card order, as one table: for each part its card class, how its sub-item is
// made, which messages have it, the group it belongs to and its top margin after earlier groups. The table itself
// stands in KLTBaseMessageItem.cpp, whose createSubItems walks it once per message; a new kind of part is one row
// there and its item and card classes.
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/views/DataRecord.h"

class KLTBaseMessageItem;
class KLTBaseMessageSubItem;

// What a part is, for the margins of the parts below it.
enum class KLTCardGroup : unsigned { header, title, textOrList, pictures, homework, confirm, footer, comment };

// A set of groups, one bit each.
class KLTCardGroups {
 public:
  constexpr KLTCardGroups() = default;
  constexpr KLTCardGroups(std::initializer_list<KLTCardGroup> groups) {
    for (auto group : groups) bits_ |= bit(group);
  }
  constexpr void add(KLTCardGroup group) { bits_ |= bit(group); }
  constexpr bool meets(KLTCardGroups other) const { return (bits_ & other.bits_) != 0; }

 private:
  static constexpr unsigned bit(KLTCardGroup group) { return 1u << static_cast<unsigned>(group); }
  unsigned bits_ = 0;
};

// A top margin taken when a part of one of `after` stands earlier in the card.
struct KLTCardMarginRule {
  KLTCardGroups after;
  double top = 0;
};

struct KLTMessageCardPart {
  // The card class's registered name (KLTSubCardClasses).
  const char* cardClass;
  // Makes the part's sub-item for the row and the message (the row then sets itself as the part's message item).
  std::shared_ptr<KLTBaseMessageSubItem> (*make)(const KLTBaseMessageItem& row, const char* cardClass,
                                                 const views::DataRecord& message);
  // Whether the message has the part; null: every message has it.
  bool (*has)(const views::DataRecord& message);
  KLTCardGroup group;
  // The first rule whose groups stand earlier sets the top margin; without one the part keeps its own.
  std::array<KLTCardMarginRule, 2> marginTop{};
  // Whether a system message has the part too.
  bool onSystemMessage = true;
};

// The parts in card order.
const std::vector<KLTMessageCardPart>& KLTMessageCardParts();

// The bottom margin of a system message's last part (a system message ends without footer and comments).
inline constexpr double kKLTSystemMessageBottomMargin = 14;
