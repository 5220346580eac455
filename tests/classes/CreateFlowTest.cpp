// The create flow: every step's model and right item, leaving it (back item, swipe), the shared name step, the
// location line, the school search (what it sends, stale replies, paging, the highlight, choosing a school) and
// step 3 (the year list, the search and its stale replies, the class info card, the name rule, creating the class
// and its failure).
#include <gtest/gtest.h>

#include "classes/KLTClassCreateControllerV2.h"
#include "classes/KLTClassCreateControllerV3.h"
#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassEditControllerV3.h"
#include "classes/KLTSearchRowViews.h"
#include "frame/KLTLocationManager.h"
#include "platform/device/Location.h"
#include "platform/foundation/Clock.h"
#include "platform/views/Refresh.h"
#include "store/KLTMessage.h"
#include "store/KLTReadEntity.h"
#include "tests/classes/ClassesFixture.h"
#include "ui/KLTColor.h"
#include "ui/KLTLocationModel.h"

namespace createflowtest {

using namespace classestest;

// Runs the class creation against scripted server replies and a location manager that the tests
// feed by hand. A test signs in, lays down the replies, opens a step with openCreate or openStep3,
// types and taps, and lets the requests settle before it reads rows or recorded requests. The
// step2 and step3 helpers take the view model from the create screen that is on top at that
// moment, so they work only while that step is showing. Rows are read from the table's model, and
// cells are fetched only where a test taps one or checks its drawing.
class CreateFlowTest : public ClassesTest {
 protected:
  // The time source and the zone are static settings of the clock and would carry over into the
  // next test. Both are put back before the base class takes the app down.
  void TearDown() override {
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    ClassesTest::TearDown();
  }
  std::shared_ptr<KLTClassCreateControllerV3> openCreate(
      std::uint64_t step, const std::function<void(KLTClassCreateControllerV3&)>& setUp = {}) {
    auto c = KLTClassCreateControllerV3::withStep(step);
    // The set-up runs before the push, so values such as the school id are already there when the
    // screen builds its view.
    if (setUp) setUp(*c);
    auto shown = push(c);
    driver->advance(0.5);
    return shown;
  }
  std::shared_ptr<KLTClassCreateControllerV3> topCreate() const { return topAs<KLTClassCreateControllerV3>(); }
  std::shared_ptr<KLTLocationManager> location() const { return container->get<KLTLocationManager>(); }
  std::string schoolPath() const { return pathOf("getSchools", "KLTSchoolService"); }
  void answerSchools(const Json& reply) { answer("getSchools", reply, 200, "KLTSchoolService"); }
  // The result points at the server's own records instead of copying them. Tests call it again
  // after more typing rather than keep an old result.
  std::vector<const fixture::RecordedRequest*> schoolRequests() const {
    std::vector<const fixture::RecordedRequest*> out;
    for (const auto& r : server.requests())
      if (r.path == schoolPath()) out.push_back(&r);
    return out;
  }
  // Ids, names and class counts all follow the index: schools(2) gives s0 "实验小学0" with 0 classes
  // and s1 "实验小学1" with 1. A second page made with another prefix therefore has other names but
  // the same ids.
  static Json schools(int n, const std::string& prefix = "实验小学") {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
      list.push_back({{"oid", "s" + std::to_string(i)}, {"name", prefix + std::to_string(i)}, {"clazz_count", i}});
    return Json{{"schools", list}};
  }
  // The rows of a step's list.
  static std::vector<Json> rows(const views::TableFormManager& manager) {
    // Reads the first section's items, not the cells, so rows scrolled out of view count as well.
    // An empty list gives an empty vector.
    std::vector<Json> out;
    for (const auto& item : manager.sections().front()->items()) out.push_back(item->datasource().jsonOrNull());
    return out;
  }
  // Adds to what the field already holds: "一" typed into "育才小学" leaves "育才小学一". A test that needs
  // the text alone clears the field first.
  void typeInto(const std::shared_ptr<KPTextField>& field, const std::string& text) {
    field->becomeFirstResponder();
    driver->type(text);
  }
  // Scrolls the list to its end and taps the load-more footer.
  void pullFooter(views::TableView& table) {
    auto footer = views::refreshFooter(table);
    ASSERT_TRUE(footer);
    // Scrolling the list puts the keyboard away first.
    top()->view()->endEditing();
    driver->advance(0.5);
    // Goes 44 past the end of the content, and never below zero. With content 900 high in a table
    // of 500 the offset is 444; with content of 300 the sum is -156, so the list stays at 0.
    table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.bounds().height() + 44)});
    driver->advance(0.3);
    ASSERT_TRUE(driver->tap(footer));
    driver->advance(0.5);
  }
  std::shared_ptr<KLTClassCreateStep2ViewModel> step2() const { return topCreate()->step2ViewModel; }
  // Step 2 with `found` schools listed for `text`; its result table.
  std::shared_ptr<views::TableView> searchSchools(const std::string& text, int found) {
    // The reply is laid down before the typing, since the typing itself starts the search.
    answerSchools(schools(found));
    openCreate(2);
    typeInto(step2()->stepView->tfName, text);
    settleRequests();
    return step2()->table;
  }
  std::shared_ptr<KLTClassCreateStep3ViewModel> step3() const { return topCreate()->step3ViewModel; }
  // Step 3 over step 2, for a school chosen (id) or typed (none).
  std::shared_ptr<KLTClassCreateControllerV3> openStep3(const std::optional<std::string>& schoolId) {
    // The name is set in both cases; the id alone tells a school picked from the list from one
    // that was typed.
    return openCreate(3, [&](KLTClassCreateControllerV3& c) {
      c.schoolId = schoolId;
      c.schoolName = std::string("实验小学");
    });
  }
  // The index counts back from the current year: 0 is this year, 1 the year before. The step 3
  // screen must be on top. A failed assertion leaves only this helper, not the test that called
  // it.
  void chooseYear(std::size_t index) {
    ASSERT_TRUE(driver->tap(step3()->stepView->btnGrade));
    driver->advance(0.5);
    // The last dialog found is taken, as the one just opened.
    auto alerts = driver->findAll<KLTWhiteAlert>();
    ASSERT_FALSE(alerts.empty());
    ASSERT_TRUE(driver->tap(alerts.back()->buttons().at(index)));
    driver->advance(0.5);
  }
};

