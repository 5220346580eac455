#include "store/KLTStoreRegistration.h"

#include "platform/di/Container.h"
#include "store/KLTBaseInfo.h"
#include "store/KLTClass.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KLTSchool.h"

void registerStoreClasses() {
  di::registerFactory<KLTDatabase>(di::Scope::Normal, "KLTDatabase", [] { return KLTDatabase::create(); });
  di::registerClass<KLTMessage>(di::Scope::Singleton, "KLTMessage");
  di::registerClass<KLTClass>(di::Scope::Singleton, "KLTClass");
  // The current user becomes the API client's session reader and sign-out, and the store's signed-in user, when
  // the container has made it.
  di::registerClass<KLTMe>(di::Scope::Singleton, "KLTMe");
  di::registerClass<KLTBaseInfo>(di::Scope::Singleton, "KLTBaseInfo");
  di::registerClass<KLTSchool>(di::Scope::Singleton, "KLTSchool");
}
