// Loading the role homes' class lists: a failed first load (an error, or a reply that cannot be read) shows what
// failed with a button and a pull-down that ask again; and a long list makes no store call or server request per
// class, only for the rows near the screen.
#include "tests/home/HomeFixture.h"

#include "api/HttpServerSource.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "sandbox/wire/WireCodec.h"
#include "ui/KPCoverView.h"
#include "ui/KPRefresh.h"

namespace hometest {
namespace homeloadtest {

struct Broken {
  const char* name;
  fixture::Reply reply;
  const char* reason;  // what the failed state says beneath its title
};

// Replies of a class list that fail the load, for a list under `key`.
std::vector<Broken> brokenReplies(const char* key) {
  const std::string bad = std::string("{\"") + key + "\": [{\"oid\": \"c1\", \"clazz_name\": \"\xff\xfe班\"}]}";
  return {
      {"server error", fixture::Reply::json(Json{{"error", ""}}, 601), "服务器出错了，请稍后再试"},
      {"html", fixture::Reply::text("<html><body>502 Bad Gateway</body></html>", 200, "text/html").breaksContract(),
       nullptr},
      {"empty body", fixture::Reply::text("", 200, "application/json").breaksContract(), nullptr},
      {"cut body", fixture::Reply::truncated(std::string("{\"") + key + "\": [{\"oid\": \"c1\", \"cla").breaksContract(),
       nullptr},
      {"bad UTF-8 in a name", fixture::Reply::text(bad, 200, "application/json").breaksContract(), nullptr},
      {"a text where the list belongs", fixture::Reply::json(Json{{key, "none"}}).breaksContract(), nullptr},
  };
}

class HomeLoadTest : public HomeTest {
 protected:
  std::shared_ptr<KLTTeacherHomeViewModel> teacher() const { return content()->teacherViewModel(); }
  std::shared_ptr<KLTParentHomeViewModel> parent() const { return content()->parentViewModel(); }
  void routeClasses(const fixture::Reply& reply) {
    server.route("*", pathOf("getCurrentUserClassList", "KLTClassService"), reply);
  }
  void routeChildren(const fixture::Reply& reply) {
    server.route("*", pathOf("getStudentNum", "KLTStudentService"), reply);
  }
  std::size_t childrenRequests() const { return requestsTo("getStudentNum", "KLTStudentService"); }
  // The failed state's view on screen, or null.
  std::shared_ptr<KLTLoadFailedView> failedView() const {
    auto shown = driver->findAll<KLTLoadFailedView>();
    for (const auto& view : shown)
      if (driver->isVisible(*view)) return view;
    return nullptr;
  }
  // Pulls the list down far enough to refresh and lets it go.
  void pullDown(views::TableView& table) {
    const auto frame = driver->visibleRect(table);
    const double x = frame.x() + frame.width() / 2, y = frame.y() + 100;
    driver->pan({{x, y}, {x, y + 60}, {x, y + 120}, {x, y + 180}}, 0.5);
    driver->advance(0.5);
  }
  // Watches the frames drawn from now on: `drawn` becomes, at the first frame with class rows of the teacher's list on
  // the screen, whether every one of them shows its read state (its latest message, or that it has none).
  void watchFirstRows(std::optional<bool>& drawn) {
    driver->window().setFramePaintedObserver([this, &drawn] {
      auto list = teacher() ? teacher()->listView() : nullptr;
      if (drawn || !list || !list->superview()) return;
      std::vector<std::shared_ptr<KLTHomeClassCell>> rows;
      for (const auto& cell : list->table->visibleCells())
        if (auto row = std::dynamic_pointer_cast<KLTHomeClassCell>(cell)) rows.push_back(row);
      if (rows.empty()) return;
      drawn = std::all_of(rows.begin(), rows.end(), [](const auto& row) { return !row->labContent->text().empty(); });
    });
  }
  void TearDown() override {
    driver->window().setFramePaintedObserver(nullptr);
    HomeTest::TearDown();
  }
  static Json manyClasses(std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i)
      list.push_back(clazz("c" + std::to_string(i), "班级" + std::to_string(i)));
    return list;
  }
};

TEST_F(HomeLoadTest, AFailedFirstLoadOfTheTeachersClassesIsToldOnTheHomeAndTheButtonAsksAgain) {
  for (auto& c : brokenReplies("clazzs")) {
    SCOPED_TRACE(c.name);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    const auto before = classListRequests();
    routeClasses(c.reply);
    signIn("王老师", 75);
    settleRequests();
    ASSERT_EQ(classListRequests(), before + 1);
    driver->advance(3);  // any toast has gone
    auto failed = failedView();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(showsText("班级列表加载失败"));
    if (c.reason) {
      EXPECT_TRUE(showsText(c.reason));
    }
    EXPECT_FALSE(failed->labReason->text().empty());
    // Not the welcome page of a teacher without classes.
    EXPECT_FALSE(showsText("创建班级"));
    if (std::string(c.name) == "html") shot("home-teacher-load-failed");

    answerClasses(Json::array({clazz("c1", "一班"), clazz("c2", "二班")}));
    ASSERT_TRUE(driver->tap(failed->btnRetry));
    settleRequests();
    EXPECT_EQ(classListRequests(), before + 2);
    EXPECT_TRUE(showsText("一班"));
    EXPECT_TRUE(showsText("二班"));
    EXPECT_FALSE(failedView());
  }
}

TEST_F(HomeLoadTest, APullDownAsksAgainAfterAFailureAndOnAList) {
  routeClasses(fixture::Reply::json(Json{{"error", ""}}, 601));
  signIn("王老师", 75);
  settleRequests();
  driver->advance(3);
  ASSERT_TRUE(failedView());
  answerClasses(Json::array({clazz("c1", "一班")}));
  pullDown(*teacher()->listView()->table);
  settleRequests();
  EXPECT_EQ(classListRequests(), 2u);
  EXPECT_TRUE(showsText("一班"));
  EXPECT_FALSE(failedView());
  // The refreshing header closes once the answer is in.
  auto header = views::refreshHeader(*teacher()->listView()->table);
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->isRefreshing());

