// A parent's children: the list that follows the cached children, the child info with its identity refreshed from
// the server, deleting (refused for a child in a class, at once in the list, undone by a failure), and the name and
// identity editors whose saves reach the info screen and the list row without another request.
#include "account/KLTMineChildController.h"
#include "account/KLTMineChildEditController.h"
#include "account/KLTMineChildEditRoleController.h"
#include "account/KLTMineChildInfoController.h"
#include "tests/account/AccountFixture.h"
#include "ui/KLTAlertView.h"

namespace accounttest {
namespace childrentest {

// Passed with every student request, because the request helpers use another service when none is
// named. A check that leaves it out would look under a different path.
constexpr char kStudentService[] = "KLTStudentService";

// Children are seeded straight into the shared KLTClass, the screens are opened through the list
// and its rows, and the tests then compare what is drawn with what the cache holds. Server replies
// are stubbed for the student service, and the request log is emptied after sign-in so that
// request counts belong to the test alone.
class ChildrenTest : public AccountTest {
 protected:
  // The base set-up has to run first, since signing in uses what it builds. Refreshing with an
  // empty object leaves no children in the cache, and clearing the requests comes last so that
  // nothing sent by the sign-in is counted.
  void SetUp() override {
    AccountTest::SetUp();
    signIn("王芳", 25);
    classes = container->get<KLTClass>();
    classes->refreshParentClasses(Json::object());
    answerIdentity("妈妈");
    driver->advance(0);
    server.clearRequests();
  }
  // The relation the service gives for whichever child is asked about.
  void answerIdentity(const std::string& identity) {
    // The reply echoes the oid from the query, so one route serves any child. The identity is
    // captured by value because the handler runs after this method has returned.
    server.route("*", pathOf("getStudentsIdentify", kStudentService), [identity](const fixture::RecordedRequest& r) {
      return fixture::Reply::json(Json{{"oid", r.queryItem("oid").value_or("")}, {"identity_name", identity}});
    });
  }
  void TearDown() override {
    // The fixture's reference to the cache is dropped before the base class takes its own objects
    // down.
    classes.reset();
    AccountTest::TearDown();
  }
  void answerStudent(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, kStudentService);
  }
  // Every seeded child starts as 妈妈, so a different role on screen must have come from somewhere
  // else. An empty clazzs means the child is in no class, which is what lets the delete test get
  // past the refusal.
  void addChild(const std::string& oid, const std::string& name, Json clazzs = Json::array()) {
    classes->addStudent(Json{{"oid", oid}, {"name", name}, {"identity_name", "妈妈"}, {"clazzs", std::move(clazzs)}});
    driver->advance(0);
  }
  // Looks in the cache, not on the screen, and gives null for an unknown oid. A null result
  // therefore shows that the child has left the shared data, whichever screen is on top.
  KLTStudentEntityPtr child(const std::string& oid) const {
    for (const auto& c : *classes->parentClasses())
      if (c->oid() == oid) return c;
    return nullptr;
  }
  // Gives each row as name/role, such as 小A/妈妈, from the cells on screen. The tests call it while
  // the list is on top.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& cell : onScreen<KLTMineStudentCell>())
      out.push_back(cell->labName->text() + "/" + cell->labRole->text());
    return out;
  }
  std::shared_ptr<KLTMineChildController> openList() {
    // The list is also kept in the fixture, so that a test can compare it with the top screen or
    // read its table while the info screen covers it.
    list = std::static_pointer_cast<KLTMineChildController>(pushScene("Mine", "KLTMineChildController"));
    return list;
  }
  // From the list to a child's info, once its identity request has been answered.
  std::shared_ptr<KLTMineChildInfoController> openInfo(const std::string& name) {
    // Counted before the tap so that an older request can't end the wait: with one already logged,
    // the wait needs a second. The empty indicator check then holds on until the reply has been
    // dealt with.
    const auto before = requestsTo("getStudentsIdentify", kStudentService);
    EXPECT_TRUE(driver->tapText(name));
    waitUntil([&] { return requestsTo("getStudentsIdentify", kStudentService) > before && indicators().empty(); });
    driver->advance(1);
    return topAs<KLTMineChildInfoController>();
  }
  std::shared_ptr<KLTAlertView> alert() const {
    auto alerts = driver->findAll<KLTAlertView>();
    return alerts.empty() ? nullptr : alerts.front();
  }

  std::shared_ptr<KLTClass> classes;
  std::shared_ptr<KLTMineChildController> list;
};

