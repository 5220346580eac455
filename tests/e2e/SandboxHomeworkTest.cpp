// Homework and review notebooks in the real executable against the sandbox school service. The demo teacher sends a
// homework to 三年级二班 (as from their phone); the demo parent opens it from its card, reports a topic the child
// cannot do, opens the topic's page and files another topic into a notebook, where it shows with the seeded
// entries, each of which opens the homework it came from; a deleted entry says so. Each change is seen again after
// the screens' reloads, after a restart and on a teacher's running app: the class's other teacher sees who cannot
// do the topic, and a teacher reads the pupil's notebooks from the pupil's contact card. The seeded homework cards
// open their homework too.
#include <optional>
#include <string>
#include <utility>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxhomeworktest {

constexpr char kCard[] = "共2道题 · 建议用时10分钟";
constexpr char kOtherTeacher[] = "13800000002";  // 周建国, who also teaches 三年级二班
constexpr char kReported[] = "1千米等于多少米？";  // the topic the parent reports
constexpr char kFiled[] = "1分米等于多少厘米？";   // the topic the parent files into 数学错题本

class SandboxHomeworkTest : public SandboxTest {
 protected:
  // The demo teacher sends 三年级二班 a homework of two topics of 五三练习册·三年级上's unit 2, as from their phone.
  void teacherSendsHomework() {
    const Json attachment{
        {"type", "homework"},
        {"data",
         {{"book_id", "7a0000000000000000000001"}, {"book_name", "五三练习册·三年级上"}, {"use_time", 10},
          {"press", "青石出版社"}, {"topic_count", 2},
          {"content_children",
           {{{"title", "第2单元 测量"}, {"page", "18"},
             {"topics", {"7c000000000000000000010e", "7c0000000000000000000111"}}}}}}}};
    const Json message{{"content", "请完成测量练习"}, {"confirm_status", 0}, {"message_key", "17000000000099"},
                       {"attachment", {attachment}}};
    auto sent = sandbox.apiPost("send_clazz_messages", {{"session_id", sandbox.sessionOf(kDemoTeacher)},
                                                        {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                                        {"message", message.dump()}});
    ASSERT_EQ(sent.status, 200) << sent.body;
  }

  static std::string shown(AppProcess& app) {
    std::string out;
    for (const auto& text : app.texts()) out += text + " | ";
    return out;
  }
  static bool topIs(AppProcess& app, const std::string& controller) {
    return app.state().value("topController", "") == controller;
  }
  static void back(AppProcess& app) {
    app.tapAt(20, 42);
    app.advance(1);
  }

  // The demo parent's app: from home into the class, and the sent homework's card into its viewer.
  void openSentHomeworkAsParent(AppProcess& parent) {
    openClassFromHome(parent, kDemoParent, "三年级二班");
    ASSERT_FALSE(HasFatalFailure());
    openHomeworkCard(parent);
  }
  // From the class message screen: the homework card opens the viewer with the homework's topics.
  void openHomeworkCard(AppProcess& app) {
    // The homework's message is the newest, at the list's end (the list may show its older messages).
    ASSERT_TRUE(app.advanceUntil([&] {
      if (app.showsText(kCard)) return true;
      app.wheel(187, 350, 20000);
      return false;
    })) << shown(app);
    ASSERT_TRUE(app.advanceUntilSettled());
    ASSERT_TRUE(app.advanceUntilNoRequests());
    ASSERT_TRUE(app.tapText(kCard));
    ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTHomeworkViewController"); })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntilText(kReported)) << shown(app);
    EXPECT_TRUE(app.showsText(kFiled));
    app.advance(1);
  }
  // From home: the class, then the homework card.
  void openHomeworkFromHome(AppProcess& app) {
    ASSERT_TRUE(app.advanceUntilNoRequests());
    ASSERT_TRUE(app.tapText("三年级二班"));
    openHomeworkCard(app);
  }
  // The parent selects a topic row of the viewer: the operation panel slides up with the child's marks.
  static void selectTopic(AppProcess& app, const std::string& topic) {
    ASSERT_TRUE(app.tapText(topic));
    ASSERT_TRUE(app.advanceUntilText("看题目和解析")) << shown(app);
    app.advance(1);
  }
  // Leaves whatever screen for home. A screen that appears loads with its progress over it, which takes no taps
  // until the reply has come, however far the clock moves: each tap waits for the app's requests to end.
  static void backHome(AppProcess& app) {
    for (int i = 0; i < 6 && !atHome(app); ++i) {
      ASSERT_TRUE(app.advanceUntilNoRequests());
      back(app);
    }
    ASSERT_TRUE(atHome(app)) << shown(app);
  }

  // From home: the side menu's notebook list, then the child's notebook of that name.
  static void openParentsNotebook(AppProcess& app, const std::string& notebook) {
    app.tapAt(30, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
    app.advance(1);
    ASSERT_TRUE(app.tapText("复习本"));
    openNotebookOfList(app, notebook);
  }
  // On a notebook list: the notebook of that name, its entries loaded.
  static void openNotebookOfList(AppProcess& app, const std::string& notebook) {
    ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTReviewNoteListController"); })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntilText(notebook)) << shown(app);
    EXPECT_FALSE(app.showsText("不是你的孩子"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    ASSERT_TRUE(app.advanceUntilSettled());
    app.advance(1);
    ASSERT_TRUE(app.tapText(notebook));
    ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTSelectedNoteController"); })) << shown(app);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  // The demo teacher, from the class's member list (王子涵 is listed under the nickname the class gave her): her contact card, its notebook row, the notebook.
  void openPupilsNotebook(AppProcess& teacher, const std::string& notebook) {
    ASSERT_TRUE(teacher.advanceUntilText("位班级成员"));
    teacher.advance(1);
    ASSERT_TRUE(teacher.tapText("位班级成员"));
    ASSERT_TRUE(teacher.advanceUntilText("子涵同学<王子涵>")) << shown(teacher);
    ASSERT_TRUE(teacher.advanceUntilNoRequests());
    // Her head picture, which shows her given name (a tap on the rest of the row shows her parents); the first tap
    // only puts away the list's tip for the class's creator.
    for (int tap = 0; tap < 2 && !topIs(teacher, "KLTStudentContactDetailController"); ++tap) {
      ASSERT_TRUE(teacher.tapText("子涵"));
      teacher.advance(1);
    }
    ASSERT_TRUE(teacher.advanceUntilText("复习本")) << shown(teacher);
    // The card rebuilds its rows when the notebook count comes in: the row is tapped once it has.
    ASSERT_TRUE(teacher.advanceUntilNoRequests());
    ASSERT_TRUE(teacher.advanceUntilSettled());
    teacher.advance(1);
    ASSERT_TRUE(teacher.tapText("复习本"));
    openNotebookOfList(teacher, notebook);
  }
  // On a notebook: the book tile of an entry opens the homework it came from, with its topic. The notebook below
  // shows the topic too, so the homework's own topic rows are waited for.
  static void openEntrysHomework(AppProcess& app, const std::string& book, const std::string& topic) {
    ASSERT_TRUE(app.advanceUntilText(book)) << shown(app);
    ASSERT_TRUE(app.tapText(book));
    ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTHomeworkViewController"); })) << app.state().dump();
    ASSERT_TRUE(app.advanceUntil([&] { return !nodesOfClass(app.tree(), "KLTHomeworkTopic").empty(); }))
        << shown(app);
    EXPECT_TRUE(app.showsText(topic)) << shown(app);
    EXPECT_FALSE(app.showsText("缺少参数 oid", false));
    EXPECT_TRUE(app.advanceUntilNoRequests());
  }
};

TEST_F(SandboxHomeworkTest, AParentReportsATopicOfAHomeworkCardAndTheTeacherSeesWhoCannotDoIt) {
  // The class's other teacher watches its message screen, where the homework arrives.
  AppProcess& teacher = newApp();
  openClassFromHome(teacher, kOtherTeacher, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(teacher.advanceUntilText("点这里给家长发消息"));
  teacher.advance(1);
  ASSERT_TRUE(teacher.tapText("点这里给家长发消息"));
  teacher.advance(1);
  teacherSendsHomework();
  ASSERT_FALSE(HasFatalFailure());

  AppProcess& parent = newApp();
  openSentHomeworkAsParent(parent);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.showsText("五三练习册·三年级上"));
  EXPECT_TRUE(parent.showsText("第2单元 测量"));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTHomeworkService", "get_homeworks")), "200");

  // The topic's panel: the report, confirmed in its dialog.
  selectTopic(parent, kReported);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.tapText("不会做"));
  ASSERT_TRUE(parent.advanceUntilText("告诉老师孩子不会做这道题")) << shown(parent);
  parent.advance(1);
  ASSERT_TRUE(parent.tapText("确定"));
  const std::string report = apiPath("KLTHomeworkService", "markProblem");
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("PUT", report).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", report), "200");
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  parent.advance(1);

  // The panel's topic button opens the topic's page, from the service's web pages.
  selectTopic(parent, kReported);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.showsText("已报不会"));
  ASSERT_TRUE(parent.tapText("看题目和解析"));
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("GET", "/web/topic").empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", "/web/topic"), "200");
  EXPECT_TRUE(parent.advanceUntilText("题目详情", false)) << shown(parent);

  // After the reloads, the homework opened again keeps the report.
  advancePastReloads(parent);
  backHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  openHomeworkFromHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  selectTopic(parent, kReported);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.showsText("已报不会")) << shown(parent);

  // After a restart, too.
  restartApp(parent);
  ASSERT_FALSE(HasFatalFailure());
  openHomeworkFromHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  selectTopic(parent, kReported);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.showsText("已报不会")) << shown(parent);

  // The teacher's running app: the card arrived; the topic counts one child, whose name the count opens.
  openHomeworkCard(teacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(teacher.tapText("1"));
  ASSERT_TRUE(teacher.advanceUntilText("本班有1人不会做这道题")) << shown(teacher);
  EXPECT_TRUE(teacher.advanceUntilText("王子涵"));
}

TEST_F(SandboxHomeworkTest, AParentFilesATopicIntoANotebookFindsItThereAndDeletesIt) {
  // The demo teacher's running app, on the class they teach.
  AppProcess& teacher = newApp();
  openDemoTeacherClass(teacher);
  ASSERT_FALSE(HasFatalFailure());
  teacherSendsHomework();
  ASSERT_FALSE(HasFatalFailure());

  // From the homework's panel, into the notebook the flow proposes for a maths book, with a tag.
  AppProcess& parent = newApp();
  openSentHomeworkAsParent(parent);
  ASSERT_FALSE(HasFatalFailure());
  selectTopic(parent, kFiled);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.tapText("加入复习本"));
  ASSERT_TRUE(parent.advanceUntilText("数学错题本")) << shown(parent);
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  parent.advance(1);
  ASSERT_TRUE(parent.tapText("下一步"));
  ASSERT_TRUE(parent.advanceUntilText("易错")) << shown(parent);
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  parent.advance(1);
  ASSERT_TRUE(parent.tapText("易错"));
  parent.advance(1);
  ASSERT_TRUE(parent.tapText("完成"));
  const std::string file = apiPath("KLTReviewService", "review_books_add_homework");
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("POST", file).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", file), "200");
  ASSERT_TRUE(parent.advanceUntil([&] { return topIs(parent, "KLTHomeworkViewController"); })) << shown(parent);
  parent.advance(2);

  // The notebook lists it beside its seeded entry; each entry's book opens the homework it came from.
  backHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  openParentsNotebook(parent, "数学错题本");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText(kFiled)) << shown(parent);
  EXPECT_TRUE(parent.showsText("小红有58张贴纸，又得到27张，现在有多少张？"));
  back(parent);
  openNotebookOfList(parent, "默认复习本");
  ASSERT_FALSE(HasFatalFailure());
  openEntrysHomework(parent, "口算天天练·三年级上", "36 + 47 = ？");
  ASSERT_FALSE(HasFatalFailure());

