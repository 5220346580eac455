#pragma once
// A message row of the class message list that lies far from the view, in place of its row item: it keeps what the
// table needs to lay the row out (its height) and what the list needs to make the row item again (the stored
// message's row id, the row's key, the marks its parts keep across cards), and nothing of the message itself. The
// list puts one in place of a row item that goes beyond a few screens of the view and makes the row item again
// from the store when the row comes near (KLTMessageViewModel). No cell ever shows one. Main thread only.
#include <cstdint>
#include <string>
#include <utility>

#include "cards/KLTBaseMessageItem.h"
#include "platform/views/TableFormManager.h"

class KLTMessageRowStub : public views::TableFormItem {
 public:
  KLTMessageRowStub(std::string key, std::int64_t objectId, const KLTMessageRowMarks& marks, double height)
      : key_(std::move(key)), objectId_(objectId), marks_(marks) {
    setCellHeight(height);
    setSelectionStyle(views::TableViewCellSelectionStyle::None);
  }
  std::string className() const override { return "KLTMessageRowStub"; }

  // The list's key of the message (see KLTMessageViewModel).
  const std::string& key() const { return key_; }
  // The stored message's row (objectstore::Object::objectId).
  std::int64_t objectId() const { return objectId_; }
  const KLTMessageRowMarks& marks() const { return marks_; }
  // A read of the message is under way.
  bool requested = false;

 private:
  std::string key_;
  std::int64_t objectId_;
  KLTMessageRowMarks marks_;
};
