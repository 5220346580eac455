#pragma once
// The stage of the exercise-book screens: the homework stage with a signed-in teacher whose configuration carries
// the book filters, the class "c1", a books service on the fixture server (pages of "getBooks" made from a list of
// `bookCount` books, ten a page; "booksContent" answers `content`) and the chooser presented in its own navigation
// controller the way the message writer presents it, dismissed at its first attachment.
#include <memory>
#include <string>
#include <vector>

#include "frame/KLTLocationManager.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTBookListViewModel.h"
#include "homework/KLTExerciseBookFilterController.h"
#include "homework/KLTExerciseBookRows.h"
#include "homework/KLTExerciseBooksContoroller.h"
#include "homework/KLTHomeworkContentController.h"
#include "homework/KLTHomeworkTopicListController.h"
#include "homework/KLTBookCharpterRows.h"
#include "platform/di/Container.h"
#include "platform/views/Storyboard.h"
#include "tests/homework/HomeworkFixture.h"

namespace bookstest {

using foundation::Json;

inline Json book(int n) {
  return Json{{"oid", "b" + std::to_string(n)},
              {"name", "数学练习册 第" + std::to_string(n) + "册"},
              {"press", "东湖出版社"},
              {"isbn", "978-7-" + std::to_string(1000 + n)},
              {"parse_status", n % 2}};
}

inline Json topicList(std::initializer_list<const char*> ids) {
  Json list = Json::array();
  for (const char* id : ids) list.push_back(Json{{"id", id}, {"stem_txt", std::string("第") + id + "题"}});
  return list;
}

// Chapter c1 has the sections s1 (t1, t2) and s2 (t3); chapter c2 has its own topics t4 … t9; chapter c3 is empty.
inline Json bookContent() {
  return Json{{"bookId", "b1"},
              {"contents",
               {{{"id", "c1"},
                 {"stem_txt", "第一单元 分数"},
                 {"page", "3"},
                 {"contents",
                  {{{"id", "s1"}, {"stem_txt", "1.1 分数的意义"}, {"page", "4"}, {"topics", topicList({"t1", "t2"})}},
                   {{"id", "s2"}, {"stem_txt", "1.2 分数的大小"}, {"topics", topicList({"t3"})}}}}},
                {{"id", "c2"},
                 {"stem_txt", "第二单元 小数"},
                 {"page", "20"},
                 {"topics", topicList({"t4", "t5", "t6", "t7", "t8", "t9"})}},
                {{"id", "c3"}, {"stem_txt", "第三单元 复习"}}}}};
}

class BooksTest : public homeworktest::HomeworkTest {
 protected:
  void SetUp() override {
    homeworktest::HomeworkTest::SetUp();
    signInWithConfig();
    clazz = KLTClassEntity::entityWithDictionary({{"oid", "c1"}, {"clazz_name", "一班"}});
    server.route("GET", pathOf("getBooks", "KLTBooksService"), [this](const fixture::RecordedRequest& r) {
      const int page = std::stoi(r.queryItem("page").value_or("1"));
      Json books = Json::array();
      for (int n = (page - 1) * 10 + 1; n <= std::min(page * 10, bookCount); ++n) books.push_back(book(n));
      return fixture::Reply::json(Json{{"books", books}, {"book_count", bookCount}});
    });
    server.route("GET", pathOf("booksContent", "KLTBooksService"),
                 [this](const fixture::RecordedRequest&) { return fixture::Reply::json(content); });
    location()->geoSuccess(Json{{"country", "中国"}, {"province", "湖北省"}, {"city", "武汉市"}});
  }

  void TearDown() override {
    if (nav && nav->presentedViewController()) nav->dismissViewController(false);
    screen->advance(1);
    chooserNav.reset();
    homeworktest::HomeworkTest::TearDown();
  }

  std::shared_ptr<KLTLocationManager> location() const { return di::getBeanFromDIContainer<KLTLocationManager>(); }

  void signInWithConfig() {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75},
                                 {"name", "王芳"}, {"user_status", 1}});
    server.route("*", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::json(Json{{"common",
                                            {{"ms_address", Json::array()},
                                             {"book_config",
                                              {{"version", {{"10", "北师大版"}, {"2", "人教版"}, {"1", "苏教版"}}},
                                               {"subject", {{"1", "数学"}, {"2", "语文"}}},
                                               {"grade", {{"5", "五年级"}}}}}}}}));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    settle();
    server.clearRequests();
  }

  // Presents the chooser as the message writer does; the first attachment dismisses it.
  std::shared_ptr<KLTExerciseBookFilterController> openChooser() {
    auto chooser = std::dynamic_pointer_cast<KLTExerciseBookFilterController>(
        views::Storyboard::named("Exercise").instantiate("KLTExerciseBookFilterController"));
    chooser->setClassObj(clazz);
    std::weak_ptr<views::NavigationController> weakNav = nav;
    chooser->selectedHomeworkAttachements = [this, weakNav](const std::shared_ptr<KLTExerciseBookFilterController>&,
                                                            const Json& attachment) {
      attachments.push_back(attachment);
      if (auto n = weakNav.lock()) n->dismissViewController(true);
    };
    chooserNav = std::make_shared<views::NavigationController>(chooser);
    nav->presentViewController(chooserNav, true);
    settle();
    return chooser;
  }

  std::shared_ptr<views::ViewController> chooserTop() const {
    return chooserNav ? chooserNav->topViewController() : nullptr;
  }
  template <class T>
  std::shared_ptr<T> chooserTopAs() const {
    return std::dynamic_pointer_cast<T>(chooserTop());
  }

  std::vector<const fixture::RecordedRequest*> bookRequests() const {
    std::vector<const fixture::RecordedRequest*> out;
    const auto path = pathOf("getBooks", "KLTBooksService");
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(&r);
    return out;
  }

  // The texts of the list's rows: a header's text, a book's name, "feedback" for the feedback row.
  static std::vector<std::string> rowTexts(const KLTBookListViewModel& list) {
    std::vector<std::string> out;
    for (const auto& item : list.manager()->sections().front()->items()) {
      if (std::dynamic_pointer_cast<KLTExerciseFootItem>(item)) {
        out.push_back("feedback");
      } else if (std::dynamic_pointer_cast<KLTExerciseBookSectionItem>(item)) {
        out.push_back("# " + item->datasource().jsonOrNull().get<std::string>());
      } else {
        out.push_back(item->datasource().jsonOrNull().value("name", ""));
      }
    }
    return out;
  }

  // Taps the row of a list whose item matches, scrolling it into sight first.
  bool tapRow(views::TableView& table, const std::shared_ptr<views::TableFormItem>& item) {
    const auto path = item->indexPath();
    if (!path) return false;
    table.scrollToRow(*path, views::TableViewScrollPosition::Middle, false);
    screen->advance(0.3);
    auto cell = table.cellForRow(*path);
    if (!cell) return false;
    const bool ok = screen->driver->tap(cell);
    screen->advance(0.6);
    return ok;
  }

  KLTClassEntityPtr clazz;
  int bookCount = 25;
  Json content = bookContent();
  std::vector<Json> attachments;
  std::shared_ptr<views::NavigationController> chooserNav;
};

}  // namespace bookstest
