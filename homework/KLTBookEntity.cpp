#include "homework/KLTBookEntity.h"

KLTBookCharpterModelPtr KLTBookEntity::bookCharpter(const foundation::Json& reply) {
  auto root = std::make_shared<KLTBookCharpterModel>();
  root->initWithDictionary(reply);
  return root;
}
