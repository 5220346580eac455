/*
 * Wraps the string table, the white alert and the main queue into short calls, with the limit
 * dialog built on the OK dialog.
 */
#include "photos/KPPhotoAlerts.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "ui/KLTWhiteAlert.h"

std::string KPPhotoText(const std::string& key) { return foundation::Bundle::main().localizedString(key); }

void KPShowOKDialog(const std::string& content, std::function<void()> onOK, std::optional<views::Color> contentColor) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(content);
  if (contentColor) alert->contentColor = *contentColor;
  alert->setButtonTitles({KPPhotoText("ALERT_BUTTON_OK")});
  // With one button the index says nothing, so it is ignored.
  alert->onSelectHandler = [onOK = std::move(onOK)](std::int64_t) {
    if (onOK) onOK();
  };
  alert->show();
}

void KPShowLimitDialog(std::uint64_t maxNum) {
  KPShowOKDialog(foundation::str::format(KPPhotoText("TEXT_MESSAGE_UPLOADIMAGE_COUT"),
                                         {static_cast<std::int64_t>(maxNum)}));
}

void KPOnMain(std::function<void()> work) {
  // On the main thread the work is done when this returns; elsewhere it may still be waiting.
  if (dispatch::isMainThread()) {
    work();
  } else {
    dispatch::mainQueue()->async(std::move(work));
  }
}