  // After the reloads and after a restart, the notebook still holds it, and the homework shows it as filed.
  advancePastReloads(parent);
  backHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  openParentsNotebook(parent, "数学错题本");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText(kFiled)) << shown(parent);
  restartApp(parent);
  ASSERT_FALSE(HasFatalFailure());
  openHomeworkFromHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  selectTopic(parent, kFiled);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.showsText("已在复习本")) << shown(parent);

  // The teacher's running app: the pupil's notebook, from the pupil's contact card, holds it too.
  openPupilsNotebook(teacher, "数学错题本");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(teacher.advanceUntilText(kFiled)) << shown(teacher);

  // A long press selects the entry for deletion; the service's answer says it is gone.
  backHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  openParentsNotebook(parent, "数学错题本");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.advanceUntilText(kFiled));
  parent.command({{"cmd", "longPress"}, {"text", kFiled}, {"seconds", 0.8}});
  ASSERT_TRUE(parent.advanceUntilText("转移")) << shown(parent);
  parent.advance(1);
  ASSERT_TRUE(parent.tapText("删除"));
  ASSERT_TRUE(parent.advanceUntilText("删除已选择的1项?")) << shown(parent);
  parent.advance(1);
  const auto buttons = nodesWhere(parent.tree(), [](const Json& n) { return n.value("text", "") == "删除"; });
  ASSERT_FALSE(buttons.empty());
  const auto confirm = centreOf(buttons.back());  // the dialog's, above the manage bar's
  ASSERT_TRUE(confirm);
  parent.tapAt(confirm->first, confirm->second);
  const std::string remove = apiPath("KLTReviewService", "delete_review_books_content");
  ASSERT_TRUE(parent.advanceUntil([&] { return !sandbox.outcomesOf("DELETE", remove).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("DELETE", remove), "200");
  EXPECT_TRUE(parent.advanceUntilText("已从复习本删除")) << shown(parent);
  EXPECT_TRUE(parent.advanceUntil([&] { return !parent.showsText(kFiled); }));
  // Out of manage mode, then past the reloads the notebook opened again has only its seeded entry.
  parent.advance(3);  // the toast goes
  ASSERT_TRUE(parent.tapText("取消"));
  ASSERT_TRUE(parent.advanceUntil([&] { return !parent.showsText("全选"); })) << shown(parent);
  advancePastReloads(parent);
  backHome(parent);
  ASSERT_FALSE(HasFatalFailure());
  openParentsNotebook(parent, "数学错题本");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText("小红有58张贴纸，又得到27张，现在有多少张？"));
  EXPECT_FALSE(parent.showsText(kFiled));
}

