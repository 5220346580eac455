// The member screen's navigation: the add button and its panel for the creator and for others, the choices and
// their usage events, the invitation texts shared by kind, the search toggle, and the shared SMS sender.
#include <gtest/gtest.h>

#include "MembersFixture.h"
#include "account/KLTAppHelperController.h"
#include "ui/KPShareManager.h"
#include "classes/KLTInviteListView.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTMemberListViews.h"
#include "members/KLTMemberNavigationViewModel.h"
#include "members/KLTNewContactPersonController.h"
#include "platform/device/Analytics.h"
#include "platform/device/MessageComposer.h"
#include "platform/device/Pasteboard.h"
#include "platform/device/ShareKit.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KPPromptUtil.h"

namespace membernavigationtest {

using namespace memberstest;

// Holds what the navigation tests share: process-wide services put back to a known state around
// each test, and helpers that read the open panel's rows and the recorded shares.
class MemberNavigationTest : public MembersTest {
 protected:
  void SetUp() override {
    MembersTest::SetUp();
    // Marks the creator's tip of the member list as used up, so it does not come up over the
    // screens opened here.
    foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 3);
    // The sharing manager is made once per process; a fresh kit needs its registration again.
    auto manager = KPShareManager::defaultManager();
    device::ShareKit::shared().reset();
    // Has to follow the reset, which would otherwise throw the registration away again. The
    // manager is fetched before both, so anything registered while it is made does not stay on the
    // kit beside this.
    manager->initAppKeys();
    device::MessageComposer::shared().reset();
  }
  void TearDown() override {
    device::MessageComposer::shared().reset();
    // The kit as the process-wide sharing manager left it: registered, so later tests' copies still reach the
    // pasteboard.
    device::ShareKit::shared().reset();
    KPShareManager::defaultManager()->initAppKeys();
    MembersTest::TearDown();
  }
  // Opens the member list on a book with one teacher and no pupils, and returns once its requests
  // have settled and a second has passed. The answer is set before the push so the first load
  // finds it. Callers sign in beforehand, since the panel's choices depend on the viewer.
  std::shared_ptr<KLTClassMemberControllerV3> open(KLTClassEntityPtr entity = classOf()) {
    answerBook("getPhoneBook", wholeBook(Json::array({bookTeacher("u1", "王芳")}), Json::array()));
    auto screen = std::make_shared<KLTClassMemberControllerV3>();
    screen->setClassEntity(std::move(entity));
    push(screen);
    settleRequests();
    driver->advance(1);
    return screen;
  }
  // Reads the rows now in the view tree from the top of the search order down. With no panel open
  // the result is empty, which the tests use as proof that it closed.
  std::vector<std::string> panelTitles() const {
    std::vector<std::string> out;
    for (const auto& row : driver->findAll<KLTPanelListItem>()) out.push_back(row->titleLabel()->text());
    return out;
  }
  // Leaves out the two registration calls that initAppKeys causes, so an empty result means
  // nothing was shared, even right after set-up.
  std::vector<device::RecordedCall> shares() const {
    std::vector<device::RecordedCall> out;
    for (const auto& call : device::ShareKit::shared().recorder().calls())
      if (call.name != "registerApp" && call.name != "enablePlatform") out.push_back(call);
    return out;
  }
};

