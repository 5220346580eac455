// The class screens in the real executable against the sandbox school service, as the demo teacher (the creator of
// 三年级二班): the join flow's number step searches nothing until a number is typed; creating a class from the home
// drop-down (school search without a location, a school of the seed, the entry year, the class name) lands back on
// the home list with the new class; the class info screen's edit row
// renames the class at the service; the tool bar's invite panel copies the invitation the service writes; the class
// info shows the class's creator to another teacher; a parent who joins a class and names a child the class has
// (renamed there) is offered that child by both names. Each change stays after the next reload and a restart. What the
// members' running apps see of membership changes: a dismissed class and a removed child (the class alert over the
// open class screen, the class gone from the home), a teacher added to a class (the class on their home once they
// confirm the notice), a teacher who left and a child taken out (notices on the creator's home).
#include <regex>

#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxclassestest {

class SandboxClassesTest : public SandboxTest {
 protected:
  // The centre of the home bar's class tool: the 20 × 20 button in the bar's right part.
  static std::optional<std::pair<double, double>> classTool(const Json& node) {
    if (node.value("hidden", false)) return std::nullopt;
    const auto& f = node.value("frame", Json::array());
    if (node.value("class", "") == "Button" && f.size() == 4 && f[2] == 20 && f[3] == 20 && f[0] > 300 && f[1] < 64)
      return std::make_pair(f[0].get<double>() + 10, f[1].get<double>() + 10);
    for (const auto& child : node.value("children", Json::array()))
      if (auto found = classTool(child)) return found;
    return std::nullopt;
  }
  // Opens the home's class tool and taps its entry `entry` ("创建班级", "加入班级").
  static void openFromTool(AppProcess& app, const std::string& entry) {
    const auto tool = classTool(app.tree());
    ASSERT_TRUE(tool);
    app.tapAt(tool->first, tool->second);
    ASSERT_TRUE(app.advanceUntilText(entry));
    ASSERT_TRUE(app.tapText(entry));
  }
  // Types `text` into the field that shows the placeholder, once its screen has come in.
  static void typeInto(AppProcess& app, const std::string& placeholder, const std::string& text) {
    ASSERT_TRUE(app.advanceUntilText(placeholder));
    app.advance(1);
    ASSERT_TRUE(app.tapText(placeholder));
    app.advance(0.5);
    app.type(text);
  }
  // The first visible text that is a year of the entry-year list ("2026年").
  static std::optional<std::string> yearEntry(AppProcess& app) {
    static const std::regex year("^[0-9]{4}年$");
    for (const auto& text : app.texts())
      if (std::regex_match(text, year)) return text;
    return std::nullopt;
  }
  // Taps the field that shows `text` and empties it key by key.
  static void clearField(AppProcess& app, const std::string& text) {
    ASSERT_TRUE(app.tapText(text));
    app.advance(0.5);
    for (int i = 0; i < 12; ++i) app.command({{"cmd", "key"}, {"key", "right"}});
    for (int i = 0; i < 12; ++i) app.command({{"cmd", "key"}, {"key", "delete"}});
    app.advance(0.5);
  }
};

TEST_F(SandboxClassesTest, TeacherCreatesAClassFromTheHomeDropDown) {
  AppProcess& app = newApp();
  signInToHome(app, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  openFromTool(app, "创建班级");
  ASSERT_FALSE(HasFatalFailure());
  // The teacher has a name: the flow starts at the school step. Without a location the search names no place, and
  // the service finds the school wherever it is.
  typeInto(app, "输入学校名称", "青石路");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("青石路实验小学"));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", apiPath("KLTSchoolService", "getSchools")), "200");
  ASSERT_TRUE(app.tapText("青石路实验小学"));
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("下一步"));
  // The year and the class name.
  ASSERT_TRUE(app.advanceUntilText("选择入学年份"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("选择入学年份"));
  ASSERT_TRUE(app.advanceUntil([&] { return yearEntry(app).has_value(); }));
  const std::string year = *yearEntry(app);
  ASSERT_TRUE(app.tapText(year));
  ASSERT_TRUE(app.advanceUntilText(year));
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("输入班级名称，例如：三年级(2)班"));
  app.advance(0.5);
  const std::string name = "三年级五班";
  app.type(name);
  app.advance(1);
  ASSERT_TRUE(app.tapText("创建"));
  const std::string create = apiPath("KLTClassService", "createClassV3");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", create).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", create), "200");
  EXPECT_TRUE(app.advanceUntilText("班级创建成功"));
  // The service keeps it under the chosen school, with the teacher as its creator.
  const auto stored = queryStore(sandbox.statePath(),
                                 "SELECT json_extract(body, '$.school_id') AS school, json_extract(body, '$.creator_id') "
                                 "AS creator FROM docs WHERE kind = 'classes' AND json_extract(body, '$.clazz_name') = '" +
                                     name + "'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("school"), "5c0000000000000000000001");
  EXPECT_EQ(stored[0].at("creator"), sandbox.userIdOf(kDemoTeacher));
  // Back on the home list, which has the new class beside the others; after the next reload and after a restart
  // too (the service lists it).
  EXPECT_TRUE(app.advanceUntil([&] { return atHome(app) && app.showsText(name); }));
  EXPECT_TRUE(app.showsText("三年级二班"));
  expectSteady(app, {name, "三年级二班"}, {});
}