TEST_F(CreateFlowTest, EveryStepBuildsItsModelAndRightItem) {
  signIn("王芳", 75);
  struct Case {
    std::uint64_t step;
    const char* title;
    bool step1, step2, step3;
  };
  // Each step has its own model and the other two stay empty; the location model comes with step 2
  // alone.
  const Case cases[] = {{1, "下一步", true, false, false},
                        {2, "下一步", false, true, false},
                        {3, "创建", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    auto screen = openCreate(c.step);
    EXPECT_EQ(static_cast<bool>(screen->step1ViewModel), c.step1);
    EXPECT_EQ(static_cast<bool>(screen->step2ViewModel), c.step2);
    EXPECT_EQ(static_cast<bool>(screen->locationViewModel), c.step2);
    EXPECT_EQ(static_cast<bool>(screen->step3ViewModel), c.step3);
    EXPECT_EQ(screen->backTitle(), "创建班级");
    const auto& items = screen->navigationItem().rightBarButtonItems();
    // The first of the two items is a spacer with a negative width and the second holds the
    // button. The rightButton helper passes over the spacer because it has no button as its custom
    // view.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->width(), -14);
    EXPECT_EQ(rightButton()->titleForState(views::ControlState::Normal), c.title);
    EXPECT_EQ(rightButton()->frame().size.width, 56);
    EXPECT_TRUE(rightButton()->isEnabled());
    // Each row starts again from the root, so rightButton reads the step just opened.
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  // A step number outside 1 to 3 still gives a screen that can be left: it has a back item and a
  // title, but no model, no right item and no content.
  auto empty = openCreate(9);
  EXPECT_TRUE(empty->navigationItem().rightBarButtonItems().empty());
  EXPECT_FALSE(empty->navigationItem().leftBarButtonItems().empty());
  EXPECT_TRUE(empty->view()->subviews().empty());
  EXPECT_EQ(empty->backTitle(), "创建班级");
  EXPECT_EQ(empty->view()->backgroundColor(), views::Color::white());
}

// The same opener is asked twice, and only the stored name differs: null leads to step 1, a name
// straight to step 2.
TEST_F(CreateFlowTest, TheOpenersStartWithTheNameStepOnlyWithoutAName) {
  signIn(Json(nullptr), 75);
  EXPECT_EQ(KLTClassCreateControllerV3::forCurrentUser()->step, 1u);
  signIn("王芳", 75);
  EXPECT_EQ(KLTClassCreateControllerV3::forCurrentUser()->step, 2u);
}

TEST_F(CreateFlowTest, TheNameStepSavesTheTrimmedNameAndStep2ClosesTheWholeFlow) {
  signIn(Json(nullptr), 75);
  auto step1 = openCreate(1);
  EXPECT_TRUE(showsText("创建班级前，请先填写你的姓名"));
  shot("create-step1");
  // A blank name is refused.
  typeInto(step1->step1ViewModel->stepView->tfName, " ");
  // The single space is trimmed to nothing, so no request may leave.
  ASSERT_TRUE(driver->tap(rightButton()));
  EXPECT_EQ(requestsTo("editInfo"), 0u);
  // The server answers with a different name from the one typed. That shows below that the stored
  // name is taken from the reply, while the request carries the trimmed input.
  answer("editInfo", Json{{"name", "王老师"}});
  driver->advance(2);
  typeInto(step1->step1ViewModel->stepView->tfName, " 王芳 ");
  ASSERT_TRUE(driver->tap(rightButton()));
  // Step 2 appears only after the server has answered, so the test waits for it instead of
  // advancing by a fixed time.
  ASSERT_TRUE(waitUntil([&] { return topCreate() && topCreate()->step == 2; }));
  EXPECT_EQ(param(lastRequestTo("editInfo"), "name"), "王芳");
  EXPECT_TRUE(waitUntil([&] { return storedName() == Json("王老师"); }));
  // The swipe goes back one screen (the keyboard gone first); the back item of step 2 closes step 1 with it.
  top()->view()->endEditing();
  driver->advance(1);
  // The two ways back differ. The swipe uncovers step 1, which is why the right button is tapped
  // again to reach step 2; the back item then has to skip step 1 and land on the root.
  driver->swipeBack();
  driver->advance(1);
  EXPECT_EQ(top(), step1);
  ASSERT_TRUE(driver->tap(rightButton()));
  ASSERT_TRUE(waitUntil([&] { return topCreate() && topCreate()->step == 2; }));
  driver->advance(1);
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(top(), mainStandIn);
}

TEST_F(CreateFlowTest, Step3sBackShowsStep2WithItsFieldAndList) {
  signIn("王芳", 75);
  answerSchools(schools(3));
  openCreate(2);
  typeInto(step2()->stepView->tfName, "实验");
  settleRequests();
  // No school was picked from the three listed, so step 3 gets the typed text and no id.
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(1);
  ASSERT_EQ(topCreate()->step, 3u);
  EXPECT_EQ(topCreate()->schoolName, "实验");
  EXPECT_FALSE(topCreate()->schoolId);
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  ASSERT_EQ(topCreate()->step, 2u);
  // Going back has to uncover the step 2 screen as it was left, with its text and rows still there
  // and the list visible.
  EXPECT_EQ(step2()->stepView->tfName->text(), "实验");
  EXPECT_EQ(rows(*step2()->tableManager).size(), 3u);
  EXPECT_FALSE(step2()->table->isHidden());
}

TEST_F(CreateFlowTest, TheLocationLineFollowsEveryAddress) {
  signIn("王芳", 75);
  // Permission given, no position yet: the line waits.
  device::LocationService::shared().configure(Json{{"authorization", 4}});
  auto first = openCreate(2);
  auto line = first->locationViewModel->locationView;
  EXPECT_EQ(line->address(), "正在获取你的位置…");
  shot("create-step2-locating");
  struct Case {
    const char* name;
    std::function<void(KLTLocationManager&)> change;
    const char* shown;
  };
  // The rows run in order on one shared manager, and each starts from the state the one before it
  // left. "locating fails" keeps the Futian address because an address is known by then; after
  // "empty address" none is known, so the last row shows the failure text.
  const Case cases[] = {
      {"address", [](KLTLocationManager& m) {
         m.geoSuccess({{"country", "中国"}, {"province", "广东省"}, {"city", "深圳市"}, {"zone", "南山区"},
                       {"street", "科技园路"}});
       }, "广东省深圳市南山区科技园路"},
      {"no street", [](KLTLocationManager& m) {
         m.geoSuccess({{"province", "广东省"}, {"city", "深圳市"}, {"zone", "福田区"}});
       }, "广东省深圳市福田区"},
      {"locating fails", [](KLTLocationManager& m) {
         m.locationFail(foundation::Error{"LocationErrorDomain", 1, "denied", nullptr});
       }, "广东省深圳市福田区"},
      {"empty address", [](KLTLocationManager& m) { m.geoSuccess(Json::object()); }, "未能获取你的位置"},
      {"geocoding fails", [](KLTLocationManager& m) {
         m.geoFail(foundation::Error{"LocationErrorDomain", 8, "none", nullptr});
       }, "未能获取你的位置"},
  };
  // The first screen stays on the stack beneath this one. Both lines are checked after each
  // change, so a covered screen has to follow the address too.
  auto second = openCreate(2);
  // Five changes give four entries: two zones, then "fail" twice. An empty address counts as a
  // failure here, although it arrives through geoSuccess.
  std::vector<std::string> heard;
  second->locationViewModel->onLocationSuccessHandler = [&](const Json& address) {
    heard.push_back(address.value("zone", ""));
  };
  second->locationViewModel->onLocationFailHandler = [&] { heard.push_back("fail"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(*location());
    driver->advance(0.1);
    EXPECT_EQ(line->address(), c.shown);
    EXPECT_EQ(second->locationViewModel->locationView->address(), c.shown);
  }
  // The handlers hear every shown address and failure text, not the locating failure.
  EXPECT_EQ(heard, (std::vector<std::string>{"南山区", "福田区", "fail", "fail"}));
  // A locating failure with no address known says the position is unavailable instead of waiting for ever.
  auto third = openCreate(2);
  location()->locationFail(foundation::Error{"LocationErrorDomain", 1, "denied", nullptr});
  driver->advance(0.1);
  EXPECT_EQ(third->locationViewModel->locationView->address(), "无法获取你的位置，可以继续填写");
  // The location service is shared by the whole process, so the permission set above must not
  // reach the next test.
  device::LocationService::shared().reset();
}

// Location refused: each of the three screens with a location line says so, and the form can still be filled in.
TEST_F(CreateFlowTest, ARefusedLocationIsSaidOnEachClassScreen) {
  signIn("王芳", 75);
  device::LocationService::shared().configure(Json{{"authorization", 2}});
  struct Case {
    const char* name;
    // The three screens name their models and fields differently. Each row therefore opens its own
    // screen and hands back just the two things the loop checks: the location model and a text
    // field.
    std::function<std::pair<std::shared_ptr<KLTLocationModel>, std::shared_ptr<KPTextField>>()> open;
  };
  const Case cases[] = {
      {"create-step2", [&] {
         auto screen = openCreate(2);
         return std::make_pair(screen->locationViewModel, screen->step2ViewModel->stepView->tfName);
       }},
      {"class-edit", [&] {
         auto screen = std::make_shared<KLTClassEditControllerV3>();
         screen->classObj = KLTClassEntity::entityWithDictionary(
             Json{{"oid", "c1"}, {"clazz_name", "三年二班"}, {"school_id", "s1"}, {"school_name", "实验小学"}});
         push(screen);
         driver->advance(0.5);
         return std::make_pair(screen->locationModel, screen->classModel->listInput->tfInput);
       }},
      {"older-create", [&] {
         auto screen = std::make_shared<KLTClassCreateControllerV2>();
         push(screen);
         driver->advance(0.5);
         return std::make_pair(screen->locationModel, screen->schoolModel->inputView->tfInput);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the shared manager into the same failed state before each screen opens, so a row does
    // not depend on what the previous one left behind.
    location()->geoFail(foundation::Error{"LocationErrorDomain", 8, "none", nullptr});
    auto [model, field] = c.open();
    ASSERT_TRUE(model);
    driver->advance(2);
    EXPECT_EQ(model->locationView->address(), "无法获取你的位置，可以继续填写");
    EXPECT_TRUE(showsText("无法获取你的位置，可以继续填写"));
    shot(std::string(c.name) + "-location-refused");
    // The user goes on: the form takes text.
    ASSERT_TRUE(field);
    ASSERT_TRUE(driver->tap(field));
    // A screen may open with text already in its field. Clearing it makes the check below about
    // the typed text alone.
    field->setText("");
    driver->type("实验");
    driver->advance(0.1);
    EXPECT_EQ(field->text(), "实验");
    // The keyboard goes away with this screen and is not left up for the next one.
    field->resignFirstResponder();
    nav->popToRootViewController(false);
    driver->advance(0.5);
  }
  device::LocationService::shared().reset();
}

TEST_F(CreateFlowTest, TheSchoolSearchSendsEveryTextWithTheLocatedProvinceAndCity) {
  signIn("王芳", 75);
  answerSchools(schools(2));
  openCreate(2);
  // Without an address neither is sent.
  typeInto(step2()->stepView->tfName, "实验 ");
  settleRequests();
  auto asked = schoolRequests();
  // The text went in with one type call, so three characters cause one search, not three. The
  // trailing space is sent as typed; this search does not trim.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]->queryItem("school_name"), "实验 ");
  EXPECT_EQ(asked[0]->queryItem("page"), "1");
  EXPECT_FALSE(asked[0]->queryItem("province"));
  EXPECT_FALSE(asked[0]->queryItem("city"));
  EXPECT_FALSE(asked[0]->queryItem("province_id"));
  location()->geoSuccess({{"province", "广东省"}, {"city", "深圳市"}, {"zone", "南山区"}});
  driver->type("小");
  settleRequests();
  asked = schoolRequests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]->queryItem("school_name"), "实验 小");
  EXPECT_EQ(asked[1]->queryItem("page"), "1");
  // The search sends the names without their endings: 广东省 becomes 广东 and 深圳市 becomes 深圳. Creating
  // a class sends the full names instead.
  EXPECT_EQ(asked[1]->queryItem("province"), "广东");
  EXPECT_EQ(asked[1]->queryItem("city"), "深圳");
  location()->geoSuccess({{"province", "广东省"}, {"zone", "南山区"}});
  driver->type("学");
  settleRequests();
  // With an address that has no city, the parameter is still sent, but empty. Without any address
  // it was left out altogether.
  EXPECT_EQ(schoolRequests().back()->queryItem("city"), "");
  // Emptying the field asks nothing and hides the list.
  for (int i = 0; i < 5; ++i) driver->pressDelete();
  // The field held five characters, "实验 小学". Deleting them one by one passes through four texts
  // that are not empty, and those four searches added to the three before make the seven expected
  // below.
  settleRequests();
  EXPECT_EQ(step2()->stepView->tfName->text(), "");
  // Requests run side by side and may arrive in any order: none was for the empty text.
  EXPECT_EQ(schoolRequests().size(), 7u);
  for (const auto* r : schoolRequests()) EXPECT_NE(r->queryItem("school_name"), "");
  EXPECT_TRUE(step2()->table->isHidden());
  EXPECT_TRUE(rows(*step2()->tableManager).empty());
}

TEST_F(CreateFlowTest, AReplyForAnOlderTextIsIgnored) {
  signIn("王芳", 75);
  // The queued reply is used once, by the first search, and is held back. Later searches get the
  // routed answer from the next line.
  server.enqueue("*", schoolPath(), fixture::Reply::json(schools(2, "实验")).held());
  answerSchools(schools(1, "实验小学附属"));
  openCreate(2);
  typeInto(step2()->stepView->tfName, "实验");
  // The first request must have reached the server before more is typed; otherwise the second
  // search could take the held reply.
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  driver->type("小学");
  ASSERT_TRUE(waitUntil([&] { return rows(*step2()->tableManager).size() == 1; }));
  // The late reply carries two schools. One row left, with the longer keyword, shows that it was
  // dropped and neither replaced the list nor added to it.
  server.releaseHeld();
  settleRequests();
  const auto shown = rows(*step2()->tableManager);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"], "实验小学附属0");
  EXPECT_EQ(shown[0]["keyword"], "实验小学");
}

TEST_F(CreateFlowTest, PagesOfFifteenOfferMoreUntilAnEmptyPage) {
  signIn("王芳", 75);
  auto table = searchSchools("实验", 15);
  EXPECT_EQ(rows(*step2()->tableManager).size(), 15u);
  // Fifteen rows make a full page, so more may follow and the footer is there.
  ASSERT_TRUE(views::refreshFooter(*table));
  answerSchools(Json{{"schools", Json::array()}});
  pullFooter(*table);
  settleRequests();
  EXPECT_EQ(schoolRequests().back()->queryItem("page"), "2");
  EXPECT_EQ(schoolRequests().back()->queryItem("school_name"), "实验");
  EXPECT_EQ(rows(*step2()->tableManager).size(), 15u);
  // The empty page takes the footer away but keeps the fifteen rows and the visible list.
  EXPECT_FALSE(views::refreshFooter(*table));
  EXPECT_FALSE(table->isHidden());
}

TEST_F(CreateFlowTest, AFailedPageIsAskedAgainAndAShortPageEndsTheList) {
  signIn("王芳", 75);
  auto table = searchSchools("实验", 15);
  answer("getSchools", Json{{"error", "busy"}}, 500, "KLTSchoolService");
  pullFooter(*table);
  settleRequests();
  // The failed request was for page 2, and the retry below asks for page 2 again: the page number
  // moves on only with a successful reply.
  EXPECT_EQ(schoolRequests().back()->queryItem("page"), "2");
  EXPECT_EQ(rows(*step2()->tableManager).size(), 15u);
  ASSERT_TRUE(views::refreshFooter(*table));
  answerSchools(schools(3, "育才"));
  pullFooter(*table);
  settleRequests();
  EXPECT_EQ(schoolRequests().back()->queryItem("page"), "2");
  // 15 rows and 3 more. A page with fewer than fifteen is taken as the last, so the footer goes
  // without another request.
  EXPECT_EQ(rows(*step2()->tableManager).size(), 18u);
  EXPECT_FALSE(views::refreshFooter(*table));
}

TEST_F(CreateFlowTest, RowsHighlightTheFirstKeywordAndCountClassesFromOne) {
  signIn("王芳", 75);
  // A count as text and a school without one are off the contract: the rows read what they can.
  server.route("*", pathOf("getSchools", "KLTSchoolService"),
               fixture::Reply::json(Json{{"schools", Json::array({{{"oid", "s1"}, {"name", "实验小学附属小学"}, {"clazz_count", 0}},
                                                                  {{"oid", "s2"}, {"name", "育才小学"}, {"clazz_count", "3"}},
                                                                  {{"oid", "s3"}, {"name", "红星中学"}}})}})
                   .breaksContract());
  location()->geoSuccess({{"province", "广东省"}, {"city", "深圳市"}, {"zone", "南山区"}});
  openCreate(2);
  typeInto(step2()->stepView->tfName, "小学");
  settleRequests();
  const auto shown = rows(*step2()->tableManager);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (Json{{"title", "实验小学附属小学"}, {"keyword", "小学"}, {"subTitle", ""},
                            {"data", Json::array({"s1", "实验小学附属小学"})}}));
  // The count came as the text "3" and is still read as a number. A count of 0 and a missing count
  // both leave the line empty.
  EXPECT_EQ(shown[1]["subTitle"], "已有3个班级");
  EXPECT_EQ(shown[2]["subTitle"], "");
  auto cells = onScreen<KLTKeywordCell>();
  ASSERT_GE(cells.size(), 2u);
  const auto title = cells[0]->labTitle->attributedText();
  ASSERT_TRUE(title);
  std::vector<std::string> blue;
  // Collects the pieces drawn in the highlight colour. The keyword 小学 occurs twice in this title,
  // so exactly one piece proves that only the first is marked.
  for (const auto& run : title->runs())
    if (run.attributes.color == views::Color::rgb(47, 171, 247)) blue.push_back(title->substring(run.range).text());
  EXPECT_EQ(blue, std::vector<std::string>{"小学"});
  EXPECT_EQ(title->text(), "实验小学附属小学");
  shot("create-step2-schools");
  // Choosing fixes the id; one more letter clears it, and step 3 gets the typed name alone.
  ASSERT_TRUE(driver->tap(cells[1]));
  driver->advance(0.5);
  EXPECT_EQ(step2()->schoolId, "s2");
  EXPECT_EQ(step2()->stepView->tfName->text(), "育才小学");
  EXPECT_TRUE(step2()->table->isHidden());
  // Taken after the choice. The same count after going to step 3 and back shows that returning
  // does not search again for the text the choice put into the field.
  const auto before = schoolRequests().size();
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(1);
  EXPECT_EQ(topCreate()->schoolId, "s2");
  EXPECT_EQ(topCreate()->schoolName, "育才小学");
  ASSERT_TRUE(driver->pressBack());
  driver->advance(1);
  EXPECT_EQ(schoolRequests().size(), before);
  typeInto(step2()->stepView->tfName, "一");
  settleRequests();
  // The id belongs to the exact school that was picked. Once the text differs, keeping it would
  // create the class under a school the user no longer names.
  EXPECT_FALSE(step2()->schoolId);
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(1);
  EXPECT_FALSE(topCreate()->schoolId);
  EXPECT_EQ(topCreate()->schoolName, "育才小学一");
}

TEST_F(CreateFlowTest, ABlankSchoolNameIsRefused) {
  signIn("王芳", 75);
  openCreate(2);
  ASSERT_TRUE(driver->tap(rightButton()));
  driver->advance(0.2);
  EXPECT_TRUE(showsText("请输入学校名称"));
  // The step must not change: without a school name there is nothing to hand to step 3.
  EXPECT_EQ(topCreate()->step, 2u);
}

TEST_F(CreateFlowTest, TheYearListHoldsTenYearsFromTheCurrentOne) {
  signIn("王芳", 75);
  foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
  // 2025-12-31 16:30 UTC is already 2026 in Shanghai.
  foundation::Clock::setFixedNow(1767198600000);
  openStep3(std::string("s1"));
  ASSERT_TRUE(driver->tap(step3()->stepView->btnGrade));
  driver->advance(0.5);
  auto alert = driver->findAll<KLTWhiteAlert>().back();
  std::vector<std::string> expected;
  // Runs from 2026 down to 2017, ten years. The list would start at 2025 if the year were taken in
  // UTC.
  for (int y = 2026; y > 2016; --y) expected.push_back(std::to_string(y) + "年");
  EXPECT_EQ(alert->buttonTitles(), expected);
  ASSERT_TRUE(driver->tap(alert->buttons().at(2)));
  driver->advance(0.5);
  // Index 2 counted back from 2026 is 2024.
  EXPECT_EQ(step3()->stepView->year.get(), 2024);
  EXPECT_EQ(step3()->stepView->btnGrade->titleForState(views::ControlState::Normal), std::string("2024年"));
  EXPECT_EQ(step3()->stepView->btnGrade->titleColorForState(views::ControlState::Normal), KLTColor::blackColor01());
  // The chosen year is marked when the list opens again.
  ASSERT_TRUE(driver->tap(step3()->stepView->btnGrade));
  driver->advance(0.5);
  alert = driver->findAll<KLTWhiteAlert>().back();
  // Index 2 is the year picked before; index 0 stands for the others, which keep the plain colour.
  EXPECT_EQ(alert->buttonTitleColors.at(2), KLTColor::blueColor01());
  EXPECT_EQ(alert->buttonTitleColors.at(0), KLTColor::blackColor01());
}

TEST_F(CreateFlowTest, Step3SearchesTheSchoolsClassesByNameAndYear) {
  signIn("王芳", 75);
  // The second class's count is no number (a reply off the contract): its row has no count.
  const Json classes = Json::array(
      {fixture::Reply::record("class", {{"oid", "c7"}, {"clazz_name", "三年级2班"}, {"clazz_user_count", 12}}),
       fixture::Reply::record("class", {{"oid", "c8"}, {"clazz_name", "三年级3班"}, {"clazz_user_count", "x"}})});
  answerClass("searchClazzsV3", Json{{"clazzs", classes}}, 200, true);
  openStep3(std::string("s1"));
  // "create" is enabled at first; once the name is edited it waits for a year too.
  EXPECT_TRUE(rightButton()->isEnabled());
  typeInto(step3()->stepView->tfName, " 三年级 ");
  settleRequests();
  // The name alone is not enough once it has been edited: the button comes back when chooseYear
  // has set a year.
  EXPECT_FALSE(rightButton()->isEnabled());
  auto search = lastClassRequest("searchClazzsV3");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->queryItem("school_id"), "s1");
  // The search gets the name without its outer spaces, whereas the row's keyword below keeps the
  // text exactly as typed.
  EXPECT_EQ(search->queryItem("clazz_name"), "三年级");
  EXPECT_EQ(search->queryItem("page"), "1");
  EXPECT_FALSE(search->queryItem("join_year"));
  const auto shown = rows(*step3()->tableManager);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["subTitle"], "12人");
  EXPECT_EQ(shown[1]["subTitle"], "");
  EXPECT_EQ(shown[0]["keyword"], " 三年级 ");
  // Choosing a year starts a search of its own, with no further typing. That makes two in all.
  chooseYear(1);
  settleRequests();
  EXPECT_TRUE(rightButton()->isEnabled());
  EXPECT_EQ(classRequests("searchClazzsV3"), 2u);
  // Index 1 is last year. The expected value is worked out from the clock, so the test holds in
  // any year.
  EXPECT_EQ(lastClassRequest("searchClazzsV3")->queryItem("join_year"),
            std::to_string(foundation::Clock::localFields(foundation::Clock::nowMs()).year - 1));
  shot("create-step3-classes");
  // A typed school has no classes to search.
  nav->popToRootViewController(false);
  driver->advance(1);
  openStep3(std::nullopt);
  typeInto(step3()->stepView->tfName, "三年级");
  settleRequests();
  // Still the two searches of the first screen: without a school id nothing is asked.
  EXPECT_EQ(classRequests("searchClazzsV3"), 2u);
}