// The first two cases sign in the same viewer, 75, and differ only in the id given to classOf. So
// the three rows follow from who made the class, not from being a teacher.
TEST_F(MemberNavigationTest, TheCreatorGetsThreeChoicesAndOthersOnlyTheInvitation) {
  struct Case {
    const char* name;
    std::int64_t viewer;
    KLTClassEntityPtr entity;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"the creator", 75, classOf("u1"), {"输入手机号添加", "联系客服录入", "邀请注册并加班"}},
      {"another teacher", 75, classOf("t9"), {"邀请注册并加班"}},
      {"a parent", 25, classOf("t9"), {"邀请注册并加班"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signInAs(c.viewer);
    // The events are compared as a whole list below, so those of the previous pass have to go
    // first.
    device::Analytics::shared().reset();
    auto screen = open(c.entity);
    auto& model = *screen->navigationViewModel;
    ASSERT_TRUE(driver->tap(model.addButton()));
    driver->advance(1);
    EXPECT_EQ(panelTitles(), c.rows);
    EXPECT_TRUE(model.addButton()->isSelected());
    // Checked before the second tap, so it covers the opening of the panel only.
    EXPECT_EQ(events(), std::vector<std::string>{"addcontacts2"});
    if (c.viewer == 75 && c.rows.size() == 3) screenshot("member-add-panel");
    // A second tap closes the panel and the button loses its selected look.
    ASSERT_TRUE(driver->tap(model.addButton()));
    driver->advance(1);
    EXPECT_TRUE(panelTitles().empty());
    EXPECT_FALSE(model.addButton()->isSelected());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// Both choices are made as the creator, because the panel offers them to no one else. Each pass
// opens a new member screen and returns to the root at its end.
TEST_F(MemberNavigationTest, ChoicesOpenTheirScreensAndRecordTheirEvents) {
  signInAs(75);
  struct Case {
    const char* title;
    const char* event;
  };
  const Case cases[] = {{"输入手机号添加", "addcontacts2-byself"}, {"联系客服录入", "addcontacts2-service"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    device::Analytics::shared().reset();
    auto screen = open();
    ASSERT_TRUE(driver->tap(screen->navigationViewModel->addButton()));
    driver->advance(1);
    ASSERT_TRUE(driver->tapText(c.title));
    driver->advance(1);
    // The order counts: opening the panel is recorded first, the choice second.
    EXPECT_EQ(events(), (std::vector<std::string>{"addcontacts2", c.event}));
    if (std::string(c.event) == "addcontacts2-byself") {
      auto contact = topAs<KLTNewContactPersonController>();
      ASSERT_TRUE(contact);
      // The new screen must get the very class object of the member screen, not just an equal one,
      // as the pointers are compared.
      EXPECT_EQ(contact->classEntity, screen->classEntity());
      EXPECT_EQ(contact->backTitle(), "添加联系人");
    } else {
      auto help = topAs<KLTAppHelperController>();
      ASSERT_TRUE(help);
      EXPECT_EQ(help->type, KLTHelpPageTypeMemberNavigation);
    }
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// Each kind is followed from end to end. Kind 1, for example, asks the server with type "1" and
// must end in a single share with code 24.
TEST_F(MemberNavigationTest, InvitationKindsAskForTheirTextAndShareItWithTheirCode) {
  signInAs(75);
  auto screen = open();
  auto& model = *screen->navigationViewModel;
  struct Case {
    std::int64_t kind;
    const char* type;
    int code;
  };
  const Case cases[] = {{0, "0", 22}, {1, "1", 24}, {2, "2", 19}, {3, "3", 21}};
  answer("app_url_message", {{"message", "快来加入三年级二班"}}, 200, "KLTUtilService");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Requests and shares of the previous kind are dropped here. Otherwise the wait below would
    // end at once on the old share, and the checks would read the old request.
    server.clearRequests();
    device::ShareKit::shared().recorder().clear();
    model.loadInviteContent(c.kind);
    ASSERT_TRUE(waitAdvancing([&] { return !shares().empty(); }));
    const auto* asked = lastRequestTo("app_url_message", "KLTUtilService");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->queryItem("type"), c.type);
    EXPECT_EQ(asked->queryItem("clazz_id"), "c1");
    const auto sent = shares();
    ASSERT_EQ(sent.size(), 1u);
    // A share to one platform is recorded under "platform", one offered to several under
    // "platforms" as a list. The code is taken from whichever is there, from the list its first
    // entry.
    const auto platform = sent[0].args.contains("platform") ? sent[0].args["platform"] : sent[0].args["platforms"][0];
    EXPECT_EQ(platform, c.code);
    EXPECT_FALSE(KPPromptUtil::prompt()->progress());
    driver->advance(3);
  }
  // Read once after all four kinds, so it shows that the text reached the pasteboard, but not
  // which kind put it there.
  EXPECT_EQ(device::Pasteboard::general().string(), "快来加入三年级二班");
}

// Goes the whole way by taps, from the add button through the invitation row to a channel, where
// the test of the kinds calls the view model directly.
TEST_F(MemberNavigationTest, TheInvitationChoiceOpensTheClassPanelWhoseChannelsShareTheText) {
  signInAs(75);
  auto screen = open();
  answer("app_url_message", {{"message", "快来加入三年级二班"}}, 200, "KLTUtilService");
  device::Analytics::shared().reset();
  ASSERT_TRUE(driver->tap(screen->navigationViewModel->addButton()));
  driver->advance(1);
  ASSERT_TRUE(driver->tapText("邀请注册并加班"));
  driver->advance(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"addcontacts2", "addcontacts2-invite"}));
  auto panels = driver->findAll<KLTInviteListView>();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->frame().width(), 375 - 28);
  screenshot("member-invitation-panel");
  // The QQ channel (index 2) closes the panel and shares the class's invitation text as kind 1.
  device::ShareKit::shared().recorder().clear();
  ASSERT_TRUE(driver->tapText("通过QQ邀请"));
  ASSERT_TRUE(waitAdvancing([&] { return !shares().empty(); }));
  EXPECT_EQ(lastRequestTo("app_url_message", "KLTUtilService")->queryItem("type"), "1");
  driver->advance(1);
  // The share alone does not prove that the panel went away, so this is checked on its own after a
  // second for the closing.
  EXPECT_TRUE(driver->findAll<KLTInviteListView>().empty());
  driver->advance(3);
}

// The position of a row means something different for the creator and for others, so a choice
// handled by its bare index would open the wrong screen here. Both a teacher and a parent are
// tried.
TEST_F(MemberNavigationTest, ForOthersTheOnlyChoiceOpensTheInvitationPanel) {
  struct Case {
    const char* name;
    std::int64_t viewer;
  };
  for (const auto& c : {Case{"another teacher", 75}, Case{"a parent", 25}}) {
    SCOPED_TRACE(c.name);
    signInAs(c.viewer);
    auto screen = open(classOf("t9"));
    ASSERT_TRUE(driver->tap(screen->navigationViewModel->addButton()));
    driver->advance(1);
    ASSERT_EQ(panelTitles(), std::vector<std::string>{"邀请注册并加班"});
    // Drops the event of the add button, so only the one of the choice itself is left to compare.
    device::Analytics::shared().reset();
    // Their row 0 is the invitation, not the creator's row 0 (adding by phone).
    ASSERT_TRUE(driver->tapText("邀请注册并加班"));
    driver->advance(1);
    EXPECT_EQ(events(), std::vector<std::string>{"addcontacts2-invite"});
    EXPECT_EQ(driver->findAll<KLTInviteListView>().size(), 1u);
    // The panel lies over the member screen and is not pushed, so the top controller stays the
    // same.
    EXPECT_EQ(nav->topViewController(), screen);
    // The panel belongs to the shared prompt and not to the navigation stack, so it is hidden here
    // and not left to the pop. A panel left over would spoil the count of one in the next pass.
    KPPromptUtil::prompt()->hidePopView();
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(MemberNavigationTest, TheInvitationPanelsOtherClassRowRecordsTheTeacherInvitation) {
  signInAs(75);
  auto screen = open();
  ASSERT_TRUE(driver->tap(screen->navigationViewModel->addButton()));
  driver->advance(1);
  ASSERT_TRUE(driver->tapText("邀请注册并加班"));
  driver->advance(1);
  auto panels = driver->findAll<KLTInviteListView>();
  ASSERT_EQ(panels.size(), 1u);
  // The action below reads button 0, so an empty list has to stop the test here.
  ASSERT_FALSE(panels[0]->btnBackgrounds.empty());
  device::Analytics::shared().reset();
  server.clearRequests();
  // The row of button 0 is collapsed on this panel; its action still closes the panel and asks for no text.
  panels[0]->onButtonClick(*panels[0]->btnBackgrounds[0]);
  driver->advance(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"Invite_otherclass", "Invite_members_as_teacher"}));
  EXPECT_TRUE(driver->findAll<KLTInviteListView>().empty());
  // The requests were cleared just before the click, so zero means the action itself asked for
  // nothing.
  EXPECT_EQ(requestsTo("app_url_message", "KLTUtilService"), 0u);
  EXPECT_TRUE(shares().empty());
}

// Three replies that give no text to share: empty, null and an error. In each the progress must
// still go away, and only the error has words to show.
TEST_F(MemberNavigationTest, AnInvitationWithoutTextSharesNothing) {
  signInAs(75);
  auto screen = open();
  struct Case {
    const char* name;
    Json reply;
    int status;
    // Null means that no toast is waited for; the case does not check that none came up.
    const char* toast;
  };
  const Case cases[] = {
      {"an empty message", {{"message", ""}}, 200, nullptr},
      {"a null message (no server sends one)", {{"message", nullptr}}, 200, nullptr},
      {"a failure", {{"error", "邀请暂不可用"}}, 400, "邀请暂不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = fixture::Reply::json(c.reply, c.status);
    // The key is looked for before it is read because the failure case has no message at all. Only
    // the null message is marked as breaking the contract.
    if (c.reply.contains("message") && c.reply["message"].is_null()) reply.breaksContract();
    server.route("*", pathOf("app_url_message", "KLTUtilService"), reply);
    server.clearRequests();
    screen->navigationViewModel->loadInviteContent(1);
    // No share will come to wait for, so the test waits for the request and then for its reply to
    // settle. Looking at the shares any earlier would find them empty whatever the code did.
    ASSERT_TRUE(waitAdvancing([&] { return requestsTo("app_url_message", "KLTUtilService") == 1; }));
    settleRequests();
    if (c.toast) {
      ASSERT_TRUE(waitAdvancing([&] { return showsText(c.toast); }));
    }
    driver->advance(0.5);
    EXPECT_TRUE(shares().empty());
    EXPECT_FALSE(KPPromptUtil::prompt()->progress());
    driver->advance(3);
  }
  // Kinds outside 0 to 3 are ignored.
  screen->navigationViewModel->shareMessage(Json("文本"), 4);
  // The recorder is not cleared in this test, so this covers the three replies above as well as
  // the ignored kind.
  EXPECT_TRUE(shares().empty());
}

TEST_F(MemberNavigationTest, TheSearchToggleShowsAndRemovesTheBar) {
  signInAs(75);
  auto screen = open();
  auto& model = *screen->navigationViewModel;
  std::vector<bool> modes;
  rx::Lifetime lifetime;
  // Collects each change of the mode in order. The lifetime is declared after the vector and so
  // destroyed before it, while the vector written to by the callback still exists.
  lifetime += model.isSearch.changes().subscribe([&](bool on) { modes.push_back(on); });
  model.search();
  driver->advance(0.5);
  ASSERT_TRUE(model.searchBar());
  EXPECT_TRUE(model.searchBar()->superview());
  EXPECT_EQ(model.searchBar()->field()->placeholder(),
            foundation::Bundle::main().localizedString("TEXT_MEMBER_SEARCH_PLACEHOLDER"));
  model.search();
  driver->advance(0.5);
  // After the second call the model hands out no bar at all, not a hidden one.
  EXPECT_FALSE(model.searchBar());
  // Compared before search() is called a third time, which would add another true to the list.
  EXPECT_EQ(modes, (std::vector<bool>{true, false}));
  // Leaving the screen takes a shown bar off the shared navigation bar.
  model.search();
  // The test keeps this bar from before the way back, so the last check looks at the same bar and
  // finds it without a superview, whatever the model hands out by then.
  auto bar = model.searchBar();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_FALSE(bar->superview());
}

// The first block counts the sheets shown, the second collects the result codes. Both run on
// through all the sends, so the totals at the end speak for the whole test.
TEST_F(MemberNavigationTest, TheSmsSenderReportsHowTheCompositionEnded) {
  signInAs(75);
  auto sender = KLTMessageSender::shared();
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender, KLTMessageSender::shared());
  std::vector<std::int64_t> ends;
  int shown = 0;
  // Without SMS: the toast, and neither block.
  device::MessageComposer::shared().setCanSendText(false);
  sender->sendSMS({"13900000001"}, std::string("你好"), home, [&] { ++shown; },
                  [&](std::int64_t r) { ends.push_back(r); });
  driver->advance(0.5);
  EXPECT_TRUE(showsText("此设备不支持短信功能"));
  // The list of endings is not looked at here, but a stray report from this send would show in the
  // final comparison, which allows three entries only.
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(device::MessageComposer::shared().current());
  driver->advance(3);
  // With SMS, each ending is reported once the sheet has gone.
  device::MessageComposer::shared().setCanSendText(true);
  for (auto result : {device::ComposeResult::Cancelled, device::ComposeResult::Sent, device::ComposeResult::Failed}) {
    sender->sendSMS({"13900000001", "13900000002"}, std::string("你好"), home, [&] { ++shown; },
                    [&](std::int64_t r) { ends.push_back(r); });
    auto composition = device::MessageComposer::shared().current();
    ASSERT_TRUE(composition);
    EXPECT_EQ(composition->recipients, (std::vector<std::string>{"13900000001", "13900000002"}));
    EXPECT_EQ(composition->body, "你好");
    ASSERT_TRUE(device::MessageComposer::shared().finish(result));
    // Gives the sheet time to go before the next send, as the ending is reported only after that.
    driver->advance(0.5);
  }
  EXPECT_EQ(shown, 3);
  // The codes follow the order of the loop: cancelled gives 0, sent gives 1 and failed gives 2.
  EXPECT_EQ(ends, (std::vector<std::int64_t>{0, 1, 2}));
}

}  // namespace membernavigationtest
