// Screens whose server leaves a list or a count out, in the real executable against the contract-checked fixture
// server. Replies lose their nulls, so a server says "none" by leaving the value out: each screen then shows its own
// "none" (no names and a count of 0, an empty page, a header without rows, an empty template), never its failed
// state. A confirm list the server lists its message without goes from the store, also after a restart. Where a
// screen tells a failed load its own way, it still does: the homework viewer with its error page, a contact screen
// with the error's toast as it closes.
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/E2eFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace absentlisttest {

constexpr char kClass[] = "一年级一班";
constexpr char kHomeworkCard[] = "共1道题 · 建议用时10分钟";
constexpr char kTopic[] = "一千克和一千克的棉花哪个重？";
constexpr char kBook[] = "五年级数学练习";
constexpr std::int64_t kSent = 1'767'225'000'000;

class AbsentListTest : public E2eTest {
 protected:
  static Json message(const std::string& oid, std::int64_t at, Json fields) {
    Json record{{"oid", oid},      {"clazz_id", "c1"},  {"send_user_id", kTeacher}, {"send_user_name", "王老师"},
                {"created_at", at}, {"confirm_status", 0}, {"message_show_type", 10}};
    for (auto& [key, value] : fields.items()) record[key] = value;
    return fixture::Reply::record("message", record);
  }
  // The class's two messages: a homework of one topic, and a confirm request of the teacher's with no confirm list
  // of its own (the confirm pager asks for it).
  static Json classMessages() {
    const Json homework{{"type", "homework"},
                        {"data",
                         {{"book_id", "b1"},
                          {"book_name", kBook},
                          {"use_time", 10},
                          {"topic_count", 1},
                          {"homework_id", "h1"},
                          {"content_children", {{{"title", "第一单元 质量"}, {"topics", {"t1"}}}}}}}};
    return Json::array({message("m2", kSent, {{"content", "请确认明天的春游安排"}, {"confirm_status", 1}}),
                        message("m1", kSent - 60'000, {{"content", "请完成练习"}, {"attachment", {homework}}})});
  }
  static Json confirmData(const Json& students) {
    Json first{{"oid", "m2"}};
    if (!students.is_null()) first["confirm_students"] = students;
    return Json{{"messages", Json::array({first})}};
  }
  static Json child(const char* id, const char* name, int status) {
    return Json{{"student_id", id}, {"student_name", name}, {"message_confirm_status", status}, {"look_status", true}};
  }
  static Json homeworkContent() {
    return Json{{"oid", "h1"},
                {"book_name", kBook},
                {"use_time", 10},
                {"content_children",
                 {{{"oid", "ch1"},
                   {"title", "第一单元 质量"},
                   {"topics", {{{"oid", "t1"}, {"stem_txt", kTopic}, {"not_user", {"s1"}}}}}}}}};
  }

  // The replies of a working server for the teacher's class, its messages and their screens.
  void answerTheClass() {
    answer("GET", "KLTClassService", "getCurrentUserClassList",
           fixture::Reply::json(
               {{"clazzs", Json::array({fixture::Reply::record("class", {{"oid", "c1"}, {"clazz_name", kClass}})})}}));
    answer("GET", "KLTMessageService", "get_clazz_messages", fixture::Reply::json({{"messages", classMessages()}}));
    answer("GET", "KLTHomeworkService", "get_homeworks", fixture::Reply::json(homeworkContent()));
    answer("GET", "KLTMessageService", "get_message_confirm_data",
           fixture::Reply::json(confirmData(Json::array({child("s1", "王小明", 0), child("s2", "李小红", 1)}))));
    // The role of the sign-in fetches the activities: there are none.
    answer("GET", "KLTActivityService", "get_activities", fixture::Reply::json(Json::object()));
  }
  void signInToTheClass() {
    answerTheClass();
    ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
    ASSERT_TRUE(app.advanceUntilText(kClass));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    openClass();
  }
  std::string top() { return app.state().value("topController", ""); }
  void openClass() {
    ASSERT_TRUE(app.tapText(kClass));
    ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTMessageController"; })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
    // The first-use hint over the write button goes. The screen shows it as it appears (a second ago) or not at all:
    // a class of fewer than two members has none.
    if (app.showsText("点这里给家长发消息")) {
      ASSERT_TRUE(app.tapText("点这里给家长发消息"));
      app.advance(1);
    }
  }
  // Back to the class screen from wherever: back items up to the home, then the class's row.
  void backToClass() {
    for (int i = 0; i < 8 && top() != "KLTMessageController"; ++i) {
      ASSERT_TRUE(app.advanceUntilNoRequests());
      if (atHome()) {
        openClass();
        return;
      }
      app.tapAt(20, 42);
      app.advance(1);
    }
    ASSERT_EQ(top(), "KLTMessageController") << app.state().dump();
  }
  // From the class screen: the homework card opens the viewer.
  void openHomework() {
    ASSERT_TRUE(app.advanceUntil([&] {
      if (app.showsText(kHomeworkCard)) return true;
      app.wheel(187, 350, -250);
      return false;
    })) << testing::PrintToString(app.texts());
    ASSERT_TRUE(app.advanceUntilSettled());
    ASSERT_TRUE(app.tapText(kHomeworkCard));
    ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTHomeworkViewController"; })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // From the class screen: the confirm request's percentage bar opens its pager.
  void openConfirmPager() {
    std::optional<std::pair<double, double>> bar;
    ASSERT_TRUE(app.advanceUntil([&] {
      const auto found = nodesWhere(app.tree(), [](const Json& node) {
        return node.value("text", "").rfind("完成率", 0) == 0 && topOf(node) >= 64 && topOf(node) + 20 <= 667;
      });
      if (!found.empty()) bar = centreOf(found.back());
      else app.wheel(187, 350, -250);
      return bar.has_value();
    })) << app.tree().dump();
    ASSERT_TRUE(app.advanceUntilSettled());
    app.tapAt(bar->first, bar->second);
    ASSERT_TRUE(app.advanceUntilText("确认情况"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // From the class screen: the write button's homework choice presents the book chooser.
  void openBookChooser() {
    app.tapAt(375 - 14 - 22, 667 - 14 - 22);
    ASSERT_TRUE(app.advanceUntilText("作业书"));
    ASSERT_TRUE(app.tapText("作业书"));
    ASSERT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTBooksService", "getBooks").empty(); }));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // The enabled state of the chapter screen's publish button (44 × 44, 14 points inside the bottom right corner).
  bool publishEnabled() {
    for (const auto& button : nodesOfClass(app.tree(), "Button")) {
      const auto& f = button.value("frame", Json::array());
      if (f.size() == 4 && f[0] == 375 - 14 - 44 && f[1] == 667 - 14 - 44 && f[2] == 44 && f[3] == 44)
        return button.value("enabled", false);
    }
    return false;
  }
  // What a screen shows when it tells a failed load: the kit's failed state, or the text of a bad reply.
  bool showsAFailure() {
    return app.showsText("加载失败", false) || app.showsText("重新加载") ||
           app.showsText("服务器返回的数据有误，请稍后再试");
  }
  std::optional<std::string> storedConfirmList() {
    auto rows = queryStore(app.storePath(), "SELECT confirm_students FROM KLTMessageEntity WHERE oid = 'm2'");
    return rows.empty() ? std::nullopt : rows.front()["confirm_students"];
  }
};

// Each screen, its reply without the list or count, and what it shows then; none shows a failure.
TEST_F(AbsentListTest, EachScreenShowsItsNoneWhenTheServerLeavesTheListOut) {
  ASSERT_NO_FATAL_FAILURE(signInToTheClass());
  struct Case {
    const char* name;
    std::function<void()> script;  // the replies without the list
    std::function<void()> open;    // from the class screen
    std::vector<std::string> shown, gone;
    std::function<bool()> holds = [] { return true; };
  };
  const Case cases[] = {
      {"the cannot-do list, names without counts",
       [&] {
         answer("GET", "KLTHomeworkService", "get_topic_statistic",
                fixture::Reply::json({{"student_names", {"王小明"}}}));
       },
       [&] {
         openHomework();
         ASSERT_TRUE(app.advanceUntilText(kTopic));
         ASSERT_TRUE(app.tapText("1"));
       },
       {"本班有1人不会做这道题", "王小明"},
       {}},
      {"the cannot-do list, no names", [&] {
         answer("GET", "KLTHomeworkService", "get_topic_statistic", fixture::Reply::json(Json::object()));
       },
       [&] {
         openHomework();
         ASSERT_TRUE(app.advanceUntilText(kTopic));
         ASSERT_TRUE(app.tapText("1"));
       },
       {"本班有0人不会做这道题"},
       {"王小明"}},
      {"the homework viewer, a homework without chapters",
       [&] {
         answer("GET", "KLTHomeworkService", "get_homeworks",
                fixture::Reply::json({{"oid", "h1"}, {"book_name", kBook}, {"use_time", 10}}));
       },
       [&] { openHomework(); }, {kBook}, {kTopic}},
      {"the book chooser", [&] { answer("GET", "KLTBooksService", "getBooks", fixture::Reply::json(Json::object())); },
       [&] { openBookChooser(); }, {"更多作业书"}, {kBook}},
      {"a book's chapters",
       [&] {
         answer("GET", "KLTBooksService", "getBooks",
                fixture::Reply::json({{"books", {fixture::Reply::record("book", {{"oid", "b1"}, {"name", kBook}})}},
                                      {"book_count", 1}}));
         answer("GET", "KLTBooksService", "booksContent", fixture::Reply::json({{"bookId", "b1"}}));
       },
       [&] {
         openBookChooser();
         ASSERT_TRUE(app.advanceUntilText(kBook));
         ASSERT_TRUE(app.tapText(kBook));
         ASSERT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTBooksService", "booksContent").empty(); }));
         ASSERT_TRUE(app.advanceUntilNoRequests());
         app.advance(1);
       },
       {},
       {"第一单元 质量"},
       [&] { return top() == "KLTHomeworkContentController" && !publishEnabled(); }},
      {"the confirm pager, no message listed, and its reminder without a template",
       [&] {
         answer("GET", "KLTMessageService", "get_message_confirm_data", fixture::Reply::json(Json::object()));
         answer("GET", "KLTMessageService", "get_clazz_message_remind", fixture::Reply::json(Json::object()));
       },
       [&] {
         openConfirmPager();
         EXPECT_FALSE(showsAFailure());
         app.advance(3);
         if (app.showsText("还没确认的家长，可以点这里提醒他们")) {
           ASSERT_TRUE(app.tapText("还没确认的家长，可以点这里提醒他们"));
           app.advance(0.5);
         }
         ASSERT_TRUE(app.tapText("提醒"));
         ASSERT_TRUE(app.advanceUntilText("提醒还没确认消息的家长"));
         ASSERT_TRUE(app.advanceUntilNoRequests());
       },
       {"提醒还没确认消息的家长", "发送"},
       {}},
      {"the comment history",
       [&] {
         // The comment poll brings one new comment; the history's first page has none.
         server.route("GET", apiPath("KLTMsgCommentService", "get_user_comments"),
                      [](const fixture::RecordedRequest& request) {
                        if (request.queryItem("page") == "1") return fixture::Reply::json(Json::object());
                        return fixture::Reply::json(
                            {{"comments",
                              {fixture::Reply::record("user_comment", {{"oid", "k1"},
                                                                       {"message_id", "m1"},
                                                                       {"content", "孩子做完了"},
                                                                       {"created_at", kSent + 1000},
                                                                       {"from_user_id", "p1"},
                                                                       {"from_user_name", "王爸爸"}})}}});
                      });
       },
       [&] {
         ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("1条新回复...", false); }, 1,
                                      std::chrono::seconds(60)))
             << testing::PrintToString(app.texts());
         ASSERT_TRUE(app.advanceUntilNoRequests());
         ASSERT_TRUE(app.tapText("1条新回复...", false));
         ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTClassCommentController"; }));
         ASSERT_TRUE(app.advanceUntilText("孩子做完了"));
         ASSERT_TRUE(app.tapText("查看历史评论", false));
         ASSERT_TRUE(app.advanceUntilText("历史评论"));
         ASSERT_TRUE(app.advanceUntilNoRequests());
       },
       {"没有历史评论~"},
       {"孩子做完了"}},
      {"the activities (fetched at the sign-in)", [] {},
       [&] {
         app.tapAt(20, 42);
         ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
         app.tapAt(30, 42);
         ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
         app.advance(1);
         ASSERT_TRUE(app.tapText("活动"));
         ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTAcitivityController"; })) << app.state().dump();
         app.advance(1);
       },
       {"暂时没有活动"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerTheClass();
    c.script();
    c.open();
    if (HasFatalFailure()) return;
    for (const auto& text : c.shown) EXPECT_TRUE(app.advanceUntilText(text)) << text;
    for (const auto& text : c.gone) EXPECT_FALSE(app.showsText(text)) << text;
    EXPECT_TRUE(c.holds());
    EXPECT_FALSE(showsAFailure()) << testing::PrintToString(app.texts());
    ASSERT_NO_FATAL_FAILURE(backToClass());
  }
}

// The server lists the confirm request without its list: nobody is left to count, and the stored list goes, from the
// pager and from the store, also after a restart. A reply that lists no message keeps it.
TEST_F(AbsentListTest, AConfirmRequestListedWithoutItsListClearsTheStoredOne) {
  ASSERT_NO_FATAL_FAILURE(signInToTheClass());
  ASSERT_NO_FATAL_FAILURE(openConfirmPager());
  ASSERT_TRUE(app.advanceUntilText("王小明", false));
  ASSERT_TRUE(storedConfirmList());
  ASSERT_NO_FATAL_FAILURE(backToClass());

  answer("GET", "KLTMessageService", "get_message_confirm_data", fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(openConfirmPager());
  EXPECT_TRUE(app.showsText("王小明", false));
  EXPECT_FALSE(showsAFailure());
  EXPECT_TRUE(storedConfirmList());
  ASSERT_NO_FATAL_FAILURE(backToClass());

  answer("GET", "KLTMessageService", "get_message_confirm_data", fixture::Reply::json(confirmData(Json())));
  ASSERT_NO_FATAL_FAILURE(openConfirmPager());
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("王小明", false); })) << testing::PrintToString(app.texts());
  EXPECT_FALSE(showsAFailure());
  EXPECT_TRUE(app.advanceUntil([&] { return !storedConfirmList(); }));

  // After a restart on the same data, the list is still gone.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", kSession}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  ASSERT_TRUE(startApp());
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntilText(kClass));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_FALSE(storedConfirmList());
}

// A screen that tells a failed load its own way keeps it: the homework viewer covers itself with its error page (no
// retry button), a pupil's contact screen toasts the error and closes.
TEST_F(AbsentListTest, AFailedLoadIsToldAsItsScreenTellsIt) {
  ASSERT_NO_FATAL_FAILURE(signInToTheClass());
  answer("GET", "KLTHomeworkService", "get_homeworks", fixture::Reply::json({{"error", "作业已被删除"}}, 400));
  ASSERT_NO_FATAL_FAILURE(openHomework());
  EXPECT_TRUE(app.advanceUntilText("作业已被删除"));
  EXPECT_FALSE(app.showsText("重新加载"));
  EXPECT_FALSE(app.showsText(kTopic));
  ASSERT_NO_FATAL_FAILURE(backToClass());

  const Json book{{"oid", "c1"},
                  {"clazz_name", kClass},
                  {"clazz_number", 100101},
                  {"school_id", "sc1"},
                  {"school_name", "实验小学"},
                  {"clazz_user_count", 2},
                  {"create_time", kSent},
                  {"is_create", true},
                  {"user", {{"oid", kTeacher}}},
                  {"helpers", Json::array()},
                  {"teachers", {fixture::Reply::record("phonebook_teacher", {{"oid", kTeacher}, {"name", "王老师"}})}},
                  {"students", {fixture::Reply::record("phonebook_book_student",
                                                       {{"student_id", "s1"}, {"student_name", "王小明"}})}}};
  answer("GET", "KLTPhoneBookService", "getPhoneBook", fixture::Reply::json(book));
  answer("GET", "KLTPhoneBookService", "getStudentPhoneBook", fixture::Reply::json({{"error", "班级已解散"}}, 400));
  ASSERT_TRUE(app.advanceUntilText("位班级成员", false));
  ASSERT_TRUE(app.tapText("位班级成员", false));
  ASSERT_TRUE(app.advanceUntilText("王小明同学", false)) << testing::PrintToString(app.texts());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  const auto list = top();
  ASSERT_TRUE(app.tapText("王小明同学", false));
  ASSERT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTPhoneBookService", "getStudentPhoneBook").empty(); }));
  EXPECT_TRUE(app.advanceUntilText("班级已解散"));
  EXPECT_TRUE(app.advanceUntil([&] { return top() == list; })) << app.state().dump();
  app.advance(3);
  EXPECT_FALSE(app.showsText("重新加载"));
  EXPECT_EQ(top(), list);
}

// A parent's notebook list and a notebook's content, their replies without their lists: no notebook, and the empty
// notebook's text.
TEST_F(AbsentListTest, AParentsNotebookScreensShowNoneWhenTheServerLeavesTheListOut) {
  answer("GET", "KLTStudentService", "getStudentNum",
         fixture::Reply::json(
             {{"students",
               {fixture::Reply::record(
                   "student", {{"oid", "s1"},
                               {"name", "王小明"},
                               {"identity_name", "爸爸"},
                               {"clazzs", {fixture::Reply::record("class", {{"oid", "c1"}, {"clazz_name", kClass}})}}})}}}));
  answer("GET", "KLTActivityService", "get_activities", fixture::Reply::json(Json::object()));
  answer("GET", "KLTReviewService", "get_review_books", fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(25)));
  ASSERT_TRUE(app.advanceUntilText(kClass, false)) << testing::PrintToString(app.texts());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto openList = [&] {
    app.tapAt(30, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
    app.advance(1);
    ASSERT_TRUE(app.tapText("复习本"));
    ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTReviewNoteListController"; })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  };
  ASSERT_NO_FATAL_FAILURE(openList());
  EXPECT_FALSE(showsAFailure()) << testing::PrintToString(app.texts());
  EXPECT_FALSE(app.showsText("王小明"));
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));

  answer("GET", "KLTReviewService", "get_review_books",
         fixture::Reply::json(
             {{"student_review_books",
               {fixture::Reply::record(
                   "child_review_books",
                   {{"oid", "s1"},
                    {"name", "王小明"},
                    {"review_book_number", 1},
                    {"review_books", {fixture::Reply::record("review_book", {{"oid", "r1"}, {"name", "数学错题"}})}}})}}}));
  answer("GET", "KLTReviewService", "get_review_books_content", fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(openList());
  ASSERT_TRUE(app.advanceUntilText("数学错题"));
  ASSERT_TRUE(app.advanceUntilSettled());
  ASSERT_TRUE(app.tapText("数学错题"));
  ASSERT_TRUE(app.advanceUntil([&] { return top() == "KLTSelectedNoteController"; })) << app.state().dump();
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.advanceUntilText("该复习本还没有添加习题。"));
  EXPECT_FALSE(showsAFailure()) << testing::PrintToString(app.texts());
}

}  // namespace absentlisttest
}  // namespace e2e
