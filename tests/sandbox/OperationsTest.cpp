// The served operations after sign-in: each one's main path and an error, through HTTP.
#include "sandbox/wire/FormBody.h"
#include "sandbox/wire/WireCodec.h"
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace operationstest {

using OperationsTest = SandboxFixture;

// Sends requests to a running sandbox server through `api` for named operations and through
// `request` for plain paths such as uploads and files, then checks status and content. The usual
// course is to sign in, change something, and read it back, often with another member's session,
// since what others see is the point of most operations. One table covers the main path and the
// refusals of many operations; the later tests follow single features in depth. The gzip tests
// also call the `wire` helpers directly, without a server in the join test. Steps within a test
// share the server's stored data and so depend on their order.
TEST_F(OperationsTest, EachServedOperationAnswersItsMainPathAndRefusesBadInput) {
  const std::string teacher = sessionOf(kTeacher);
  const std::string parent = sessionOf(kParent);
  const std::string firstMessage = "5e0000000000000000000001";
  // One request and its expected answer. An empty session sends it unsigned, which some operations
  // accept and others answer with 401. The last rows separate three cases by status: a known name
  // with the wrong method gives 405, `getUserRole` gives 501 and an unknown name 404.
  struct Case {
    const char* method;
    const char* name;
    Params params;
    std::string session;
    int status;
    const char* key;  // a key the reply must hold (main path)
  } cases[] = {
      {"GET", "api_v2_config", {}, "", 200, "common"},
      {"GET", "api_v2_config_after_login_config", {}, teacher, 200, "common"},
      {"GET", "api_v2_config_after_login_config", {}, "", 401, "error"},
      {"GET", "get_upload_token", {}, parent, 200, "token"},
      {"GET", "app_url_message", {{"clazz_id", kClassA}, {"type", "1"}}, teacher, 200, "message"},
      {"GET", "app_url_message", {{"clazz_id", "nothing"}, {"type", "0"}}, teacher, 404, "error"},
      {"GET", "app_url_message", {{"clazz_id", kClassA}}, teacher, 400, "error"},
      {"GET", "get_app_type", {{"app_type", "1"}}, "", 200, "app_version"},
      {"GET", "getCurrentUserClassList", {{"user_type", "75"}}, teacher, 200, "clazzs"},
      {"GET", "getClassInfo", {{"oid", kClassA}}, teacher, 200, "clazz_name"},
      {"GET", "getClassInfo", {}, teacher, 400, "error"},
      {"GET", "findClass", {{"number", "400101"}}, parent, 200, "clazzs"},
      {"GET", "findClass", {{"number", "4001x"}}, parent, 400, "error"},
      {"GET", "getStudentNum", {{"user_type", "25"}}, parent, 200, "students"},
      {"GET", "get_message_object_show", {{"message_id", firstMessage}}, parent, 200, "oid"},
      {"GET", "get_message_object_show", {{"message_id", "nothing"}}, parent, 404, "error"},
      {"GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"user_type", "75"}}, teacher, 200, "messages"},
      {"GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"begin_message_time", "soon"}}, teacher, 400, "error"},
      {"PUT", "confirm_clazz_messages", {{"clazz_id", kClassA}, {"message_id", firstMessage},
                                         {"student_id", "5d0000000000000000000001"}}, parent, 200, "confirm_students"},
      {"PUT", "confirm_clazz_messages", {{"message_id", firstMessage}, {"student_id", "5d0000000000000000000002"}},
       parent, 403, "error"},
      {"PUT", "message_is_look", {{"message_ids", firstMessage}, {"student_id", "5d0000000000000000000001"}}, parent,
       200, "messages"},
      {"GET", "get_clazz_message_view", {{"message_ids", firstMessage}}, teacher, 200, "messages"},
      {"GET", "get_message_confirm_data", {{"message_ids", firstMessage}}, teacher, 200, "messages"},
      {"GET", "get_message_is_confirm", {{"message_ids", firstMessage}, {"student_id", "5d0000000000000000000001"}},
       parent, 200, "messages"},
      {"GET", "get_comments", {{"message_ids", firstMessage}}, teacher, 200, "messages"},
      {"POST", "add_comments", {{"message_id", firstMessage}, {"content", "收到"}}, parent, 200, "oid"},
      {"POST", "add_comments", {{"message_id", firstMessage}}, parent, 400, "error"},
      {"GET", "get_user_comments", {{"clazz_ids", kClassA}, {"page", "1"}}, teacher, 200, "comments"},
      {"DELETE", "delete_user_comments", {{"oid", "600000000000000000000001"}}, teacher, 403, "error"},
      {"GET", "get_system_notices", {}, teacher, 200, "system_notices"},
      {"GET", "get_feedbacks", {{"begin_message_time", "0"}}, parent, 200, "feedbacks"},
      {"POST", "send_feedbacks", {{"content", "你好"}, {"from_type", "1"}}, parent, 200, "oid"},
      {"POST", "send_feedbacks", {{"from_type", "1"}}, parent, 400, "error"},
      {"GET", "get_activities", {{"user_type", "75"}}, teacher, 200, "activities"},
      {"GET", "get_activities", {}, teacher, 400, "error"},
      {"GET", "getCurrentUserClassList", {{"user_type", "75"}}, "", 401, "error"},
      {"POST", "getCurrentUserClassList", {{"user_type", "75"}}, teacher, 405, "error"},
      {"POST", "getUserRole", {}, teacher, 501, "error"},
      {"GET", "no_such_operation", {}, teacher, 404, "error"},
  };
  // The rows run in order against one server, so a comment or confirmation made by one row is
  // there for the rows after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.name + " " + std::to_string(c.status));
    auto answer = api(c.method, c.name, c.params, c.session);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    // Refusals are checked as well: they must answer with a JSON object holding "error", not with
    // bare text.
    EXPECT_TRUE(answer.body.is_object() && answer.body.contains(c.key)) << answer.raw;
  }
}

TEST_F(OperationsTest, ClassListsAndMessagesHaveTheShapesTheClientReads) {
  const std::string teacher = sessionOf(kTeacher);
  auto classes = api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, teacher).body["clazzs"];
  // The count is asserted first, because the checks below index into the list.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0]["clazz_name"], "三年级二班");
  // The JSON types are checked apart from the values, since a number sent as text would look right
  // and still be read wrongly.
  EXPECT_TRUE(classes[0]["clazz_number"].is_number_integer());
  EXPECT_TRUE(classes[0]["created_at"].is_number_integer());
  EXPECT_TRUE(classes[0]["is_create"].is_boolean());
  EXPECT_EQ(classes[0]["teachers"].size(), 2u);
  EXPECT_EQ(classes[0]["parents"].size(), 6u);

  const std::string parent = sessionOf(kParent);
  auto students = api("GET", "getStudentNum", {{"user_type", "25"}}, parent).body["students"];
  ASSERT_EQ(students.size(), 2u);
  // Each child of the parent is in a different class, which makes this parent a member of both.
  EXPECT_EQ(students[0]["clazzs"][0]["oid"], kClassA);
  EXPECT_EQ(students[1]["clazzs"][0]["oid"], kClassB);

  // The latest page, newest first (the client walks a list from its end, so that its first message stays the
  // class's latest); then a window before its oldest message pages further back.
  auto page = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"user_type", "25"}}, parent).body["messages"];
  // Without a window the reply is one page of 20, the length that the index 19 below relies on.
  ASSERT_EQ(page.size(), 20u);
  // Starts at 1 to compare each message with the one before it. The comparison is strict, so equal
  // times would fail too.
  for (std::size_t i = 1; i < page.size(); ++i)
    EXPECT_GT(page[i - 1]["created_at"].get<std::int64_t>(), page[i]["created_at"].get<std::int64_t>());
  for (const auto& m : page) {
    EXPECT_TRUE(m["oid"].is_string() && m["clazz_id"] == kClassA && m["message_show_type"] == 10);
    EXPECT_TRUE(m["confirm_students"].is_array() && m["look_student_count"].is_number_integer());
  }
  // The last of the page is its oldest, and its time serves as the cursor in both directions.
  const std::int64_t oldest = page[19]["created_at"].get<std::int64_t>();
  auto earlier = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"end_message_time", std::to_string(oldest)}},
                     parent)
                     .body["messages"];
  ASSERT_EQ(earlier.size(), 20u);
  // The end of a window is exclusive: the message at exactly that time is not repeated on the next
  // page.
  EXPECT_LT(earlier[0]["created_at"].get<std::int64_t>(), oldest);
  EXPECT_GT(earlier[0]["created_at"].get<std::int64_t>(), earlier[19]["created_at"].get<std::int64_t>());
  // A window with a beginning gives everything newer than it, newest first.
  auto newer = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"begin_message_time", std::to_string(oldest)}},
                   parent)
                   .body["messages"];
  // The beginning is exclusive too. Of the 20 messages on the page, the oldest itself drops out
  // and 19 remain.
  ASSERT_EQ(newer.size(), 19u);
  EXPECT_EQ(newer[0]["oid"], page[0]["oid"]);
  // A member of neither class sees nothing of them.
  const std::string stranger = sessionOf(kParent2);
  // For a list, classes the caller does not belong to are left out and the answer is an empty
  // list. A single message asked for by id answers 404, as if it did not exist.
  EXPECT_EQ(api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, stranger).body["messages"].size(), 0u);
  EXPECT_EQ(api("GET", "get_message_object_show", {{"message_id", page[0]["oid"]}}, stranger).status, 404);
}