TEST_F(ChildrenTest, NoneThenAChildAddedElsewhereThenNewestFirst) {
  openList();
  // Exactly one empty view is wanted, so a duplicate would fail here as well as a missing one.
  ASSERT_EQ(driver->findByTag(KLTMineChildController::kEmptyTag).size(), 1u);
  EXPECT_TRUE(showsText("还没有设置孩子。", true));
  EXPECT_TRUE(showsText("我的孩子"));

  addChild("a", "小A");
  EXPECT_TRUE(driver->findByTag(KLTMineChildController::kEmptyTag).empty());
  EXPECT_EQ(rows(), std::vector<std::string>{"小A/妈妈"});
  addChild("b", "小B");
  addChild("c", "小C");
  // The cache keeps the order of adding, a, b, c, and the list shows it reversed.
  EXPECT_EQ(rows(), (std::vector<std::string>{"小C/妈妈", "小B/妈妈", "小A/妈妈"}));
  screenshot("children-list");

  // The middle child goes first, then the oldest, then the last one left, so removal is tried at
  // different positions before the empty view has to return.
  classes->removeStudent(child("b"));
  classes->removeStudent(child("a"));
  classes->removeStudent(child("c"));
  driver->advance(0);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(driver->findByTag(KLTMineChildController::kEmptyTag).size(), 1u);
}

TEST_F(ChildrenTest, InfoShowsTheChildAndTheIdentityFromTheServer) {
  addChild("a", "小A");
  openList();
  // Set before the info screen opens, because opening it sends the request. The cached role is
  // still 妈妈, so 爸爸 on the label can only be the server's answer.
  answerIdentity("爸爸");
  auto info = openInfo("小A");
  ASSERT_TRUE(info);
  const auto* request = lastRequestTo("getStudentsIdentify", kStudentService);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->queryItem("oid"), "a");
  EXPECT_EQ(info->labName->text(), "小A");
  EXPECT_EQ(info->labRole->text(), "爸爸");
  EXPECT_EQ(info->labAccount->text(), "13800000000");
  EXPECT_TRUE(showsText("孩子信息"));
  screenshot("child-info");
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(rows(), std::vector<std::string>{"小A/爸爸"}) << "the list row follows the shared child";

  // A failed identity request shows its text and keeps the cached identity.
  answerStudent("getStudentsIdentify", {{"error", "查询失败"}}, 400);
  ASSERT_TRUE(driver->tapText("小A"));
  waitUntil([&] { return showsText("查询失败"); });
  ASSERT_TRUE(topAs<KLTMineChildInfoController>());
  // 爸爸 was stored by the first visit. Seeing it again shows that the failure neither blanked the
  // role nor brought back the seeded 妈妈.
  EXPECT_EQ(topAs<KLTMineChildInfoController>()->labRole->text(), "爸爸");
}

TEST_F(ChildrenTest, AChildInAClassIsNotDeletedAndSendsNothing) {
  addChild("a", "小A", Json::array({Json{{"oid", "c1"}, {"clazz_name", "一班"}}}));
  openList();
  auto info = openInfo("小A");
  ASSERT_TRUE(info);
  // Opening the info screen has just sent an identity request, which must not count against the
  // zero expected below.
  server.clearRequests();
  ASSERT_TRUE(driver->tap(info->btnDelete));
  driver->advance(1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->content(), foundation::Bundle::main().localizedString("ALERT_CONTENT_EXITCLASSFIRST"));
  // The refusal is a notice with 确定 alone; a cancel button would mean that the delete confirmation
  // had come up instead.
  EXPECT_FALSE(showsText("取消", true));
  ASSERT_TRUE(driver->tapText("确定", true));
  driver->advance(1);
  EXPECT_FALSE(alert());
  // Waits for requests still under way, otherwise a late delete could slip past the zero count.
  settleRequests();
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(child("a"));
  EXPECT_EQ(top(), info);
}

