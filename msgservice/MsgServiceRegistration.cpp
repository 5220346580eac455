/*
 * Ties classes to the string names they are looked up by, in BaseService, BaseManager and the di
 * container, and afterwards lists some of them with KLTInjectionModule.
 */
#include "msgservice/MsgServiceRegistration.h"

#include "frame/KLTInjectionModule.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTMSReceivers.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTPollingServices.h"
#include "store/KLTSystemNotice.h"

// The compiler does not compare a string with the template argument beside it, so renaming a class
// means changing both.
void registerMsgServiceClasses() {
  registerLoopingServices();
  BaseService::registerSubclass<KLTPollQueue>("KLTPollQueue");
  BaseService::registerSubclass<KLTMessageLoopingService>("KLTMessageLoopingService");
  BaseService::registerSubclass<KLTSystemNoticeLoopingService>("KLTSystemNoticeLoopingService");
  BaseService::registerSubclass<KLTCommentLoopingService>("KLTCommentLoopingService");
  BaseManager::registerSubclass<KLTLoopingManager>("KLTLoopingManager");
  BaseManager::registerSubclass<KLTMessageManager>("KLTMessageManager");
  BaseManager::registerSubclass<KLTMSReceiverManager>("KLTMSReceiverManager");
  di::registerClass<KLTSystemNotice>(di::Scope::Singleton, "KLTSystemNotice");
  di::registerClass<KLTNotificationManager>(di::Scope::Singleton, "KLTNotificationManager");

  // These calls repeat names used by the registrations above, for instance "KLTMessageManager", so
  // the two groups have to be kept in step.
  KLTInjectionModule::addService<KLTLoopingService>("KLTLoopingService");
  KLTInjectionModule::addOtherSingleton<KLTMessageManager>("KLTMessageManager");
  KLTInjectionModule::awakenAtLaunch<KLTLoopingManager>("KLTLoopingManager");
  KLTInjectionModule::awakenAtLaunch<KLTMSReceiverManager>("KLTMSReceiverManager");
}
