// The system notice panel of the home screen and the notice keeper: which stored notices are listed and in what
// order, confirming a note, answering a join request (accept, refuse, handled-elsewhere 612, other errors, a request
// that cannot be answered), the offline banner, the panel's size, a panel that outlives its model, and notices handed
// to the keeper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>

#include "store/KLTAppConfig.h"
#include "app/KLTMSWidget.h"
#include "frame/StringHelpers.h"
#include "msgservice/AutoConnectManager.h"
#include "msgservice/KLTMSReceivers.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTPollingServices.h"
#include "msgservice/MSManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Subject.h"
#include "sandbox/wire/WireCodec.h"
#include "frame/ViewModels.h"
#include "store/KLTHomeNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "store/KLTNoticeModel.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNotice.h"
#include "store/KLTSystemNoticeEntity.h"
#include "tests/status/CommentsFixture.h"

namespace systemnoticetest {

using namespace commentstest;

// What the home screen does for the notice list: it creates the model, attaches and registers it, and whenever it
// shows its class list it brings the panel to the front and rebuilds the list.
class NoticeHost : public KLTBaseViewController {
 public:
  void attach() {
    notices = KLTViewModel::viewModel<KLTSystemNoticeViewModel>({});
    notices->addToViewController(shared_from_this());
    models.registerViewModel(notices);
  }
  void showListOrEmpty() {
    view()->bringSubviewToFront(notices->view());
    notices->showSystemNotice();
  }
  ~NoticeHost() override {
    models.doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
  }

  KLTViewModelManager models;
  std::shared_ptr<KLTSystemNoticeViewModel> notices;
};

Json notice(const std::string& oid, std::int64_t type, std::int64_t createdAt, std::int64_t utype = 0,
            Json data = nullptr) {
  Json n{{"oid", oid}, {"n_type", type}, {"n_text", "通知" + oid}, {"n_utype", utype}, {"created_at", createdAt}};
  if (!data.is_null()) n["n_data"] = std::move(data);
  return n;
}

class SystemNoticeTest : public CommentsTest {
 protected:
  void SetUp() override {
    CommentsTest::SetUp();
    signIn("王芳", 75);
    server.clearRequests();
    host = push(std::make_shared<NoticeHost>());
    host->attach();
    driver->settle();
    reloads = 0;
    reloadObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTReloadClassesNotification, [this](const foundation::Notification&) { ++reloads; });
  }
  void TearDown() override {
    reloadObserver_ = {};
    host.reset();
    CommentsTest::TearDown();
  }

  KLTSystemNoticeEntityPtr store(const Json& n, const std::string& user = "u1") {
    return KLTSystemNoticeEntity::receiveSystemNotice(n, user, KLTUserTypeTeacher);
  }
  void show() {
    host->showListOrEmpty();
    driver->settle();
  }
  // The oids of the listed rows, top to bottom.
  std::vector<std::string> listed() const { return host->notices->listedNotices(); }
  // Lets the deal watch rebuild the list.
  void settleList() {
    settleRequests();
    driver->advance(0.1);
  }
  double panelHeight() const { return host->notices->view()->frame().height(); }
  std::shared_ptr<KLTNoticeCell> cellOf(const std::string& oid) const {
    for (const auto& cell : driver->findAll<KLTNoticeCell>()) {
      auto record = cell->notice();
      if (record && record->oid() == oid) return cell;
    }
    return nullptr;
  }
  std::size_t acceptEvents() const {
    std::size_t n = 0;
    for (const auto& e : events()) n += e == "accept-jionclass";
    return n;
  }
  std::string joinPath() const { return pathOf("acceptOrRefuseJoinClass", "KLTClassService"); }

  std::shared_ptr<NoticeHost> host;
  int reloads = 0;

 private:
  foundation::ObserverToken reloadObserver_;
};