TEST_F(SandboxHomeworkTest, ASeededHomeworkCardOpensItsHomework) {
  AppProcess& parent = newApp();
  openClassFromHome(parent, kDemoParent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  // A homework card of the class's history, pulled down into view when the first screen shows none.
  const auto homeworkCard = [&]() -> std::optional<std::string> {
    for (const auto& text : parent.texts())
      if (text.rfind("共", 0) == 0 && text.find("道题 · 建议用时") != std::string::npos) return text;
    return std::nullopt;
  };
  ASSERT_TRUE(parent.advanceUntilSettled());
  for (int pull = 0; pull < 3 && !homeworkCard(); ++pull) {
    parent.pan({{187, 250}, {187, 500}}, 0.5);
    ASSERT_TRUE(parent.advanceUntilSettled());
    ASSERT_TRUE(parent.advanceUntilNoRequests());
  }
  const auto card = homeworkCard();
  ASSERT_TRUE(card) << shown(parent);
  ASSERT_TRUE(parent.tapText(*card));
  ASSERT_TRUE(parent.advanceUntil([&] { return topIs(parent, "KLTHomeworkViewController"); }));
  // The viewer lists the topics the card counts.
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTHomeworkService", "get_homeworks")), "200");
  EXPECT_TRUE(parent.advanceUntil([&] { return !nodesOfClass(parent.tree(), "KLTHomeworkTopic").empty(); }))
      << shown(parent);
  EXPECT_TRUE(parent.showsText(*card)) << shown(parent);
  EXPECT_FALSE(parent.showsText("缺少参数 oid", false));
}

TEST_F(SandboxHomeworkTest, ATeacherReadsAPupilsNotebooksFromTheContactCard) {
  AppProcess& teacher = newApp();
  openDemoTeacherClass(teacher);
  ASSERT_FALSE(HasFatalFailure());
  openPupilsNotebook(teacher, "默认复习本");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTReviewService", "get_review_books")), "200");
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTReviewService", "get_review_books_content")), "200");
  EXPECT_TRUE(teacher.advanceUntilText("“清、晴、睛、请”各加什么偏旁？")) << shown(teacher);
  EXPECT_TRUE(teacher.showsText("36 + 47 = ？"));
  EXPECT_FALSE(teacher.showsText("新建")) << "a teacher creates no notebooks";
  openEntrysHomework(teacher, "阅读理解训练·三年级", "“清、晴、睛、请”各加什么偏旁？");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTHomeworkService", "get_homeworks")), "200");
}

}  // namespace sandboxhomeworktest
}  // namespace e2e