// The same name in another year is another search: the classes of the year before, arriving late, are not listed.
TEST_F(CreateFlowTest, AClassReplyForTheYearBeforeIsIgnored) {
  signIn("王芳", 75);
  const auto found = [](const char* oid, const char* name) {
    return Json{{"clazzs", Json::array({fixture::Reply::record("class", {{"oid", oid}, {"clazz_name", name}})})}};
  };
  // The search without a year takes this held reply; the one sent after the year is chosen gets
  // the routed answer.
  server.enqueue("*", pathOf("searchClazzsV3", "KLTClassService"),
                 fixture::Reply::json(found("c1", "三年级1班")).held());
  answerClass("searchClazzsV3", found("c2", "三年级2班"));
  openStep3(std::string("s1"));
  typeInto(step3()->stepView->tfName, "三年级");
  // Makes sure the held reply belongs to the search without a year before the year is chosen.
  ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
  chooseYear(0);
  // The name is the same in both searches, so comparing the text alone could not tell this reply
  // from the current one. Only the class found for the chosen year may be listed.
  server.releaseHeld();
  settleRequests();
  EXPECT_EQ(classRequests("searchClazzsV3"), 2u);
  std::vector<std::string> titles;
  for (const auto& row : rows(*step3()->tableManager)) titles.push_back(row.value("title", ""));
  EXPECT_EQ(titles, std::vector<std::string>{"三年级2班"});
}