TEST_F(SystemNoticeTest, ListsTheUsersUnhandledNoticesOfKnownTypesForThisRoleNewestFirst) {
  struct Case {
    const char* oid;
    std::int64_t type, utype, createdAt;
    bool dealt;
    const char* user;
  } cases[] = {
      {"removed", 2000, 0, 1000, false, "u1"},     {"member-removed", 2001, 0, 1100, false, "u1"},
      {"dismissed", 2002, 0, 1200, false, "u1"},   {"type-2003", 2003, 0, 1300, false, "u1"},
      {"left", 2005, 0, 1400, false, "u1"},        {"type-2006", 2006, 0, 1500, false, "u1"},
      {"apply", 2010, 0, 1600, false, "u1"},       {"refused", 2011, 0, 1700, false, "u1"},
      {"accepted", 2012, 0, 1800, false, "u1"},    {"type-2013", 2013, 0, 1900, false, "u1"},
      {"added", 2020, 0, 2000, false, "u1"},       {"published", 3001, 0, 2100, false, "u1"},
      {"other", 5000, 0, 2200, false, "u1"},       {"for-teachers", 5000, 75, 900, false, "u1"},
      {"for-parents", 5000, 25, 2300, false, "u1"}, {"handled", 5000, 0, 2400, true, "u1"},
      {"someone-else", 5000, 0, 2500, false, "u2"},
  };
  for (const auto& c : cases) {
    auto record = store(notice(c.oid, c.type, c.createdAt, c.utype), c.user);
    if (c.dealt) record->updateSync([&] { record->setIs_deal(true); });
  }
  show();
  EXPECT_EQ(listed(), (std::vector<std::string>{"other", "added", "accepted", "refused", "apply", "left", "dismissed",
                                                "member-removed", "removed", "for-teachers"}));
  // The join request has its two buttons, the others one.
  EXPECT_EQ(driver->findAll<KLTNoticeOptionCell>().size(), 1u);
  EXPECT_TRUE(showsText("同意"));
  EXPECT_TRUE(showsText("拒绝"));
  EXPECT_TRUE(showsText("入班申请"));
  EXPECT_TRUE(showsText("申请已通过"));
  EXPECT_TRUE(showsText("通知other"));

  // As a parent, the notice for teachers goes and the one for parents comes.
  signIn("王芳", 25);
  show();
  auto asParent = listed();
  EXPECT_EQ(std::count(asParent.begin(), asParent.end(), "for-parents"), 1);
  EXPECT_EQ(std::count(asParent.begin(), asParent.end(), "for-teachers"), 0);
}

TEST_F(SystemNoticeTest, ConfirmingANoteMarksItHandledAndReloadsClassesOnlyForMembershipChanges) {
  struct Case {
    std::int64_t type;
    int reloads;
  } cases[] = {{2000, 0}, {2001, 1}, {2002, 1}, {2005, 0}, {2011, 0}, {2012, 1}, {2020, 1}, {5000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    reloads = 0;
    const std::string oid = "n" + std::to_string(c.type);
    auto record = store(notice(oid, c.type, 1000));
    show();
    ASSERT_EQ(listed(), std::vector<std::string>{oid});
    auto cell = std::dynamic_pointer_cast<KLTNoticeNoteCell>(cellOf(oid));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver->tap(cell->btnSubmit));
    settleList();
    EXPECT_TRUE(record->is_deal());
    EXPECT_EQ(reloads, c.reloads);
    EXPECT_TRUE(listed().empty());
    EXPECT_DOUBLE_EQ(panelHeight(), KLTSystemNoticeViewModel::kShadowHeight);
    // The next notice is read before it is tapped, not in the instant after this one left.
    driver->advance(1);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SystemNoticeTest, AJoinRequestIsAcceptedOrRefusedAtTheServer) {
  const Json data{{"clazz_id", "c1"}, {"apply_id", "a1"}};
  struct Case {
    const char* name;
    bool accept;
    int status;
    Json reply;
    bool leaves;
    const char* toast;
  } cases[] = {
      {"accepted", true, 200, Json::object(), true, nullptr},
      {"refused", false, 200, Json::object(), true, nullptr},
      {"handled elsewhere", true, 612, Json{{"error", "该申请已处理"}}, true, "该申请已处理"},
      {"server error", false, 500, Json{{"error", "服务器开小差了"}}, false, "服务器开小差了"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device::Analytics::shared().reset();
    server.clearRequests();
    const std::string oid = "apply" + std::to_string(++n);
    auto record = store(notice(oid, 2010, 1000 + n, 0, data));
    show();
    ASSERT_NE(std::find(listed().begin(), listed().end(), oid), listed().end());
    server.route("PUT", joinPath(), fixture::Reply::json(c.reply, c.status));
    auto cell = std::dynamic_pointer_cast<KLTNoticeOptionCell>(cellOf(oid));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver->tap(c.accept ? cell->btnJoin : cell->btnCancel));
    settleList();

    ASSERT_EQ(server.requestCount(), 1u);
    const auto& request = server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, joinPath());
    EXPECT_EQ(request.field("clazz_id"), "c1");
    EXPECT_EQ(request.field("oid"), "a1");
    EXPECT_EQ(request.field("is_ok"), c.accept ? "1" : "0");
    EXPECT_EQ(acceptEvents(), c.accept ? 1u : 0u);
    EXPECT_EQ(record->is_deal(), c.leaves);
    EXPECT_EQ(std::find(listed().begin(), listed().end(), oid) == listed().end(), c.leaves);
    if (c.toast) {
      EXPECT_TRUE(showsText(c.toast));
    } else {
      EXPECT_TRUE(driver->findByText("该申请已处理").empty());
    }
    EXPECT_EQ(reloads, 0);
    driver->advance(2);  // the toast goes
    EXPECT_TRUE(indicators().empty());
  }
}

