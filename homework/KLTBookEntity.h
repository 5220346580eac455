#pragma once
// The exercise book as the server describes it.
#include "platform/foundation/Json.h"
#include "store/KLTBookCharpterModel.h"

class KLTBookEntity {
 public:
  // The root (level 0) of the book's chapter tree, made from a "booksContent" reply; an empty root for anything
  // that is not a dictionary.
  static KLTBookCharpterModelPtr bookCharpter(const foundation::Json& reply);
  // Whether a "booksContent" reply carries the tree's first level: a dictionary with a list under "contents" or
  // "contentChilds". Anything else is a failed load, not a book without chapters.
  static bool carriesChapters(const foundation::Json& reply);
};
