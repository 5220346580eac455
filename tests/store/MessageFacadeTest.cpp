// The message facade, the comment facade and the derived values of a stored message.
#include <functional>
#include <map>
#include <sstream>

#include "StoreFixture.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTComment.h"
#include "store/KLTMessage.h"

namespace messagefacadetest {

using foundation::Json;

// The clock is pinned so that created_at and the leading digits of generated keys can be compared
// exactly. A user is signed in because a received message is stored for the current user and is
// dropped when there is none.
class MessageFacadeTest : public StoreFixture {
 protected:
  // This override replaces the base SetUp, so the base has to be called explicitly, and before the
  // sign-in.
  void SetUp() override {
    StoreFixture::SetUp();
    foundation::Clock::setFixedNow(1'700'000'000'123);
    signIn("u1");
  }
};

// A client key: the milliseconds, then 0–99 without leading zeros.
void expectClientKey(const std::optional<std::string>& key) {
  // A failed ASSERT returns from this helper alone, not from the calling test. It still protects
  // the dereferences below.
  ASSERT_TRUE(key);
  const std::string ms = "1700000000123";
  // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
  // test.
  ASSERT_EQ(key->rfind(ms, 0), 0u) << *key;
  const std::string suffix = key->substr(ms.size());
  ASSERT_GE(suffix.size(), 1u);
  ASSERT_LE(suffix.size(), 2u);
  // A lone "0" passes, and so does "42", but "05" fails: a two-digit suffix may not start with
  // zero.
  EXPECT_TRUE(suffix.size() == 1 || suffix[0] != '0') << *key;
  EXPECT_EQ(suffix.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(MessageFacadeTest, AnOutgoingMessage) {
  // Signing in again with a name supplies the send_user_name checked below. The later sign-in
  // without one makes it an empty string.
  signIn("u1", "Teacher Li");
  const Json attachment = Json::array({KLTMessage::imageAttachment("jpeg", 10, 20, "__image__1")});
  // The title is wrapped in marks and put before the text. " bring water \n" becomes "#Trip# bring
  // water": the trailing space and newline go, while the space after the title stays.
  auto m = KLTMessage::sendMessage("Trip", " bring water \n", attachment, 1, "c1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->state(), KLTMessageSendStateCreated);
  expectClientKey(m->message_key());
  // Until the server answers, the oid is a client key too, so a row has an id from the moment it
  // is made.
  expectClientKey(m->oid());
  EXPECT_EQ(m->content(), "#Trip# bring water");
  EXPECT_EQ(m->tag(), "Trip");
  EXPECT_EQ(m->contentWithoutTag(), " bring water");
  EXPECT_EQ(m->created_at(), 1'700'000'000'123);
  EXPECT_EQ(m->user_id(), "u1");
  EXPECT_EQ(m->send_user_id(), "u1");
  EXPECT_EQ(m->from_id(), "u1");
  EXPECT_EQ(m->group_id(), "c1");
  EXPECT_EQ(m->send_user_name(), "Teacher Li");
  EXPECT_EQ(m->message_show_type(), KLTMessageShowTypeNormal);
  EXPECT_EQ(m->kind(), KLTMessageKindImage);
  EXPECT_TRUE(m->isSender());

  // The wire dictionary.
  EXPECT_EQ(m->message(), (Json{{"content", "#Trip# bring water"},
                                {"attachment", attachment},
                                {"confirm_status", 1},
                                {"message_key", *m->message_key()}}));

  signIn("u1");
  // With nothing to send, content becomes an empty string rather than null, and an empty text
  // doesn't count as a text message: the kind is other.
  auto empty = KLTMessage::sendMessage(std::nullopt, std::nullopt, std::nullopt, 0, "c1");
  EXPECT_EQ(empty->content(), "");
  EXPECT_EQ(empty->send_user_name(), "");
  EXPECT_EQ(empty->kind(), KLTMessageKindOther);
  EXPECT_EQ(empty->tag(), "");
  // The attachment key is left out when there is none, but confirm_status is written even when it
  // is 0.
  EXPECT_EQ(empty->message(), (Json{{"content", ""}, {"confirm_status", 0}, {"message_key", *empty->message_key()}}));
}

// The tag is what stands between the first two marks on one line, wherever they are. "before
// #Trip# after" gives "Trip" and a rest with two spaces, since just the marked part is cut out. A
// single mark or a line break between the marks gives no tag and leaves the text whole. "##x" has
// an empty tag, yet its marks are still removed, leaving "x".
TEST_F(MessageFacadeTest, TheTitleTagIsTheFirstPairOfMarksAndTheRestStaysInTheText) {
  struct Case {
    const char* content;
    const char* tag;
    const char* rest;
  } cases[] = {
      {"#T# bring #2 pencil", "T", " bring #2 pencil"},
      {"#A# one #B# two", "A", " one #B# two"},
      {"no tag #1 here", "", "no tag #1 here"},
      {"before #Trip# after", "Trip", "before  after"},
      {"#line\nbreak# text", "", "#line\nbreak# text"},
      {"##x", "", "x"},
  };
  signIn("u1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // No title is passed, so any marks come from the text itself.
    auto m = KLTMessage::sendMessage(std::nullopt, std::string(c.content), std::nullopt, 0, "c1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tag(), c.tag);
    EXPECT_EQ(m->contentWithoutTag(), c.rest);
  }
}

TEST_F(MessageFacadeTest, AServerCopyLandsOnTheRowMadeOnThisDevice) {
  auto local = KLTMessage::sendMessage(std::nullopt, "hello", std::nullopt, 0, "c1");
  const std::string key = *local->message_key();
  // The oid is new to the store, so the message_key is what ties this copy to the local row. The
  // row then takes over the server's oid and moves to the sent state.
  auto stored = KLTMessage::receiveMessage(Json{{"oid", "srv1"},
                                                {"message_key", key},
                                                {"clazz_id", "c1"},
                                                {"send_user_id", "u1"},
                                                {"created_at", 1'700'000'000'500},
                                                {"confirm_students", Json::array({{{"student_id", "s1"}}})}});
  EXPECT_EQ(stored, local);
  EXPECT_EQ(local->oid(), "srv1");
  EXPECT_EQ(local->state(), KLTMessageSendStateSent);
  // A second row for the same message would show up here even if the pointers above matched.
  EXPECT_EQ(KLTMessageEntity::findByUserId("u1", "c1").size(), 1u);

  // The extra arguments are the sender, the receiver and the group. An empty receiver is stored as
  // no value, and the group passed in wins over the clazz_id "c1" of the message.
  auto pushed = KLTMessage::receiveMessage(
      Json{{"oid", "srv2"}, {"message_key", ""}, {"clazz_id", "c1"}, {"send_user_id", "t9"}}, "from-x", "", "group-y");
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->from_id(), "from-x");
  EXPECT_FALSE(pushed->to_id());
  EXPECT_EQ(pushed->group_id(), "group-y");
  EXPECT_EQ(KLTMessage::receiveMessage(Json{{"oid", "srv2"}, {"content", "again"}}), pushed) << "matched by oid";

  // Without an oid or a message_key there is nothing to find or file the row by, so the message is
  // refused.
  EXPECT_FALSE(KLTMessage::receiveMessage(Json{{"content", "no ids"}}));
  EXPECT_FALSE(KLTMessage::receiveMessage(Json::object()));
  signOut();
  EXPECT_FALSE(KLTMessage::receiveMessage(Json{{"oid", "srv3"}})) << "no user: nothing stored";
}

// Each way of receiving has to look a message up by its key as well as by its oid. Otherwise the
// second id would create a duplicate row.
TEST_F(MessageFacadeTest, AMessageOfAKeyStoredUnderAnotherIdIsNoSecondRow) {
  // The server took one send twice and keeps the message under two ids with the one key.
  struct Case {
    const char* name;
    std::function<KLTMessageEntityPtr(const Json&)> receive;
  } cases[] = {
      {"pushed", [](const Json& m) { return KLTMessage::receiveMessage(m); }},
      {"in a list", [](const Json& m) {
         auto list = KLTMessage::receiveMessages(Json{{"messages", Json::array({m})}});
         // Returning null unless the list holds exactly one row makes a dropped or doubled message
         // fail the comparison below.
         return list && list->size() == 1 ? list->front() : nullptr;
       }},
      {"with comments", [](const Json& m) { return KLTMessage::receiveCommentMessage(m); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own user, so rows left by the previous case neither match the key nor add
    // to the count.
    signIn(std::string("u-") + c.name);
    const Json first{{"oid", "srv-first"}, {"message_key", "k-twice"}, {"clazz_id", "c1"}, {"content", "one tap"}};
    auto stored = KLTMessage::receiveMessage(first);
    ASSERT_TRUE(stored);
    Json second = first;
    second["oid"] = "srv-second";
    EXPECT_EQ(c.receive(second), stored);
    EXPECT_EQ(KLTMessageEntity::findByUserId(std::string("u-") + c.name, "c1").size(), 1u);
  }
}

// Walks through list intake, the paging lookups, revoking and system messages on one class, so the
// later steps depend on the rows the earlier ones stored.
TEST_F(MessageFacadeTest, ListsRevocationPagingAndSystemMessages) {
  auto list = KLTMessage::receiveMessages(Json{
      {"messages", Json::array({Json{{"oid", "a"}, {"clazz_id", "c1"}, {"created_at", 100}, {"content", "first"}},
                                Json{{"content", "skipped"}},
                                Json{{"oid", "b"}, {"clazz_id", "c1"}, {"created_at", 200}, {"content", "second"}}})}});
  ASSERT_TRUE(list);
  // The entry without ids is skipped without spoiling its neighbours: three messages go in and two
  // rows come out.
  ASSERT_EQ(list->size(), 2u);
  // An empty list and a missing reply both give no value rather than an empty vector.
  EXPECT_FALSE(KLTMessage::receiveMessages(Json{{"messages", Json::array()}}));
  EXPECT_FALSE(KLTMessage::receiveMessages(std::nullopt));

  // The queued message is stamped 1700000000123, far later than "b" at 200, yet "b" stays the
  // latest. Messages still waiting to be sent don't take part in the paging bounds.
  KLTMessage::sendMessage(std::nullopt, "queued", std::nullopt, 0, "c1");
  EXPECT_EQ(KLTMessage::latestMessage("c1")->oid(), "b");
  EXPECT_EQ(KLTMessage::earliestMessage("c1")->oid(), "a");
  EXPECT_EQ(KLTMessage::unSentMessage().size(), 1u);

  // Revoking finds the row by its oid, replaces the content and changes the kind. An unknown oid
  // gives null and creates nothing to return.
  auto revoked = KLTMessage::revokeMessage("a", "withdrawn");
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->content(), "withdrawn");
  EXPECT_EQ(revoked->kind(), KLTMessageKindRevoked);
  EXPECT_FALSE(KLTMessage::revokeMessage("zzz", "x"));

  // The text is stored as given. The summary puts the system label in front and drops the trailing
  // space, but keeps the leading one.
  auto welcome = KLTMessage::systemMessage("c1", " welcome ");
  EXPECT_EQ(welcome->content(), " welcome ");
  // A system message starts out as sent, so it doesn't count as waiting to go out.
  EXPECT_EQ(welcome->state(), KLTMessageSendStateSent);
  EXPECT_EQ(welcome->send_user_id(), "SYSTEMADMIN_USER_ID");
  EXPECT_EQ(welcome->contentDescription(), "系统消息： welcome");
  EXPECT_FALSE(welcome->isSender());
}

// Runs one list through both paths, under two users with the same starting rows: "each" takes the
// messages singly and "list" takes them in one call. The returned ids and the stored rows must
// agree.
TEST_F(MessageFacadeTest, AMessageListWrittenInOneBlockStoresWhatMessagesOneByOneStore) {
  // Both users have a sent message waiting for its server copy (found by its key) and a stored one (by its id).
  for (const char* user : {"each", "list"}) {
    signIn(user);
    auto waiting = KLTMessage::sendMessage(std::nullopt, "sent here", std::nullopt, 0, "c1");
    // A generated key ends in a varying suffix, so it is replaced by a fixed one that the list
    // below can name.
    waiting->updateSync([&] {
      waiting->setMessage_key(std::string("k-sent"));
      waiting->setOid(std::string("local"));
    });
    KLTMessage::receiveMessage(Json{{"oid", "m-old"}, {"clazz_id", "c1"}, {"content", "old"},
                                    {"confirm_students", Json::array({Json{{"student_id", "s1"}}})}});
  }
  // The entries cover a match by key, a match by oid with a null and a wrongly typed field, a new
  // message listed twice, a time given as text, a list of mixed ids, and entries that must be
  // skipped.
  const Json list = Json::array({
      Json{{"oid", "srv1"}, {"message_key", "k-sent"}, {"clazz_id", "c1"}, {"content", "sent here"}, {"created_at", 10}},
      Json{{"oid", "m-old"}, {"content", nullptr}, {"confirm_students", "s1"}, {"created_at", 20}},
      Json{{"oid", "m-new"}, {"clazz_id", "c2"}, {"content", "new"}, {"created_at", "30"}},
      Json{{"oid", "m-new"}, {"content", "again"}},
      Json{{"oid", "m-key"}, {"message_key", "k-new"}, {"look_student_ids", Json::array({"s1", 7})}},
      Json{{"content", "no ids"}}, Json::object(), Json("no message"),
  });
  signIn("each");
  std::vector<std::string> eachIds;
  for (const auto& m : list)
    if (auto row = KLTMessage::receiveMessage(m)) eachIds.push_back(row->oid().value_or("?"));
  signIn("list");
  // Pending work from the set-up is finished first, so that its saves are not counted in the
  // figure taken next.
  dispatch::drain();
  const auto saves = store_->saveCount();
  auto stored = KLTMessage::receiveMessages(Json{{"messages", list}});
  // The save is counted after the queue has run dry, when work still pending from the call has
  // been done.
  dispatch::drain();
  EXPECT_EQ(store_->saveCount(), saves + 1) << "one block, one save";
  ASSERT_TRUE(stored);
  std::vector<std::string> listIds;
  for (const auto& row : *stored) listIds.push_back(row->oid().value_or("?"));
  EXPECT_EQ(listIds, eachIds);
  // The returned list has one entry per accepted message, not per row: "m-new" fills places 2 and
  // 3 with the same row.
  EXPECT_EQ((*stored)[2], (*stored)[3]) << "a message listed twice is one row";
  EXPECT_TRUE((*stored)[2]->isNew());

  restartStore();  // what the file holds
  // The user_id is left out of the compared values, because it is the one field meant to differ
  // between the two users.
  const auto rowsOf = [](const char* user) {
    std::map<std::string, Json> rows;
    for (const auto& row : KLTMessageEntity::fetchByPredicate(objectstore::Predicate::equal("user_id", Json(user)))) {
      Json values;
      for (const char* key : {"oid", "message_key", "clazz_id", "content", "created_at", "state", "confirm_students",
                              "look_student_ids"})
        values[key] = row->valueForKey(key).value_or(Json("(none)"));
      rows[row->oid().value_or("")] = values;
    }
    return rows;
  };
  const auto listRows = rowsOf("list");
  // Five accepted entries make four rows, srv1, m-old, m-new and m-key, since "m-new" came twice.
  EXPECT_EQ(listRows.size(), 4u);
  EXPECT_EQ(listRows, rowsOf("each"));
  EXPECT_EQ(listRows.at("srv1")["state"], Json(KLTMessageSendStateSent)) << "the sent message found by its key";
}

// The rows of a user, as their stored values.
std::map<std::string, Json> storedRowsOf(const std::string& user) {
  std::map<std::string, Json> rows;
  for (const auto& row : KLTMessageEntity::fetchByPredicate(objectstore::Predicate::equal("user_id", Json(user)))) {
    Json values;
    for (const char* key : {"oid", "message_key", "clazz_id", "content", "created_at", "state", "confirm_students",
                            "look_student_ids", "attachment"})
      values[key] = row->valueForKey(key).value_or(Json("(none)"));
    // Rows are filed under their oid, so the size of the map is the number of different oids
    // stored for the user.
    rows[row->oid().value_or("")] = values;
  }
  return rows;
}

// The page mixes escapes, non-ASCII text, a fractional number, nested lists, nulls and entries
// that are not messages, so that reading an entry from its kept text has to give what normal
// parsing gives.
TEST_F(MessageFacadeTest, AListWhoseMessagesAreKeptAsTextStoresWhatTheParsedListStores) {
  const Json page{{"messages", Json::array({
      Json{{"oid", "srv1"}, {"message_key", "k-sent"}, {"clazz_id", "c1"}, {"content", "sent \"here\"\n"},
           {"created_at", 10}},
      Json{{"oid", "m-new"}, {"clazz_id", "c2"}, {"content", "新"}, {"created_at", 30.0},
           {"attachment", Json::array({Json{{"type", "img"}, {"data", {{"key", "k"}, {"width", 640}}}}})},
           {"confirm_students", Json::array({Json{{"student_id", "s1"}, {"message_confirm_status", 1}}})}},
      Json{{"oid", "m-new"}, {"content", "again"}, {"confirm_students", "s1"}},
      Json{{"oid", "m-ids"}, {"look_student_ids", Json::array({"s1", 7})}, {"content", nullptr}},
      Json{{"content", "no ids"}}, Json::object(), Json("no message"), Json::array({Json{{"oid", "m-in-a-list"}}}),
  })}};
  // The same page with its messages kept as their text, as a page is read while its body inflates.
  std::istringstream text(page.dump());
  const auto kept = foundation::json::parseDeferringList(text, "messages", 512);
  ASSERT_TRUE(kept);
  // Makes sure the entries really were left as text. If they had been parsed, the test would
  // compare one form with itself and prove nothing.
  ASSERT_TRUE(foundation::json::isDeferredObject(kept->at("messages")[0]));
  struct Reader {
    const char* name;
    std::function<std::vector<std::string>(const Json& reply)> store;  // the ids of the rows stored, in order
  } readers[] = {
      {"in one block, waited for",
       [](const Json& reply) {
         // A reply that stores nothing gives no value, and the empty vector lets the loop run zero
         // times instead.
         std::vector<std::string> ids;
         for (const auto& row : KLTMessage::receiveMessages(reply).value_or(std::vector<KLTMessageEntityPtr>{}))
           ids.push_back(row->oid().value_or("?"));
         return ids;
       }},
      {"in one block in the background",
       [](const Json& reply) {
         std::vector<std::string> ids;
         // The callback gets the stored rows and returns a further function, here an empty one
         // because there is nothing left to do.
         KLTMessage::receiveMessagesInBackground(reply, [&ids](const auto& stored, const auto&) {
           for (const auto& row : stored) ids.push_back(row->oid().value_or("?"));
           return std::function<void()>();
         });
         // The callback writes to a local vector through a reference, so the queue must be drained
         // before the function returns, or the ids would be missing and the reference would
         // dangle.
         dispatch::drain();
         return ids;
       }},
  };
  for (const auto& reader : readers) {
    // Indexed by asText: place 0 holds the ids from the parsed page, place 1 those from the page
    // kept as text.
    std::vector<std::string> idsOf[2];
    for (const bool asText : {false, true}) {
      SCOPED_TRACE(std::string(reader.name) + (asText ? ", messages as text" : ", messages parsed"));
      // Each pairing of reader and form has its own user, so all four runs start without rows from
      // another run.
      const std::string user = std::string(reader.name) + (asText ? " text" : " parsed");
      signIn(user);
      auto waiting = KLTMessage::sendMessage(std::nullopt, "sent here", std::nullopt, 0, "c1");
      // Just the key is fixed here. The oid stays the generated one until "srv1" is matched by key
      // and replaces it.
      waiting->updateSync([&] { waiting->setMessage_key(std::string("k-sent")); });
      idsOf[asText] = reader.store(asText ? *kept : page);
    }
    SCOPED_TRACE(reader.name);
    EXPECT_EQ(idsOf[1], idsOf[0]);
    // Comparing the two forms alone would also pass if both were wrong, so the ids are spelled out
    // too. The last four entries, including a message nested inside a list, give no row.
    EXPECT_EQ(idsOf[0], (std::vector<std::string>{"srv1", "m-new", "m-new", "m-ids"}));
  }
  restartStore();  // what the file holds
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    const auto parsedRows = storedRowsOf(std::string(reader.name) + " parsed");
    // Four ids but three rows, as "m-new" is stored once.
    EXPECT_EQ(parsedRows.size(), 3u);
    EXPECT_EQ(storedRowsOf(std::string(reader.name) + " text"), parsedRows);
    // The second copy of "m-new" carries the text "s1" in place of a list, which must not replace
    // the list from the first copy.
    EXPECT_EQ(parsedRows.at("m-new")["confirm_students"], page["messages"][1]["confirm_students"]);
  }
}

// A field of the wrong type is ignored on its own: the stored value stays, and the rest of the
// record is still applied.
TEST_F(MessageFacadeTest, AReceivedRecordWithAListOfAnotherKindKeepsTheStoredOne) {
  const Json ids = Json::array({"s1", "s2"});
  const Json confirmations = Json::array({Json{{"student_id", "s1"}, {"message_confirm_status", 1}}});
  const Json attachment = Json::array({Json{{"type", "img"}, {"data", {{"url", "http://x/a.jpg"}}}}});
  const Json info{{"s1", 1}};
  const Json comments = Json::array({Json{{"oid", "c1"}, {"from_user_id", "u2"}, {"content", "hi"}}});
  // Gives each guarded field a valid value first, so that a wrongly accepted replacement would be
  // noticed.
  auto m = KLTMessage::receiveMessage(Json{{"oid", "m1"}, {"clazz_id", "c1"}, {"look_student_ids", ids},
                                           {"confirm_students", confirmations}, {"attachment", attachment},
                                           {"message_confirm_info", info}, {"comments", comments}});
  ASSERT_TRUE(m);
  struct Case {
    const char* key;
    Json value;
  } cases[] = {
      {"confirm_students", "s1"},         {"confirm_students", Json{{"student_id", "s1"}}},
      {"look_student_ids", 7},            {"look_student_ids", Json::array({7, true})},
      {"attachment", "a.jpg"},            {"message_confirm_info", Json::array({1})},
      // Records whose ids are not texts: a child named by a number, a picture key, a comment's sender.
      {"confirm_students", Json::array({Json{{"student_id", 7}, {"message_confirm_status", 1}}})},
      {"confirm_students", Json::array({Json{{"student_id", nullptr}, {"message_confirm_status", 1}}})},
      {"attachment", Json::array({Json{{"type", "img"}, {"data", {{"key", "k"}, {"book_id", false}}}}})},
      {"comments", Json::array({Json{{"oid", "c1"}, {"from_user_id", 3}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
    // Each record pairs one bad field with a good content, and the changed content proves that the
    // record was not simply refused as a whole.
    EXPECT_EQ(KLTMessage::receiveMessage(Json{{"oid", "m1"}, {"content", "new"}, {c.key, c.value}}), m);
    EXPECT_EQ(m->content(), "new") << "the rest of the record is stored";
    EXPECT_EQ(m->look_student_ids(), ids);
    EXPECT_EQ(m->confirm_students(), confirmations);
    EXPECT_EQ(m->attachment(), attachment);
    EXPECT_EQ(m->message_confirm_info(), info);
    EXPECT_EQ(m->comments(), comments);
    // Puts the content back so that the next round's "new" shows a fresh write. After the last
    // round it leaves the "old" that the null check below relies on.
    m->updateSync([&] { m->setContent(std::string("old")); });
  }
  // A null inside a polled list is absent: it clears nothing.
  KLTMessage::receiveMessages(Json{{"messages", Json::array({Json{{"oid", "m1"}, {"content", nullptr},
                                                                  {"confirm_students", nullptr}}})}});
  EXPECT_EQ(m->content(), "old");
  EXPECT_EQ(m->confirm_students(), confirmations);
  // An empty list is a list: it is stored.
  KLTMessage::receiveMessage(Json{{"oid", "m1"}, {"look_student_ids", Json::array()}});
  EXPECT_EQ(m->look_student_ids(), Json::array());
}

TEST_F(MessageFacadeTest, TheMessageOfACommentListAndComments) {
  auto m = KLTMessage::receiveCommentMessage(Json{{"oid", "m1"}, {"clazz_id", "c1"}, {"content", "x"}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->user_id(), "u1");
  EXPECT_EQ(m->state(), KLTMessageSendStateSent);
  // The second record is matched by oid and updates the same row instead of adding one.
  EXPECT_EQ(KLTMessage::receiveCommentMessage(Json{{"oid", "m1"}, {"content", "y"}}), m);
  EXPECT_EQ(m->content(), "y");
  EXPECT_FALSE(KLTMessage::receiveCommentMessage(Json{{"content", "no oid"}}));

  // The time arrives as text and is stored as the number 5, and to_user_id is read back through
  // to_id.
  auto c = KLTComment::didReceiveComment(
      Json{{"oid", "k1"}, {"content", "nice"}, {"from_user_id", "u1"}, {"to_user_id", "p1"}, {"created_at", "5"}},
      "m1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->message_id(), "m1");
  EXPECT_EQ(c->created_at(), 5);
  EXPECT_EQ(c->to_id(), "p1");
  EXPECT_EQ(KLTComment::didReceiveComment(Json{{"oid", "k1"}}, ""), c);
  EXPECT_EQ(c->message_id(), "m1") << "an empty message id leaves it";
  EXPECT_FALSE(KLTComment::didReceiveComment(Json{{"content", "no oid"}}, "m1"));
  // An id of another kind names no comment: nothing is stored under "7" or "1".
  for (const Json& id : {Json(7), Json(true)}) {
    SCOPED_TRACE(id.dump());
    EXPECT_FALSE(KLTComment::didReceiveComment(Json{{"oid", id}, {"content", "x"}}, "m1"));
  }
  // The lookup takes ids joined by commas. The number 7 and the value true would be found here if
  // they had been turned into the texts "7" and "1".
  EXPECT_TRUE(KLTCommentEntity::findCommentsByIds(std::string("7,1")).empty());

  // The same class also works on plain dictionaries. These setters and readers need no stored
  // comment, but isSender compares from_user_id with the signed-in user, so its answer changes
  // after signing out.
  Json dictionary = Json::object();
  KLTComment::setFrom_user_id(dictionary, Json("u1"));
  KLTComment::setOid(dictionary, Json("k2"));
  EXPECT_EQ(KLTComment::oid(dictionary), Json("k2"));
  EXPECT_TRUE(KLTComment::isSender(dictionary));
  EXPECT_FALSE(KLTComment::isSender(Json{{"from_user_id", "u2"}}));
  signOut();
  EXPECT_FALSE(KLTComment::isSender(dictionary)) << "nobody signed in";
}

TEST_F(MessageFacadeTest, SummariesKindsAndConfirmations) {
  const Json list = KLTMessage::numberlistAttachmentData(Json::array({{{"1", "pens"}}, {{"2", "paper"}}}));
  auto m = KLTMessage::receiveMessage(
      Json{{"oid", "m1"},
           {"send_user_name", "Li"},
           {"content", "#Title#Bring"},
           {"message_show_type", 10},
           {"attachment", Json::array({list, KLTMessage::imageAttachment("jpeg", 1, 1, "k"),
                                       KLTMessage::homeworkAttachment("b", "B", 10, "P", 2, std::nullopt)})},
           {"confirm_students", Json::array({{{"id", "s0"}, {"message_confirm_status", 0}, {"look_status", true}},
                                             {{"id", "s1"}, {"message_confirm_status", 1}},
                                             {{"id", "s2"}, {"message_confirm_status", 2}, {"look_status", false}},
                                             {{"id", "s3"}, {"message_confirm_status", 7}}})}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind(), KLTMessageKindOther) << "a list first decides";
  // The summary is built from the sender's name with a title, a mark each for the picture and the
  // homework, the content with its title marks kept, and last the list texts "pens" and "paper"
  // joined without a separator, although the list is the first attachment.
  EXPECT_EQ(m->contentDescription(), "Li老师：[图片][作业]#Title#Bringpenspaper");
  // Revoked, it keeps what it carried, but its summary is the revoke text alone: no list text, no marks.
  auto revoked = KLTMessage::revokeMessage(std::string("m1"), std::string("Li撤回了一条消息"));
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->contentDescription(), "Li老师：Li撤回了一条消息");
  EXPECT_EQ(revoked->attachment().value_or(Json::array()).size(), 3u);
  // Joining the ids into one string checks which students were picked and their order in a single
  // comparison.
  auto ids = [](const Json& students) {
    std::string s;
    for (const auto& e : students) s += e["id"].get<std::string>();
    return s;
  };
  // Statuses 1 and 2 count as confirmed and 0 as still open. Status 7 of "s3" falls into neither
  // group, so the two lists need not add up to all students.
  EXPECT_EQ(ids(m->messageConfirmedStudents()), "s1s2");
  EXPECT_EQ(ids(m->messageInConfirmStudents()), "s0");
  EXPECT_EQ(ids(m->messageLooksStudents()), "s0");
  // A missing look_status counts as not looked, the same as false, so "s1" and "s3" are listed
  // next to "s2".
  EXPECT_EQ(ids(m->messageUnLooksStudents()), "s1s2s3");

  // The largest 64-bit integer stands for "no answer from this student". An unknown id and an
  // empty one both give it, so callers must check for it before using the number.
  constexpr std::int64_t kNone = 9223372036854775807;
  EXPECT_EQ(m->messageConfirmInfoByStudentId("s1"), kNone);
  EXPECT_EQ(m->messageConfirmInfoByStudentId(""), kNone);
  std::vector<std::optional<Json>> infos;
  auto subscription = m->didChangeMessageConfirmInfo().subscribe([&](const auto& v) { infos.push_back(v); });
  m->updateSync([&] { m->addMessageConfirmInfo("s1", 1); });
  // The new value can be read as soon as updateSync returns, whereas the subscriber is checked
  // after the queue has been drained.
  EXPECT_EQ(m->messageConfirmInfoByStudentId("s1"), 1);
  dispatch::drain();
  // One entry in total means that subscribing delivered no starting value and that the single
  // change was reported once, with the whole updated dictionary.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], (Json{{"s1", 1}}));
}

}  // namespace messagefacadetest
