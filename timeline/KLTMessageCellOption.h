#pragma once
// The copy and revoke menu of a long-pressed message, in the pieces that the message cell's own menu
// (KLTBaseMessageCell::messageOnRevoke) and the older menu for any base cell share: the list alert, the
// 120-second revoke rule with its "too late" dialog, the copy half a second after the choice, and the copy itself.
//
// KLTMessageCellOption is the older menu, offered on every base cell: its entries follow the actions it is given,
// and the actions get the cell's row item rather than the message. A message cell keeps its own menu, which takes
// precedence there. Nothing in the app opens the older one. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/DataRecord.h"
#include "ui/KPBaseTableViewCell.h"

namespace KLTMessageMenu {

inline constexpr double kCopyDelaySeconds = 0.5;

// Shows the entries as a list alert (titles on the left, inset 14, dark grey), which closes itself on a choice and
// then calls `onChosen` with the chosen entry's text. An empty list shows an alert without entries.
void showMenu(const std::vector<std::string>& titles, std::function<void(const std::string& chosen)> onChosen);
// Whether a message created at `createdAt` (milliseconds since 1970; 0 when absent) may still be revoked: up to
// and including 120 s of age. Past that it shows the dialog that says so (its one button only closes it) and
// answers false.
bool mayRevoke(const std::optional<foundation::Json>& createdAt);
// Copies the message's display content half a second from now, on the main queue.
void copyLater(const views::DataRecord& message);
// The message's display content (content without its title tag and picture placeholders, trimmed) to the
// pasteboard through the sharing manager's copy share; the "nothing to copy" toast when it has none.
void copyMessageContent(const views::DataRecord& message);

}  // namespace KLTMessageMenu

namespace KLTMessageCellOption {

// An action of the older menu; it gets the cell's row item (null when the cell shows none).
using ItemAction = std::function<void(const std::shared_ptr<views::TableFormItem>& item)>;

// Shows "copy" when a copy action is given and "revoke" when a revoke action is given, in that order; the alert
// shows even with neither. On a choice it reads the cell's row item then: copy fills the pasteboard with the
// item's message 0.5 s later and calls the copy action at once; revoke applies the 120-second rule to the item's
// "datasource.created_at" and calls the revoke action within it. A message cell shows its own menu instead, with
// these actions given its row item.
void messageOnRevoke(KPBaseTableViewCell& cell, ItemAction revoke, ItemAction copy);
// The same copy as the message cell's.
void copyMessageContent(KPBaseTableViewCell& cell, const views::DataRecord& message);

}  // namespace KLTMessageCellOption