  // On a list that shows, a pull-down reloads it; a failure then keeps the list and only tells with a toast.
  answerClasses(Json::array({clazz("c1", "一班"), clazz("c3", "三班")}));
  pullDown(*teacher()->listView()->table);
  settleRequests();
  EXPECT_EQ(classListRequests(), 3u);
  EXPECT_TRUE(showsText("三班"));
  routeClasses(fixture::Reply::text("<html></html>", 200, "text/html").breaksContract());
  pullDown(*teacher()->listView()->table);
  settleRequests();
  EXPECT_EQ(classListRequests(), 4u);
  EXPECT_TRUE(showsText("三班"));
  EXPECT_FALSE(failedView());
  EXPECT_FALSE(views::refreshHeader(*teacher()->listView()->table)->isRefreshing());
}

// A role home made anew over the rows of a list it loaded before (a switch to the other role and back) whose load is
// refused keeps those rows and tells the failure over them, as over any list that shows; a pull-down that is refused
// again leaves them too. Before, the failed state showed alone, the rows gone.
TEST_F(HomeLoadTest, ARefusedLoadOfAHomeMadeAgainKeepsTheStoredRowsAndTellsTheFailure) {
  // 65 MiB once inflated, of one long name: past the app's limit of 64 MiB. The name goes in after the list is
  // written: 65 MiB through the JSON writer cost seconds.
  const std::string marker = "\"name-of-65-MiB\"";
  std::string pastTheLimit = Json{{"clazzs", Json::array({clazz("c9", "name-of-65-MiB")})}}.dump();
  pastTheLimit.replace(pastTheLimit.find(marker), marker.size(), "\"" + std::string(65u << 20, 'x') + "\"");
  auto refused = fixture::Reply::text(wire::gzip(pastTheLimit), 200, "application/json")
                     .withHeader("Content-Encoding", "gzip");
  refused.offContract = true;  // the server checks its gzip bytes; inflated, it is a class list of the contract
  struct Case {
    const char* name;
    std::int64_t role, other;
    fixture::Reply reply;
    const char* reason;  // the toast
  };
  const Case cases[] = {
      {"teacher, a list past the limit", 75, 25, refused, "服务器返回的数据有误，请稍后再试"},
      {"parent, a server error", 25, 75, fixture::Reply::json(Json{{"error", ""}}, 601), "服务器出错了，请稍后再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    answerClasses(Json::array());
    answerChildren(Json::array());
    if (c.role == 75) signInTeacher(Json::array({clazz("c1", "一班"), clazz("c2", "二班")}));
    else signInParent(Json::array({child("s1", "小明", Json::array({clazz("c1", "一班"), clazz("c2", "二班")}))}));
    ASSERT_TRUE(showsText("二班"));
    setStoredRole(c.other);
    settleRequests();
    driver->advance(3);
    ASSERT_FALSE(showsText("二班"));

    if (c.role == 75) routeClasses(c.reply);
    else routeChildren(c.reply);
    setStoredRole(c.role);
    settleRequests();
    EXPECT_TRUE(showsText(c.reason));
    EXPECT_TRUE(showsText("一班"));
    EXPECT_TRUE(showsText("二班"));
    EXPECT_FALSE(failedView());
    driver->advance(3);  // the toast has gone; the rows stay
    EXPECT_TRUE(showsText("二班"));
    EXPECT_FALSE(failedView());

    auto list = c.role == 75 ? std::shared_ptr<KLTRoleClassView>(teacher()->listView())
                             : std::shared_ptr<KLTRoleClassView>(parent()->listView());
    ASSERT_TRUE(list);
    pullDown(*list->table);
    settleRequests();
    EXPECT_TRUE(showsText(c.reason));
    driver->advance(3);
    EXPECT_TRUE(showsText("一班"));
    EXPECT_TRUE(showsText("二班"));
    EXPECT_FALSE(failedView());
  }
}

// The rows of a short list show their read states from the first frame their names are drawn in.
TEST_F(HomeLoadTest, AShortListsRowsShowTheirReadStatesWithTheirNames) {
  std::optional<bool> drawn;
  watchFirstRows(drawn);
  answerClasses(Json::array({clazz("c1", "一班"), clazz("c2", "二班")}));
  signIn("王老师", 75);
  ASSERT_TRUE(waitUntil([&] { return showsText("一班", true); }));
  EXPECT_EQ(drawn, true);
}

// A long first list shows its first rows while the rest of its reply is on its way, with their read states from the
// first frame they are drawn in, and is stored only once whole. A reload shows nothing of its reply before it is whole
// and valid: one that breaks off or turns bad halfway leaves the stored list as it shows, telling the failure with a
// toast; a valid reply that names its list twice shows and stores the later one. A first load that breaks after its
// first rows showed takes them back and shows the failed state.
TEST_F(HomeLoadTest, ALongListShowsItsFirstRowsBeforeItsEndAndOnlyAWholeOneIsStored) {
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  routeClasses(fixture::Reply::json(Json{{"clazzs", manyClasses(400)}}).heldHalfway());
  std::optional<bool> drawn;
  watchFirstRows(drawn);
  signIn("王老师", 75);
  ASSERT_TRUE(waitUntil([&] { return showsText("班级0", true); }));
  EXPECT_EQ(drawn, true);
  EXPECT_TRUE(showsText("班级1", true));
  EXPECT_EQ(server.heldCount(), 1u);
  EXPECT_FALSE(classes->teacherClasses()) << "nothing is stored before the reply is whole";
  server.releaseHeld();
  settleRequests();
  ASSERT_TRUE(classes->teacherClasses());
  EXPECT_EQ(classes->teacherClasses()->size(), 400u);
  auto table = teacher()->listView()->table;
  EXPECT_DOUBLE_EQ(table->contentSize().height, 400 * KLTHomeClassCell::kHeight);
  table->scrollToRow({0, 399}, views::TableViewScrollPosition::Bottom, false);
  driver->settle();
  EXPECT_TRUE(showsText("班级399", true));
  table->scrollToRow({0, 0}, views::TableViewScrollPosition::Top, false);
  driver->settle();

  // Reloads whose replies go bad after their first half.
  Json other = Json::array();
  for (int i = 0; i < 400; ++i) other.push_back(clazz("n" + std::to_string(i), "新班级" + std::to_string(i)));
  const std::string otherText = Json{{"clazzs", other}}.dump();
  const struct {
    const char* name;
    fixture::Reply reply;
  } bads[] = {
      {"cut", fixture::Reply::truncated(otherText)},
      {"bad text near its end", fixture::Reply::text(otherText.substr(0, otherText.size() - 40) + "\\x" +
                                                         otherText.substr(otherText.size() - 40),
                                                     200, "application/json")},
      {"more after the list's object", fixture::Reply::text(otherText + "{}", 200, "application/json")},
  };
  const auto stored = classes->teacherClasses();
  for (const auto& bad : bads) {
    SCOPED_TRACE(bad.name);
    auto reply = bad.reply;
    routeClasses(reply.heldHalfway().breaksContract());
    pullDown(*table);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_FALSE(showsText("新班级0", true));
    EXPECT_EQ(classes->teacherClasses(), stored);
    server.releaseHeld();
    settleRequests();
    EXPECT_EQ(classes->teacherClasses(), stored);
    EXPECT_TRUE(showsText("班级0", true));
    EXPECT_FALSE(showsText("新班级0", true));
    EXPECT_FALSE(failedView());
    driver->advance(3);  // the toast has gone
  }

  // A valid reply that names the list twice is read whole at its end: the later list is the reply's.
  Json later = Json::array();
  for (int i = 0; i < 300; ++i) later.push_back(clazz("m" + std::to_string(i), "后班级" + std::to_string(i)));
  const std::string twice =
      otherText.substr(0, otherText.size() - 1) + ",\"clazzs\":" + later.dump() + "}";
  routeClasses(fixture::Reply::text(twice, 200, "application/json").heldHalfway().breaksContract());
  pullDown(*table);
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  EXPECT_FALSE(showsText("新班级0", true));
  server.releaseHeld();
  settleRequests();
  ASSERT_TRUE(classes->teacherClasses());
  EXPECT_EQ(classes->teacherClasses()->size(), 300u);
  EXPECT_TRUE(showsText("后班级0", true));
  EXPECT_FALSE(showsText("新班级0", true));
  EXPECT_DOUBLE_EQ(table->contentSize().height, 300 * KLTHomeClassCell::kHeight);

  // The same on a first load: nothing stored, the failed state with its retry.
  me->logout();
  driver->advance(1);
  routeClasses(fixture::Reply::truncated(otherText).heldHalfway().breaksContract());
  signIn("王老师", 75);
  ASSERT_TRUE(waitUntil([&] { return showsText("新班级0", true); }));
  server.releaseHeld();
  settleRequests();
  driver->advance(3);
  EXPECT_FALSE(classes->teacherClasses() && !classes->teacherClasses()->empty());
  EXPECT_FALSE(showsText("新班级0", true));
  EXPECT_TRUE(failedView());
}

TEST_F(HomeLoadTest, AFailedFirstLoadOfTheParentsChildrenIsToldOnTheHomeAndTheButtonAsksAgain) {
  for (auto& c : brokenReplies("students")) {
    SCOPED_TRACE(c.name);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    const auto before = childrenRequests();
    routeChildren(c.reply);
    signIn("张妈妈", 25);
    settleRequests();
    ASSERT_EQ(childrenRequests(), before + 1);
    driver->advance(3);
    auto failed = failedView();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(showsText("班级列表加载失败"));
    if (c.reason) {
      EXPECT_TRUE(showsText(c.reason));
    }
    EXPECT_FALSE(showsText("加入班级"));

    answerChildren(Json::array({child("s1", "小明", Json::array({clazz("c1", "一班")}))}));
    ASSERT_TRUE(driver->tap(failed->btnRetry));
    settleRequests();
    EXPECT_EQ(childrenRequests(), before + 2);
    EXPECT_TRUE(showsText("小明的班级"));
    EXPECT_TRUE(showsText("一班"));
    EXPECT_FALSE(failedView());
  }
}

// Replies lose their null values, so a server that has no class for the user leaves the list out: that is the
// welcome page of a user without classes, on a first load and on a reload over a list, never a failed load.
TEST_F(HomeLoadTest, AReplyWithoutItsListShowsTheWelcomePage) {
  struct Case {
    const char* name;
    std::int64_t role;
    Json reply;
    const char* welcome;  // a text of the role's welcome page
  };
  const Case cases[] = {{"teacher, no list", 75, Json::object(), "创建班级"},
                        {"teacher, a null list", 75, Json{{"clazzs", nullptr}}, "创建班级"},
                        {"parent, no list", 25, Json::object(), "加入班级"},
                        {"parent, a null list", 25, Json{{"students", nullptr}}, "加入班级"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    for (const bool reload : {false, true}) {
      SCOPED_TRACE(reload ? "a reload over a list" : "a first load");
      if (reload) {
        if (c.role == 75) signInTeacher(Json::array({clazz("c0", "一班")}));
        else signInParent(Json::array({child("s1", "小明", Json::array({clazz("c0", "一班")}))}));
        ASSERT_TRUE(showsText("一班"));
      }
      if (c.role == 75) routeClasses(fixture::Reply::json(c.reply));
      else routeChildren(fixture::Reply::json(c.reply));
      if (reload) foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
      else signIn(c.role == 75 ? "王老师" : "张妈妈", c.role);
      settleRequests();
      driver->advance(3);  // any toast has gone
      EXPECT_TRUE(showsText(c.welcome));
      EXPECT_FALSE(showsText("一班"));
      EXPECT_FALSE(failedView());
      EXPECT_FALSE(showsText("班级列表加载失败"));
      me->logout();
      driver->advance(1);
    }
  }
}

// A class list is the list of the user who asked for it: one that comes after that user signed out, whether it was
// still at the server or being decoded off the main thread, installs nothing, so the classes of a user who left do
// not come back for the polls or the next user. (Before, a reply still at the server when the user signed out
// installed its classes when it came.)
TEST_F(HomeLoadTest, AClassListThatComesAfterASignOutChangesNothing) {
  struct Case {
    const char* name;
    std::int64_t role;
    bool decoding;  // held while it is decoded, rather than at the server
  };
  const Case cases[] = {{"teacher, at the server", 75, false},
                        {"teacher, being decoded", 75, true},
                        {"parent, at the server", 25, false},
                        {"parent, being decoded", 25, true}};
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  auto replies = di::getBeanFromDIContainer<HttpServerSource>()->replyQueue();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    // Signed in on a list of one class; the list pulled down again is held.
    if (c.role == 75) signInTeacher(Json::array({clazz("c0", "一班")}));
    else signInParent(Json::array({child("s1", "小明", Json::array({clazz("c0", "一班")}))}));
    ASSERT_TRUE(showsText("一班"));
    const Json list = c.role == 75 ? Json{{"clazzs", manyClasses(3)}}
                                   : Json{{"students", Json::array({child("s1", "小明", manyClasses(3))})}};
    auto reply = fixture::Reply::json(list);
    reply.hold = true;
    if (c.role == 75) routeClasses(reply);
    else routeChildren(reply);
    pullDown(c.role == 75 ? *teacher()->listView()->table : *parent()->listView()->table);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // A settle drains every queue and so ends a hold: from here on the main loop only runs until the reply is in.
    std::optional<dispatch::QueueHold> decoding;
    if (c.decoding) {
      decoding.emplace(replies);
      server.releaseHeld();
      ASSERT_TRUE(dispatch::runMainUntil([&] { return decoding->waiting() > 0; }, std::chrono::seconds(30)));
    }
    me->logout();
    if (decoding) decoding->release();
    server.releaseHeld();
    settleRequests();
    dispatch::drain();
    EXPECT_FALSE(classes->allTeacherClassIds());
    EXPECT_FALSE(classes->allParentClassIds());
  }
}

TEST_F(HomeLoadTest, TenThousandClassesShowTheirFirstRowsWithStoreRowsAndRequestsOnlyForTheScreen) {
  answer("get_clazz_messages", Json{{"messages", Json::array()}}, 200, "KLTMessageService");
  answer("get_user_comments", Json{{"comments", Json::array()}}, 200, "KLTMsgCommentService");
  signInTeacher(manyClasses(10000));
  const auto shown = onScreen<KLTHomeClassCell>();
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(shown[0]->labName->text(), "班级0");
  EXPECT_EQ(shown[0]->labContent->text(), "还没有消息");
  // Read states were made for the rows near the screen, not for the whole list; the server was asked for the
  // messages of the rows seen.
  const auto stored = KLTReadEntity::findByUserId(std::string("u1")).size();
  EXPECT_GE(stored, shown.size());
  EXPECT_LE(stored, 100u);
  const auto asked = requestsTo("get_clazz_messages", "KLTMessageService");
  EXPECT_GE(asked, shown.size());
  EXPECT_LE(asked, 100u);

  // Scrolling far down: the rows there get their read states and their requests, still nothing like the list.
  auto table = teacher()->listView()->table;
  // Heights are asked only of rows shown: the list still spans every class, each row where it was.
  EXPECT_DOUBLE_EQ(table->contentSize().height, 10000 * KLTHomeClassCell::kHeight);
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 5000}).y(), 5000 * KLTHomeClassCell::kHeight);
  table->scrollToRow({0, 5000}, views::TableViewScrollPosition::Top, false);
  driver->settle();
  settleRequests();
  const auto there = onScreen<KLTHomeClassCell>();
  ASSERT_FALSE(there.empty());
  EXPECT_EQ(there[0]->labName->text(), "班级5000");
  EXPECT_EQ(there[0]->labContent->text(), "还没有消息");
  EXPECT_LE(KLTReadEntity::findByUserId(std::string("u1")).size(), 200u);
  EXPECT_LE(requestsTo("get_clazz_messages", "KLTMessageService"), 200u);
}

TEST_F(HomeLoadTest, AParentsChildInTenThousandClassesShowsItsBadgeOverAllOfThem) {
  answer("get_clazz_messages", Json{{"messages", Json::array()}}, 200, "KLTMessageService");
  answer("get_user_comments", Json{{"comments", Json::array()}}, 200, "KLTMsgCommentService");
  // An unread message in the last class, far from the screen, counts on the child's row.
  auto read = KLTReadEntity::findOrInsertByUserId(std::string("u1"), std::string("c9999"));
  read->updateSync([&] { read->setUnread_message_count(3); });
  signInParent(Json::array({child("s1", "小明", manyClasses(10000))}));
  ASSERT_TRUE(waitUntil([&] {
    auto rows = onScreen<KLTHomeStudentCell>();
    return !rows.empty() && rows[0]->labBadge && rows[0]->labBadge->superview();
  }));
  EXPECT_EQ(onScreen<KLTHomeStudentCell>().at(0)->labBadge->text(), "3");
  EXPECT_TRUE(showsText("班级0"));
  EXPECT_LE(requestsTo("get_clazz_messages", "KLTMessageService"), 100u);
}

}  // namespace homeloadtest
}  // namespace hometest
