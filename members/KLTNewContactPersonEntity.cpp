/*
 * Holds the values typed into the add-contact form and decides when they are complete enough to
 * send. Each setter writes to an rx property whose change signal reports the assignment, and
 * entityValueChangedSignal() folds these signals into one stream carrying the entity itself, so a
 * listener can run isValidateData() again on what it receives.
 */
#include "members/KLTNewContactPersonEntity.h"

#include "frame/StringHelpers.h"

KLTNewContactPersonEntity::KLTNewContactPersonEntity() { resetData(); }

void KLTNewContactPersonEntity::resetData() {
  setRoleType(KLTUserTypeParent);
  setRoleName("家长");
  setRelationShip("");
  setPhone("");
  setName("");
  phonesList_.clear();
  is_must_join = false;
  student_id = std::string();
}

void KLTNewContactPersonEntity::setPhones(std::vector<std::string> v) {
  phonesList_ = v;
  phonesChanged_.set(std::move(v));
}

bool KLTNewContactPersonEntity::isValidateData() const {
  if (roleName().empty()) return false;
  // A name of blanks only, such as "  ", fails the test, yet the stored name keeps its blanks.
  const std::string typed = name();
  if (typed.empty() || Additional::trimString(typed).empty()) return false;
  if (roleType() != KLTUserTypeTeacher && relationShip().empty()) return false;
  return Additional::validatePhoneNumber(phone());
}

// Both an absent id and an empty one mean that no child was chosen.
bool KLTNewContactPersonEntity::isBindChild() const { return student_id && !student_id->empty(); }

std::optional<std::vector<std::string>> KLTNewContactPersonEntity::validatePhones() const {
  if (!Additional::validatePhoneNumber(phone())) return std::nullopt;
  return std::vector<std::string>{phone()};
}

rx::Signal<std::shared_ptr<KLTNewContactPersonEntity>> KLTNewContactPersonEntity::entityValueChangedSignal() {
  if (!entityChanged_) {
    using Entity = std::shared_ptr<KLTNewContactPersonEntity>;
    // The merged signal is stored in this entity, so capturing a strong pointer would make it keep
    // itself alive. The entity must be owned by a shared_ptr, or lock() yields null.
    std::weak_ptr<KLTNewContactPersonEntity> weak = weak_from_this();
    auto self = [weak](auto) -> Entity { return weak.lock(); };
    entityChanged_ = rx::Signal<Entity>::merge({roleTypeChangedSignal().map(self), roleNameChangedSignal().map(self),
                                                nameChangedSignal().map(self), relationShipChangedSignal().map(self),
                                                phonesShipChangedSignal().map(self), phoneChangedSignal().map(self)});
  }
  return *entityChanged_;
}
