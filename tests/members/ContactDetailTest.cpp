// The contact detail screens and their rows: what each screen loads and shows, the call and SMS bar by viewer and
// member, masked numbers, the review notebook count row, calls and texts through the URL opener, going on to a
// parent, and closing past a new-contact screen.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "members/KLTContactDetailBaseController.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTContactDetailViewModels.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "notebooks/KLTReviewNoteListController.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "ui/KPButton.h"

namespace contactdetailtest {

using namespace memberstest;

// There is no "teacher_nick_name" here, so the header falls back to "name" and reads "李华老师".
Json teacher() { return {{"oid", "t2"}, {"name", "李华"}, {"phone", "13700000002"}, {"user_type", 75}}; }
// The same id goes into "user_id" and "oid", and the name is derived from it, so parentOf("p1",
// ...) is named "家长p1" and can be told apart in the expected rows.
Json parentOf(const std::string& id, const std::string& phone, const std::string& relation) {
  return {{"user_id", id},  {"oid", id}, {"name", "家长" + id}, {"phone", phone}, {"identity_name", relation},
          {"user_type", 25}};
}
// By default one parent is a stranger, "p1", and the other is "u1", the id these tests treat as
// the signed-in parent. A parent viewing this student therefore gets one masked and one plain
// number. Both student names are set and differ, so the header reads "小明同学<王小明>".
Json student(const Json& parents = Json::array({parentOf("p1", "13900000001", "妈妈"),
                                                parentOf("u1", "13800000000", "爸爸")})) {
  return {{"student_id", "s1"}, {"oid", "s1"},    {"student_name", "小明"}, {"student_primitive_name", "王小明"},
          {"parents", parents}, {"user_type", 10}};
}

// The same people as the server lists them.
Json bookParentOf(const std::string& id, const std::string& phone, const std::string& relation) {
  // bookParent takes the relation before the phone and the name last, unlike this helper, so the
  // arguments must be reordered; two swapped strings would still compile.
  return bookParent(id, relation, phone, "家长" + id);
}
// Mirrors student() with the same ids, names and numbers, so a loaded screen and one given its
// dictionary can be held to the same row texts.
Json bookChild(const Json& parents = Json::array({bookParentOf("p1", "13900000001", "妈妈"),
                                                  bookParentOf("u1", "13800000000", "爸爸")})) {
  return bookStudent("s1", "小明", "王小明", parents);
}
// The parent screen's record of a parent of the child "s1".
Json parentRecord(const std::string& id, const std::string& name, const std::string& phone,
                  const std::string& relation) {
  // The record is cut out of a whole student, so it has the shape of a parent nested in a student.
  // "parent_id" is then added on top, which lets a test remove "user_id" and still leave the
  // parent identified.
  Json record = bookStudent("s1", "小明", "王小明", Json::array({bookParent(id, relation, phone, name)}))["parents"][0];
  record["parent_id"] = id;
  return record;
}

// Apart from the string className() returns, this class equals OtherScreen, yet the closing test
// expects the detail screen to skip this one and stop at the other. The reported name alone makes
// that difference, so it must stay exactly as it is.
class NewContactScreen : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTNewContactPersonController"; }
};

// The counterpart to NewContactScreen: an ordinary screen that closing must return to, not pass
// over.
class OtherScreen : public KLTBaseViewController {
 public:
  std::string className() const override { return "OtherScreen"; }
};

