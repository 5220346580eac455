#pragma once
// The exercise book as the server describes it.
#include "platform/foundation/Json.h"
#include "store/KLTBookCharpterModel.h"

class KLTBookEntity {
 public:
  // The root (level 0) of the book's chapter tree, made from a "booksContent" reply; an empty root for anything
  // that is not a dictionary.
  static KLTBookCharpterModelPtr bookCharpter(const foundation::Json& reply);
  // Whether a "booksContent" reply can be read: a dictionary whose chapters under "contents" or "contentChilds" are
  // a list of chapter dictionaries or absent (a book without chapters). Anything else is a bad reply, a failed load.
  static bool readable(const foundation::Json& reply);
};