TEST_F(OperationsTest, LongTextRepliesGoGzippedToAClientThatTakesGzipAndAsTheyAreToOthers) {
  // A coding counts in any letter case, with other codings beside it and under its old name
  // `x-gzip`. A quality of zero means the client refuses it, so "gzip;q=0" is a no.
  const struct {
    const char* accept;
    bool gzip;
  } accepts[] = {{"gzip", true},      {"br;q=1, GZIP;q=0.5", true}, {"x-gzip", true}, {"gzip;q=0", false},
                 {"identity", false}, {"deflate", false},            {"", false}};
  for (const auto& a : accepts) EXPECT_EQ(wire::acceptsGzip(a.accept), a.gzip) << a.accept;
  // The media type decides, with or without a charset after it. Pictures and plain bytes are not
  // treated as text.
  const struct {
    const char* type;
    bool text;
  } types[] = {{"application/json; charset=utf-8", true}, {"text/html; charset=utf-8", true}, {"image/jpeg", false},
               {"application/octet-stream", false}};
  for (const auto& t : types) EXPECT_EQ(wire::isTextType(t.type), t.text) << t.type;

  // Built by hand because the test needs its own request header and the bytes exactly as they
  // travelled.
  QUrl target(QString::fromStdString(url("api/get_clazz_messages")));
  target.setQuery(QString::fromUtf8(formOf({{"clazz_ids", kClassA}, {"session_id", sessionOf(kParent)}})));
  // Asked for by hand, a coding reaches the test as sent: Qt inflates only what it asked for itself.
  auto fetch = [&](const char* accept) {
    QNetworkRequest request(target);
    request.setRawHeader("Accept-Encoding", accept);
    QNetworkReply* reply = network.get(request);
    // The reply arrives through the event loop, so the loop has to run until it is finished.
    dispatch::runMainUntil([reply] { return reply->isFinished(); });
    // Header and body are taken out before the reply is given up. Deletion is left to the event
    // loop.
    const auto answer = std::make_pair(reply->rawHeader("Content-Encoding"), reply->readAll());
    reply->deleteLater();
    return answer;
  };
  // Both fetches ask for the same page, which nothing changes in between, so the two bodies can be
  // compared byte for byte.
  const auto [plainCoding, plain] = fetch("identity");
  const auto [packedCoding, packed] = fetch("gzip, deflate");
  EXPECT_TRUE(plainCoding.isEmpty());
  EXPECT_EQ(packedCoding, "gzip");
  // Makes sure the page is long enough for the comparison of sizes to mean something.
  ASSERT_GE(plain.size(), 1024);
  EXPECT_LT(packed.size(), plain.size() / 2);
  const auto inflated = wire::inflate(wire::bytesOf(packed.toStdString()));
  ASSERT_TRUE(inflated);
  // The packed body must give back exactly what the other client received.
  EXPECT_EQ(wire::textOf(*inflated), plain.toStdString());
}