TEST_F(CreateFlowTest, AListedClassOpensItsCardAndAfterClosingItCreateSendsItsId) {
  signIn("王芳", 75);
  const Json listed = fixture::Reply::record(
      "class", {{"oid", "c7"}, {"clazz_name", "三年级2班"}, {"user", {{"oid", "t7"}, {"name", "李"}}}});
  answerClass("searchClazzsV3", Json{{"clazzs", Json::array({listed})}});
  answerClass("getClassInfo", listed);
  auto screen = openStep3(std::string("s1"));
  // The year is set first because creating needs it, and this test goes on to tap create.
  chooseYear(0);
  typeInto(step3()->stepView->tfName, "三年级");
  settleRequests();
  ASSERT_TRUE(driver->tap(onScreen<KLTKeywordCell>().at(0)));
  // Looks the card up anew on each call and gives null once it is closed, so it serves both to
  // wait for the card and to check that it has gone.
  auto card = [&] { return std::dynamic_pointer_cast<KLTClassCreateInfoController>(nav->presentedViewController()); };
  // The card is presented before its content is ready. Its buttons are used only after the class
  // view is no longer hidden.
  ASSERT_TRUE(waitUntil([&] { return card() && !card()->infoViewModel->vClassInfo->isHidden(); }));
  driver->advance(1);
  EXPECT_EQ(step3()->classId, "c7");
  EXPECT_EQ(step3()->stepView->tfName->text(), "三年级2班");
  EXPECT_EQ(card()->infoViewModel->classId, "c7");
  // This button only closes the card and leaves step 3 in place; the class is created by the right
  // bar button afterwards.
  ASSERT_TRUE(driver->tap(card()->infoViewModel->vClassInfo->btnCreate));
  driver->advance(1);
  EXPECT_FALSE(card());
  answerClass("createClassV3", fixture::Reply::record("class", {{"oid", "c7"}, {"clazz_name", "三年级2班"}}));
  ASSERT_TRUE(driver->tap(rightButton()));
  settleRequests();
  // Picking a listed class fixed its id, and closing the card must not lose it.
  EXPECT_EQ(param(lastClassRequest("createClassV3"), "clazz_id"), "c7");
  // Joining from the card instead returns to the root.
  nav->popToRootViewController(false);
  driver->advance(1);
  openStep3(std::string("s1"));
  typeInto(step3()->stepView->tfName, "三年级");
  settleRequests();
  ASSERT_TRUE(driver->tap(onScreen<KLTKeywordCell>().at(0)));
  ASSERT_TRUE(waitUntil([&] { return card() && !card()->infoViewModel->vClassInfo->isHidden(); }));
  answerClass("joinClass", Json::object());
  ASSERT_TRUE(driver->tap(card()->infoViewModel->vClassInfo->btnJoin));
  // The join is confirmed by a dialog, and the flow returns to the root only after that has been
  // answered.
  ASSERT_TRUE(waitUntil([&] { return !dialogText().empty(); }));
  ASSERT_TRUE(tapDialogButton("知道了"));
  driver->advance(2);
  EXPECT_EQ(top(), mainStandIn);
  (void)screen;
}