// The helpers come in two steps: make variants build and fill a screen, open variants also push
// it. The fields have to be set before the push, since a pushed screen either shows its given
// member at once or starts loading by the ids it holds.
class ContactDetailTest : public MembersTest {
 protected:
  // Static, like makeGeneral, so that the captureless lambdas in the not-found table can call it
  // without a fixture instance.
  template <class Screen>
  static std::shared_ptr<Screen> make(const std::function<void(Screen&)>& setUp) {
    auto detail = std::make_shared<Screen>();
    setUp(*detail);
    return detail;
  }
  template <class Screen>
  std::shared_ptr<Screen> open(const std::function<void(Screen&)>& setUp) {
    auto detail = make<Screen>(setUp);
    push(detail);
    return detail;
  }
  // The class fields are filled before the caller's set-up runs, so a test names just the member
  // or the ids it needs and could still override the class.
  static std::shared_ptr<KLTContactDetailController> makeGeneral(
      const std::function<void(KLTContactDetailController&)>& s) {
    return make<KLTContactDetailController>([&](KLTContactDetailController& c) {
      c.classEntity = classOf();
      c.classId = "c1";
      s(c);
    });
  }
  std::shared_ptr<KLTContactDetailController> openGeneral(const std::function<void(KLTContactDetailController&)>& s) {
    auto detail = makeGeneral(s);
    push(detail);
    return detail;
  }
  // Flattens section 0 into one string per row, "left|right", so a whole screen compares with one
  // vector. A header gives name and relation ("妈妈<家长p1>|妈妈"), a phone row gives caption and number
  // ("手机号|13900000001"), and the count row gives title and count ("复习本|3"). An empty right side
  // leaves a trailing bar, as in "李华老师|".
  static std::vector<std::string> rowTexts(const KLTContactDetailBaseViewModel& content) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < content.table->numberOfRows(0); ++i) {
      auto cell = content.table->cellForRow({0, i});
      if (auto info = std::dynamic_pointer_cast<KLTContactInfoCell>(cell)) {
        out.push_back(info->labName->text() + "|" + info->labIdentify->text());
      } else if (auto phone = std::dynamic_pointer_cast<KLTContactPhoneCell>(cell)) {
        out.push_back(phone->labIdentify->text() + "|" + phone->labPhone->text());
      } else if (auto count = std::dynamic_pointer_cast<KLTContactReviewCountCell>(cell)) {
        out.push_back(count->nameLabel->text() + "|" + count->countLabel->text());
      } else {
        // Other cells still take a place, so an index in the result equals the row index in the
        // table. On the student screen this keeps the first parent at index 3 in both.
        out.push_back("-");
      }
    }
    return out;
  }
  // Compares object identity, not class, so a second screen of the same type on top does not count
  // as a match.
  bool onTop(const std::shared_ptr<views::ViewController>& c) const { return nav->topViewController() == c; }
};

// The rows are read straight after the push with no waiting, which works because the member came
// in through teacherData and nothing has to arrive first.
TEST_F(ContactDetailTest, AGivenMemberIsShownWithoutARequest) {
  signInAs(75);
  auto detail = openGeneral([](KLTContactDetailController& c) {
    c.userId = "t2";
    c.teacherData = teacher();
  });
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(indicators().empty());
  EXPECT_EQ(rowTexts(*detail->contactViewModel), (std::vector<std::string>{"李华老师|", "手机号|13700000002"}));
  EXPECT_EQ(detail->contactNavModel->userData.get(), teacher());
  EXPECT_FALSE(detail->contactViewModel->isBarHidden());
  EXPECT_EQ(detail->backTitle(), "联系人");
}

