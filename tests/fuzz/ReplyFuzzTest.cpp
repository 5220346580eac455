// The reply fuzzer: for each operation whose reply the app reads into its store, replies are made from the
// operation's reply shape in the contract, broken one way each (a required field dropped, a field of another kind,
// an empty or a 10,000-item list, a 1 MB text, huge or negative numbers, deep nesting, a cut body, an HTML page,
// bad UTF-8), and fed through the fixture server to the app's own reader (the service layer and the store writer,
// no screen). For every reply: nothing crashes; a reply that leaves the contract leaves each stored value either as
// it was or as the well-formed reply it was made from would have set it (nothing stored is lost); and every
// identity stored (a session, a comment's id) is text that the reply or the store already held, never a number
// or a boolean turned into text.
//
// The seed is fixed, the number of replies bounded: the run takes seconds and gives the same replies every time.
// KOLUMTA_REPLY_FUZZ_ROUNDS (a number) runs more rounds for a longer search by hand.
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "contract/Contract.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/Http.h"
#include "store/KLTComment.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNoticeEntity.h"
#include "store/KLTUserEntity.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FixtureServer.h"

namespace replyfuzztest {

using foundation::Json;
using Rng = std::mt19937_64;

// ---- replies from the contract's shapes ---------------------------------------------------------------------------

// The contract's files as data: the named types of every file and each operation's reply shape.
class Shapes {
 public:
  Shapes() {
    for (const auto& [name, text] : contract::embeddedFiles()) {
      const Json file = Json::parse(text);
      if (file.contains("types"))
        for (const auto& [type, shape] : file["types"].items()) types_[type] = shape;
      if (file.contains("operations"))
        for (const auto& [key, op] : file["operations"].items())
          if (op.contains("reply")) replies_[key] = op["reply"];
    }
  }
  const Json& reply(const std::string& key) const { return replies_.at(key); }

  // A value of the shape: every required field, optional ones now and then, lists of one to three elements,
  // texts that are not empty.
  Json make(const Json& shape, Rng& rng, int depth = 0) const {
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    if (shape.is_string()) {
      const std::string name = shape.get<std::string>();
      if (auto bar = name.find('|'); bar != std::string::npos)
        return make(Json(pick(2) ? name.substr(0, bar) : name.substr(bar + 1)), rng, depth);
      if (name == "string") return Json((pick(4) == 0 ? "文字" : "t") + std::to_string(pick(100000)));
      if (name == "int") return Json(static_cast<std::int64_t>(pick(1000)));
      if (name == "number") return Json(static_cast<double>(pick(1000)) / 4);
      if (name == "bool") return Json(pick(2) == 1);
      if (name == "null") return Json(nullptr);
      if (name == "any" || name == "object") return Json::object();
      if (name == "array") return Json::array();
      return make(types_.at(name), rng, depth + 1);
    }
    if (shape.is_array()) {
      Json out = Json::array();
      // Deep inside a record type that holds itself, lists stay empty so that a value ends.
      const std::size_t n = depth > 6 ? 0 : 1 + pick(3);
      for (std::size_t i = 0; i < n; ++i) out.push_back(make(shape[0], rng, depth + 1));
      return out;
    }
    if (shape.contains("$enum")) return shape["$enum"][pick(shape["$enum"].size())];
    if (shape.contains("$oneOf")) return make(shape["$oneOf"][pick(shape["$oneOf"].size())], rng, depth + 1);
    Json out = Json::object();
    for (const auto& [key, field] : shape.items()) {
      if (key.rfind("//", 0) == 0 || key == "*") continue;
      const bool optional = key.back() == '?';
      if (optional && (depth > 6 || pick(2) == 0)) continue;
      out[optional ? key.substr(0, key.size() - 1) : key] = make(field, rng, depth + 1);
    }
    return out;
  }

