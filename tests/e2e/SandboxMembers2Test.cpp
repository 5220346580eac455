// The class member list of the class's creator in the real executable against the sandbox school service: the
// warning about the two children the class lists under one name; the add panel's phone entry, which adds a parent
// with a new child and then links a second number to the child of a known name the service offers; the invitation
// panel, whose copy channel shares the service's invitation text; and removal by a long press. Each change is
// still there when the list is opened again after the reloads, after the app starts again, and on the phone of
// the other teacher, whose app runs meanwhile; the parent added by phone signs in to the child's class.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxmembers2test {

// The tip the creator sees on the first openings of the list.
constexpr char kTip[] = "添加联系人，可免费发送短信消息";
constexpr char kSameNameHead[] = "通讯录中有2位同名联系人，你可以修改其昵称。";
// The class's other teacher, who did not create it.
constexpr char kOtherTeacher[] = "13800000002";

using Point = std::pair<double, double>;

class SandboxMembers2Test : public SandboxTest {
 protected:
  // Signs the demo teacher in and opens the member list of 三年级二班 from the class's teacher tool bar.
  AppProcess& openMemberList() {
    AppProcess& app = newApp();
    openDemoTeacherClass(app);
    if (HasFatalFailure()) return app;
    listFromClass(app);
    return app;
  }
  // From the class's message screen, the member list, once its members are shown and it has slid in (a tap
  // while a screen slides does nothing).
  static void listFromClass(AppProcess& app) {
    ASSERT_TRUE(app.advanceUntilText("位班级成员"));
    app.advance(1);
    ASSERT_TRUE(app.tapText("位班级成员"));
    ASSERT_TRUE(app.advanceUntilText("林晓雯老师"));
    ASSERT_TRUE(app.advanceUntilSettled());
    app.advance(1);
  }
  // Back to the class's screen, past the reloads of every screen, and the list again.
  static void reopenAfterTheReloads(AppProcess& app) {
    // A screen that was just taken off the stack may still be sliding out: let it end first.
    ASSERT_TRUE(app.advanceUntilSettled());
    app.advance(1);
    app.tapAt(20, 42);  // back
    ASSERT_TRUE(app.advanceUntilText("位班级成员"));
    advancePastReloads(app);
    listFromClass(app);
  }
  // The app started again on its data: from the home, the class, then its list.
  void reopenAfterARestart(AppProcess& app) {
    restartApp(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.advanceUntilText("三年级二班"));
    ASSERT_TRUE(app.tapText("三年级二班"));
    listFromClass(app);
  }
  // The other teacher's phone, on the same class's list.
  AppProcess& otherTeachersList() {
    AppProcess& other = newApp();
    openClassFromHome(other, kOtherTeacher, "三年级二班");
    if (!HasFatalFailure()) listFromClass(other);
    return other;
  }

  // The add button: the button at the right end of the navigation bar.
  static std::optional<Point> addButton(AppProcess& app) {
    auto buttons = nodesWhere(app.tree(), [](const Json& n) {
      const auto& f = n["frame"];
      const bool inBar = f[1].get<double>() >= 0 && f[1].get<double>() + f[3].get<double>() <= 64;
      return n.value("class", "") == "Button" && inBar && f[0].get<double>() > 375 / 2.0;
    });
    if (buttons.empty()) return std::nullopt;
    const auto right = std::max_element(buttons.begin(), buttons.end(), [](const Json& a, const Json& b) {
      return a["frame"][0].get<double>() < b["frame"][0].get<double>();
    });
    return centreOf(*right);
  }