TEST_F(SystemNoticeTest, AJoinRequestThatCannotBeAnsweredLeavesTheListWithoutARequest) {
  struct Case {
    const char* name;
    Json data;
    bool accept;
  } cases[] = {
      {"no data", nullptr, true},
      {"no apply id", Json{{"clazz_id", "c1"}}, true},
      {"empty class id", Json{{"clazz_id", ""}, {"apply_id", "a1"}}, false},
      {"null apply id", Json{{"clazz_id", "c1"}, {"apply_id", nullptr}}, false},
      {"numbers", Json{{"clazz_id", 7}, {"apply_id", 8}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device::Analytics::shared().reset();
    const std::string oid = "bad" + std::to_string(++n);
    auto record = store(notice(oid, 2010, 1000 + n, 0, c.data));
    show();
    ASSERT_EQ(listed(), std::vector<std::string>{oid});
    // While it is listed the panel covers the home screen.
    EXPECT_DOUBLE_EQ(panelHeight(), views::Screen::main().bounds().height() - 64);
    auto cell = std::dynamic_pointer_cast<KLTNoticeOptionCell>(cellOf(oid));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver->tap(c.accept ? cell->btnJoin : cell->btnCancel));
    settleList();
    EXPECT_EQ(acceptEvents(), c.accept ? 1u : 0u);
    EXPECT_TRUE(record->is_deal());
    EXPECT_TRUE(listed().empty());
    EXPECT_DOUBLE_EQ(panelHeight(), KLTSystemNoticeViewModel::kShadowHeight);
    // The row does not just vanish: the user is told why it went.
    EXPECT_TRUE(showsText("这条入班申请缺少班级或申请信息，无法处理，已从列表中移除。"));
    driver->advance(3);  // the toast goes
  }
  EXPECT_EQ(server.requestCount(), 0u);

  // The server still lists them as waiting: the next poll stores them again, and they stay handled. Their data is
  // what makes them unanswerable, so the reply leaves the contract on purpose.
  Json waiting = Json::array();
  for (int i = 1; i <= n; ++i) {
    Json again = notice("bad" + std::to_string(i), 2010, 1000 + i, 0, cases[i - 1].data);
    again["is_deal"] = 0;
    waiting.push_back(again);
  }
  server.route("GET", pathOf("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::json(Json{{"system_notices", waiting}}).breaksContract());
  container->get<KLTSystemNoticeLoopingService>()->loadLatestSystemNotices();
  settleList();
  EXPECT_EQ(requestsTo("get_system_notices", "KLTSystemNoticeService"), 1u);
  show();
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(KLTSystemNoticeEntity::findByUserId(std::string("u1"), KLTUserTypeTeacher).empty());
}

TEST_F(SystemNoticeTest, AJoinRequestTheBackgroundPollStoresIsListedAtOnce) {
  show();
  ASSERT_TRUE(listed().empty());
  Json request = notice("polled", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}});
  request["is_deal"] = 0;
  server.route("GET", pathOf("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::json(Json{{"system_notices", Json::array({request})}}));
  container->get<KLTSystemNoticeLoopingService>()->loadLatestSystemNotices();
  settleList();
  // No list pass of the home: the stored request shows by itself, covering the home.
  EXPECT_EQ(listed(), std::vector<std::string>{"polled"});
  EXPECT_DOUBLE_EQ(panelHeight(), views::Screen::main().bounds().height() - 64);
}

// Rows past the first few read their records on the store's queue as they come into view: the main thread does not
// wait for the store, which may be busy storing a long poll, and each row then shows its own notice at its height.
TEST_F(SystemNoticeTest, AFarRowIsReadWithoutHoldingTheMainThreadAndShowsItsNoticeOnceRead) {
  constexpr int kCount = 60;
  for (int i = 0; i < kCount; ++i) {
    Json n = notice("n" + std::to_string(i), 2012, 1000 + i);
    // The oldest, listed last, runs over several lines.
    if (i == 0) n["n_text"] = std::string(400, 'x');
    store(n);
  }
  show();
  ASSERT_EQ(listed().size(), std::size_t(kCount));
  auto& model = *host->notices;
  auto& table = *model.table;
  // The store's queue is busy while the list is scrolled to its end (a wait bounded only for a main thread that
  // would wait for it).
  dispatch::Semaphore busy, holding;
  KPManagedObject::storage()->storageQueue()->async([&] {
    holding.signal();
    busy.wait(std::chrono::seconds(10));
  });
  holding.wait();
  table.setContentOffset({0, table.maximumContentOffset().y});
  table.layoutIfNeeded();
  const auto last = model.itemAt(kCount - 1);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->notice()) << "the main thread read the record itself";
  busy.signal();
  driver->settle();
  table.layoutIfNeeded();
  ASSERT_TRUE(last->notice());
  EXPECT_EQ(last->notice()->oid(), "n0");
  EXPECT_GT(table.rectForRow({0, kCount - 1}).height(), 124) << "the row takes the height of its text";
  const auto cells = table.visibleCells();
  ASSERT_FALSE(cells.empty());
  for (const auto& shown : cells) {
    auto cell = std::dynamic_pointer_cast<KLTNoticeCell>(shown);
    ASSERT_TRUE(cell && cell->notice());
    EXPECT_EQ(cell->labContent->text(), cell->notice()->n_text().value_or("?"));
    EXPECT_FALSE(cell->labContent->text().empty());
  }
}

TEST_F(SystemNoticeTest, APollThatListsTheSameNoticesDoesNotTakeTheTapUnderWay) {
  Json refusal = notice("refused", 2011, 1000, 0, Json{{"clazz_id", "c1"}});
  auto record = store(refusal);
  show();
  ASSERT_EQ(listed(), std::vector<std::string>{"refused"});
  auto cell = std::dynamic_pointer_cast<KLTNoticeNoteCell>(cellOf("refused"));
  ASSERT_TRUE(cell);
  const auto place = driver->visibleRect(*cell->btnSubmit).center();
  // The finger is down on the button when the background poll brings the same notice again.
  refusal["is_deal"] = 0;
  server.route("GET", pathOf("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::json(Json{{"system_notices", Json::array({refusal})}}));
  auto rowOf = [&] { return host->notices->itemAt(0); };
  const auto rowBefore = rowOf();
  std::size_t polled = 0;
  rx::Lifetime lifetime;
  lifetime += container->get<KLTMessageManager>()->didReceiveSystemNotice().subscribe(
      [&](const KLTMessageManager::NoticeAnnouncement&) { ++polled; });
  driver->window().sendTouch(views::TouchPhase::Began, place);
  container->get<KLTSystemNoticeLoopingService>()->loadLatestSystemNotices();
  settleRequests();
  // The list was read again under the finger, and kept the row of the notice it still lists.
  ASSERT_EQ(polled, 1u);
  ASSERT_EQ(rowOf(), rowBefore);
  driver->window().sendTouch(views::TouchPhase::Ended, place);
  settleList();
  EXPECT_TRUE(record->is_deal());
  EXPECT_TRUE(listed().empty());
}

// A listing finds each row by its notice's id: the row of a notice still listed keeps its item (its record, its deal
// watch) and shows what the notice says now; the rows of notices that left go, their items with them; only a row
// that left holds the taps while the rows below slide up.
TEST_F(SystemNoticeTest, AListingKeepsTheRowsOfTheNoticesThatStay) {
  // The case's notices by their names, and how to store one more under the case's own names.
  struct Notices {
    std::map<std::string, KLTSystemNoticeEntityPtr> records;
    std::function<void(Json)> add;
  };
  struct Case {
    const char* name;
    std::function<void(Notices&)> change;
    std::vector<std::string> listed, kept;
    bool holdsTaps;
    const char* shows;
  };
  auto handle = [](const KLTSystemNoticeEntityPtr& record) { record->updateSync([&] { record->setIs_deal(true); }); };
  const Case cases[] = {
      {"listed again", [](Notices&) {}, {"a", "b", "c"}, {"a", "b", "c"}, false, nullptr},
      {"one handled", [&](Notices& n) { handle(n.records["b"]); }, {"a", "c"}, {"a", "c"}, true, nullptr},
      {"a newer one", [](Notices& n) { n.add(notice("d", 5000, 4000)); }, {"d", "a", "b", "c"}, {"a", "b", "c"},
       false, nullptr},
      {"one says more",
       [](Notices& n) {
         Json changed = notice("b", 2012, 2000);
         changed["n_text"] = "李华同意了你加入三年级二班";
         n.add(changed);
       },
       {"a", "b", "c"}, {"a", "b", "c"}, false, "李华同意了你加入三年级二班"},
      {"the request handled, a note below",
       [&](Notices& n) {
         handle(n.records["c"]);
         n.add(notice("e", 2011, 500));
       },
       {"a", "b", "e"}, {"a", "b"}, true, nullptr},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on notices of its own: "1-a", "1-b" …
    const std::string prefix = std::to_string(++round) + "-";
    auto named = [&](std::vector<std::string> names) {
      for (auto& name : names) name = prefix + name;
      return names;
    };
    Notices notices;
    notices.add = [&](Json n) {
      const std::string name = n["oid"];
      n["oid"] = prefix + name;
      notices.records[name] = store(n);
    };
    notices.add(notice("a", 5000, 3000));
    notices.add(notice("b", 2012, 2000));
    notices.add(notice("c", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}));
    show();
    ASSERT_EQ(listed(), named({"a", "b", "c"}));
    std::map<std::string, std::weak_ptr<KLTSystemNoticeItem>> before;
    for (const char* name : {"a", "b", "c"}) {
      before[name] = host->notices->madeItem(prefix + name);
      ASSERT_FALSE(before[name].expired()) << name << " is shown, so its item is made";
    }
    driver->advance(1);  // the taps are taken

    c.change(notices);
    show();
    EXPECT_EQ(listed(), named(c.listed));
    for (const auto& [name, item] : before) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
      const auto now = host->notices->madeItem(prefix + name);
      EXPECT_EQ(now && now == item.lock(), kept) << name;
      if (std::find(c.listed.begin(), c.listed.end(), name) == c.listed.end()) {
        EXPECT_TRUE(item.expired()) << name << " left, and its item with it";
      }
    }
    EXPECT_EQ(host->notices->takesRowTaps(), !c.holdsTaps);
    if (c.shows) {
      EXPECT_TRUE(showsText(c.shows));
    }

    // Handled, the case's notices leave the panel to the next.
    for (const auto& [name, record] : notices.records) handle(record);
    show();
    ASSERT_TRUE(listed().empty());
    driver->advance(1);
  }
}

TEST_F(SystemNoticeTest, AQuickSecondTapDoesNotAnswerTheRequestThatSlidUnderTheFinger) {
  const Json data{{"clazz_id", "c1"}, {"apply_id", "a1"}};
  auto first = store(notice("first", 2010, 2000, 0, data));
  auto second = store(notice("second", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a2"}}));
  show();
  ASSERT_EQ(listed(), (std::vector<std::string>{"first", "second"}));
  server.route("PUT", joinPath(), fixture::Reply::json(Json::object()));
  auto joinOf = [&](const std::string& oid) {
    return driver->visibleRect(*std::dynamic_pointer_cast<KLTNoticeOptionCell>(cellOf(oid))->btnJoin).center();
  };
  const auto place = joinOf("first");
  driver->tap(place);
  settleList();
  ASSERT_EQ(listed(), std::vector<std::string>{"second"});
  // The second request now sits where the first was; the finger's next tap comes at once.
  ASSERT_EQ(joinOf("second"), place);
  driver->tap(place);
  settleList();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(second->is_deal());
  // A deliberate tap a moment later answers it.
  driver->advance(1);
  driver->tap(place);
  settleList();
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.lastRequest().field("oid"), "a2");
  EXPECT_TRUE(first->is_deal());
  EXPECT_TRUE(second->is_deal());
}

TEST_F(SystemNoticeTest, ATapAnswersTheRequestItCameDownOnNotOneListedInItsPlaceMeanwhile) {
  auto first = store(notice("first", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}));
  show();
  ASSERT_EQ(listed(), std::vector<std::string>{"first"});
  server.route("PUT", joinPath(), fixture::Reply::json(Json::object()));
  auto joinOf = [&](const std::string& oid) {
    return driver->visibleRect(*std::dynamic_pointer_cast<KLTNoticeOptionCell>(cellOf(oid))->btnJoin).center();
  };
  auto answers = [&] {
    std::vector<std::string> out;
    for (const auto& request : server.requests())
      if (request.path == joinPath()) out.push_back(request.field("oid").value_or(""));
    return out;
  };
  const auto place = joinOf("first");
  // The finger is down on the request's 同意 when the poll brings a newer request, listed on top: no row left, but
  // the newer one now sits under the finger.
  Json newer = notice("newer", 2010, 2000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a2"}});
  newer["is_deal"] = 0;
  server.route("GET", pathOf("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::json(Json{{"system_notices", Json::array({newer})}}));
  driver->window().sendTouch(views::TouchPhase::Began, place);
  container->get<KLTSystemNoticeLoopingService>()->loadLatestSystemNotices();
  settleRequests();
  ASSERT_EQ(listed(), (std::vector<std::string>{"newer", "first"}));
  ASSERT_EQ(joinOf("newer"), place);
  driver->window().sendTouch(views::TouchPhase::Ended, place);
  settleList();
  // Neither is answered: the one the finger came down on is no longer under it, and the other was never pressed.
  EXPECT_TRUE(answers().empty());
  EXPECT_EQ(listed(), (std::vector<std::string>{"newer", "first"}));
  EXPECT_FALSE(first->is_deal());
  // A tap made on the row now there answers it.
  driver->advance(1);
  driver->tap(place);
  settleList();
  EXPECT_EQ(answers(), std::vector<std::string>{"a2"});
  EXPECT_EQ(listed(), std::vector<std::string>{"first"});
}

TEST_F(SystemNoticeTest, TheBannerFollowsReachabilityAndThePanelItsRows) {
  store(notice("note", 2012, 2000));
  store(notice("apply", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}));
  auto& model = *host->notices;
  EXPECT_DOUBLE_EQ(panelHeight(), 3);
  EXPECT_DOUBLE_EQ(model.labBanner->frame().height(), 0);
  show();
  EXPECT_DOUBLE_EQ(panelHeight(), views::Screen::main().bounds().height() - 64);
  EXPECT_DOUBLE_EQ(model.table->frame().height(), 248);
  EXPECT_DOUBLE_EQ(model.shadow->frame().minY(), 248);
  for (const auto& cell : driver->findAll<KLTNoticeCell>()) EXPECT_DOUBLE_EQ(cell->frame().height(), 124);

  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  driver->advance(0.5);
  EXPECT_DOUBLE_EQ(model.labBanner->frame().height(), 36);
  EXPECT_DOUBLE_EQ(model.table->frame().minY(), 36);
  EXPECT_TRUE(showsText("网络连接不可用，请检查网络设置"));
  screenshot("notice-panel-offline");

  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaCellular);
  driver->advance(0.5);
  EXPECT_DOUBLE_EQ(model.labBanner->frame().height(), 0);
  EXPECT_DOUBLE_EQ(model.table->frame().minY(), 0);
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::Unknown);
  driver->advance(0.5);
  EXPECT_DOUBLE_EQ(model.labBanner->frame().height(), 36);
}

TEST_F(SystemNoticeTest, RowsGrowWithTheirTextBeyondOneLine) {
  auto one = store(notice("short", 5000, 1000));
  Json longer = notice("long", 5000, 900);
  longer["n_text"] = std::string(60, 'x') + " " + std::string(60, 'y') + " " + std::string(60, 'z');
  auto three = store(longer);
  EXPECT_DOUBLE_EQ(KLTNoticeCell::contentHeight(one), 124);
  const double h = Additional::sizeWithFont(*three->n_text(), views::Font::system(13),
                                            {views::Screen::main().bounds().width() - 28, 1e9})
                       .height;
  const double line = Additional::sizeWithFont("一", views::Font::system(13), {1e9, 1e9}).height;
  ASSERT_GT(h, 2 * line);
  EXPECT_DOUBLE_EQ(KLTNoticeCell::contentHeight(three), 124 + h - line);
  show();
  ASSERT_TRUE(cellOf("long"));
  EXPECT_DOUBLE_EQ(cellOf("long")->frame().height(), 124 + h - line);
  EXPECT_DOUBLE_EQ(host->notices->table->frame().height(), 124 + 124 + h - line);
}

TEST_F(SystemNoticeTest, WithRowsThePanelTakesTheTouchesOfTheHomeScreen) {
  int taps = 0;
  auto button = std::make_shared<views::Button>(views::Rect(20, 400, 200, 44));
  button->setTitle("班级列表");
  button->addTarget([&] { ++taps; }, views::ControlEvent::TouchUpInside);
  host->view()->addSubview(button);
  show();
  ASSERT_TRUE(driver->tap(button));
  EXPECT_EQ(taps, 1);
  store(notice("n1", 5000, 1000));
  show();
  driver->tap(driver->visibleRect(*button).center());
  EXPECT_EQ(taps, 1);
}

// The panel lives in the host's view and may stay there after its model has gone: laid out then, it leaves its
// views where the model last placed them and reads nothing of the model.
TEST_F(SystemNoticeTest, ThePanelLaysOutWithoutItsModelOnceTheModelHasGone) {
  store(notice("n1", 5000, 1000));
  show();
  auto panel = host->notices->view();
  auto banner = host->notices->labBanner;
  auto table = host->notices->table;
  auto shadow = host->notices->shadow;
  const auto tableFrame = table->frame();
  const auto shadowFrame = shadow->frame();
  ASSERT_GT(tableFrame.width(), 300);

  std::weak_ptr<KLTSystemNoticeViewModel> model = host->notices;
  host->models.unregisterViewModel(host->notices);
  host->notices->viewDealloc();
  host->notices.reset();
  ASSERT_TRUE(model.expired());
  ASSERT_TRUE(panel->isDescendantOf(host->view().get()));

  panel->setFrame(views::Rect(0, 0, 300, panel->frame().height()));
  panel->setNeedsLayout();
  panel->layoutIfNeeded();
  driver->settle();
  EXPECT_EQ(table->frame(), tableFrame);
  EXPECT_EQ(shadow->frame(), shadowFrame);
  EXPECT_DOUBLE_EQ(banner->frame().width(), tableFrame.width());
}

TEST_F(SystemNoticeTest, ANoticeHandedToTheKeeperIsStoredOnceAndListed) {
  auto keeper = container->get<KLTSystemNotice>();
  std::vector<KLTSystemNotice::Announcement> announced;
  rx::Lifetime lifetime;
  lifetime += keeper->didReceiveSystemNotice().subscribe(
      [&](const KLTSystemNotice::Announcement& a) { announced.push_back(a); });
  show();
  keeper->saveSystemNotice(notice("pushed", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}), 2010);
  ASSERT_TRUE(waitUntil([&] { return announced.size() == 1; }));
  driver->settle();
  EXPECT_EQ(listed(), std::vector<std::string>{"pushed"});
  EXPECT_EQ(announced[0].second, 75);
  screenshot("notice-panel-join-request");

  Json again = notice("pushed", 2010, 1000, 0, Json{{"clazz_id", "c1"}, {"apply_id", "a1"}});
  again["n_text"] = "再次申请";
  keeper->saveSystemNotice(again, 2010);
  ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; }));
  EXPECT_EQ(announced[0].first.at(0)->oid(), announced[1].first.at(0)->oid());
  EXPECT_EQ(KLTSystemNoticeEntity::findByUserId(std::string("u1"), KLTUserTypeTeacher).size(), 1u);
  EXPECT_TRUE(showsText("再次申请"));
}

