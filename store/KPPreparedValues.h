#pragma once
// A stored entity's values made ready on any thread and set on its rows on the storage queue (a long list's values
// converted before its store block, which then only takes them over): what KPManagedObject::setValuesOf does with a
// dictionary, in two halves.
#include "platform/foundation/Json.h"
#include "platform/objectstore/Object.h"
#include "platform/objectstore/PreparedRow.h"

struct KPPreparedValues {
  // Adds to a row the values setValuesForKeysWithDictionary sets from a dictionary, in their stored form and the
  // dictionary's order: a key that names no attribute left out, a null clearing, a refused value logged and left
  // out. Any thread; takes the dictionary's values.
  static void add(objectstore::PreparedRow& row, foundation::Json&& dictionary);
  // Sets them on a stored object in their order (storage queue): through its entity object when one is alive (one
  // setValueForKey each: its copy of the values and the keys' followers hear of them), else on the stored object
  // without making one.
  static void setOn(const objectstore::ObjectPtr& object, objectstore::PreparedRow&& row);
};