TEST_F(SandboxClassesTest, TheJoinSearchWaitsForANumber) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  const auto tool = classTool(app.tree());
  ASSERT_TRUE(tool);
  app.tapAt(tool->first, tool->second);
  ASSERT_TRUE(app.advanceUntilText("加入班级"));
  ASSERT_TRUE(app.tapText("加入班级"));
  // The teacher has a name: the flow starts at the number step.
  ASSERT_TRUE(app.advanceUntilText("班级号或老师手机号"));
  app.advance(1);
  const std::string find = apiPath("KLTClassService", "findClass");
  // Over the empty field 下一步 is disabled: a tap on it searches nothing and shows no word of the server's.
  ASSERT_TRUE(app.tapText("下一步"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  EXPECT_FALSE(app.showsText("缺少参数", false));
  EXPECT_TRUE(app.showsText("班级号或老师手机号"));
  // With a number typed it searches: that search is the only one the service had, and the next step lists its class.
  ASSERT_TRUE(app.tapText("班级号或老师手机号"));
  app.advance(0.5);
  for (const char ch : std::string("500301")) app.type(std::string(1, ch));
  ASSERT_TRUE(app.waitForText("500301"));
  ASSERT_TRUE(app.tapText("下一步"));
  ASSERT_TRUE(app.advanceUntilText("五年级三班")) << app.tree().dump();
  EXPECT_EQ(sandbox.outcomesOf("GET", find), std::vector<std::string>{"200"});
}

TEST_F(SandboxClassesTest, TheCreatorRenamesTheClassFromTheClassInfo) {
  // A parent of the class looks on from her own running app.
  AppProcess& parent = newApp();
  signInToHome(parent, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.advanceUntilText("三年级二班"));
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  // The bar's class info button (tag 26480), then the name row, which the creator may edit.
  ASSERT_TRUE(app.request({{"cmd", "tap"}, {"tag", 26480}}).value("ok", false));
  ASSERT_TRUE(app.advanceUntilText("青石路实验小学"));
  ASSERT_TRUE(app.advanceUntilText("解散本班"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("班级名称"));
  ASSERT_TRUE(app.advanceUntilText("保存"));
  app.advance(1);
  clearField(app, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  const std::string name = "三年级(2)班";
  app.type(name);
  app.advance(1);
  ASSERT_TRUE(app.tapText("保存"));
  const std::string edit = apiPath("KLTClassService", "editClassInfo");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", edit).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("PUT", edit), "200");
  // The edit screen closes; the info screen shows the new name, which the service keeps.
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("保存") && app.showsText("解散本班") && app.showsText(name); }));
  const auto stored = queryStore(sandbox.statePath(), "SELECT json_extract(body, '$.clazz_name') AS name FROM docs "
                                                      "WHERE kind = 'classes' AND id = '" +
                                                          sandbox.classIdOf(kClassNumber) + "'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("name"), name);

  // Back on the home, after the next reload and after a restart, the class has its new name; so it has on the
  // parent's home once her app loads the classes again.
  app.tapAt(20, 42);  // back to the class screen
  app.advance(1);
  app.tapAt(20, 42);  // back home
  EXPECT_TRUE(app.advanceUntil([&] { return atHome(app) && app.showsText(name); }));
  expectSteady(app, {name}, {"三年级二班"});
  restartApp(parent);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntilText(name));
  EXPECT_FALSE(parent.showsText("三年级二班"));
}