TEST_F(SystemNoticeTest, TheKeeperStoresForTheUserSignedInWhenTheNoticeArrived) {
  auto keeper = container->get<KLTSystemNotice>();
  std::atomic<int> announcements{0};
  rx::Lifetime lifetime;
  lifetime += keeper->didReceiveSystemNotice().subscribe([&](const KLTSystemNotice::Announcement&) { ++announcements; });
  // The user changes right after the hand-over: any read made later, on the background queue, sees "u2".
  KLTSignedInUser::setProvider([]() -> std::optional<KLTSignedInUserInfo> {
    if (dispatch::isMainThread()) return KLTSignedInUserInfo{std::string("u1"), std::string("王芳"), KLTUserTypeTeacher};
    return KLTSignedInUserInfo{std::string("u2"), std::string("李雷"), KLTUserTypeParent};
  });
  keeper->saveSystemNotice(notice("mine", 5000, 1000), 5000);
  ASSERT_TRUE(waitUntil([&] { return announcements == 1; }));
  EXPECT_EQ(KLTSystemNoticeEntity::findByUserId(std::string("u1"), KLTUserTypeTeacher).size(), 1u);
  EXPECT_TRUE(KLTSystemNoticeEntity::findByUserId(std::string("u2"), KLTUserTypeParent).empty());

  // Nobody signed in: nothing stored, nothing announced.
  KLTSignedInUser::setProvider([]() -> std::optional<KLTSignedInUserInfo> { return std::nullopt; });
  keeper->saveSystemNotice(notice("nobody", 5000, 1000), 5000);
  keeper->saveSystemNotice(notice("last", 5000, 1000), 5000);
  dispatch::drain();
  driver->settle();
  EXPECT_EQ(announcements, 1);
}

