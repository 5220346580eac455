// The class screens in the real executable against the sandbox school service, as the demo teacher (the creator of
// 三年级二班): creating a class from the home drop-down (school search without a location, a school of the seed,
// the entry year, the class name) lands back on the home list with the new class; the class info screen's edit row
// renames the class at the service; the tool bar's invite panel copies the invitation the service writes.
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
  const auto tool = classTool(app.tree());
  ASSERT_TRUE(tool);
  app.tapAt(tool->first, tool->second);
  ASSERT_TRUE(app.advanceUntilText("创建班级"));
  ASSERT_TRUE(app.tapText("创建班级"));
  // The teacher has a name: the flow starts at the school step. Without a location the search names no place, and
  // the service finds the school wherever it is.
  ASSERT_TRUE(app.advanceUntilText("输入学校名称"));
  app.advance(1);
  ASSERT_TRUE(app.tapText("输入学校名称"));
  app.advance(0.5);
  app.type("青石路");
  ASSERT_TRUE(app.advanceUntilText("青石路实验小学"));
  EXPECT_EQ(sandbox.outcomesOf("GET", apiPath("KLTSchoolService", "getSchools")).back(), "200");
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
  EXPECT_EQ(sandbox.outcomesOf("POST", create).back(), "200");
  EXPECT_TRUE(app.advanceUntilText("班级创建成功"));
  // The service keeps it under the chosen school, with the teacher as its creator.
  const auto stored = queryStore(sandbox.statePath(),
                                 "SELECT json_extract(body, '$.school_id') AS school, json_extract(body, '$.creator_id') "
                                 "AS creator FROM docs WHERE kind = 'classes' AND json_extract(body, '$.clazz_name') = '" +
                                     name + "'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("school"), "5c0000000000000000000001");
  EXPECT_EQ(stored[0].at("creator"), sandbox.userIdOf(kDemoTeacher));
  // Back on the home list, which has the new class beside the others.
  EXPECT_TRUE(app.advanceUntil([&] { return atHome(app) && app.showsText(name); }));
  EXPECT_TRUE(app.showsText("三年级二班"));
}

TEST_F(SandboxClassesTest, TheCreatorRenamesTheClassFromTheClassInfo) {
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
  EXPECT_EQ(sandbox.outcomesOf("PUT", edit).back(), "200");
  // The edit screen closes; the info screen shows the new name, which the service keeps.
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText("保存") && app.showsText("解散本班") && app.showsText(name); }));
  const auto stored = queryStore(sandbox.statePath(), "SELECT json_extract(body, '$.clazz_name') AS name FROM docs "
                                                      "WHERE kind = 'classes' AND id = '" +
                                                          sandbox.classIdOf(kClassNumber) + "'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("name"), name);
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
  EXPECT_EQ(sandbox.outcomesOf("GET", text).back(), "200");
  EXPECT_TRUE(app.advanceUntilText("复制成功"));
}

}  // namespace sandboxclassestest
}  // namespace e2e