TEST_F(SandboxClassesTest, AnotherTeacherSeesTheClasssCreatorInTheClassInfo) {
  // The info screen shows the class record of the home list at once; a failed reload of it leaves that record.
  sandbox.fault(apiPath("KLTClassService", "getClassInfo"), "500");
  AppProcess& app = newApp();
  openClassFromHome(app, "13800000002", "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText(kClassNumber, false));
  app.advance(1);
  ASSERT_TRUE(app.request({{"cmd", "tap"}, {"tag", 26480}}).value("ok", false));
  ASSERT_TRUE(app.advanceUntilText("退出本班"));
  EXPECT_TRUE(app.showsText("林晓雯"));
  EXPECT_FALSE(app.showsText("周建国"));
}

TEST_F(SandboxClassesTest, TheInvitePanelCopiesTheServicesInvitation) {
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("邀请成员"));
  ASSERT_TRUE(app.advanceUntilText("复制邀请链接"));
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("复制邀请链接"));
  const std::string text = apiPath("KLTUtilService", "app_url_message");
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", text).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", text), "200");
  EXPECT_TRUE(app.advanceUntilText("复制成功"));
}

TEST_F(SandboxClassesTest, TheCreatorsHomeListsATeacherWhoLeftAndAChildTakenOut) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  const std::string classId = sandbox.classIdOf(kClassNumber);
  const std::string child = sandbox.studentIdOf("王子涵");
  struct Change {
    const char* phone;  // who does it, from their own phone
    std::vector<std::pair<std::string, std::string>> fields;
    const char* notice;
  };
  const Change changes[] = {
      {"13800000002", {{"oid", classId}, {"user_id", sandbox.userIdOf("13800000002")}}, "周建国老师退出了班级三年级二班"},
      {kDemoParent, {{"oid", classId}, {"student_id", child}}, "王丽华让孩子王子涵退出了班级三年级二班"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.notice);
    auto fields = change.fields;
    fields.emplace_back("session_id", sandbox.sessionOf(change.phone));
    const auto left = sandbox.apiSend("DELETE", "exitClass", fields);
    ASSERT_EQ(left.status, 200) << left.body;
    // Pushed to the creator's running app, whose home lists it at once.
    EXPECT_TRUE(app.advanceUntilText(change.notice));
  }
  EXPECT_TRUE(app.showsText("班级通知"));
  for (const auto& change : changes) {
    SCOPED_TRACE(change.notice);
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);  // a finger's pace: taps on rows that have just slid up are not taken
    ASSERT_TRUE(app.tapText("知道了"));
    ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText(change.notice); }));
  }
  // Confirmed for good: not after the next reload, nor after a restart.
  expectSteady(app, {"三年级二班"}, {changes[0].notice, changes[1].notice});
}

TEST_F(SandboxClassesTest, ATeacherTheCreatorAddsSeesTheClassOnTheirHomeOnceTheyConfirm) {
  // 何静 teaches no class yet: her home welcomes her.
  AppProcess& app = newApp();
  signInToHome(app, "13800000003");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilText("何静，欢迎来到班级"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  // The creator adds her to 三年级二班 by her phone number.
  const auto added = sandbox.apiPost("addPhoneBookUser", {{"session_id", sandbox.sessionOf(kDemoTeacher)},
                                                          {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                                          {"create_type", "teacher"},
                                                          {"phone", "13800000003"},
                                                          {"name", "何静"}});
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string notice = "林晓雯把你加入了班级三年级二班";
  ASSERT_TRUE(app.advanceUntilText(notice));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("知道了"));
  // Confirmed, the notice reloads her classes.
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(notice) && app.showsText("三年级二班"); }));
  expectSteady(app, {"三年级二班"}, {notice});
}

TEST_F(SandboxClassesTest, AParentNamingAChildTheClassHasIsOfferedItByItsNameInTheClassAndItsOwn) {
  // None of 刘志强's children is in 三年级二班, where the creator renamed 吴可馨 (whose mother has the number
  // 13900000009) 小雨.
  const std::string parent = "13900000004";
  sandbox.dealNotices(parent);
  AppProcess& app = newApp();
  signInToHome(app, parent);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  openFromTool(app, "加入班级");
  ASSERT_FALSE(HasFatalFailure());
  // The class by its number, then the class found.
  typeInto(app, "班级号或老师手机号", kClassNumber);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("下一步"));
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  ASSERT_TRUE(app.tapText("三年级二班"));
  // The children step: the parent adds a child of the name the class has.
  ASSERT_TRUE(app.advanceUntilText("添加孩子"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  app.advance(1);
  ASSERT_TRUE(app.tapText("添加孩子"));
  typeInto(app, "孩子的姓名", "吴可馨");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("妈妈、爸爸或其他"));
  ASSERT_TRUE(app.advanceUntilText("爸爸"));
  ASSERT_TRUE(app.tapText("妈妈"));
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("保存"));
  // The service offers the class's child of that name, shown by its name in the class and the name its mother
  // gave it.
  ASSERT_TRUE(app.advanceUntilText("请从1位孩子中选择一位:"));
  const std::string create = apiPath("KLTStudentService", "createStudentV3");
  EXPECT_EQ(sandbox.outcomesOf("POST", create), std::vector<std::string>{"602"});
  EXPECT_TRUE(app.showsText("小雨<吴可馨>"));
  EXPECT_TRUE(app.showsText("家长 : 139****0009"));
}

