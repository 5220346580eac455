/*
 * bookCharpter builds the tree without judging the reply, so a caller that must tell a bad reply
 * from an empty book asks readable first.
 */
#include "homework/KLTBookEntity.h"

#include "platform/foundation/JsonUtil.h"

KLTBookCharpterModelPtr KLTBookEntity::bookCharpter(const foundation::Json& reply) {
  auto root = std::make_shared<KLTBookCharpterModel>();
  root->initWithDictionary(reply);
  return root;
}

bool KLTBookEntity::readable(const foundation::Json& reply) {
  for (const char* key : {"contents", "contentChilds"})
    if (foundation::json::objectsAt(reply, key).wrong()) return false;
  return true;
}
