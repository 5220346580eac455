/*
 * Holds one provider for the whole process and asks it afresh on each query, so no user data is
 * cached here and two queries in a row may see different users.
 */
#include "store/KLTSignedInUser.h"

#include <mutex>

namespace {

std::mutex& providerMutex() {
  static std::mutex m;
  return m;
}

KLTSignedInUser::Provider& providerFunction() {
  static KLTSignedInUser::Provider p;
  return p;
}

}  // namespace

void KLTSignedInUser::setProvider(Provider provider) {
  std::lock_guard lock(providerMutex());
  providerFunction() = std::move(provider);
}

std::optional<KLTSignedInUserInfo> KLTSignedInUser::info() {
  Provider provider;
  {
    // The lock covers only the copy: the provider runs outside it and may itself call into this
    // class without a deadlock.
    std::lock_guard lock(providerMutex());
    provider = providerFunction();
  }
  if (!provider) return std::nullopt;
  return provider();
}

std::optional<std::string> KLTSignedInUser::userId() {
  auto i = info();
  return i ? i->oid : std::nullopt;
}

std::optional<std::string> KLTSignedInUser::userName() {
  auto i = info();
  return i ? i->name : std::nullopt;
}

KLTUserType KLTSignedInUser::userType() {
  auto i = info();
  return i ? i->userType.value_or(KLTUserTypeNone) : KLTUserTypeNone;
}