// A class's member watches from its class message screen while something ends their place in it: the class alert
// shows the notice's text over the screen, its button returns home, where the class is gone (and stays gone after
// the next reload and a restart); the notice itself waits on the home until confirmed.
class SandboxClassAlertTest : public SandboxClassesTest {
 protected:
  // The demo parent's app on the message screen of 王子涵's class 三年级二班.
  void openTheParentsClass(AppProcess& parent) {
    openClassFromHome(parent, kDemoParent, "三年级二班", "王子涵的班级");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(parent.advanceUntilText("下拉可以查看更早的班级消息"));
    ASSERT_TRUE(parent.advanceUntilNoRequests());
  }
  // What the parent sees once the notice `text` arrives, and after.
  void theClassIsGoneForTheParent(AppProcess& parent, const std::string& text) {
    ASSERT_TRUE(parent.advanceUntil([&] { return parent.showsText(text) && parent.showsText("确定"); }))
        << parent.tree().dump();
    ASSERT_TRUE(parent.tapText("确定"));
    ASSERT_TRUE(parent.advanceUntil([&] { return atHome(parent) && !parent.showsText("确定"); }));
    parent.advance(1);  // the pop back home ends (a moving screen takes no touch)
    EXPECT_TRUE(parent.advanceUntilText("四年级一班"));
    EXPECT_FALSE(parent.showsText("三年级二班"));
    // The notice waits on the home; confirmed, the home asks for the classes again.
    EXPECT_TRUE(parent.showsText(text));
    ASSERT_TRUE(parent.advanceUntilNoRequests());
    ASSERT_TRUE(parent.tapText("知道了"));
    ASSERT_TRUE(parent.advanceUntil([&] { return !parent.showsText(text); })) << parent.tree().dump();
    ASSERT_TRUE(parent.advanceUntilNoRequests());
    EXPECT_TRUE(parent.showsText("王安琪的班级"));
    EXPECT_FALSE(parent.showsText("三年级二班"));
    expectSteady(parent, {"王安琪的班级", "四年级一班"}, {"三年级二班", text});
  }
};

TEST_F(SandboxClassAlertTest, TheCreatorDismissesTheClassWhileAParentHasItOpen) {
  AppProcess& parent = newApp();
  openTheParentsClass(parent);
  ASSERT_FALSE(HasFatalFailure());
  AppProcess& teacher = newApp();
  openDemoTeacherClass(teacher);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(teacher.request({{"cmd", "tap"}, {"tag", 26480}}).value("ok", false));
  ASSERT_TRUE(teacher.advanceUntilText("解散本班"));
  teacher.advance(1);
  ASSERT_TRUE(teacher.tapText("解散本班"));
  ASSERT_TRUE(teacher.advanceUntilText("解散班级"));
  teacher.advance(1);
  ASSERT_TRUE(teacher.tapText("解散"));
  const std::string dismiss = apiPath("KLTClassService", "dismissClass");
  ASSERT_TRUE(teacher.advanceUntil([&] { return !sandbox.outcomesOf("DELETE", dismiss).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("DELETE", dismiss), "200");
  // The creator is back home without the class, for good.
  EXPECT_TRUE(teacher.advanceUntil([&] { return atHome(teacher) && teacher.showsText("四年级一班"); }));
  EXPECT_FALSE(teacher.showsText("三年级二班"));
  expectSteady(teacher, {"四年级一班"}, {"三年级二班"});

  theClassIsGoneForTheParent(parent, "林晓雯解散了班级三年级二班");
}

TEST_F(SandboxClassAlertTest, TheCreatorRemovesAChildWhileItsParentHasTheClassOpen) {
  AppProcess& parent = newApp();
  openTheParentsClass(parent);
  ASSERT_FALSE(HasFatalFailure());
  // The creator takes 王子涵 out of the class from the member list of her own phone.
  const std::string child = sandbox.studentIdOf("王子涵");
  const auto removed = sandbox.apiSend("DELETE", "removeMemberPhoneBook",
                                       {{"session_id", sandbox.sessionOf(kDemoTeacher)},
                                        {"clazz_id", sandbox.classIdOf(kClassNumber)},
                                        {"student_id", child}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  theClassIsGoneForTheParent(parent, "王子涵被林晓雯移出了班级三年级二班");
}

}  // namespace sandboxclassestest
}  // namespace e2e