 private:
  std::map<std::string, Json> types_;
  std::map<std::string, Json> replies_;
};

// ---- the ways a reply is broken -----------------------------------------------------------------------------------

enum class Break {
  DropField, OtherKind, NullField, EmptyList, LongList, LongText, HugeNumber, NegativeNumber, DeepNesting,
  CutBody, Html, BadUtf8, NotAnObject
};
constexpr Break kBreaks[] = {Break::DropField,  Break::OtherKind,      Break::NullField,   Break::EmptyList,
                             Break::LongList,   Break::LongText,       Break::HugeNumber,  Break::NegativeNumber,
                             Break::DeepNesting, Break::CutBody,       Break::Html,        Break::BadUtf8,
                             Break::NotAnObject};

const char* nameOf(Break b) {
  switch (b) {
    case Break::DropField: return "a field dropped";
    case Break::OtherKind: return "a field of another kind";
    case Break::NullField: return "a null field";
    case Break::EmptyList: return "an empty list";
    case Break::LongList: return "a 10,000-item list";
    case Break::LongText: return "a 1 MB text";
    case Break::HugeNumber: return "a huge number";
    case Break::NegativeNumber: return "a negative number";
    case Break::DeepNesting: return "deep nesting";
    case Break::CutBody: return "a cut body";
    case Break::Html: return "an HTML page";
    case Break::BadUtf8: return "bad UTF-8";
    case Break::NotAnObject: return "no object";
  }
  return "?";
}

// Every place of a value (JSON pointers), the root included.
void placesOf(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
  out.push_back(at);
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) placesOf(child, at / key, out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) placesOf(value[i], at / i, out);
  }
}

using Fits = std::function<bool(const Json::json_pointer&, const Json&)>;

// The places whose value passes `fits`, one chosen at random; none when no place fits.
std::optional<Json::json_pointer> choose(const Json& reply, Rng& rng, const Fits& fits) {
  std::vector<Json::json_pointer> all, fitting;
  placesOf(reply, Json::json_pointer(), all);
  for (const auto& place : all)
    if (fits(place, reply.at(place))) fitting.push_back(place);
  if (fitting.empty()) return std::nullopt;
  return fitting[std::uniform_int_distribution<std::size_t>(0, fitting.size() - 1)(rng)];
}

bool inObject(const Json& reply, const Json::json_pointer& place) {
  return !place.empty() && reply.at(place.parent_pointer()).is_object();
}

// A value of another kind than `v`.
Json otherKind(const Json& v, Rng& rng) {
  const Json options[] = {Json(7), Json(true), Json("7"), Json(2.5), Json::array({1}), Json{{"k", 1}}};
  for (;;) {
    const Json& other = options[std::uniform_int_distribution<std::size_t>(0, 5)(rng)];
    const bool sameKind = other.type() == v.type() ||
                          (other.is_number() && v.is_number() && other.is_number_integer() == v.is_number_integer());
    if (!sameKind) return other;
  }
}

// The long list's length: as long as a broken server's, and short enough for the store to take it in seconds.
constexpr int kLongList = 10'000;

struct Broken {
  std::string body;
  std::optional<Json> json;  // the body's JSON, when it is JSON
};

