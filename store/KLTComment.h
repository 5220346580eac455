#pragma once
// Comments: the facade that stores a comment the server delivered, and the comment dictionary in which comments
// travel ({"oid", "content", "created_at", "from_user_id", "from_user_name", "to_user_id", "to_user_name"}).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "store/KLTMessageEntity.h"

// A reply's comment list, read one comment at a time: the "comments" list of a listed message, which is either a
// parsed object or kept as its text (foundation::json::isDeferredObject), read from that text as it goes. Refers
// to the message it was made of, which must outlive it.
class KLTCommentList {
 public:
  // The message's "comments" when it is a list (maybe empty); nothing when it is absent, null or of another kind,
  // or the message is not an object.
  static std::optional<KLTCommentList> of(const foundation::Json& message);
  // An empty list: the comments of a message that has none.
  static KLTCommentList none();
  bool empty() const;
  // The value under `key` of a listed message, read from its text without parsing the rest when it is kept as its
  // text; nothing when the key is absent or the message is no object.
  static std::optional<foundation::Json> valueOf(const foundation::Json& message, std::string_view key);
  // The list's compact JSON text (what setComments stores for the list), read one entry at a time; nullptr when it
  // cannot be written as JSON.
  std::shared_ptr<const std::string> compactText() const;
  // Calls `each` with every entry of the list in order; an entry of the text is parsed only for its call.
  void forEach(const std::function<void(const foundation::Json& entry)>& each) const;
  // forEach handing over each entry's own value: an entry of the text moved out of its parse, a parsed one copied.
  void forEachTaken(const std::function<void(foundation::Json&&)>& each) const;

 private:
  friend class KLTComment;
  void forEachOfText(const std::function<void(foundation::Json&&)>& each) const;
  const foundation::Json* parsed_ = nullptr;
  std::string_view text_;  // "[...]", checked JSON
};

class KLTComment {
 public:
  // A comment's row also keeps the value of "to_user_id" under "to_id", and that of "from_user_id" under "from_id":
  // the second key of a key (nullptr for others), and a dictionary with those keys added.
  static const char* keyCopyOf(std::string_view key);
  static void addKeyCopies(foundation::Json& comment);

  // The comment row of the dictionary's "oid" (shared by all users), with every key of the dictionary set and
  // then `message_id` when the message id is non-empty. Nothing for a dictionary without "oid".
  // Not to be called from inside an update block.
  static KLTCommentEntityPtr didReceiveComment(const std::optional<foundation::Json>& comment,
                                               const std::optional<std::string>& messageId);
  // Every comment dictionary of the list stored as didReceiveComment stores one, in the block that runs this
  // (storage queue): the rows of the listed ids are read in a few queries and the missing ones made, so a long list
  // is one store block and one save. A comment listed twice finds the row its first listing made. Answers the rows
  // in the order of the list (entries without "oid" skipped).
  static std::vector<KLTCommentEntityPtr> storeComments(const foundation::Json& comments,
                                                        const std::optional<std::string>& messageId);
  // Stores a loaded list of the message's comments in one store block (so one save, and no other block sees part
  // of it): each as storeComments stores it, with the message's id, joined to the message's comment set; then the
  // list's compact JSON text (what setComments stores for it) as the message's comments unless the message stores
  // exactly that text already (compared a piece at a time, never read whole), and the message told
  // (commentsChanged). The comments are parsed, their values put in their stored form and the text made before the
  // block, on the caller's thread: the block only finds and makes the rows and takes the values over. The rows get
  // no entity object each. Not from inside a store block. Answers whether it wrote the text (not when it is stored
  // already or cannot be written as JSON).
  static bool storeCommentList(const KLTCommentList& comments, const KLTMessageEntityPtr& message);

  // ---- comment dictionary: the value under the key of the same name (nothing when absent)
  static std::optional<foundation::Json> content(const foundation::Json& comment) { return get(comment, "content"); }
  static std::optional<foundation::Json> created_at(const foundation::Json& comment) {
    return get(comment, "created_at");
  }
  static std::optional<foundation::Json> from_user_id(const foundation::Json& comment) {
    return get(comment, "from_user_id");
  }
  static std::optional<foundation::Json> from_user_name(const foundation::Json& comment) {
    return get(comment, "from_user_name");
  }
  static std::optional<foundation::Json> to_user_name(const foundation::Json& comment) {
    return get(comment, "to_user_name");
  }
  static std::optional<foundation::Json> to_user_id(const foundation::Json& comment) {
    return get(comment, "to_user_id");
  }
  static std::optional<foundation::Json> oid(const foundation::Json& comment) { return get(comment, "oid"); }
  static void setContent(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "content", std::move(v));
  }
  static void setCreated_at(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "created_at", std::move(v));
  }
  static void setFrom_user_id(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "from_user_id", std::move(v));
  }
  static void setFrom_user_name(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "from_user_name", std::move(v));
  }
  static void setTo_user_name(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "to_user_name", std::move(v));
  }
  static void setTo_user_id(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "to_user_id", std::move(v));
  }
  static void setOid(foundation::Json& comment, std::optional<foundation::Json> v) {
    set(comment, "oid", std::move(v));
  }
  // The signed-in user wrote the comment ("from_user_id" as text equals the user's id); false when nobody is
  // signed in.
  static bool isSender(const foundation::Json& comment);

 private:
  static std::optional<foundation::Json> get(const foundation::Json& comment, const char* key);
  // Nothing removes the key.
  static void set(foundation::Json& comment, const char* key, std::optional<foundation::Json> value);
};
