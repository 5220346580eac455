/*
 * Offers a menu of copy and revoke for a message and carries out the choice. A cell that has its
 * own message menu is handed the actions, wrapped to receive its row item; for other cells the
 * menu is built here. A choice comes back as the title's text, then leads either to a delayed copy
 * or to an age check that must pass before the revoke action runs. Cells are held weakly, because
 * the menu can outlast them.
 */
#include "timeline/KLTMessageCellOption.h"

#include <chrono>

#include "cards/KLTMessageCellUtil.h"
#include "platform/foundation/WeakThis.h"
#include "ui/KPShareManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Image.h"
#include "timeline/KLTBaseMessageCell.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPShareManager.h"


// ---- the shared pieces

void KLTMessageMenu::showMenu(const std::vector<std::string>& titles,
                              std::function<void(const std::string& chosen)> onChosen) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->setButtonTitles(titles);
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = {0, 14, 0, 0};
  alert->buttonTitleColor = views::Color::rgb(68, 68, 68);
  // Runs after this function has returned, so it keeps its own copy of the titles. An index
  // outside them is ignored.
  alert->onSelectHandler = [titles, onChosen = std::move(onChosen)](std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= titles.size() || !onChosen) return;
    onChosen(titles[static_cast<std::size_t>(index)]);
  };
  alert->show();
}

// Compares ages in seconds, while both times come in milliseconds: created at 1,000,000 and now
// 1,090,000 gives an age of 90. An age equal to the limit still passes. A missing or unreadable
// time counts as 0, which makes the message far too old, so the dialog appears and the answer is
// false.
bool KLTMessageMenu::mayRevoke(const std::optional<foundation::Json>& createdAt) {
  const double createdMs =
      createdAt ? static_cast<double>(foundation::json::int64Value(*createdAt).value_or(0)) : 0;
  const double age = static_cast<double>(foundation::Clock::nowMs()) / 1000.0 - createdMs / 1000.0;
  if (age <= KLTBaseMessageCell::kRevokeSeconds) return true;
  auto dialog = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  dialog->setContent(foundation::localized("ALERT_CONTENT_CANNOT_REVOKEMSG"));
  dialog->setButtonTitles({foundation::localized("ALERT_BUTTON_REVOKEOK")});
  dialog->show();
  return false;
}

void KLTMessageMenu::copyLater(const views::DataRecord& message) {
  // The copy needs nothing of the cell, so it happens even when the row has gone meanwhile.
  dispatch::mainQueue()->after(std::chrono::milliseconds(static_cast<int>(kCopyDelaySeconds * 1000)),
                               [message] { copyMessageContent(message); });
}

void KLTMessageMenu::copyMessageContent(const views::DataRecord& message) {
  const auto text = KLTMessageCellUtil::messageContentText(message);
  // Missing and empty text are treated alike: the toast is shown and nothing is shared.
  if (text && !text->empty()) {
    KPShareManager::defaultManager()->shareContent(*text, std::nullopt, std::nullopt, views::Image(),
                                                   KLTBaseMessageCell::kShareTypeCopy);
    return;
  }
  KPPromptUtil::prompt()->showToast(foundation::localized("TOAST_NOCONTENT_COPY"));
}

// ---- the older menu of any base cell

void KLTMessageCellOption::messageOnRevoke(KPBaseTableViewCell& cell, ItemAction revoke, ItemAction copy) {
  if (auto* messageCell = dynamic_cast<KLTBaseMessageCell*>(&cell)) {
    // The message cell's own menu wins on a message cell; the actions still get the row item.
    auto weak = foundation::weak_this(&cell);
    auto itemOf = [weak]() -> std::shared_ptr<views::TableFormItem> {
      auto self = weak.lock();
      return self ? self->item() : nullptr;
    };
    auto forItem = [itemOf](ItemAction action) -> KLTBaseMessageCell::MessageAction {
      // A missing action stays null instead of becoming a wrapper, so the message cell can still
      // tell that it was not given.
      if (!action) return nullptr;
      return [itemOf, action](const views::DataRecord&) { action(itemOf()); };
    };
    messageCell->messageOnRevoke(forItem(std::move(revoke)), forItem(std::move(copy)));
    return;
  }

  const std::string copyTitle = foundation::localized("ALERT_BUTTON_COPY");
  const std::string revokeTitle = foundation::localized("ALERT_BUTTON_REVOKE");
  std::vector<std::string> titles;
  // A title is listed only when its action exists, which is why the handler below calls the chosen
  // action without a null check.
  if (copy) titles.push_back(copyTitle);
  if (revoke) titles.push_back(revokeTitle);
  auto weak = foundation::weak_this(&cell);
  KLTMessageMenu::showMenu(titles, [weak, copyTitle, revokeTitle, revoke, copy](const std::string& chosen) {
    auto self = weak.lock();
    if (!self) return;
    auto item = self->item();
    const views::DataRecord message = item ? item->datasource() : views::DataRecord();
    if (chosen == copyTitle) {
      // Only schedules the copy; the caller's action on the next line does not wait for it.
      KLTMessageMenu::copyLater(message);
      copy(item);
    } else if (chosen == revokeTitle) {
      // When the message is too old, mayRevoke has already told the user, so nothing more happens
      // here.
      if (KLTMessageMenu::mayRevoke(message.valueForKeyPath("created_at"))) revoke(item);
    }
  });
}

void KLTMessageCellOption::copyMessageContent(KPBaseTableViewCell&, const views::DataRecord& message) {
  KLTMessageMenu::copyMessageContent(message);
}