// A gzip member joined from pieces deflated ahead and plain ones inflates, through zlib's checks of its CRC-32 and
// length, to the pieces one after the other.
TEST(GzipJoinTest, AJoinedMemberInflatesToItsPiecesInOrder) {
  std::string large;  // past a stored block's 65,535 bytes and deflate's window of 32 KiB, hardly compressible
  // A linear congruential generator with a fixed start, so each run gets the same bytes. Its low
  // bits repeat quickly, so the byte is taken from bit 16 upward: x = 1 gives 0, then x =
  // 1103527590 gives 16838, whose low byte is 198. The 32-bit overflow is wanted and well defined
  // for unsigned numbers.
  for (std::uint32_t x = 1; large.size() < 100'000; x = x * 1103515245 + 12345) large += static_cast<char>(x >> 16);
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> pieces;  // (deflated ahead, bytes)
  } cases[] = {
      {"nothing", {}},
      {"empty pieces", {{true, ""}, {false, ""}}},
      {"one deflated piece", {{true, "{\"messages\":[]}"}}},
      {"plain and deflated in turn",
       {{false, "{\"a\":"}, {true, std::string(3000, 'x') + "王子涵"}, {false, "1"}, {true, "\"b\"}"}, {false, ","}}},
      {"large pieces", {{true, large}, {false, large}, {true, large}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::GzipJoin join;
    // The pieces as plain text one after the other, built alongside the join as the expected
    // result.
    std::string whole;
    for (const auto& [deflated, bytes] : c.pieces) {
      // Both kinds go into the same join in the order of the case. A deflated piece is compressed
      // on its own before it is added.
      if (deflated) join.add(wire::deflatePiece(bytes));
      else join.addPlain(bytes);
      whole += bytes;
    }
    // Finished once, after the last piece. With no pieces at all the result must still be a
    // complete member that inflates to nothing.
    const auto inflated = wire::inflate(wire::bytesOf(join.finish()));
    ASSERT_TRUE(inflated);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, up to
    // 300,000 bytes each.
    EXPECT_TRUE(wire::textOf(*inflated) == whole);
  }
}

TEST_F(OperationsTest, AConfirmationKeepsItsTimeWordsAndWhoConfirmed) {
  const std::string parent = sessionOf(kParent);
  const std::string request = "5e0000000000000000000010";  // a confirm request of kClassA, kChild not confirmed
  // Reads the child's entry in the confirm list as the given member sees it, or a null value when
  // the list has none.
  auto entryOf = [&](const std::string& session) {
    auto data = api("GET", "get_message_confirm_data", {{"message_ids", request}}, session);
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // nothing.
    EXPECT_EQ(data.status, 200) << data.raw;
    for (const auto& s : data.body["messages"][0]["confirm_students"])
      if (s["student_id"] == kChild) return s;
    return Json();
  };
  // The child must start unconfirmed, or the checks below would prove nothing. The default -9
  // makes a missing key fail instead of passing for 0.
  ASSERT_EQ(entryOf(parent).value("message_confirm_status", -9), 0);
  // Both cases confirm for the same child, one after the other. The second therefore also shows
  // that confirming again without words removes the earlier ones.
  struct Case {
    const char* name;
    Params words;
  } cases[] = {{"with words", {{"confirm_message", "收到，会准备好。"}}}, {"without words", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params params{{"clazz_id", kClassA}, {"message_id", request}, {"student_id", kChild}};
    params.insert(params.end(), c.words.begin(), c.words.end());
    // Taken from the server's own clock just before the request, so the stored time can be
    // compared with it directly.
    const auto before = inSandbox([&] { return server->service().nowMs(); });
    auto confirmed = api("PUT", "confirm_clazz_messages", params, parent);
    ASSERT_EQ(confirmed.status, 200) << confirmed.raw;
    // The teacher who asked sees when, by whom and with what words.
    const Json entry = entryOf(sessionOf(kTeacher));
    EXPECT_EQ(entry.value("message_confirm_status", -9), 1);
    EXPECT_GE(entry.value("confirm_created_at", std::int64_t{0}), before);
    EXPECT_EQ(entry.value("confirm_user_identity_name", ""), "妈妈");
    // Without words the key itself must be absent; an empty text under it would fail.
    EXPECT_EQ(entry.contains("confirm_message"), !c.words.empty()) << entry.dump();
    if (!c.words.empty()) {
      EXPECT_EQ(entry.value("confirm_message", ""), c.words[0].second);
    }
    // The parent's own state on the message.
    EXPECT_EQ(confirmed.body.value("message_confirm_status", -9), 1);
  }
}

TEST_F(OperationsTest, ConfirmationsAndSeenMarksAreTakenOnlyForAChildOfTheMessagesClass) {
  const std::string parent = sessionOf(kParent);
  const std::string otherClassChild = "5d000000000000000000000d";  // 王安琪, kParent's child in kClassB only
  const std::string request = "5e0000000000000000000010";         // a confirm request of kClassA
  // The teacher's view of one child's confirmation, null when the child is not in the list.
  auto stateOf = [&](const std::string& studentId) {
    auto data = api("GET", "get_message_confirm_data", {{"message_ids", request}}, sessionOf(kTeacher));
    EXPECT_EQ(data.status, 200) << data.raw;
    for (const auto& s : data.body["messages"][0]["confirm_students"])
      if (s["student_id"] == studentId) return s;
    return Json();
  };
  auto confirmed = api("PUT", "confirm_clazz_messages", {{"message_id", request}, {"student_id", otherClassChild}}, parent);
  // 602 is the answer for a class the child does not belong to, although the child is the parent's
  // own and the parent is a member of that class through another child.
  EXPECT_EQ(confirmed.status, 602) << confirmed.raw;
  EXPECT_TRUE(stateOf(otherClassChild).is_null()) << "the class's confirm list gains no outsider";

  // Four children of the class have seen it; the parent's child of the other class does not count, theirs in
  // the class does.
  auto looks = [&](const std::string& studentId) {
    auto seen = api("PUT", "message_is_look", {{"message_ids", request}, {"student_id", studentId}}, parent);
    EXPECT_EQ(seen.status, 200) << seen.raw;
    return seen.body["messages"][0].value("look_count", -1);
  };
  // The outsider goes first and leaves the count at 4. Unlike a confirmation, this is answered
  // with 200 and simply not counted. The child of the class then makes it 5.
  EXPECT_EQ(looks(otherClassChild), 4);
  EXPECT_EQ(looks(kChild), 5);
}

TEST_F(OperationsTest, ASentPictureIsFetchedByEveryMemberAtTheAddressItsMessageGives) {
  const std::string teacher = sessionOf(kTeacher);
  // An upload is let in by its token, not by the session, so the token has to be fetched first.
  const std::string token = api("GET", "get_upload_token", {}, teacher).body["token"];
  const std::string b = "XyZ";
  // The key ties upload and message together: the file is stored under it and the message names
  // nothing else.
  const std::string key = "__image__1700000000123";
  // A multipart body written by hand. Each part opens with two dashes and the boundary, an empty
  // line separates its headers from its value, and the closing boundary has two more dashes at the
  // end.
  std::string body;
  for (const auto& [name, value] : Params{{"token", token}, {"key", key}})
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
          "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--" + b + "--\r\n";
  // The boundary in the content type must be the one used in the body. The file is uploaded before
  // the message that refers to it.
  ASSERT_EQ(request("POST", "upload", {}, QByteArray::fromStdString(body), "multipart/form-data; boundary=XyZ").status, 200);
  // The client sends the picture by its key only; the server's copy adds the address, and the client's local mark
  // does not travel on.
  const Json picture{{"type", "img"}, {"data", {{"format", "jpeg"}, {"width", 64}, {"height", 48}, {"key", key}}}};
  auto sent = api("POST", "send_clazz_messages",
                  {{"clazz_id", kClassA},
                   {"message", Json{{"content", nullptr}, {"attachment", {picture}}, {"confirm_status", 0},
                                    {"message_key", "17000000000002"}}.dump()}},
                  teacher);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  // Read as a parent and not as the sender, since the address has to reach the other members.
  auto shown = api("GET", "get_message_object_show", {{"message_id", sent.body["oid"]}}, sessionOf(kParent));
  const Json data = shown.body["attachment"][0]["data"];
  EXPECT_EQ(data.value("key", ""), key);
  const std::string address = data.value("url", "");
  // The base address ends in a slash, so the parts join without one. The check is fatal because
  // the path is cut out of this address next.
  ASSERT_EQ(address, server->baseUrl() + "files/" + key);
  // What a card asks for: the address with the picture service's size suffix.
  auto fetched = request("GET", address.substr(server->baseUrl().size()) + "?imageView2/0/w/280/q/80");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.raw, "JPEGDATA");
  // The seeded pictures too.
  auto seeded = api("GET", "get_message_object_show", {{"message_id", "5e0000000000000000000003"}}, teacher);
  const std::string seededAddress = seeded.body["attachment"][0]["data"].value("url", "");
  ASSERT_FALSE(seededAddress.empty()) << seeded.raw;
  // A PNG file begins with one byte outside ASCII followed by the letters "PNG", so characters 1
  // to 3 identify it.
  EXPECT_EQ(request("GET", seededAddress.substr(server->baseUrl().size())).raw.substr(1, 3), "PNG");
}

TEST_F(OperationsTest, SentMessagesAreStoredRevokedAndRefusedOutsideTheClass) {
  const std::string teacher = sessionOf(kTeacher);
  auto sent = sendMessage(teacher, kClassA, "#通知#明天放假");
  // `sendMessage` was given no key here, and the reply shows the one it used. The repeated send
  // below passes the same key.
  EXPECT_EQ(sent["message_key"], "17000000000001");
  EXPECT_EQ(sent["content"], "#通知#明天放假");
  auto shown = api("GET", "get_message_object_show", {{"message_id", sent["oid"]}}, sessionOf(kParent));
  EXPECT_EQ(shown.body["content"], "#通知#明天放假");
  // The same send again (its answer was lost) is the same message, not a second one.
  auto again = sendMessage(teacher, kClassA, "#通知#明天放假", "17000000000001");
  // The whole reply is equal, id and time included, so a client that sends again cannot tell it
  // from the first answer.
  EXPECT_EQ(again, sent);
  const auto page = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, teacher).body["messages"];
  // The replies alone could hide a second stored copy, so the class's page is counted as well.
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](const Json& m) { return m["message_key"] == "17000000000001"; }), 1);

  // Text that is not JSON, JSON that is no object and fields of the wrong type all answer 400. An
  // unknown class answers 404.
  struct Case {
    const char* name;
    Params params;
    int status;
  } refused[] = {
      {"not JSON", {{"clazz_id", kClassA}, {"message", "{"}}, 400},
      {"not an object", {{"clazz_id", kClassA}, {"message", "[1]"}}, 400},
      {"content of the wrong type", {{"clazz_id", kClassA}, {"message", R"({"content": 5})"}}, 400},
      {"attachment of the wrong type", {{"clazz_id", kClassA}, {"message", R"({"attachment": {}})"}}, 400},
      {"no message", {{"clazz_id", kClassA}}, 400},
      {"unknown class", {{"clazz_id", "nothing"}, {"message", "{}"}}, 404},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api("POST", "send_clazz_messages", c.params, teacher).status, c.status);
  }
  // A parent of the other class only: class denied.
  auto denied = api("POST", "send_clazz_messages", {{"clazz_id", kClassA}, {"message", "{}"}}, sessionOf(kParent2));
  // The class exists but the sender is no member of it, which is 602 and not the 404 of an unknown
  // class.
  EXPECT_EQ(denied.status, 602);

  // Another teacher is tried first, while the message is still there to be refused. Only then does
  // its writer revoke it.
  EXPECT_EQ(api("DELETE", "delete_clazz_message", {{"message_id", sent["oid"]}}, sessionOf(kTeacher2)).status, 403);
  auto revoked = api("DELETE", "delete_clazz_message", {{"message_id", sent["oid"]}}, teacher);
  ASSERT_EQ(revoked.status, 200);
  // Revoking does not remove the message: it can still be read, with show type 20 where ordinary
  // ones have 10.
  EXPECT_EQ(api("GET", "get_message_object_show", {{"message_id", sent["oid"]}}, teacher).body["message_show_type"], 20);
}