// Each reply could fill the screen in more than one way or only as a parent, and the kind is
// chosen by which list has entries: teachers, then students, then parents. In the first case the
// teacher wins although the screen was opened with the student id "s1".
TEST_F(ContactDetailTest, TheGeneralScreenLoadsByIdAndTakesTeachersBeforeStudentsBeforeParents) {
  signInAs(75);
  struct Case {
    const char* name;
    Json reply;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"teacher and student",
       someMembers(Json::array({bookTeacher("t2", "李华", "13700000002")}), Json::array({bookChild()}), Json::array()),
       {"李华老师|", "手机号|13700000002"}},
      {"students before parents",
       someMembers(Json::array(), Json::array({bookChild()}),
                   Json::array({bookParentOf("p1", "13900000001", "妈妈")})),
       {"小明同学<王小明>|", "家长 妈妈|13900000001", "家长 爸爸|13800000000"}},
      {"parents last", someMembers(Json::array(), Json::array(), Json::array({bookParentOf("p1", "13900000001", "妈妈")})),
       {"妈妈<家长p1>|妈妈", "手机号|13900000001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    answerBook("getPhoneBook", c.reply);
    // Opened from a viewer list: only the class and the child's id.
    auto detail = openGeneral([](KLTContactDetailController& s) { s.studentId = "s1"; });
    // The table has no rows until the reply is handled, so reading earlier would compare an empty
    // list. The same wait ensures that lastRequest() has a request to return.
    ASSERT_TRUE(waitUntil([&] { return detail->contactViewModel->table->numberOfRows(0) > 0; }));
    const auto& request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.queryItem("clazz_id"), "c1");
    // The screen was given a studentId and no userId, and the one id is sent under both keys,
    // letting the server match it as a user or as a student.
    EXPECT_EQ(request.queryItem("user_ids"), "s1");
    EXPECT_EQ(request.queryItem("student_ids"), "s1");
    EXPECT_EQ(rowTexts(*detail->contactViewModel), c.rows);
    EXPECT_TRUE(indicators().empty());
    // Each case starts again from the root; otherwise screens of earlier cases would pile up
    // beneath the next one.
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// Three shapes of "nobody" must end alike: three empty lists, an empty object for a single parent,
// and an empty student list. Each comes with status 200, so the screen has to recognise the
// absence from the content and not from a failed request.
TEST_F(ContactDetailTest, NotFoundToastsAndCloses) {
  signInAs(75);
  struct Case {
    const char* name;
    // A factory returning the base pointer lets one table hold three screen classes, and delays
    // building each screen until its answer is in place.
    std::function<std::shared_ptr<KLTContactDetailBaseController>()> make;
    const char* key;
    Json reply;
    int status;
    const char* toast;
  };
  const Case cases[] = {
      {"general, empty lists",
       [] { return makeGeneral([](KLTContactDetailController& c) { c.userId = "x"; }); },
       "getPhoneBook",
       someMembers(Json::array(), Json::array(), Json::array()),
       200,
       "没有找到该用户！"},
      {"parent, empty reply",
       [] {
         return make<KLTParentsContactDetailController>([](KLTParentsContactDetailController& c) {
           c.classEntity = classOf();
           c.oid = "p1";
           c.studentId = "s1";
         });
       },
       "getParentPhoneBookWithStudent", Json::object(), 200, "没有找到该用户！"},
      {"student, no students",
       [] {
         return make<KLTStudentContactDetailController>([](KLTStudentContactDetailController& c) {
           c.classEntity = classOf();
           c.oid = "s1";
         });
       },
       "getStudentPhoneBook",
       {{"students", Json::array()}},
       200,
       "没有找到该用户！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is registered before the push, because the screen sends its request as it opens.
    answerBook(c.key, c.reply, c.status);
    pushAwaitingReplies(c.make());
    EXPECT_TRUE(showsText(c.toast));
    // The toast is checked first and the close awaited afterwards: the screen leaves the stack
    // only as time advances.
    ASSERT_TRUE(waitAdvancing([&] { return onTop(home); }));
    EXPECT_FALSE(KPPromptUtil::prompt()->progress());
    // The three cases expect the same text, so a toast left over from one case could satisfy the
    // next one's check. The extra time keeps them apart.
    driver->advance(3);
  }
}

// The reply arrives after the screen has been popped and the test has let go of it. The loading
// indicator must still be taken down then, so its removal cannot depend on the screen being on
// display.
TEST_F(ContactDetailTest, GoingBackBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  signInAs(75);
  hold("getStudentPhoneBook", {{"students", Json::array({bookChild()})}}, "KLTPhoneBookService");
  auto detail = open<KLTStudentContactDetailController>([](KLTStudentContactDetailController& c) {
    c.classEntity = classOf();
    c.oid = "s1";
  });
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    // Drops the test's own reference; while it is held, the screen could not be destroyed before
    // the reply.
    detail.reset();
    driver->advance(1);
  }));
  EXPECT_TRUE(onTop(home));
}