// The message-service widget of the product, on a client of the test's own, connected to the fixture server's
// message service.
class PushedNoticeTest : public SystemNoticeTest {
 protected:
  void SetUp() override {
    SystemNoticeTest::SetUp();
    KLTMSIPManager::shareInstance().clearIPs();
    manager = KLTMSManager::create();
    KLTMSWidget::setMSManagerForTesting(manager);
    widget = std::make_shared<KLTMSWidget>();
    container->get<KLTMSReceiverManager>();
    widget->msConfig();
    widget->bindARC(sessions.signal(), users.signal(), container->get<KLTAppConfig>()->didLoadConfig02());
  }
  void TearDown() override {
    manager->disConnect();
    widget.reset();
    KLTMSWidget::setMSManagerForTesting(nullptr);
    KLTMSIPManager::shareInstance().clearIPs();
    dispatch::drain();
    manager.reset();
    SystemNoticeTest::TearDown();
  }
  void connect() {
    sessions.sendNext(std::string("S1"));
    users.sendNext(Json{{"oid", "u1"}});
    container->get<KLTAppConfig>()->setAppConfig02(
        Json{{"common", {{"ms_address", {{{"ip", "127.0.0.1:" + std::to_string(server.port()) + "/"},
                                          {"recommonded", 1}}}}}}});
    ASSERT_TRUE(server.waitForWsConnections(1));
    ASSERT_TRUE(waitUntil([&] { return manager->connectState() == 1; }));
  }
  void push(const Json& event) {
    auto header = wire::addressed(20, 10, 0x18c0000000000031ULL, "u1");
    header.dataType = 2;
    const auto frame = wire::encrypt(wire::encode(header, wire::bytesOf(event.dump())));
    server.wsSendBinary(0, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  }

  std::shared_ptr<KLTMSManager> manager;
  std::shared_ptr<KLTMSWidget> widget;
  rx::Subject<std::optional<std::string>> sessions;
  rx::Subject<Json> users;
};

TEST_F(PushedNoticeTest, AJoinRequestPushedThroughTheMessageServiceAppearsAndLeavesWhenAccepted) {
  ASSERT_NO_FATAL_FAILURE(connect());
  show();
  push(Json{{"version", "1.0.0"}, {"oid", "pushed-apply"}, {"n_type", 2010}, {"n_text", "赵敏申请加入三年级二班"},
            {"n_utype", 0}, {"created_at", 1000}, {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a9"}}}});
  ASSERT_TRUE(waitUntil([&] { return listed() == std::vector<std::string>{"pushed-apply"}; }));
  EXPECT_TRUE(showsText("赵敏申请加入三年级二班"));

  server.route("PUT", joinPath(), fixture::Reply::json(Json::object()));
  auto cell = std::dynamic_pointer_cast<KLTNoticeOptionCell>(cellOf("pushed-apply"));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver->tap(cell->btnJoin));
  settleList();
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(lastRequestTo("acceptOrRefuseJoinClass", "KLTClassService"));
  EXPECT_EQ(lastRequestTo("acceptOrRefuseJoinClass", "KLTClassService")->field("oid"), "a9");
}

TEST(NoticeModelTest, FillsItsFieldsFromADictionary) {
  struct Case {
    const char* name;
    Json dictionary;
    std::optional<std::string> noticeId, type, classId;
    std::optional<double> date;
    Json data;
  } cases[] = {
      {"every key", Json{{"id", "n1"}, {"type", "2010"}, {"date", 1500}, {"data", {{"classId", "c1"}, {"x", 1}}}},
       "n1", "2010", "c1", 1.5, Json{{"classId", "c1"}, {"x", 1}}},
      {"data without class", Json{{"data", {{"x", 1}}}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       Json{{"x", 1}}},
      {"unknown keys ignored", Json{{"unknown", 1}, {"noticeId", "n2"}}, "n2", std::nullopt, std::nullopt,
       std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KLTNoticeModel model;
    model.setValuesForKeys(c.dictionary);
    EXPECT_EQ(model.noticeId, c.noticeId);
    EXPECT_EQ(model.type, c.type);
    EXPECT_EQ(model.classId, c.classId);
    EXPECT_EQ(model.date, c.date);
    EXPECT_EQ(model.data, c.data);
  }
}

}  // namespace systemnoticetest
