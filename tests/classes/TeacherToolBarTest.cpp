// The teacher tool bar model and the invite panel: the member count from the record, from a later class-info reply
// and from the notice, the back title from a new name, the slides and their announcements, the member button, the
// panel's content and size, every channel's request, events, share and its toast, an empty text, a failure and a tap
// outside.
#include <gtest/gtest.h>

#include "ui/KLTLayoutView.h"
#include "classes/KLTInviteListView.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "members/KLTClassMemberControllerV3.h"
#include "platform/device/Analytics.h"
#include "platform/device/Pasteboard.h"
#include "platform/device/ShareKit.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "tests/classes/ClassesFixture.h"
#include "timeline/KLTTeacherMsgTool.h"
#include "ui/KPPromptUtil.h"

namespace teachertoolbartest {

using namespace classestest;
using views::LayoutAttribute;

// The class message screen as far as the tool bar sees it: it makes the model with the class record, attaches
// and registers it, pins the bar to the top and forwards the life cycle.
class ToolHost : public KLTBaseViewController {
 public:
  // Reports the message controller's name rather than its own, so code that goes by className()
  // takes the host for that screen.
  std::string className() const override { return "KLTMessageController"; }
  void loadView() override { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }
  // The order matters: the model is made from the record, attached and registered, its view is
  // laid out, and only then is viewDidLoad forwarded, so the model finds its view and top
  // constraint in place.
  void viewDidLoad() override {
    setUseLeftItem(KPLeftItemPop);
    KLTBaseViewController::viewDidLoad();
    model = KLTViewModel::viewModel<KLTTeacherMsgToolViewModel>(clazz);
    model->addToViewController(foundation::shared_this(this));
    manager.registerViewModel(model);
    auto& layout = std::static_pointer_cast<KLTLayoutView>(view())->layout;
    auto tool = model->view();
    // Kept by reference because the model gets this very constraint below, and the slide tests
    // watch the bar's top edge move.
    auto& top = layout.make(tool, LayoutAttribute::Top).equalToSuperview();
    layout.make(tool, LayoutAttribute::Left).equalToSuperview();
    layout.make(tool, LayoutAttribute::Right).equalToSuperview();
    layout.make(tool, LayoutAttribute::Height).equalTo(59);
    model->setTopConstraint(&top);
    // Counts calls of the handler. Opening the invite panel counts as well as opening the member
    // list, as the tests below expect one for either.
    model->onPushControllerHandler = [this] { ++pushes; };
    manager.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
  }
  // The destructor's body runs before the members are destroyed, so the models still exist when
  // they are told of the end.
  ~ToolHost() override {
    manager.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
  }
  // Must be set before the host is pushed, since viewDidLoad makes the model from it.
  KLTClassEntityPtr clazz;
  std::shared_ptr<KLTTeacherMsgToolViewModel> model;
  KLTViewModelManager manager;
  int pushes = 0;
};

class TeacherToolBarTest : public ClassesTest {
 protected:
  void SetUp() override {
    ClassesTest::SetUp();
    // The share recorder and the pasteboard are shared by the whole process, so they are emptied
    // before and after each test to keep one test's shares out of the next.
    device::ShareKit::shared().recorder().clear();
    device::Pasteboard::general().reset();
    signIn("王芳", 75);
    // The count of 0 and the number with leading zeros differ from what the replies carry, so a
    // test can tell the record's first values from reloaded ones.
    record = KLTClassEntity::entityWithDictionary(Json{{"oid", "c1"},
                                                         {"clazz_name", "三年二班"},
                                                         {"school_name", "实验小学"},
                                                         {"clazz_number", "0012345"},
                                                         {"clazz_user_count", 0}});
  }
  void TearDown() override {
    // The prompt is a shared object too: a panel left open by a test is closed here before the
    // base fixture is taken down.
    KPPromptUtil::prompt()->hidePopView();
    device::ShareKit::shared().recorder().clear();
    device::Pasteboard::general().reset();
    ClassesTest::TearDown();
  }
  // The class as the service writes it, with `changes` set over it.
  static Json classInfo(const Json& changes = Json::object()) {
    Json info = fixture::Reply::record("class", {{"oid", "c1"},
                                                 {"clazz_name", "三年二班"},
                                                 {"school_name", "实验小学"},
                                                 {"clazz_number", 12345},
                                                 {"join_status", 4}});
    // A key already there is replaced and a new one is added, so {"clazz_user_count", 7} changes
    // the count and leaves the other fields alone.
    for (const auto& [key, value] : changes.items()) info[key] = value;
    return info;
  }
  // The default argument names the class because the parameter hides the function of the same
  // name. The reply is set before the push, as loading the screen already asks for the class info,
  // and the host is returned once that request has settled.
  std::shared_ptr<ToolHost> openHost(const Json& classInfo = TeacherToolBarTest::classInfo()) {
    answerClass("getClassInfo", classInfo);
    auto host = std::make_shared<ToolHost>();
    // The host shares the fixture's record instead of getting a copy, so tests can change it or
    // read the reload's result through `record`.
    host->clazz = record;
    push(host);
    settleRequests();
    return host;
  }
  // Uses EXPECT because ASSERT needs a function returning void. A failed tap therefore doesn't
  // stop the test here.
  std::shared_ptr<KLTInviteListView> openPanel(ToolHost& host) {
    EXPECT_TRUE(driver->tap(host.model->tool()->btnInvite()));
    driver->advance(0.5);
    return host.model->inviteView();
  }

