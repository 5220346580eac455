// The four type-ahead rows (the class edit screen's school and class-name rows, the older form's school and class
// rows) as one table: what each sends, the page stepping back after a failure, a reply for an older text, empty
// pages, and the newest text searched as soon as a request for an older one ends. Also the older class row's
// member counts and the loading row.
#include <gtest/gtest.h>

#include "frame/KLTLocationManager.h"
#include "classes/KLTClassCreateControllerV2.h"
#include "classes/KLTClassEditControllerV3.h"
#include "platform/views/Refresh.h"
#include "tests/classes/ClassesFixture.h"

namespace typeaheadtest {

using namespace classestest;

class TypeAheadTest : public ClassesTest {
 protected:
  // A new search starts its load-more, whose block runs after the footer's short animation: time moves on first,
  // then the requests are waited for.
  void settleRequests() {
    driver->advance(0.5);
    ClassesTest::settleRequests();
  }
  void SetUp() override {
    ClassesTest::SetUp();
    signIn("王芳", 75);
  }

  // One row under test: its list, how a person (or, for the read-only school row, the screen) edits it, and the
  // operation it asks.
  struct Row {
    std::string name;
    std::shared_ptr<KLTTypeAheadList> list;
    std::function<void(const std::string& text)> edit;
    std::shared_ptr<views::TableView> table;
    std::string key, service, listKey;
  };

  Row open(const std::string& which) {
    if (which == "edit school" || which == "edit class") {
      auto screen = std::make_shared<KLTClassEditControllerV3>();
      screen->classObj = KLTClassEntity::entityWithDictionary(
          Json{{"oid", "c1"}, {"clazz_name", "二班"}, {"school_id", "s1"}, {"school_name", "实验小学"}});
      push(screen);
      driver->advance(0.5);
      if (which == "edit school") {
        // The row's field is disabled; the screen binds its list and feeds it texts.
        auto model = screen->schoolModel;
        model->createSchoolListManager(screen->schoolTable);
        screen->schoolTable->setHidden(false);
        auto text = std::make_shared<std::string>();
      return {which, model->list(), [model, text](const std::string& t) { model->loadNewSchoolsByKey(*text += t); },
                screen->schoolTable, "getSchools", "KLTSchoolService", "schools"};
      }
      auto field = screen->classModel->listInput->tfInput;
      return {which, screen->classModel->list(), [this, field](const std::string& t) { typeInto(field, t); },
              screen->classTable, "searchClazzs", "KLTClassService", "clazzs"};
    }
    auto screen = std::make_shared<KLTClassCreateControllerV2>();
    push(screen);
    driver->advance(0.5);
    if (which == "form school") {
      auto field = screen->schoolModel->inputView->tfInput;
      return {which, screen->schoolModel->list(), [this, field](const std::string& t) { typeInto(field, t); },
              screen->schoolTable, "getSchools", "KLTSchoolService", "schools"};
    }
    auto field = screen->classModel->listInput->tfInput;
    return {which, screen->classModel->list(), [this, field](const std::string& t) { typeInto(field, t); },
            screen->classTable, "searchClazzs", "KLTClassService", "clazzs"};
  }
  void typeInto(const std::shared_ptr<KPTextField>& field, const std::string& text) {
    if (!field->isFirstResponder()) {
      ASSERT_TRUE(driver->tap(field));
    }
    driver->type(text);
  }
  std::vector<const fixture::RecordedRequest*> asked(const Row& row) const {
    std::vector<const fixture::RecordedRequest*> out;
    for (const auto& r : server.requests())
      if (r.path == pathOf(row.key, row.service)) out.push_back(&r);
    return out;
  }
  static Json page(const Row& row, const std::string& prefix, int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (row.listKey == "schools")
        list.push_back({{"oid", "s" + name}, {"name", name}, {"clazz_count", 0}});
      else
        list.push_back(fixture::Reply::record(
            "class", {{"oid", "c" + name}, {"clazz_name", name}, {"people_number", 12}, {"clazz_user_count", 12}}));
    }
    return Json{{row.listKey, list}};
  }
  static std::vector<std::string> titles(const Row& row) {
    std::vector<std::string> out;
    for (const auto& item : row.list->section()->items())
      out.push_back(item->datasource().jsonOrNull().value("title", ""));
    return out;
  }
  void pullFooter(views::TableView& table) {
    auto footer = views::refreshFooter(table);
    ASSERT_TRUE(footer);
    table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.bounds().height())});
    driver->advance(0.2);
    footer->beginRefreshing();
    // The footer runs its block after its own short animation.
    driver->advance(0.5);
  }

  const std::vector<std::string> rows_ = {"edit school", "edit class", "form school", "form class"};
};

