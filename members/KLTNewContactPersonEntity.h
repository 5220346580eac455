#pragma once
// The form model of the add-contact screen: the values a teacher types to add one person to a class, either a
// teacher colleague or the parent of a child. It says whether they may be sent and tells its observers each time a
// visible value is assigned (also when the value is the same). Main thread only; nothing is stored.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"

class KLTNewContactPersonEntity : public std::enable_shared_from_this<KLTNewContactPersonEntity> {
 public:
  KLTNewContactPersonEntity();

  // Every field back to a parent with empty texts; sends a change for each observed field it assigns.
  void resetData();
  // Role and name (also when trimmed) present; a teacher needs a mobile number, a parent also a relation (which
  // is not trimmed for this test).
  bool isValidateData() const;
  // A child of the class was chosen to link this parent to.
  bool isBindChild() const;
  // The phone in a one-element list when it is a mobile number, else nothing.
  std::optional<std::vector<std::string>> validatePhones() const;

  // KLTUserTypeParent or KLTUserTypeTeacher.
  KLTUserType roleType() const { return roleType_.get(); }
  void setRoleType(KLTUserType v) { roleType_.set(v); }
  std::string roleName() const { return roleName_.get(); }
  void setRoleName(const std::string& v) { roleName_.set(v); }
  // For a parent the child's name; for a teacher the teacher's name.
  std::string name() const { return name_.get(); }
  void setName(const std::string& v) { name_.set(v); }
  std::string relationShip() const { return relationShip_.get(); }
  void setRelationShip(const std::string& v) { relationShip_.set(v); }
  std::string phone() const { return phone_.get(); }
  void setPhone(const std::string& v) { phone_.set(v); }
  // A list nothing adds to; replacing it is announced, changing its contents is not.
  std::vector<std::string>& phones() { return phonesList_; }
  void setPhones(std::vector<std::string> v);

  bool is_must_join = false;
  std::optional<std::string> student_id = std::string();

  // Each field's new value at every assignment (nothing on subscription).
  rx::Signal<KLTUserType> roleTypeChangedSignal() const { return roleType_.changes(); }
  rx::Signal<std::string> roleNameChangedSignal() const { return roleName_.changes(); }
  rx::Signal<std::string> nameChangedSignal() const { return name_.changes(); }
  rx::Signal<std::string> relationShipChangedSignal() const { return relationShip_.changes(); }
  rx::Signal<std::vector<std::string>> phonesShipChangedSignal() const { return phonesChanged_.changes(); }
  rx::Signal<std::string> phoneChangedSignal() const { return phone_.changes(); }
  // The entity once per assignment of any of the six observed fields.
  rx::Signal<std::shared_ptr<KLTNewContactPersonEntity>> entityValueChangedSignal();

 private:
  rx::Property<KLTUserType> roleType_{KLTUserTypeParent};
  rx::Property<std::string> roleName_{"家长"};
  rx::Property<std::string> name_;
  rx::Property<std::string> relationShip_;
  rx::Property<std::string> phone_;
  rx::Property<std::vector<std::string>> phonesChanged_;
  std::vector<std::string> phonesList_;
  std::optional<rx::Signal<std::shared_ptr<KLTNewContactPersonEntity>>> entityChanged_;
};