TEST_F(OperationsTest, UploadsAreKeptAndServedBackUnderTheirKey) {
  const std::string token = api("GET", "get_upload_token", {}, sessionOf(kTeacher)).body["token"];
  // Builds an upload with the given token, key and content, so that each refusal below can spoil
  // just one of them.
  auto multipart = [](const std::string& token, const std::string& key, const std::string& data) {
    const std::string b = "XyZ";
    std::string body;
    for (const auto& [name, value] : Params{{"token", token}, {"key", key}}) {
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n" + data + "\r\n--" + b + "--\r\n";
    return QByteArray::fromStdString(body);
  };
  // The key has dots, a slash and a space on purpose. It must come back unchanged, as a name and
  // not as a path.
  auto stored = request("POST", "upload", {}, multipart(token, "../photo 1.jpg", "JPEGDATA"), "multipart/form-data; boundary=XyZ");
  ASSERT_EQ(stored.status, 200) << stored.raw;
  EXPECT_EQ(stored.body["key"], "../photo 1.jpg");
  // The same key in encoded form: %2F is the slash and %20 the space. An unencoded "../" would be
  // read as a step up in the path.
  auto served = request("GET", "files/..%2Fphoto%201.jpg?imageView2/0/w/200/q/80");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.raw, "JPEGDATA");
  EXPECT_EQ(request("GET", "files/seed-picture-01.png").raw.substr(1, 3), "PNG");

  // A wrong token is 401, and a good token with an empty file 400. The third upload has no
  // boundary, so no token can be read from it and it is 401 again.
  EXPECT_EQ(request("POST", "upload", {}, multipart("forged", "k", "x"), "multipart/form-data; boundary=XyZ").status, 401);
  EXPECT_EQ(request("POST", "upload", {}, multipart(token, "k", ""), "multipart/form-data; boundary=XyZ").status, 400);
  EXPECT_EQ(request("POST", "upload", {}, "garbage", "multipart/form-data").status, 401);
  EXPECT_EQ(request("GET", "files/nothing").status, 404);
}