TEST_F(TypeAheadTest, EachRowSendsItsSearch) {
  for (const auto& which : rows_) {
    SCOPED_TRACE(which);
    server.clearRequests();
    auto row = open(which);
    answer(row.key, page(row, "一", 2), 200, row.service);
    row.edit("实验");
    settleRequests();
    const auto requests = asked(row);
    ASSERT_EQ(requests.size(), 1u);
    const auto* r = requests[0];
    EXPECT_EQ(r->queryItem("page"), "1");
    if (row.listKey == "schools") {
      EXPECT_EQ(r->queryItem("school_name"), "实验");
      // Without a location both are sent empty.
      EXPECT_EQ(r->queryItem("province"), "");
      EXPECT_EQ(r->queryItem("city"), "");
      EXPECT_FALSE(r->queryItem("province_id"));
    } else if (which == "edit class") {
      EXPECT_EQ(r->queryItem("clazz_name"), "二班实验");
      EXPECT_EQ(r->queryItem("school_id"), "s1");
      EXPECT_EQ(r->queryItem("school_name"), "实验小学");
    } else {
      // No school chosen yet: only the name.
      EXPECT_EQ(r->queryItem("clazz_name"), "实验");
      EXPECT_FALSE(r->queryItem("school_id"));
    }
    EXPECT_EQ(titles(row), (std::vector<std::string>{"一0", "一1"}));
    if (which == "form class") {
      EXPECT_EQ(row.list->section()->items()[0]->datasource().jsonOrNull()["subTitle"], "12人");
      shot("older-creation-classes");
    }
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(TypeAheadTest, TheSchoolRowsSearchWithinTheLocatedProvinceAndCity) {
  for (const std::string which : {"edit school", "form school"}) {
    SCOPED_TRACE(which);
    server.clearRequests();
    auto row = open(which);
    container->get<KLTLocationManager>()->geoSuccess({{"province", "四川省"}, {"city", nullptr}, {"zone", "武侯区"}});
    answer(row.key, page(row, "一", 1), 200, row.service);
    row.edit("七中");
    settleRequests();
    EXPECT_EQ(asked(row).back()->queryItem("province"), "四川");
    EXPECT_EQ(asked(row).back()->queryItem("city"), "");
    container->get<KLTLocationManager>()->geoSuccess({{"province", "四川省"}, {"city", "成都市"}});
    row.edit("一");
    settleRequests();
    EXPECT_EQ(asked(row).back()->queryItem("city"), "成都");
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(TypeAheadTest, AFailedPageIsAskedAgainAndEmptyPagesAddNothing) {
  for (const auto& which : rows_) {
    SCOPED_TRACE(which);
    server.clearRequests();
    auto row = open(which);
    answer(row.key, Json{{"error", "busy"}}, 500, row.service);
    row.edit("实验");
    settleRequests();
    EXPECT_EQ(row.list->page(), 0);
    answer(row.key, page(row, "一", 3), 200, row.service);
    pullFooter(*row.table);
    settleRequests();
    EXPECT_EQ(asked(row).back()->queryItem("page"), "1");
    EXPECT_EQ(titles(row).size(), 3u);
    answer(row.key, Json{{row.listKey, Json::array()}}, 200, row.service);
    pullFooter(*row.table);
    settleRequests();
    EXPECT_EQ(asked(row).back()->queryItem("page"), "2");
    EXPECT_EQ(titles(row).size(), 3u);
    pullFooter(*row.table);
    settleRequests();
    EXPECT_EQ(asked(row).back()->queryItem("page"), "3");
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// A text typed while a page loads could not start its search then; once the running (now stale) request ends, the
// newest text's first page is asked at once, and the stale reply shows nothing.
TEST_F(TypeAheadTest, TheNewestTextIsSearchedWhenAStaleRequestEnds) {
  for (const auto& which : rows_) {
    SCOPED_TRACE(which);
    server.clearRequests();
    auto row = open(which);
    const std::string path = pathOf(row.key, row.service);
    server.enqueue("*", path, fixture::Reply::json(page(row, "旧", 2)).held());
    answer(row.key, page(row, "新", 1), 200, row.service);
    row.edit("实");
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    row.edit("验");
    driver->advance(0.2);
    EXPECT_TRUE(titles(row).empty());
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return asked(row).size() == 2 && titles(row).size() == 1; }));
    settleRequests();
    const auto requests = asked(row);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]->queryItem("page"), "1");
    if (row.listKey == "schools") {
      EXPECT_EQ(requests[1]->queryItem("school_name"), "实验");
    }
    EXPECT_EQ(titles(row), std::vector<std::string>{"新0"});
    EXPECT_EQ(row.list->page(), 1);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(TypeAheadTest, TheLoadingRow) {
  auto screen = std::make_shared<KLTClassCreateControllerV2>();
  push(screen);
  driver->advance(0.5);
  ASSERT_TRUE(driver->tap(screen->classModel->listInput->tfInput));
  screen->classModel->showLoading();
  auto rows = screen->classModel->list()->section()->items();
  ASSERT_EQ(rows.size(), 1u);
  auto loading = std::dynamic_pointer_cast<KLTTableLoadingItem>(rows[0]);
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->isLoading);
  EXPECT_TRUE(loading->spHidden);
  const auto& manager = *screen->classModel->list()->manager();
  EXPECT_EQ(views::TableCellClasses::height("KLTTableLoadingCell", loading, manager), 44);
  auto plain = std::make_shared<KLTTableLoadingItem>();
  EXPECT_EQ(views::TableCellClasses::height("KLTTableLoadingCell", plain, manager), 36);
  screen->classModel->hideLoading();
  EXPECT_TRUE(screen->classModel->list()->section()->items().empty());
}

}  // namespace typeaheadtest