  // Opens the add panel at the list's first opening on a fresh device, where the creator's tip shows: the first
  // tap on the add button only closes the tip, the second opens the panel.
  void openAddPanel(AppProcess& app) {
    // The bar may still be sliding in: the button is tapped where it stays.
    std::optional<Point> button;
    ASSERT_TRUE(app.advanceUntil([&] {
      auto before = addButton(app);
      app.advance(0.1);
      button = addButton(app);
      return before && button && *before == *button;
    }));
    ASSERT_TRUE(app.showsText(kTip));
    app.tapAt(button->first, button->second);
    ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText(kTip); }));
    EXPECT_FALSE(app.showsText("邀请注册并加班"));
    app.advance(0.5);
    app.tapAt(button->first, button->second);
    ASSERT_TRUE(app.advanceUntilText("邀请注册并加班"));
  }

  // The form's text fields from top to bottom (the role field of the phone row included).
  static std::vector<Point> textFields(AppProcess& app) {
    auto fields =
        nodesWhere(app.tree(), [](const Json& n) { return n.value("class", "").find("TextField") != std::string::npos; });
    std::vector<Point> out;
    for (const auto& f : fields) out.push_back(*centreOf(f));
    std::sort(out.begin(), out.end(), [](const Point& a, const Point& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return out;
  }

  // Fills the new contact form of a parent: the phone, the child's name, and the relation from the quick choice.
  void fillParent(AppProcess& app, const std::string& phone, const std::string& child, const std::string& relation) {
    auto fields = textFields(app);
    ASSERT_GE(fields.size(), 3u);
    app.tapAt(fields[0].first, fields[0].second);
    app.advance(0.3);
    app.type(phone);
    fields = textFields(app);
    ASSERT_GE(fields.size(), 2u);
    const auto& name = fields[fields.size() - 2];
    app.tapAt(name.first, name.second);
    app.advance(0.3);
    app.type(child);
    fields = textFields(app);
    ASSERT_FALSE(fields.empty());
    const auto& relationField = fields.back();
    app.tapAt(relationField.first, relationField.second);
    ASSERT_TRUE(app.advanceUntilText(relation));
    ASSERT_TRUE(app.tapText(relation));
    app.advance(0.3);
  }
};

TEST_F(SandboxMembers2Test, TheCreatorAddsAParentWithAChildThenLinksANumberToAChildOfAKnownName) {
  // The other teacher has the list open on his phone meanwhile.
  AppProcess& other = otherTeachersList();
  ASSERT_FALSE(HasFatalFailure());
  AppProcess& app = openMemberList();
  ASSERT_FALSE(HasFatalFailure());
  // The class lists two children as 小雨: the teacher is warned.
  EXPECT_TRUE(app.advanceUntilText(kSameNameHead));
  EXPECT_TRUE(app.showsText("小雨同学<吴可馨>"));
  EXPECT_TRUE(app.showsText("小雨同学<孙语嫣>"));
  const std::string add = apiPath("KLTPhoneBookService", "addPhoneBookUser");
  const std::string link = apiPath("KLTPhoneBookService", "import_phone_book");

  // A new child with a parent, entered by phone.
  openAddPanel(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("输入手机号添加"));
  ASSERT_TRUE(app.advanceUntilText("联系人手机号"));
  fillParent(app, "13712345670", "安小雨", "妈妈");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("保存"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("POST", add).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("POST", add), std::vector<std::string>{"200"});
  ASSERT_TRUE(app.advanceUntilText("保存成功！继续添加新的联系人？"));
  // The next contact on an empty form.
  ASSERT_TRUE(app.tapText("继续添加"));
  ASSERT_TRUE(app.advanceUntil([&] { return !app.showsText("保存成功！继续添加新的联系人？"); }));

  // A child of a name the class knows: the service offers that child, and the number joins the one picked.
  fillParent(app, "13712345671", "陈宇轩", "爸爸");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("保存"));
  ASSERT_TRUE(app.advanceUntilText("请从1位孩子中选择一位:"));
  EXPECT_EQ(sandbox.outcomesOf("POST", add), (std::vector<std::string>{"200", "602"}));
  // The seeded 陈宇轩 whose mother has the number 13900000005.
  ASSERT_TRUE(app.tapText("139****0005", false));
  app.advance(0.3);
  ASSERT_TRUE(app.tapText("确定"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("PUT", link).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("PUT", link), std::vector<std::string>{"200"});
  EXPECT_EQ(sandbox.outcomesOf("POST", add).size(), 2u);
  ASSERT_TRUE(app.advanceUntilText("保存成功！继续添加新的联系人？"));
  ASSERT_TRUE(app.tapText("返回"));
  // Back on the list, the new child is there.
  EXPECT_TRUE(app.advanceUntilText("安小雨同学"));

  // The service kept both: the new child, and 陈宇轩 with the number linked as a second parent, whom the
  // list names when the child's tile unfolds.
  auto shownEverywhere = [&](AppProcess& phone, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(phone.advanceUntilText("安小雨同学"));
    // On the creator's first openings of the list a first tap on a member only takes the creator's tip away.
    if (phone.showsText(kTip)) {
      ASSERT_TRUE(phone.tapText("陈宇轩同学"));
      ASSERT_TRUE(phone.advanceUntil([&] { return !phone.showsText(kTip); }));
    }
    ASSERT_TRUE(phone.tapText("陈宇轩同学"));
    EXPECT_TRUE(phone.advanceUntilText("爸爸", false)) << "the linked parent";
  };
  reopenAfterTheReloads(app);
  ASSERT_FALSE(HasFatalFailure());
  shownEverywhere(app, "after the reloads");
  reopenAfterARestart(app);
  ASSERT_FALSE(HasFatalFailure());
  shownEverywhere(app, "after a restart");
  reopenAfterTheReloads(other);
  ASSERT_FALSE(HasFatalFailure());
  shownEverywhere(other, "on the other teacher's phone");

  // The parent added by phone signs up with that number and finds the child's class on the home.
  other.stop();
  AppProcess& mother = newApp();
  signInToHome(mother, "13712345670");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(mother.advanceUntilText("安小雨的班级"));
}

TEST_F(SandboxMembers2Test, TheCreatorInvitesByCopyingTheLinkAndRemovesAPupil) {
  AppProcess& other = otherTeachersList();
  ASSERT_FALSE(HasFatalFailure());
  AppProcess& app = openMemberList();
  ASSERT_FALSE(HasFatalFailure());
  const std::string invitation = apiPath("KLTUtilService", "app_url_message");

  openAddPanel(app);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.tapText("邀请注册并加班"));
  ASSERT_TRUE(app.advanceUntilText("复制邀请链接"));
  EXPECT_TRUE(app.showsText("通过微信邀请"));
  ASSERT_TRUE(app.tapText("复制邀请链接"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("GET", invitation).empty(); }));
  EXPECT_EQ(sandbox.lastOutcomeOf("GET", invitation), "200");
  EXPECT_TRUE(app.advanceUntilText("复制成功"));
  // The share kit's stand-in recorded the copy channel (21) with the service's text.
  std::optional<Json> shared;
  for (const auto& call : app.records().value("shareKit", Json::array()))
    if (call.value("name", "") == "share") shared = call;
  ASSERT_TRUE(shared);
  const Json args = shared->value("args", Json::object());
  EXPECT_EQ(args.value("platform", 0), 21);
  // The text is shared as it stands, with no link beside it: it carries the invitation's address itself.
  const std::string text = args.value("content", Json::object()).value("text", "");
  EXPECT_NE(text.find("三年级二班"), std::string::npos) << text;
  EXPECT_NE(text.find(sandbox.url() + "web/invite"), std::string::npos) << text;
  app.advance(3);

  // A long press on a pupil, the removal, its confirmation: the row goes.
  const std::string pupil = "陈宇轩同学";
  const std::string removal = apiPath("KLTPhoneBookService", "removeMemberPhoneBook");
  ASSERT_TRUE(app.advanceUntilText(pupil));
  app.command({{"cmd", "longPress"}, {"text", pupil}, {"seconds", 0.8}});
  ASSERT_TRUE(app.advanceUntilText("从本班移除"));
  ASSERT_TRUE(app.tapText("从本班移除"));
  ASSERT_TRUE(app.advanceUntilText("移除"));
  EXPECT_TRUE(app.showsText("你确定要陈宇轩同学从本班移除？", false));
  ASSERT_TRUE(app.tapText("移除"));
  ASSERT_TRUE(app.advanceUntil([&] { return !sandbox.outcomesOf("DELETE", removal).empty(); }));
  EXPECT_EQ(sandbox.outcomesOf("DELETE", removal), std::vector<std::string>{"200"});
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(pupil); }));
  EXPECT_TRUE(app.showsText("林晓雯老师"));

  // The pupil stays removed.
  reopenAfterTheReloads(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(pupil); })) << "after the reloads";
  reopenAfterARestart(app);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(app.showsText(pupil)) << "after a restart";
  EXPECT_TRUE(other.showsText(pupil)) << "the other teacher's list before its reload";
  reopenAfterTheReloads(other);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(other.advanceUntil([&] { return !other.showsText(pupil); })) << "on the other teacher's phone";
  EXPECT_TRUE(other.showsText("林晓雯老师"));
}

}  // namespace sandboxmembers2test
}  // namespace e2e
