/*
 * Both overrides send the property name through one template, which picks the matching member and
 * hands it to the caller's lambda. The lambda sorts texts from numbers by the member's declared
 * type at compile time, so a member added to the list needs no new branch here.
 */
#include "members/KLTMemberModel.h"

#include <type_traits>
#include "platform/foundation/JsonUtil.h"

namespace {

// The model's text and number properties by name, so that setting and reading walk one list.
template <class Model, class F>
bool forMemberModelProperty(Model& model, const std::string& key, F&& f) {
  // The callback's own result is dropped by the comma; true says that the name was known.
  if (key == "classId") return f(model.classId), true;
  if (key == "className") return f(model.className), true;
  if (key == "userId") return f(model.userId), true;
  if (key == "memberId") return f(model.memberId), true;
  if (key == "displayName") return f(model.displayName), true;
  if (key == "name") return f(model.name), true;
  if (key == "creator") return f(model.creator), true;
  if (key == "roleType") return f(model.roleType), true;
  if (key == "state") return f(model.state), true;
  return false;
}

}  // namespace

void KLTMemberModel::setPropertyValue(const std::string& key, const foundation::Json& value) {
  forMemberModelProperty(*this, key, [&](auto& property) {
    if constexpr (std::is_same_v<std::decay_t<decltype(property)>, std::optional<std::string>>)
      property = foundation::json::textValue(value);
    else
      property = numberOf(value);
  });
}

std::optional<foundation::Json> KLTMemberModel::propertyValue(const std::string& key) const {
  // Stays empty for a name outside the list, and for a number that is not set.
  std::optional<foundation::Json> out;
  forMemberModelProperty(*this, key, [&](const auto& property) {
    if constexpr (std::is_same_v<std::decay_t<decltype(property)>, std::optional<std::string>>)
      out = boxed(property);
    else
      out = property;
  });
  return out;
}
