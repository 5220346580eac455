/*
 * Posts a teacher's request to join a class, with the class id as its single parameter.
 */
#include "api/KLTTeacherService.h"

using api::text;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

void KLTTeacherService::teacherJoinClassWithId(const Text& classId, Success success, Failure failure) {
  send({Verb::Post, "teacherJoinClassWithId", {{"classId", text(classId)}}}, std::move(success), std::move(failure));
}