TEST_F(CreateFlowTest, TheClassNameRule) {
  signIn("王芳", 75);
  // The server refuses each creation, so the screen stays on step 3 and the same form serves all
  // the rows.
  answerClass("createClassV3", Json{{"error", "重复"}}, 400);
  openStep3(std::nullopt);
  // Without a year the button would stay disabled and no row would reach the name rule.
  chooseYear(0);
  struct Case {
    const char* name;
    const char* toast;  // nullptr: sent
  };
  // Brackets pass in both the ASCII and the full-width form, and so does a space inside the name.
  // "!" and "-" are refused, and a name of spaces alone counts as no name, with a message of its
  // own.
  const Case cases[] = {{"三年级(2)班", nullptr},       {"三年级（2）班", nullptr}, {"三年级 2班", nullptr},
                        {"Class 3B", nullptr},          {"三年级2班!", "班级名称只能包含汉字、字母、数字、空格和括号"},
                        {"三年级-2班", "班级名称只能包含汉字、字母、数字、空格和括号"},
                        {"   ", "请输入班级名称"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    step3()->stepView->tfName->setText("");
    typeInto(step3()->stepView->tfName, c.name);
    // The count is compared with the one just before the tap, since the rows already sent add up.
    const auto before = classRequests("createClassV3");
    ASSERT_TRUE(driver->tap(rightButton()));
    settleRequests();
    if (c.toast) {
      EXPECT_TRUE(showsText(c.toast));
      EXPECT_EQ(classRequests("createClassV3"), before);
    } else {
      EXPECT_EQ(classRequests("createClassV3"), before + 1);
      // A typed school goes by its name alone; without a location no place is sent.
      const auto* sent = lastClassRequest("createClassV3");
      EXPECT_EQ(param(sent, "school_name"), "实验小学");
      EXPECT_FALSE(param(sent, "school_id"));
      EXPECT_FALSE(param(sent, "create_province"));
      EXPECT_FALSE(param(sent, "create_city"));
    }
    // Lets the toast disappear. Two rows in succession expect the same text, and a toast left from
    // the first would satisfy the second.
    driver->advance(2);
  }
}

TEST_F(CreateFlowTest, CreatingAddsTheClassWithItsWelcomeMessageAndReturnsToTheRoot) {
  signIn("王芳", 75);
  location()->geoSuccess({{"province", "广东省"}, {"city", "深圳市"}, {"zone", "南山区"}});
  answerSchools(schools(1));
  openCreate(2);
  // Step 3 lies over a real step 2 here, so the return to the root has to remove both.
  auto step3Screen = openStep3(std::string("s1"));
  chooseYear(0);
  typeInto(step3()->stepView->tfName, " 三年级(2)班 ");
  settleRequests();
  // A refusal keeps everything.
  answerClass("createClassV3", Json{{"error", "班级名称已存在"}}, 400);
  ASSERT_TRUE(driver->tap(rightButton()));
  settleRequests();
  EXPECT_TRUE(showsText("班级名称已存在"));
  // After the refusal the same screen is still on top with the text untouched, spaces included, so
  // the user can correct it and try again.
  EXPECT_EQ(top(), step3Screen);
  EXPECT_EQ(step3()->stepView->tfName->text(), " 三年级(2)班 ");
  driver->advance(2);
  // Replaces the refusal, so the second tap on the same form succeeds.
  answerClass("createClassV3", fixture::Reply::record(
                                   "class", {{"oid", "c9"}, {"clazz_name", "三年级(2)班"}, {"school_name", "实验小学"}}));
  ASSERT_TRUE(driver->tap(rightButton()));
  settleRequests();
  const auto* create = lastClassRequest("createClassV3");
  ASSERT_TRUE(create);
  EXPECT_EQ(param(create, "school_name"), "实验小学");
  EXPECT_EQ(param(create, "school_id"), "s1");
  // The name is sent trimmed, though the field keeps its spaces.
  EXPECT_EQ(param(create, "clazz_name"), "三年级(2)班");
  EXPECT_EQ(param(create, "join_year"), std::to_string(foundation::Clock::localFields(foundation::Clock::nowMs()).year));
  // Creating sends the full names, unlike the school search, which cuts off 省 and 市.
  EXPECT_EQ(param(create, "create_province"), "广东省");
  EXPECT_EQ(param(create, "create_city"), "深圳市");
  // No listed class was picked, so no class id may go along.
  EXPECT_FALSE(param(create, "clazz_id"));
  EXPECT_TRUE(showsText("班级创建成功"));
  // "saveclass" is recorded at each attempt, the refused one included; the success event comes
  // once.
  EXPECT_EQ(events(), (std::vector<std::string>{"saveclass", "saveclass", "class_create_class_Success"}));
  driver->advance(2);
  EXPECT_EQ(top(), mainStandIn);
  auto classes = container->get<KLTClass>()->teacherClasses();
  ASSERT_TRUE(classes);
  // The new class reaches the stored list from the creation reply, without the list being loaded
  // again.
  ASSERT_EQ(classes->size(), 1u);
  EXPECT_EQ(classes->front()->oid(), "c9");
  EXPECT_EQ(classes->front()->valueForKey("is_create"), Json(true));
  // The message is looked up by the new class's id.
  auto welcome = KLTMessage::latestMessage(std::string("c9"));
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->content(), "王芳老师创建了本班，快邀请家长和老师加入吧");
  const auto read = KLTReadEntity::findByUserId(std::string("u1"), std::string("c9"));
  ASSERT_EQ(read.size(), 1u);
  // The class row of the home list reads "<sender>：<content>".
  EXPECT_EQ(read[0]->latest_message_content(), "系统消息：王芳老师创建了本班，快邀请家长和老师加入吧");
}

TEST_F(CreateFlowTest, LeavingBeforeTheClassIsCreatedTakesTheIndicatorDownWhenTheReplyComes) {
  signIn("王芳", 75);
  location()->geoSuccess({{"province", "广东省"}, {"city", "深圳市"}, {"zone", "南山区"}});
  answerSchools(schools(1));
  openCreate(2);
  openStep3(std::string("s1"));
  chooseYear(0);
  typeInto(step3()->stepView->tfName, "三年级(2)班");
  settleRequests();
  // The reply is held back, so the request is still open when the user leaves the screen.
  hold("createClassV3", fixture::Reply::record("class", {{"oid", "c9"}, {"clazz_name", "三年级(2)班"}}),
       "KLTClassService");
  ASSERT_TRUE(driver->tap(rightButton()));
  // The lambda does the leaving. It runs while the reply is still held, and the check is that the
  // indicator goes once the reply arrives.
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popToRootViewController(false);
    driver->advance(1);
  }));
  settleRequests();
  // The late success must not move the stack: the user already stands on the root and stays there.
  EXPECT_EQ(top(), mainStandIn);
}

}  // namespace createflowtest