TEST_F(ChildrenTest, DeleteTakesTheRowAtOnceAndAFailurePutsTheChildBack) {
  struct Case {
    const char* name;
    int status;
    bool gone;  // after the reply
  } cases[] = {{"success pops to the list", 200, true}, {"failure puts the child back", 500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The success pass leaves a and c in the cache, so each pass empties it before adding its
    // three children again.
    classes->refreshParentClasses(Json::object());
    addChild("a", "小A");
    addChild("b", "小B");
    addChild("c", "小C");
    nav->popToRootViewController(false);
    openList();
    auto info = openInfo("小B");
    ASSERT_TRUE(info);
    // The reply is held back so that the state between the tap and the answer can be checked.
    // Without that, an early removal and one made after the reply would look the same.
    server.route("*", pathOf("deleteStudent", kStudentService),
                 fixture::Reply::json(c.status == 200 ? Json::object() : Json{{"error", "删除失败"}}, c.status).held());
    ASSERT_TRUE(driver->tap(info->btnDelete));
    driver->advance(1);
    ASSERT_TRUE(alert());
    ASSERT_TRUE(driver->tapText("确定", true));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    const auto* request = lastRequestTo("deleteStudent", kStudentService);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "DELETE");
    EXPECT_EQ(request->queryItem("oid"), "b");
    EXPECT_FALSE(child("b")) << "the row goes before the server answers";
    // The info screen still covers the list, so the rows are counted in the table's own section:
    // three children less the deleted one leaves two.
    EXPECT_EQ(list->tableManager->sections().front()->items().size(), 2u);

    server.releaseHeld();
    // Each outcome has its own sign: success brings the list back to the top, while failure stays
    // on the info screen and shows the server's text.
    waitUntil([&] { return c.gone ? top() == list : showsText("删除失败"); });
    driver->advance(1);
    if (c.gone) {
      EXPECT_EQ(top(), list);
      EXPECT_FALSE(child("b"));
      EXPECT_EQ(rows(), (std::vector<std::string>{"小C/妈妈", "小A/妈妈"}));
    } else {
      EXPECT_EQ(top(), info);
      ASSERT_TRUE(child("b"));
      // The cache order is checked apart from the rows. Had b been appended on its return, this
      // would read a, c, b and the list would start with 小B.
      std::vector<std::string> order;
      for (const auto& s : *classes->parentClasses()) order.push_back(*s->oid());
      EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"})) << "back in its place";
      ASSERT_TRUE(driver->pressBack());
      driver->advance(1);
      EXPECT_EQ(rows(), (std::vector<std::string>{"小C/妈妈", "小B/妈妈", "小A/妈妈"}));
    }
  }
}

TEST_F(ChildrenTest, NameEditorChecksSendsUntrimmedAndTheReplyReachesInfoAndRow) {
  addChild("a", "小A");
  openList();
  auto info = openInfo("小A");
  ASSERT_TRUE(info);
  ASSERT_TRUE(driver->tap(info->btnInfo));
  driver->advance(1);
  auto editor = topAs<KLTMineChildEditController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->tfName()->text(), "小A");
  EXPECT_TRUE(editor->tfName()->isFirstResponder());
  EXPECT_EQ(editor->vSp->backgroundColor(), views::Color::rgb(192, 230, 253));
  screenshot("child-name-editor");

  // Twenty characters, and no twenty-first.
  editor->tfName()->setText("");
  // The limit counts characters, not bytes: these twenty take sixty bytes in UTF-8 and all of them
  // are kept.
  driver->type("一二三四五六七八九十一二三四五六七八九十");
  driver->type("多");
  EXPECT_EQ(editor->tfName()->text(), "一二三四五六七八九十一二三四五六七八九十");

  server.clearRequests();
  // An empty name and one of blanks only are both refused, each with its own text, and neither may
  // reach the server.
  const std::pair<const char*, const char*> refusals[] = {{"", "TOAST_EDIT_NAME_EMPTY"},
                                                          {"  ", "TOAST_EDIT_CHILDNAME_EMPTY"}};
  for (const auto& [text, key] : refusals) {
    SCOPED_TRACE(key);
    editor->tfName()->setText(text);
    ASSERT_TRUE(driver->tap(editor->saveButton));
    driver->advance(0.1);
    EXPECT_TRUE(showsText(foundation::Bundle::main().localizedString(key), true));
    // Gives the toast time to go before the next refusal is looked for.
    driver->advance(2);
  }
  EXPECT_EQ(editor->vSp->backgroundColor(), views::Color::rgb(241, 237, 230)) << "not editing any more";
  settleRequests();
  EXPECT_EQ(server.requestCount(), 0u);

  // The reply carries the name without the blanks that are typed below, so the later checks can
  // tell the server's stored name from the text that was sent.
  answerStudent("modifyStudentsIdentify", {{"oid", "a"}, {"student_name", "小明"}, {"identity_name", "妈妈"}});
  // The refusals ended the editing, so the field needs the focus again before keys are typed into
  // it.
  editor->tfName()->becomeFirstResponder();
  editor->tfName()->setText("");
  driver->type(" 小明 ");
  ASSERT_TRUE(driver->tap(editor->saveButton));
  ASSERT_TRUE(waitUntil([&] { return showsText("姓名修改成功"); }));
  const auto* request = lastRequestTo("modifyStudentsIdentify", kStudentService);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "PUT");
  EXPECT_EQ(request->field("oid"), "a");
  EXPECT_EQ(request->field("identity_name"), "妈妈");
  EXPECT_EQ(request->field("student_name"), " 小明 ");
  // The editor stays for a moment so that the success toast can be read: it is still on top after
  // half a second and gone by two seconds.
  driver->advance(0.5);
  EXPECT_EQ(top(), editor);
  driver->advance(1.5);
  EXPECT_EQ(top(), info);
  EXPECT_EQ(info->labName->text(), "小明") << "the server's stored name";
  EXPECT_EQ(server.requestCount(), 1u) << "no request to refresh the screens";
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(rows(), std::vector<std::string>{"小明/妈妈"});
}

