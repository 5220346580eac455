#include "frame/ViewModels.h"

#include <vector>

#include "platform/di/Container.h"

namespace {

// The model's class name, demangled as the container names classes (and the delegate's widgets theirs).
std::string classNameOf(const KLTViewModel& model) { return di::detail::typeName(typeid(model)); }

}  // namespace

void KLTViewModelManager::registerViewModel(const std::shared_ptr<KLTViewModel>& model) {
  if (model) models_[classNameOf(*model)] = model;
}

void KLTViewModelManager::unregisterViewModel(const std::shared_ptr<KLTViewModel>& model) {
  if (model) models_.erase(classNameOf(*model));
}

void KLTViewModelManager::doAllViewModelFunctions(const std::function<void(KLTViewModel&)>& block) const {
  std::vector<std::shared_ptr<KLTViewModel>> snapshot;
  for (const auto& [name, model] : models_) snapshot.push_back(model);
  for (const auto& model : snapshot) block(*model);
}