// The reply broken the one way; the well-formed body when the reply has no place that way fits.
Broken breakReply(const Json& reply, Break how, Rng& rng) {
  Json out = reply;
  auto anyPlace = [](const Json::json_pointer&, const Json&) { return true; };
  auto asJson = [](Json v) { return Broken{v.dump(), v}; };
  switch (how) {
    case Break::DropField:
    case Break::NullField:
      if (auto place = choose(out, rng, [&](const Json::json_pointer& p, const Json&) { return inObject(out, p); })) {
        if (how == Break::NullField) {
          out[*place] = nullptr;
        } else {
          out[place->parent_pointer()].erase(place->back());
        }
      }
      return asJson(out);
    case Break::OtherKind:
      if (auto place = choose(out, rng, [](const Json::json_pointer& p, const Json&) { return !p.empty(); }))
        out[*place] = otherKind(out[*place], rng);
      return asJson(out);
    case Break::EmptyList:
    case Break::LongList:
      if (auto place = choose(out, rng, [](const Json::json_pointer&, const Json& v) { return v.is_array(); })) {
        Json& list = out[*place];
        if (how == Break::EmptyList) {
          list = Json::array();
        } else {
          const Json first = list.empty() ? Json(7) : list[0];
          list = Json::array();
          for (int i = 0; i < kLongList; ++i) list.push_back(first);
        }
      }
      return asJson(out);
    case Break::LongText:
      if (auto place = choose(out, rng, [](const Json::json_pointer&, const Json& v) { return v.is_string(); }))
        out[*place] = std::string(1 << 20, 'x');
      return asJson(out);
    case Break::HugeNumber:
    case Break::NegativeNumber:
      if (auto place = choose(out, rng, [](const Json::json_pointer&, const Json& v) { return v.is_number(); })) {
        const Json huge[] = {Json(std::numeric_limits<std::int64_t>::max()),
                             Json(std::numeric_limits<std::uint64_t>::max()), Json(1e308)};
        const Json negative[] = {Json(-1), Json(std::numeric_limits<std::int64_t>::min()), Json(-0.5)};
        const auto i = std::uniform_int_distribution<std::size_t>(0, 2)(rng);
        out[*place] = how == Break::HugeNumber ? huge[i] : negative[i];
      }
      return asJson(out);
    case Break::DeepNesting:
      if (auto place = choose(out, rng, anyPlace)) {
        Json deep = out[*place];
        for (int i = 0; i < 400; ++i) deep = (i % 2) ? Json::array({deep}) : Json{{"a", deep}};
        out[*place] = deep;
      }
      return asJson(out);
    case Break::CutBody: {
      const std::string text = reply.dump();
      const auto at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
      return {text.substr(0, at), std::nullopt};
    }
    case Break::Html:
      return {"<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>网关错误</body></html>",
              std::nullopt};
    case Break::BadUtf8: {
      // One text (or a key when there is none) gets bytes that are no UTF-8.
      const std::string marker = "@@bad@@";
      if (auto place = choose(out, rng, [](const Json::json_pointer&, const Json& v) { return v.is_string(); })) {
        out[*place] = marker;
      } else {
        out[marker] = 1;
      }
      std::string text = out.dump();
      text.replace(text.find(marker), marker.size(), "\xff\xfe\xc3(");
      return {text, std::nullopt};
    }
    case Break::NotAnObject: {
      const Json values[] = {Json(nullptr), Json::array({reply}), Json(7), Json("ok")};
      return asJson(values[std::uniform_int_distribution<std::size_t>(0, 3)(rng)]);
    }
  }
  return asJson(out);
}

// Every text in a value (keys and values).
void textsOf(const Json& value, std::set<std::string>& out) {
  if (value.is_string()) out.insert(value.get<std::string>());
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      out.insert(key);
      textsOf(child, out);
    }
  }
  if (value.is_array())
    for (const auto& child : value) textsOf(child, out);
}

// ---- the readers ----------------------------------------------------------------------------------------------------

// What a reader stores, flattened to one value per key ("look_student_count", "comment:k1"); an absent key is
// nothing stored.
using Snapshot = std::map<std::string, Json>;

struct Reader {
  std::string operation;  // the contract's key
  // A subject in its stored state before a reply: a fresh message or notice, or the signed-in user as it is.
  std::function<std::any()> fresh;
  // The reply made to be about the subject (its id in the reply's records); as it is by default.
  std::function<Json(Json, const std::any&)> about = [](Json reply, const std::any&) { return reply; };
  // Has the reply body read and stored (through the server for an operation, or by the store writer), and waits
  // until it is. `departs`: the body leaves the contract.
  std::function<void(const std::any&, const std::string& body, bool departs)> run;
  std::function<Snapshot(const std::any&)> snapshot;
  // The identities stored (sessions, ids): each must be text that the reply or the store held.
  std::function<std::vector<std::string>(const std::any&)> identities = [](const std::any&) {
    return std::vector<std::string>();
  };
  // The identities the store holds that the subject may take on (by default, its own).
  std::function<std::vector<std::string>(const std::any&)> held;
};

class ReplyFuzzTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    signInThroughServer("王芳", 75);
    messages = container->get<KLTMessageManager>();
    userId = KLTSignedInUser::userId().value_or("");
  }
  void TearDown() override {
    messages.reset();
    AppFixture::TearDown();
  }

  // Subscribes, waits for the value or the error, then for every queue (the store step runs on one).
  void await(const std::optional<rx::Signal<Json>>& signal) {
    ASSERT_TRUE(signal) << "the reader sent no request";
    bool done = false;
    auto sub = signal->subscribe([&](const Json&) { done = true; }, [&](const foundation::Error&) { done = true; },
                                 [&] { done = true; });
    ASSERT_TRUE(dispatch::runMainUntil([&] { return done; }, std::chrono::seconds(120)));
    sub.dispose();
    settle();
  }
  void settle() {
    ASSERT_TRUE(dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(10)));
    dispatch::drain();
  }

  // Scripts the operation's reply: the body as it is, marked as off the contract when it is.
  void script(const std::string& operation, const std::string& serviceClass, const std::string& body, bool departs) {
    auto reply = fixture::Reply::text(body, 200, "application/json; charset=utf-8");
    if (departs) reply.breaksContract();
    server.route("*", pathOf(operation, serviceClass), reply);
  }

  // A stored message with confirmations, a view count, a viewer, a child's status and two comments.
  KLTMessageEntityPtr storedMessage() {
    const std::string oid = "m" + std::to_string(++count_);
    const Json done = fixture::Reply::record("confirm_record", {{"student_id", "s1"}, {"student_name", "小明"},
                                                                {"message_confirm_status", 1}, {"look_status", true}});
    Json waiting = done;
    waiting["student_id"] = "s2";
    waiting["message_confirm_status"] = 0;
    auto message = KLTMessage::receiveMessage(Json{{"oid", oid},
                                                   {"clazz_id", "c1"},
                                                   {"send_user_id", "t2"},
                                                   {"send_user_name", "李明"},
                                                   {"created_at", 1'767'225'000'000},
                                                   {"content", "明天带水彩笔"},
                                                   {"message_show_type", 10},
                                                   {"confirm_status", 1},
                                                   {"look_student_count", 3},
                                                   {"look_student_ids", Json::array({"s9"})},
                                                   {"confirm_students", Json::array({done, waiting})},
                                                   {"message_confirm_info", {{"s3", 0}}}});
    std::vector<KLTCommentEntityPtr> comments;
    Json list = Json::array();
    for (const char* id : {"-k1", "-k2"}) {
      Json comment = fixture::Reply::record("comment", {{"oid", oid + id}, {"message_id", oid}, {"content", "收到"},
                                                        {"from_user_id", "p1"}, {"from_user_name", "王丽华"}});
      list.push_back(comment);
      comments.push_back(KLTComment::didReceiveComment(comment, oid));
    }
    message->updateSync([&] {
      message->setComments(list);
      message->addCommentSet(comments);
    });
    return message;
  }

  static KLTMessageEntityPtr messageOf(const std::any& subject) { return std::any_cast<KLTMessageEntityPtr>(subject); }

  // What the message readers keep of a message. `records`: the confirmation records themselves, which only the
  // confirmation reader checks one by one; a received message record stores its lists as they come once they are
  // lists (the kinds of its other fields follow the store's number rules, which the entity tests cover).
  static Snapshot messageSnapshot(const std::any& subject, bool records) {
    auto message = messageOf(subject);
    Snapshot out;
    for (const char* key : {"look_student_count", "look_student_ids", "message_confirm_info", "message_confirm_status",
                            "content", "send_user_id"})
      if (auto v = message->valueForKey(key)) out[key] = *v;
    for (const char* key : {"confirm_students", "attachment"}) {
      auto list = message->valueForKey(key);
      if (!list) continue;
      out[std::string(key) + ".size"] = list->is_array() ? Json(list->size()) : Json("no list");
      if (records && list->is_array())
        for (std::size_t i = 0; i < list->size() && i < 20; ++i)
          out[std::string(key) + ":" + std::to_string(i)] = (*list)[i];
    }
    for (const auto& comment : message->commentList()) {
      Json fields = Json::object();
      for (const char* key : {"content", "from_user_id", "from_user_name", "created_at", "to_user_id"})
        if (auto v = comment->valueForKey(key)) fields[key] = *v;
      out["comment:" + comment->oid().value_or("(none)")] = fields;
    }
    return out;
  }

  static std::vector<std::string> messageIdentities(const std::any& subject) {
    auto message = messageOf(subject);
    std::vector<std::string> out;
    for (const auto& comment : message->commentList()) out.push_back(comment->oid().value_or("(none)"));
    for (const char* key : {"oid", "clazz_id", "send_user_id"})
      if (auto v = message->valueForKey(key); v && v->is_string()) out.push_back(v->get<std::string>());
    return out;
  }

  Snapshot userSnapshot() const {
    Snapshot out;
    if (auto session = me->sessionId()) out["session"] = *session;
    if (auto user = me->userInfo()) {
      // (The name is left out: an activation stores the name the user typed before the reply's.)
      for (const char* key : {"session_id", "phone", "oid"})
        if (auto v = user->valueForKey(key)) out[std::string("user.") + key] = *v;
    }
    return out;
  }

  std::vector<std::string> userIdentities() const {
    std::vector<std::string> out;
    if (auto session = me->sessionId()) out.push_back(*session);
    if (auto user = me->userInfo()) {
      for (const char* key : {"session_id", "phone", "oid"})
        if (auto v = user->valueForKey(key); v && v->is_string()) out.push_back(v->get<std::string>());
    }
    return out;
  }

  // A stored notice of the signed-in user, as the notice poll stores it.
  KLTSystemNoticeEntityPtr storedNotice() {
    Json notice = fixture::Reply::record("system_notice", {{"oid", "n" + std::to_string(++count_)}, {"n_type", 2001},
                                                           {"n_text", "你已被移出班级"}, {"n_utype", 0},
                                                           {"created_at", 1'767'225'000'000},
                                                           {"n_data", {{"clazz_id", "c1"}}}});
    return KLTSystemNoticeEntity::receiveSystemNotice(notice, userId, KLTUserTypeTeacher);
  }

  std::vector<Reader> readers() {
    using Call = std::function<std::optional<rx::Signal<Json>>(const KLTMessageEntityPtr&)>;
    // An operation of the message manager, on a fresh stored message.
    auto ofMessage = [this](std::string key, std::string serviceClass, Call call) {
      Reader r;
      r.operation = key;
      r.fresh = [this] { return std::any(storedMessage()); };
      r.run = [this, key, serviceClass, call](const std::any& subject, const std::string& body, bool departs) {
        script(key, serviceClass, body, departs);
        await(call(messageOf(subject)));
      };
      r.snapshot = [](const std::any& subject) { return messageSnapshot(subject, true); };
      r.identities = messageIdentities;
      return r;
    };
    // A sign-in step of the current user, on the user signed in.
    auto ofUser = [this](std::string key, std::function<rx::Signal<Json>()> call) {
      Reader r;
      r.operation = key;
      r.fresh = [] { return std::any(); };
      r.about = [](Json reply, const std::any&) {
        // The replies name the signed-in user's phone.
        (reply.contains("user") ? reply["user"] : reply)["phone"] = "13800000000";
        return reply;
      };
      r.run = [this, key, call](const std::any&, const std::string& body, bool departs) {
        script(key, "KLTUserService", body, departs);
        (void)rx::waitFor(call());
        settle();
      };
      r.snapshot = [this](const std::any&) { return userSnapshot(); };
      r.identities = [this](const std::any&) { return userIdentities(); };
      // A sign-in may change to another stored user (the one of the phone it names).
      r.held = [this](const std::any&) {
        auto ids = userIdentities();
        for (const auto& user : KLTUserEntity::fetchByPredicate(std::nullopt))
          for (const char* key : {"session_id", "phone", "oid"})
            if (auto v = user->valueForKey(key); v && v->is_string()) ids.push_back(v->get<std::string>());
        return ids;
      };
      return r;
    };
    // A store writer, given the body the way the service layer gives it (parsed, nulls dropped; nothing when the
    // body is no JSON).
    auto direct = [](const std::string& body, const std::function<void(const Json&)>& store) {
      if (auto parsed = foundation::json::parse(body)) store(foundation::json::removingNulls(*parsed));
      dispatch::drain();
    };
    // The first record of a list is about the subject; the others about other rows of their own.
    auto aboutFirst = [](Json& list, const std::string& oid) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]["oid"] = i == 0 ? oid : oid + "-" + std::to_string(i);
        list[i].erase("message_key");
      }
    };
    auto aboutMessage = [aboutFirst](Json reply, const std::any& subject) {
      aboutFirst(reply["messages"], *messageOf(subject)->oid());
      return reply;
    };

    std::vector<Reader> out = {
        ofMessage("get_comments", "KLTMsgCommentService",
                  [this](const KLTMessageEntityPtr& m) { return messages->loadMessageComments(m); }),
        ofMessage("get_clazz_message_view", "KLTMessageService",
                  [this](const KLTMessageEntityPtr& m) { return messages->loadMessageLooks(m); }),
        ofMessage("message_is_look", "KLTMessageService",
                  [this](const KLTMessageEntityPtr& m) { return messages->sendMessageLook(m, std::string("s1")); }),
        ofMessage("get_message_is_confirm", "KLTMessageService",
                  [this](const KLTMessageEntityPtr& m) {
                    return messages->loadMessageConfirmStatus(m, std::string("s3"));
                  }),
        ofMessage("get_message_confirm_data", "KLTMessageService",
                  [this](const KLTMessageEntityPtr& m) { return messages->loadMessageConfirmInfo(m); }),
        ofUser("autoLogin", [this] { return me->autoLogin(); }),
        ofUser("verifyAccount",
               [this] {
                 return me->verifyLogin(std::string("13800000000"), std::string("1234"), std::string("v"),
                                        std::string("e"));
               }),
        ofUser("activationAccount", [this] { return me->activationAccountWithName(std::string("王芳")); }),
    };

    // The polled class messages, through the message store writer, onto a stored message; read as the service reads
    // a page, its messages kept as their text.
    Reader polled;
    polled.operation = "get_clazz_messages";
    polled.fresh = [this] { return std::any(storedMessage()); };
    polled.about = aboutMessage;
    polled.run = [](const std::any&, const std::string& body, bool) {
      net::Response response;
      response.body.assign(body.begin(), body.end());
      if (auto parsed = net::parseJsonBody(response, "messages"))
        (void)KLTMessage::receiveMessages(foundation::json::removingNulls(*parsed));
      dispatch::drain();
    };
    polled.snapshot = [](const std::any& subject) { return messageSnapshot(subject, false); };
    polled.identities = messageIdentities;
    out.push_back(polled);

    // The polled notices, through the notice store writer, onto a stored notice.
    Reader notices;
    notices.operation = "get_system_notices";
    notices.fresh = [this] { return std::any(storedNotice()); };
    notices.about = [aboutFirst](Json reply, const std::any& subject) {
      aboutFirst(reply["system_notices"], *std::any_cast<KLTSystemNoticeEntityPtr>(subject)->oid());
      return reply;
    };
    notices.run = [this, direct](const std::any&, const std::string& body, bool) {
      direct(body, [this](const Json& reply) {
        (void)KLTSystemNoticeEntity::receiveSystemNotices(reply, userId, KLTUserTypeTeacher);
      });
    };
    notices.snapshot = [](const std::any& subject) {
      auto notice = std::any_cast<KLTSystemNoticeEntityPtr>(subject);
      Snapshot out;
      for (const char* key : {"n_type", "n_text", "n_data", "n_utype", "created_at", "is_deal"})
        if (auto v = notice->valueForKey(key)) out[key] = *v;
      return out;
    };
    notices.identities = [](const std::any&) {
      std::vector<std::string> ids;
      for (const auto& n : KLTSystemNoticeEntity::fetchByPredicate(std::nullopt)) ids.push_back(n->oid().value_or(""));
      return ids;
    };
    out.push_back(notices);
    return out;
  }

  std::shared_ptr<KLTMessageManager> messages;
  std::string userId;
  int count_ = 0;
};