  KLTClassEntityPtr record;
};

TEST_F(TeacherToolBarTest, CountAndBackTitleFollowTheRecordTheReloadAndTheNotice) {
  auto host = openHost(classInfo({{"clazz_name", "三年二班（新）"}, {"clazz_user_count", 7}}));
  const auto* reload = lastClassRequest("getClassInfo");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->queryItem("oid"), "c1");
  EXPECT_EQ(reload->queryItem("is_all"), "1");
  // The reply went into the record; the bar and the back title followed without reopening the screen.
  EXPECT_EQ(host->model->tool()->memberCount(), 7);
  EXPECT_EQ(host->backTitle(), "三年二班（新）");
  // The count is given as a string this time, and the bar must still read it as the number 12.
  record->setValueForKey("clazz_user_count", Json("12"));
  driver->advance(0.1);
  EXPECT_EQ(host->model->tool()->memberCount(), 12);
  // The notice brings its own count: the test leaves the record at 12, yet the bar must show 21.
  foundation::NotificationCenter::defaultCenter().post(KLTDidChangeMemberCountNoticeNotification,
                                                      std::any(Json{{"count", 21}}));
  EXPECT_EQ(host->model->tool()->memberCount(), 21);
}

TEST_F(TeacherToolBarTest, EachReloadReplacesTheRecordsMemberLists) {
  auto member = [](const char* type, const char* oid, const char* name) {
    return fixture::Reply::record(type, {{"oid", oid}, {"name", name}});
  };
  const Json reload = classInfo({{"teachers", Json::array({member("class_teacher", "t1", "李老师"),
                                                           member("class_teacher", "t2", "王芳")})},
                                 {"parents", Json::array({member("class_parent", "p1", "张妈妈")})}});
  // The class message screen opened twice for the same class: each makes the model, which reloads the record.
  openHost(reload);
  openHost(reload);
  // Two requests prove that both openings reloaded. Lists that were appended to would then hold 4
  // teachers and 2 parents instead of 2 and 1.
  EXPECT_EQ(classRequests("getClassInfo"), 2u);
  EXPECT_EQ(record->teachers().size(), 2u);
  EXPECT_EQ(record->parents().size(), 1u);
}

TEST_F(TeacherToolBarTest, AFailedReloadKeepsTheBarAsItWas) {
  // openHost() is not used here because it would set a successful reply. The count of 0 and the
  // old name checked below are the record's own values.
  answerClass("getClassInfo", Json{{"error", "no"}}, 500);
  auto host = std::make_shared<ToolHost>();
  host->clazz = record;
  push(host);
  settleRequests();
  EXPECT_EQ(host->model->tool()->memberCount(), 0);
  EXPECT_EQ(record->clazz_name(), "三年二班");
}