TEST_F(OperationsTest, DealingTheNoticesOfAUserLeavesNoneOpenAndOthersUntouched) {
  // Counts the notices still open for the session's user. One without `is_deal` counts as open.
  auto open = [&](const std::string& session) {
    std::size_t n = 0;
    const auto notices = api("GET", "get_system_notices", {}, session);
    for (const auto& notice : notices.body["system_notices"]) n += notice.value("is_deal", 0) == 0;
    return n;
  };
  const std::string teacher = sessionOf(kTeacher);
  const std::size_t before = open(teacher);
  // With nothing open at the start, the zero expected afterwards would hold without any work done.
  ASSERT_GT(before, 0u) << "the seed gives the demo teacher join requests";

  // The control path names the user by phone and needs no session.
  auto dealt = request("POST", "control/deal-notices", {{"phone", kTeacher}});
  ASSERT_EQ(dealt.status, 200) << dealt.raw;
  // The reply gives how many notices were dealt with, which must be all that were open before.
  EXPECT_EQ(dealt.body.value("dealt", -1), static_cast<int>(before));
  EXPECT_EQ(open(teacher), 0u);
  // Calling it again finds nothing left and answers 0, not an error. Only an unknown phone is
  // refused, with 404.
  EXPECT_EQ(request("POST", "control/deal-notices", {{"phone", kTeacher}}).body.value("dealt", -1), 0);
  EXPECT_EQ(request("POST", "control/deal-notices", {{"phone", "10000000000"}}).status, 404);
}

}  // namespace operationstest
}  // namespace sandboxtest