TEST_F(ChildrenTest, IdentityEditorPresetsFourUnitsAndSave) {
  addChild("a", "小A");
  openList();
  auto info = openInfo("小A");
  ASSERT_TRUE(info);
  ASSERT_TRUE(driver->tap(info->btnRole));
  driver->advance(1);
  auto editor = topAs<KLTMineChildEditRoleController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->tfRole()->text(), "妈妈");
  EXPECT_EQ(editor->presetTable->frame().height(), 0) << "a preset identity starts with the list closed";
  EXPECT_TRUE(editor->tfRole()->isFirstResponder());

  // Reads the frame afresh at each call; the one-second advances before the checks let the list
  // finish opening or closing.
  const auto height = [&] { return editor->presetTable->frame().height(); };
  editor->tfRole()->setText("");
  // One 爸 is not a preset, so the list opens. The second makes 爸爸, which is one, and closes it
  // again with the arrow turned by half a circle.
  driver->type("爸");
  driver->advance(1);
  EXPECT_EQ(height(), 90);
  EXPECT_TRUE(editor->btnExpand->transform().isIdentity());
  screenshot("child-identity-editor");
  driver->type("爸");
  driver->advance(1);
  EXPECT_EQ(height(), 0) << "a preset closes the list";
  EXPECT_EQ(editor->btnExpand->transform(), views::AffineTransform::rotation(3.14159265358979323846));
  driver->pressDelete();
  driver->advance(1);
  EXPECT_EQ(height(), 90) << "one delete opens it again";

  // Five typed leave four; a composition stays whole until it is committed, then it is cut.
  editor->tfRole()->setText("");
  driver->type("abcde");
  EXPECT_EQ(editor->tfRole()->text(), "abcd");
  editor->tfRole()->setText("");
  ASSERT_TRUE(driver->composeText("laoyeye"));
  EXPECT_EQ(editor->tfRole()->text(), "laoyeye");
  // Committing applies the limit of four, so the seven letters of laoyeye are cut to laoy.
  ASSERT_TRUE(driver->commitComposition());
  EXPECT_EQ(editor->tfRole()->text(), "laoy");

  // A preset row fills the field and closes the list.
  ASSERT_TRUE(driver->tapText("爸爸", true));
  driver->advance(1);
  EXPECT_EQ(editor->tfRole()->text(), "爸爸");
  EXPECT_EQ(height(), 0);

  server.clearRequests();
  editor->tfRole()->setText("");
  ASSERT_TRUE(driver->tap(editor->saveButton));
  driver->advance(0.1);
  EXPECT_TRUE(showsText(foundation::Bundle::main().localizedString("TOAST_EDIT_IDENTITY_EMPTY"), true));
  driver->advance(2);
  settleRequests();
  EXPECT_EQ(server.requestCount(), 0u);

  // The reply names 姥姥 although 外婆 is sent, so the info screen passes only if it shows what the
  // server stored.
  answerStudent("modifyStudentsIdentify", {{"oid", "a"}, {"student_name", "小A"}, {"identity_name", "姥姥"}});
  editor->tfRole()->setText("外婆");
  ASSERT_TRUE(driver->tap(editor->saveButton));
  ASSERT_TRUE(waitUntil([&] { return showsText("姓名修改成功"); }));
  const auto* request = lastRequestTo("modifyStudentsIdentify", kStudentService);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("identity_name"), "外婆");
  // The request carries both fields, so changing the identity has to send the present name along
  // unchanged.
  EXPECT_EQ(request->field("student_name"), "小A");
  driver->advance(2);
  EXPECT_EQ(top(), info);
  EXPECT_EQ(info->labRole->text(), "姥姥");
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace childrentest
}  // namespace accounttest