// The parent screen needs one request, the student screen two in sequence: first the student, then
// the notebook count. The second screen opens on top of the first.
TEST_F(ContactDetailTest, TheParentAndStudentScreensLoadWithTheClassIdAndTheCountFollows) {
  signInAs(75);
  answerBook("getParentPhoneBookWithStudent", parentRecord("p1", "张丽", "13900000001", "妈妈"));
  auto parent = open<KLTParentsContactDetailController>([](KLTParentsContactDetailController& c) {
    c.classEntity = classOf();
    c.oid = "p1";
    c.studentId = "s1";
    c.studentName = "小明";
  });
  ASSERT_TRUE(waitUntil([&] { return parent->contactViewModel->table->numberOfRows(0) == 2; }));
  const auto& request = server.lastRequest();
  EXPECT_EQ(request.queryItem("clazz_id"), "c1");
  EXPECT_EQ(request.queryItem("student_id"), "s1");
  EXPECT_EQ(request.queryItem("parent_id"), "p1");
  EXPECT_EQ(rowTexts(*parent->contactViewModel),
            (std::vector<std::string>{"小明的家长<张丽>|妈妈", "手机号|13900000001"}));
  // A missing value becomes an empty Json whose "oid" is null, so the comparison fails cleanly
  // instead of reading an empty optional.
  EXPECT_EQ(parent->contactNavModel->userData.get().value_or(Json())["oid"], "p1");
  EXPECT_FALSE(parent->contactViewModel->isBarHidden());

  // Removes the parent screen's request, so that indexes 0 and 1 below belong to the student
  // screen.
  server.clearRequests();
  answerBook("getStudentPhoneBook", {{"students", Json::array({bookChild()})}});
  answerBook("getStudentReviewInfo", {{"review_book_number", 3}});
  auto child = open<KLTStudentContactDetailController>([](KLTStudentContactDetailController& c) {
    c.classEntity = classOf();
    c.oid = "s1";
  });
  // The count comes with the second reply, so waiting for it means both requests have been
  // answered. Waiting for rows alone could end before the second request is sent.
  ASSERT_TRUE(waitUntil([&] { return child->contactViewModel->review_book_number.get() == 3; }));
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.requests()[0].path, bookPath("getStudentPhoneBook"));
  EXPECT_EQ(server.requests()[0].queryItem("student_ids"), "s1");
  EXPECT_EQ(server.requests()[1].path, bookPath("getStudentReviewInfo"));
  EXPECT_EQ(server.requests()[1].queryItem("fields"), "review_book_number");
  EXPECT_EQ(server.requests()[1].queryItem("student_id"), "s1");
  // Order matters to the tests that tap rows: header at 0, count at 1, a cell of another type at
  // 2, then the parents from 3 in the order the server listed them.
  EXPECT_EQ(rowTexts(*child->contactViewModel),
            (std::vector<std::string>{"小明同学<王小明>|", "复习本|3", "-", "家长 妈妈|13900000001",
                                      "家长 爸爸|13800000000"}));
  // The bar is hidden even for a teacher, as a student has no number of their own here; the
  // numbers are on the parent rows.
  EXPECT_TRUE(child->contactViewModel->isBarHidden());
  EXPECT_EQ(child->contactNavModel->userData.get().value_or(Json())["oid"], "s1");
}

