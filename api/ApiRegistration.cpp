/*
 * Makes the API layer known to the container: first the transport, then each service class under
 * its own name, and last the user service once more as a service of the app's module. The list
 * holds classes only; which of them is wanted early is decided by the separate call at the end.
 */
#include "api/ApiRegistration.h"

#include "api/KLTActivityService.h"
#include "api/KLTBooksService.h"
#include "api/KLTClassService.h"
#include "api/KLTConfigService.h"
#include "api/KLTFeedbacksService.h"
#include "api/KLTHomeworkService.h"
#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "api/KLTPhoneBookService.h"
#include "api/KLTReviewService.h"
#include "api/KLTSchoolService.h"
#include "api/KLTSmsService.h"
#include "api/KLTStudentService.h"
#include "api/KLTSystemNoticeService.h"
#include "api/KLTTeacherService.h"
#include "api/KLTUserService.h"
#include "frame/KLTInjectionModule.h"

namespace {

// Takes the name from the class itself, so an entry in the list below cannot pair a class with
// another's name. Service must therefore offer a static kClassName.
template <class Service>
void registerService() {
  BaseService::registerSubclass<Service>(Service::kClassName);
}

}  // namespace

void registerApiClasses() {
  HttpServerSource::registerClass();
  registerService<KLTUserService>();
  registerService<KLTMessageService>();
  registerService<KLTConfigService>();
  registerService<KLTUtilService>();
  registerService<KLTClassService>();
  registerService<KLTHomeworkService>();
  registerService<KLTReviewService>();
  registerService<KLTMsgCommentService>();
  registerService<KLTPhoneBookService>();
  registerService<KLTStudentService>();
  registerService<KLTSchoolService>();
  registerService<KLTBooksService>();
  registerService<KLTTeacherService>();
  registerService<KLTSmsService>();
  registerService<KLTSystemNoticeService>();
  registerService<KLTFeedbacksService>();
  registerService<KLTActivityService>();
  // The user service exists before the automatic sign-in starts: the container creates it while being built.
  KLTInjectionModule::addService<KLTUserService>(KLTUserService::kClassName);
}
