#include "homework/KLTBookEntity.h"

KLTBookCharpterModelPtr KLTBookEntity::bookCharpter(const foundation::Json& reply) {
  auto root = std::make_shared<KLTBookCharpterModel>();
  root->initWithDictionary(reply);
  return root;
}

bool KLTBookEntity::carriesChapters(const foundation::Json& reply) {
  if (!reply.is_object()) return false;
  for (const char* key : {"contents", "contentChilds"}) {
    const auto it = reply.find(key);
    if (it != reply.end() && it->is_array()) return true;
  }
  return false;
}
