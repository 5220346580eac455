#include "app/AppConfigWidget.h"

#include "frame/AppData.h"
#include "store/KLTMessage.h"
#include "store/KPManagedObject.h"

bool AppConfigWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  KLTAppData::appData();
  configLatestMessages();
  return true;
}

void AppConfigWidget::configLatestMessages() {
  // On the store queue, ahead of anything queued after the launch: on a fresh data directory the fetch would wait
  // for the store file to be made, and the launch comes with the first frame, before the store is open.
  auto mark = [] {
    for (const auto& message : KLTMessage::unSentMessage()) {
      message->updateAsync([message] { message->setState(KLTMessageSendStateFailed); });
    }
  };
  if (auto store = KPManagedObject::storage()) {
    store->storageQueue()->async(mark);
  } else {
    mark();
  }
}

void AppConfigWidget::saveUserDefault() { KLTAppData::appData().saveSetting(); }