TEST_F(ContactDetailTest, HeaderTextsByKind) {
  signInAs(75);
  struct Case {
    const char* name;
    Json member;
    std::optional<std::string> child;
    const char* header;
  };
  // The cases walk down the fallbacks. A teacher shows nickname, then name, then the bare "老师". A
  // parent is titled by the child's name if known, else by the relation, with the own name in
  // brackets; lacking both, the name stands alone. A student shows "name", then "student_name",
  // then "student_primitive_name", and the last is bracketed only where it differs from the shown
  // one, so two equal "小明" give "小明同学".
  const Case cases[] = {
      {"teacher with nickname",
       {{"oid", "t2"}, {"teacher_nick_name", "华华"}, {"name", "李华"}, {"user_type", 75}},
       std::nullopt,
       "华华老师|"},
      {"teacher by name", {{"oid", "t2"}, {"name", "李华"}, {"user_type", 75}}, std::nullopt, "李华老师|"},
      {"teacher without names", {{"oid", "t2"}, {"user_type", 75}}, std::nullopt, "老师|"},
      {"parent of a named child",
       {{"oid", "p1"}, {"name", "张丽"}, {"identity_name", "妈妈"}, {"user_type", 25}},
       "小明",
       "小明的家长<张丽>|妈妈"},
      {"parent without the child",
       {{"oid", "p1"}, {"name", "张丽"}, {"identity_name", "妈妈"}, {"user_type", 25}},
       std::nullopt,
       "妈妈<张丽>|妈妈"},
      {"parent by name only", {{"oid", "p1"}, {"name", "张丽"}, {"user_type", 25}}, std::nullopt, "张丽|"},
      {"unnamed parent of a child",
       {{"oid", "p1"}, {"identity_name", "妈妈"}, {"user_type", 25}},
       "小明",
       "小明的家长|妈妈"},
      {"unnamed parent without the child",
       {{"oid", "p1"}, {"identity_name", "妈妈"}, {"user_type", 25}},
       std::nullopt,
       "妈妈|妈妈"},
      {"student with a name",
       {{"oid", "s1"}, {"name", "明明"}, {"student_name", "小明"}, {"user_type", 10}},
       std::nullopt,
       "明明同学|"},
      {"student with two names",
       {{"oid", "s1"}, {"student_name", "小明"}, {"student_primitive_name", "王小明"}, {"user_type", 10}},
       std::nullopt,
       "小明同学<王小明>|"},
      {"student with equal names",
       {{"oid", "s1"}, {"student_name", "小明"}, {"student_primitive_name", "小明"}, {"user_type", 10}},
       std::nullopt,
       "小明同学|"},
      {"student by the actual name",
       {{"oid", "s1"}, {"student_primitive_name", "王小明"}, {"user_type", 10}},
       std::nullopt,
       "王小明同学|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto detail = openGeneral([&](KLTContactDetailController& s) {
      // The member's type selects which of the three fields receives it, since the screen reads
      // the kind from the field that is filled.
      const auto type = c.member["user_type"].get<std::int64_t>();
      (type == 75 ? s.teacherData : type == 25 ? s.parentData : s.studentData) = c.member;
      s.studentName = c.child;
    });
    // at(0) throws on an empty table, which fails the case with its trace instead of reading past
    // the end.
    EXPECT_EQ(rowTexts(*detail->contactViewModel).at(0), c.header);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// Two separate rules meet here. The bar is hidden for a student and whenever a parent views a
// parent, even themselves. Numbers are masked when a parent views another parent, including inside
// a student's rows, but their own stays plain.
TEST_F(ContactDetailTest, TheBarAndTheMaskFollowTheViewer) {
  // The key is erased, so this case covers an absent number and not an empty string. It must look
  // masked like a short one, giving "****".
  Json noPhone = parentOf("p1", "", "妈妈");
  noPhone.erase("phone");
  struct Case {
    const char* name;
    std::int64_t viewer;
    Json member;
    bool barHidden;
    std::vector<std::string> rows;
  };
  // Masking keeps three leading and four trailing digits: 13900000001 becomes 139****0001. The
  // short case has seven digits, which 3 + 4 would reveal completely, so it turns into "****"
  // alone.
  const Case cases[] = {
      {"teacher views a teacher", 75, teacher(), false, {"李华老师|", "手机号|13700000002"}},
      {"teacher views a parent",
       75,
       parentOf("p1", "13900000001", "妈妈"),
       false,
       {"妈妈<家长p1>|妈妈", "手机号|13900000001"}},
      {"parent views another parent",
       25,
       parentOf("p1", "13900000001", "妈妈"),
       true,
       {"妈妈<家长p1>|妈妈", "手机号|139****0001"}},
      {"parent views a short number",
       25,
       parentOf("p1", "1390000", "妈妈"),
       true,
       {"妈妈<家长p1>|妈妈", "手机号|****"}},
      {"parent views a missing number", 25, noPhone, true, {"妈妈<家长p1>|妈妈", "手机号|****"}},
      {"parent views their own row",
       25,
       parentOf("u1", "13800000000", "爸爸"),
       true,
       {"爸爸<家长u1>|爸爸", "手机号|13800000000"}},
      {"parent views a teacher", 25, teacher(), false, {"李华老师|", "手机号|13700000002"}},
      {"parent views a student",
       25,
       student(),
       true,
       {"小明同学<王小明>|", "家长 妈妈|139****0001", "家长 爸爸|13800000000"}},
      {"teacher views a student",
       75,
       student(),
       true,
       {"小明同学<王小明>|", "家长 妈妈|13900000001", "家长 爸爸|13800000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The viewer changes from case to case and must be signed in before the screen opens, because
    // bar and mask are checked right after opening.
    signInAs(c.viewer);
    auto detail = openGeneral([&](KLTContactDetailController& s) {
      const auto type = c.member["user_type"].get<std::int64_t>();
      (type == 75 ? s.teacherData : type == 25 ? s.parentData : s.studentData) = c.member;
    });
    EXPECT_EQ(detail->contactViewModel->isBarHidden(), c.barHidden);
    EXPECT_EQ(rowTexts(*detail->contactViewModel), c.rows);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ContactDetailTest, AParentSeesTheirOwnNumberOnTheParentScreen) {
  // A record that names the parent by "parent_id" alone (without the "user_id" the server sends) is still the
  // viewer's own row.
  signInAs(25);
  Json record = parentRecord("u1", "王芳", "13800000000", "妈妈");
  record.erase("user_id");
  // Routed directly instead of through answerBook, so the reply can be marked as breaking the
  // contract: without "user_id" it no longer has the shape the server sends.
  server.route("*", bookPath("getParentPhoneBookWithStudent"), fixture::Reply::json(record).breaksContract());
  auto parent = open<KLTParentsContactDetailController>([](KLTParentsContactDetailController& c) {
    c.classEntity = classOf("t1");
    c.oid = "u1";
    c.studentId = "s1";
    c.studentName = "小明";
  });
  ASSERT_TRUE(waitUntil([&] { return parent->contactViewModel->table->numberOfRows(0) == 2; }));
  // If the viewer were not recognised through "parent_id", this row would read 138****0000.
  EXPECT_EQ(rowTexts(*parent->contactViewModel)[1], "手机号|13800000000");
  EXPECT_TRUE(parent->contactViewModel->isBarHidden());
}

// Runs the same two buttons twice, first while the device refuses both schemes and then with both
// allowed, so the refusal and the opening are compared on one screen.
TEST_F(ContactDetailTest, CallAndTextGoThroughTheUrlOpener) {
  signInAs(75);
  auto& opener = device::URLOpener::shared();
  auto detail = openGeneral([](KLTContactDetailController& c) { c.teacherData = teacher(); });
  EXPECT_EQ(KPButton::userinfo(*detail->contactViewModel->btnCall), Json("13700000002"));
  // The device cannot call or text by default.
  ASSERT_TRUE(driver->tap(detail->contactViewModel->btnCall));
  driver->advance(0.1);
  EXPECT_TRUE(showsText("当前设备不能拨打电话"));
  // Lets the call toast go before the SMS button is tapped.
  driver->advance(2);
  ASSERT_TRUE(driver->tap(detail->contactViewModel->btnSms));
  driver->advance(0.1);
  EXPECT_TRUE(showsText("当前设备不能发送短信"));
  driver->advance(2);
  // Read before the schemes are switched on: a refused tap must stop at the toast and never reach
  // openURL.
  EXPECT_EQ(opener.recorder().count("openURL"), 0u);
  opener.setCanOpenScheme("tel", true);
  opener.setCanOpenScheme("sms", true);
  ASSERT_TRUE(driver->tap(detail->contactViewModel->btnCall));
  ASSERT_TRUE(driver->tap(detail->contactViewModel->btnSms));
  const auto calls = opener.recorder().calls("openURL");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args["url"], "tel://13700000002");
  EXPECT_EQ(calls[1].args["url"], "sms://13700000002");
  // Four events for four taps: an event is recorded for the attempt, also when the device could
  // not carry it out.
  EXPECT_EQ(events(), (std::vector<std::string>{"pcenter-makecall", "pcenter-sentmessage", "pcenter-makecall",
                                                "pcenter-sentmessage"}));
}

// Both schemes are allowed here, so a refusal can come only from the number itself. The user sees
// the same toasts as on a device that cannot call or text.
TEST_F(ContactDetailTest, WithoutADialableNumberNothingIsOpened) {
  signInAs(75);
  auto& opener = device::URLOpener::shared();
  opener.setCanOpenScheme("tel", true);
  opener.setCanOpenScheme("sms", true);
  struct Case {
    const char* name;
    Json phone;
  };
  // The first phone is a JSON null under an existing key; the second has eleven digits but also
  // hyphens, which are not stripped to make it dialable.
  const Case cases[] = {{"no number", nullptr}, {"not only digits", "137-0000-0002"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json member = teacher();
    member["phone"] = c.phone;
    auto detail = openGeneral([&](KLTContactDetailController& s) { s.teacherData = member; });
    ASSERT_TRUE(driver->tap(detail->contactViewModel->btnCall));
    driver->advance(0.1);
    EXPECT_TRUE(showsText("当前设备不能拨打电话"));
    driver->advance(2);
    ASSERT_TRUE(driver->tap(detail->contactViewModel->btnSms));
    driver->advance(0.1);
    EXPECT_TRUE(showsText("当前设备不能发送短信"));
    driver->advance(2);
    EXPECT_EQ(opener.recorder().count("openURL"), 0u);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ContactDetailTest, TheCountRowIsForTeachersAndTheChildsOwnParents) {
  struct Case {
    const char* name;
    std::int64_t viewer;
    Json parents;
    bool countRow;
  };
  // A teacher gets the row for any listed child here; a parent gets it only if their own id "u1"
  // is among the child's parents. An empty parent list therefore means no row for a parent.
  const Case cases[] = {
      {"teacher", 75, Json::array({bookParentOf("p1", "13900000001", "妈妈")}), true},
      {"the child's parent", 25, Json::array({bookParentOf("u1", "13800000000", "爸爸")}), true},
      {"another child's parent", 25, Json::array({bookParentOf("p1", "13900000001", "妈妈")}), false},
      {"a student without parents", 25, Json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signInAs(c.viewer);
    answerBook("getStudentPhoneBook", {{"students", Json::array({bookChild(c.parents)})}});
    answerBook("getStudentReviewInfo", {{"review_book_number", 2}});
    auto child = open<KLTStudentContactDetailController>([](KLTStudentContactDetailController& s) {
      s.classEntity = classOf();
      s.oid = "s1";
    });
    // The count is awaited even where no row is expected. Otherwise a missing row could simply
    // mean that the count had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return child->contactViewModel->review_book_number.get() == 2; }));
    const auto rows = rowTexts(*child->contactViewModel);
    // The size is tested first because a student without parents may leave just the header, and
    // rows[1] would then be out of range.
    EXPECT_EQ(rows.size() > 1 && rows[1] == "复习本|2", c.countRow);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// Follows one child through three ways on: notebooks, a parent on the student screen, which loads
// again by ids, and a parent on the general screen, which reuses the dictionary it already has.
// Answers are registered up front, as each screen asks while opening.
TEST_F(ContactDetailTest, TheCountRowOpensTheChildsNotebooksAndAParentRowOpensThatParent) {
  signInAs(75);
  answerBook("getStudentPhoneBook", {{"students", Json::array({bookChild()})}});
  answerBook("getStudentReviewInfo", {{"review_book_number", 1}});
  answerBook("getParentPhoneBookWithStudent", parentRecord("p1", "家长p1", "13900000001", "妈妈"));
  auto child = open<KLTStudentContactDetailController>([](KLTStudentContactDetailController& s) {
    s.classEntity = classOf();
    s.oid = "s1";
  });
  ASSERT_TRUE(waitUntil([&] { return child->contactViewModel->review_book_number.get() == 1; }));
  // The list loads the child's notebooks as it opens; it is left once they arrived.
  answer("get_review_books", {{"student_review_books", Json::array()}}, 200, "KLTReviewService");
  ASSERT_TRUE(driver->tapText("复习本"));
  ASSERT_TRUE(waitAdvancing([&] { return requestsTo("get_review_books", "KLTReviewService") == 1; }));
  ASSERT_TRUE(settleRequests());
  driver->advance(1);
  auto notebooks = std::dynamic_pointer_cast<KLTReviewNoteListController>(nav->topViewController());
  ASSERT_TRUE(notebooks);
  EXPECT_EQ(notebooks->studentId(), "s1");
  EXPECT_EQ(notebooks->studentName(), "小明");
  EXPECT_TRUE(notebooks->isSingleChild());
  EXPECT_EQ(events(), (std::vector<std::string>{"Tclickreview"}));
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  ASSERT_TRUE(onTop(child));
  // Row 3 is the first parent, "p1", after the header, the count and the cell between them. If a
  // row is added above, this index has to move along.
  auto parentRow = child->contactViewModel->table->cellForRow({0, 3});
  ASSERT_TRUE(parentRow);
  ASSERT_TRUE(driver->tap(parentRow));
  driver->advance(1);
  // Its load is answered before leaving it: its indicator would otherwise stay over the next screen until then.
  ASSERT_TRUE(settleRequests());
  auto parent = std::dynamic_pointer_cast<KLTParentsContactDetailController>(nav->topViewController());
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->oid, "p1");
  EXPECT_EQ(parent->studentId, "s1");
  EXPECT_EQ(parent->studentName, "小明");
  EXPECT_EQ(parent->parentCount, 2);
  // The whole student goes along as extParams, while parentCount is taken from the student's two
  // parents.
  EXPECT_EQ(parent->extParams.value_or(Json())["oid"], "s1");

  // On the general screen a parent row opens the parent from the student's dictionary, without a request.
  nav->popToRootViewController(false);
  driver->advance(1);
  auto general = openGeneral([](KLTContactDetailController& s) { s.studentData = student(); });
  server.clearRequests();
  // Row 1 here, not 3: a student given to the general screen has no count row, so the parents
  // directly follow the header.
  ASSERT_TRUE(driver->tap(general->contactViewModel->table->cellForRow({0, 1})));
  driver->advance(1);
  auto next = std::dynamic_pointer_cast<KLTContactDetailController>(nav->topViewController());
  // Both screens are of the same class, so the cast would also succeed if the tap had opened
  // nothing; comparing with the first screen rules that out.
  ASSERT_TRUE(next && next != general);
  EXPECT_EQ(next->parentData.value_or(Json())["oid"], "p1");
  EXPECT_EQ(next->parentCount, 2);
  EXPECT_EQ(next->studentName, "小明");
  EXPECT_EQ(rowTexts(*next->contactViewModel)[0], "小明的家长<家长p1>|妈妈");
  EXPECT_EQ(server.requestCount(), 0u);
}

// The depth counts the root screen. With a new-contact screen in between, the stack goes from 3 to
// 1, as both leave together; with an ordinary one it goes from 3 to 2.
TEST_F(ContactDetailTest, ClosingReturnsPastANewContactScreen) {
  signInAs(75);
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<views::ViewController>> beneath;
    std::size_t expectedDepth;
  };
  auto other = std::make_shared<OtherScreen>();
  const Case cases[] = {
      {"[A, this]", {}, 1},
      {"[A, B, this]", {other}, 2},
      {"[A, new contact, this]", {std::make_shared<NewContactScreen>()}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& b : c.beneath) push(b);
    auto detail = openGeneral([](KLTContactDetailController& s) { s.teacherData = teacher(); });
    // Calls the screen's own pop(), which holds the skipping rule, and not the navigation
    // controller's popViewController.
    detail->pop();
    driver->advance(1);
    EXPECT_EQ(nav->viewControllers().size(), c.expectedDepth);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

}  // namespace contactdetailtest
