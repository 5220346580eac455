#include "store/KLTBookCharpterModel.h"

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getLastTopicLevel() {
  if (isTopic) return {std::static_pointer_cast<KLTBookCharpterModel>(shared_from_this())};
  std::vector<KLTBookCharpterModelPtr> result;
  const auto& nodes = hasSub ? contentChilds : topics;
  if (!nodes) return result;
  for (const auto& node : *nodes) {
    if (!node) continue;
    auto more = node->getLastTopicLevel();
    result.insert(result.end(), more.begin(), more.end());
  }
  return result;
}