int rounds() {
  const char* text = std::getenv("KOLUMTA_REPLY_FUZZ_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 1;
}

TEST_F(ReplyFuzzTest, BrokenRepliesLoseNothingStoredAndStoreNoIdentityInAnotherForm) {
  const Shapes shapes;
  const auto& contract = contract::Contract::shared();
  Rng rng(20261214);
  std::size_t replies = 0, departing = 0;
  for (const auto& reader : readers()) {
    const auto* op = contract.operation(reader.operation);
    ASSERT_TRUE(op) << reader.operation;
    for (int round = 0; round < rounds(); ++round) {
      for (Break how : kBreaks) {
        SCOPED_TRACE(reader.operation + ", round " + std::to_string(round) + ": " + nameOf(how));
        const Json made = shapes.make(shapes.reply(reader.operation), rng);

        // The well-formed reply, read into a subject in the stored state.
        const auto wellFormed = reader.fresh();
        const Json base = reader.about(made, wellFormed);
        ASSERT_EQ(contract.checkReply(*op, 200, base), std::vector<std::string>()) << base.dump();
        reader.run(wellFormed, base.dump(), false);
        if (HasFatalFailure()) return;
        const Snapshot expected = reader.snapshot(wellFormed);

        // The broken one, read into another subject in the same state.
        const auto subject = reader.fresh();
        const Broken broken = breakReply(reader.about(made, subject), how, rng);
        const bool departs = !contract.checkReply(*op, 200, broken.json).empty();
        const Snapshot before = reader.snapshot(subject);
        const auto identitiesBefore = reader.held ? reader.held(subject) : reader.identities(subject);
        reader.run(subject, broken.body, departs);
        if (HasFatalFailure()) return;
        ++replies;
        const Snapshot after = reader.snapshot(subject);

        const std::string shown = broken.body.size() > 300 ? broken.body.substr(0, 300) + "…" : broken.body;
        if (departs) {
          ++departing;
          std::set<std::string> keys;
          for (const auto* s : {&before, &expected, &after})
            for (const auto& entry : *s) keys.insert(entry.first);
          for (const auto& key : keys) {
            auto at = [&key](const Snapshot& s) { return s.count(key) ? s.at(key) : Json(); };
            EXPECT_TRUE(at(after) == at(before) || at(after) == at(expected))
                << key << " became " << at(after).dump().substr(0, 200) << " (was " << at(before).dump()
                << ", the well-formed reply gives " << at(expected).dump() << ") on " << shown;
          }
        }
        std::set<std::string> known(identitiesBefore.begin(), identitiesBefore.end());
        if (broken.json) textsOf(*broken.json, known);
        for (const auto& id : reader.identities(subject))
          EXPECT_TRUE(known.count(id)) << "stored identity \"" << id << "\" is in neither the reply nor the store: "
                                       << shown;
      }
    }
  }
  EXPECT_GT(departing, replies / 2) << "most broken replies leave the contract";
  std::cout << "[ reply fuzz ] " << replies << " broken replies, " << departing << " off the contract\n";
}

}  // namespace replyfuzztest