TEST_F(TeacherToolBarTest, SlidesMoveTheBarAndAnnounceIt) {
  auto host = openHost();
  std::vector<bool> shown;
  auto sub = host->model->teacherMsgToolSignal().subscribe([&](bool v) { shown.push_back(v); });
  host->model->showTeacherMsgTool();
  host->model->showTeacherMsgTool();
  driver->advance(0.5);
  // The bar is 59 high, so at -56 its lowest 3 points stay in view. The second show must not add
  // to the first, which would give -112.
  EXPECT_EQ(host->model->view()->frame().y(), -56);
  host->model->hideTeacherMsgTool();
  driver->advance(0.5);
  EXPECT_EQ(host->model->view()->frame().y(), 0);
  // Showing the bar announces false and hiding it announces true. The repeated show appears in the
  // list as well, so it is not swallowed.
  EXPECT_EQ(shown, (std::vector<bool>{false, false, true}));
  // The subscriber writes to a local vector, so it is ended before that vector goes away.
  sub.dispose();
}

TEST_F(TeacherToolBarTest, TheMemberButtonOpensTheMemberList) {
  auto host = openHost();
  ASSERT_TRUE(driver->tap(host->model->tool()->btnMember()));
  driver->advance(1);
  auto members = topAs<KLTClassMemberControllerV3>();
  ASSERT_TRUE(members);
  EXPECT_EQ(host->pushes, 1);
  EXPECT_EQ(events(), std::vector<std::string>{"Mcenter-contacts"});
}

TEST_F(TeacherToolBarTest, ThePanelShowsTheClassAndItsNumberWithoutTheOtherClassRow) {
  auto host = openHost();
  auto panel = openPanel(*host);
  ASSERT_TRUE(panel);
  EXPECT_EQ(host->pushes, 1);
  EXPECT_EQ(events(), std::vector<std::string>{"Mcenter-invite"});
  EXPECT_EQ(panel->labClass->text(), "实验小学三年二班");
  // The number is shown as the reply gives it, 12345, without the leading zeros the record began
  // with.
  EXPECT_EQ(panel->labNum->text(), "班级号：12345");
  ASSERT_EQ(panel->btnBackgrounds.size(), 5u);
  // Each row's tag equals its index, which lets the channel tests pick a row by its tag.
  for (std::size_t tag = 0; tag < 5; ++tag) EXPECT_EQ(panel->btnBackgrounds[tag]->tag(), static_cast<std::int64_t>(tag));
  // The row with tag 0 is folded to no height but stays in the vector, so the channels keep the
  // tags 1 to 4.
  EXPECT_EQ(panel->layoutOtherHeight->constant(), 0);
  EXPECT_EQ(panel->btnBackgrounds[0]->frame().height(), 0);
  EXPECT_FALSE(driver->isVisible(*panel->btnBackgrounds[0]));
  EXPECT_EQ(panel->frame().width(), views::Screen::main().bounds().width() - 28);
  // The panel ends with its last row: no empty band below it.
  EXPECT_EQ(panel->frame().height(), 264);
  EXPECT_EQ(panel->btnBackgrounds.back()->frame().maxY(), panel->bounds().height());
  EXPECT_TRUE(driver->isVisible(*panel->btnBackgrounds[1]));
  shot("invite-panel");
  // A tap outside closes it and asks for nothing.
  driver->tap(views::Point{5, 5});
  driver->advance(1);
  EXPECT_FALSE(KPPromptUtil::prompt()->isShow());
  EXPECT_EQ(requestsTo("app_url_message", "KLTUtilService"), 0u);
}

