#include "members/KLTClassMemberControllerV3.h"

#include <utility>

KLTClassMemberControllerV3::KLTClassMemberControllerV3() = default;

void KLTClassMemberControllerV3::setClassEntity(KLTClassEntityPtr classEntity) {
  classEntity_ = std::move(classEntity);
}
