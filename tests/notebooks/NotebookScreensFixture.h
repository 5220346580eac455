#pragma once
// The stage of the notebook screens: the filing flow's stage (app start-up, fixture server, offscreen window,
// prompts, virtual clock) with a signed-in user and the review operations of the list, the create and rename form
// and the content screen answered: two children, a notebook's pages and tags. Screens are pushed on the test
// opener's stack, since the side bar that opens the list does not exist yet.
#include <string>
#include <vector>

#include "LocalTime.h"
#include "ReviewAddFixture.h"
#include "notebooks/KLTCreateNoteController.h"
#include "notebooks/KLTReviewNoteListController.h"
#include "notebooks/KLTSelectedNoteController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Await.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTUserEntity.h"
#include "ui/KPRefresh.h"

namespace notebookstest {

// An entry of "review_book_infos", added at `updated` (ms), with tags named by their texts.
inline Json entryOf(const std::string& oid, std::int64_t updated, const std::vector<std::string>& tags = {},
                    const std::string& title = "一个长方形的周长是24厘米，长是8厘米，宽是多少？") {
  Json tagList = Json::array();
  for (std::size_t i = 0; i < tags.size(); ++i)
    tagList.push_back(Json{{"oid", oid + "-t" + std::to_string(i)}, {"value", tags[i]}});
  return Json{{"oid", oid},          {"topic_id", "t-" + oid},   {"topic_title", title},
              {"book_name", "五年级数学练习"}, {"homework_id", "h-" + oid}, {"message_id", "m-" + oid},
              {"clazz_id", "c1"},    {"identity_name", "小明妈妈"}, {"updated_at", updated},
              {"tags", tagList}};
}

// `count` entries, one a day backwards from `from` (ms); oids "<prefix>0" ….
inline Json pageOf(int count, std::int64_t from, const std::string& prefix = "e") {
  Json page = Json::array();
  for (int i = 0; i < count; ++i)
    page.push_back(entryOf(prefix + std::to_string(i), from - std::int64_t(i) * 86400000, {"易错", "计算"}));
  return page;
}

inline Json contentReply(const Json& page) { return Json{{"review_book_infos", page}}; }

// Two children: 小明 with 数学错题 (3 topics) and 默认复习本 (0), 小红 with 英语单词 (1).
inline Json twoChildrenReply() {
  Json math = notebook("b1", "数学错题"), plain = notebook("b2", "默认复习本"), english = notebook("b3", "英语单词");
  math["topic_number"] = 3;
  english["topic_number"] = 1;
  return Json{{"student_review_books",
               {{{"oid", "s1"}, {"name", "小明"}, {"review_book_number", 2}, {"review_books", {math, plain}}},
                {{"oid", "s2"}, {"name", "小红"}, {"review_book_number", 1}, {"review_books", {english}}}}}};
}

class NotebookScreensTest : public ReviewAddTest {
 protected:
  void SetUp() override {
    ReviewAddTest::SetUp();
    signIn(KLTUserTypeParent);
    answerReview("get_review_books", twoChildrenReply());
    answerReview("get_review_books_content", contentReply(pageOf(3, localMs(2026, 7, 20))));
    answerReview("get_review_books_review_book_tags",
                 Json{{"review_book_tags", {{{"oid", "g1"}, {"value", "易错"}}, {{"oid", "g2"}, {"value", "计算"}}}}});
    answerReview("delete_review_books", Json{{"message", "复习本已删除"}});
    answerReview("delete_review_books_content", Json{{"message", "已删除"}});
    answerReview("move_review_books", Json{{"message", "已移动"}});
    answerReview("modify_review_books_name", Json{{"message", "修改成功"}});
    answer("getStudentNum", Json{{"students", {fixture::Reply::record("student", {{"oid", "s1"}, {"name", "小明"}})}}},
           200, "KLTStudentService");
    server.clearRequests();
    updates_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTReviewNotebookUpdatedNotification, [this](const foundation::Notification& n) {
          const auto* object = std::any_cast<Json>(&n.object);
          updates.push_back(object ? *object : Json());
        });
  }

  void TearDown() override {
    lifetime.end();
    updates_.reset();
    ReviewAddTest::TearDown();
  }

  // Signs "u1" in with the role through the server; the record of requests starts empty afterwards.
  void signIn(std::int64_t userType) {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", userType}, {"name", "王芳"}, {"user_status", 1}});
    server.route("*", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::minimalFor("api_v2_config_after_login_config"));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    settle();
    screen->advance(1);
    server.clearRequests();
  }

  void push(const std::shared_ptr<views::ViewController>& c) {
    nav->pushViewController(c, true);
    waitUntil([&] { return idle(); });
    screen->advance(1);
  }

  std::shared_ptr<KLTReviewNoteListController> openList(std::optional<std::string> id = std::nullopt,
                                                        std::optional<std::string> name = std::nullopt) {
    auto list = std::make_shared<KLTReviewNoteListController>();
    list->setStudentId(std::move(id));
    list->setStudentName(std::move(name));
    push(list);
    return list;
  }

  // The content screen of notebook `index` of the child, as the list opens it.
  std::shared_ptr<KLTSelectedNoteController> openContent(std::int64_t index = 0, const Json& child = Json()) {
    const Json record = child.is_null() ? twoChildrenReply()["student_review_books"][0] : child;
    auto model = KPBaseModel::make<KLTChildNotebookModel>(record);
    model->selectedIndex = index;
    auto content = std::make_shared<KLTSelectedNoteController>();
    content->setData(model);
    push(content);
    return content;
  }

  template <class C>
  std::shared_ptr<C> topAs() const {
    return std::dynamic_pointer_cast<C>(nav->topViewController());
  }

  // The text of each visible label of a view, in reading order.
  std::vector<std::string> textsIn(const std::shared_ptr<views::View>& view) const {
    std::vector<std::string> out;
    std::function<void(const views::View&)> walk = [&](const views::View& v) {
      if (v.isHidden()) return;
      if (auto* label = dynamic_cast<const views::Label*>(&v)) out.push_back(label->text());
      for (const auto& s : v.subviews()) walk(*s);
    };
    if (view) walk(*view);
    return out;
  }

  std::vector<const fixture::RecordedRequest*> requestsOf(const std::string& key) const {
    const auto path = pathOf(key, "KLTReviewService");
    std::vector<const fixture::RecordedRequest*> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(&r);
    return out;
  }

  std::vector<Json> updates;
  rx::Lifetime lifetime;

 private:
  foundation::ObserverToken updates_;
};

}  // namespace notebookstest

namespace notebookstest {
// A request's parameter, from its form body or its query.
inline std::optional<std::string> param(const fixture::RecordedRequest* r, std::string_view name) {
  if (!r) return std::nullopt;
  if (auto f = r->field(name)) return f;
  return r->queryItem(name);
}
}  // namespace notebookstest