TEST_F(TeacherToolBarTest, EveryChannelAsksForItsTextAndSharesIt) {
  struct Case {
    std::int64_t tag;
    const char* type;
    const char* tapEvent;
    const char* shareEvent;
    int platform;
    const char* toast;  // the share's outcome (the stand-in has no messaging clients installed)
  };
  // The type sent is one less than the row's tag: tag 3 asks with type "2".
  const Case cases[] = {{1, "0", "Invite_weixin", "invite-wechat", 22, "微信分享失败:尚未安装该平台的客户端"},
                        {2, "1", "Invite_qq", "invite-QQ", 24, "QQ分享失败"},
                        {3, "2", "Invite_msg", "invite-message", 19, "短信分享失败:尚未安装该平台的客户端"},
                        {4, "3", "Invite_copy", "invite-link", 21, "复制成功"}};
  auto host = openHost();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // Shares and events are cleared in each round before the panel opens, because the checks below
    // expect exactly one share and an event list that starts with the opening of the panel.
    device::ShareKit::shared().recorder().clear();
    device::Analytics::shared().reset();
    // The text ends with the channel's type, so a share carrying an earlier round's text would be
    // noticed.
    answer("app_url_message", Json{{"message", std::string("来加入三年二班 ") + c.type}}, 200, "KLTUtilService");
    auto panel = openPanel(*host);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(driver->tap(panel->btnBackgrounds[static_cast<std::size_t>(c.tag)]));
    settleRequests();
    // Choosing a channel closes the panel by itself, which leaves the bar's invite button free for
    // the next round.
    EXPECT_FALSE(KPPromptUtil::prompt()->isShow());
    const auto* request = lastRequestTo("app_url_message", "KLTUtilService");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->queryItem("clazz_id"), "c1");
    EXPECT_EQ(request->queryItem("type"), c.type);
    EXPECT_EQ(events(), (std::vector<std::string>{"Mcenter-invite", c.tapEvent, c.shareEvent}));
    // SMS goes through the platform's own share view.
    auto shares = device::ShareKit::shared().recorder().calls(c.platform == 19 ? "showShareView" : "share");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].args["platform"], c.platform);
    // The content is searched in its dumped form, so the check needs only the text to be somewhere
    // in it.
    EXPECT_NE(shares[0].args["content"].dump().find(std::string("来加入三年二班 ") + c.type), std::string::npos);
    EXPECT_TRUE(showsText(c.toast));
    // Lets the toast go before the next round, so that it can't be taken for that round's outcome.
    driver->advance(2);
  }
  // The copy row comes last in the table, so its text, ending in type "3", is what the pasteboard
  // holds after the loop.
  EXPECT_EQ(device::Pasteboard::general().string(), "来加入三年二班 3");
}

TEST_F(TeacherToolBarTest, AnEmptyTextSharesNothingAndAFailureToasts) {
  auto host = openHost();
  struct Case {
    const char* name;
    Json reply;
    int status;
    // Null means that no toast is checked for; such a case only requires that nothing was shared.
    const char* toast;
  };
  // "missing" and "null" leave the server's shape: no server sends them.
  const Case cases[] = {{"empty", Json{{"message", ""}}, 200, nullptr},
                        {"missing", Json::object(), 200, nullptr},
                        {"null", Json{{"message", nullptr}}, 200, nullptr},
                        {"refused", Json{{"error", "班级不存在"}}, 400, "班级不存在"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device::ShareKit::shared().recorder().clear();
    auto reply = fixture::Reply::json(c.reply, c.status);
    // The key is looked for before its value is read, because the missing case has none. The empty
    // case keeps the shape, as "" is neither absent nor null, and so is not marked.
    if (c.status == 200 && (!c.reply.contains("message") || c.reply["message"].is_null())) reply.breaksContract();
    // Routed directly instead of through answer(), because the reply object itself may carry the
    // mark set above.
    server.route("*", pathOf("app_url_message", "KLTUtilService"), reply);
    auto panel = openPanel(*host);
    ASSERT_TRUE(driver->tap(panel->btnBackgrounds[1]));
    settleRequests();
    // Counts calls of any kind, so the platform's share view may not open either.
    EXPECT_EQ(device::ShareKit::shared().recorder().calls().size(), 0u);
    if (c.toast) {
      EXPECT_TRUE(showsText(c.toast));
    }
    driver->advance(2);
  }
}

}  // namespace teachertoolbartest
