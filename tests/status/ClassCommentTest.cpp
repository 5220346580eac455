// The class comment list and the latest-comments footer: which comments are listed, the message previews and row
// heights, the new mode clearing the unread state of its classes only, the history request with its page counter and
// covers, opening a row's message, the footer's count by role and class (signed out too), the background comment loop
// raising the count on screen, and a tap that lists and clears.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>

#include "cards/KLTMessageCommentCard.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/views/Storyboard.h"
#include "status/KLTClassCommentController.h"
#include "status/KLTClassMsgCommentManager.h"
#include "status/KLTLatestCommentViewModel.h"
#include "store/KLTClass.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"
#include "tests/status/CommentsFixture.h"
#include "timeline/KLTMessageController.h"
#include "ui/KPCoverView.h"
#include "ui/KPLabel.h"

namespace classcommenttest {

using namespace commentstest;

// A comment as the class's comment list gives it, with the message it belongs to.
Json commentRecord(const std::string& oid, const std::string& from, const std::optional<std::string>& to,
                   const std::string& content,
                   Json message = Json{{"oid", "m1"}, {"clazz_id", "cA"}, {"content", "明天带水彩笔"},
                                       {"send_user_id", "t9"}, {"send_user_name", "李明"}, {"created_at", 1000},
                                       {"confirm_status", 0}, {"message_show_type", 10}}) {
  // Read before the message is moved into the record below. A message without an oid falls back to
  // "m1", so a record with an empty message still carries a message_id.
  const std::string messageId = message.value("oid", "m1");
  // Only u1, the signed-in user, has a real name here; the others are named from their id, as in
  // "家长p2". The time of 2000 puts the comment after its default message, which has 1000.
  Json c{{"oid", oid}, {"message_id", messageId}, {"from_user_id", from},
         {"from_user_name", from == "u1" ? "王芳" : "家长" + from}, {"content", content}, {"created_at", 2000},
         {"message", std::move(message)}};
  // Without a target the key is left out altogether, which is not the same input as an empty
  // string. The listing test covers both.
  if (to) c["to_user_id"] = *to;
  return c;
}

// Signs in a teacher (type 75) for each test and offers what the tests share: opening the list in
// either mode, reading back its rows and cover, and storing unread records for a class.
class ClassCommentTest : public CommentsTest {
 protected:
  void SetUp() override {
    CommentsTest::SetUp();
    signIn("王芳", 75);
    // Drops the requests made by signing in, so that the request counts in the tests start from
    // zero.
    server.clearRequests();
  }
  // The three fields have to be set before the push, because the list decides while opening
  // whether to show the given comments or to ask for the history. On return the requests have
  // settled, so callers can read the rows and the cover at once.
  std::shared_ptr<KLTClassCommentController> openList(const std::string& ids, const Json& unread, bool history) {
    auto list =
        views::Storyboard::named("ClassInfo").instantiate<KLTClassCommentController>("KLTClassCommentController");
    list->classIds = ids;
    list->unread_comments = unread;
    list->historyMode = history;
    push(list);
    settleRequests();
    return list;
  }
  // The comment oids of the listed rows (the header row as "header").
  static std::vector<std::string> rows(const KLTClassCommentController& list) {
    // Reads section 0 only and turns each item into "header" or "row". A comparison therefore
    // checks how many rows there are and where the header stands, not which comment a row shows.
    std::vector<std::string> out;
    for (const auto& item : list.tableManager()->sections().at(0)->items()) {
      if (std::dynamic_pointer_cast<KLTHistoryCommentHeaderItem>(item)) {
        out.push_back("header");
        continue;
      }
      out.push_back("row");
    }
    return out;
  }
  // Has three outcomes: no value when the table has no cover, the text of the first label found
  // inside the cover, and an empty string for a cover without a label.
  std::optional<std::string> coverText(const KLTClassCommentController& list) const {
    auto cover = KPCoverView::coverView(*list.table());
    if (!cover) return std::nullopt;
    for (const auto& label : driver->findAll<views::Label>())
      if (label->isDescendantOf(cover.get())) return label->text();
    return std::string();
  }
  // Stores the record of user u1 for one class, making it if there is none. The list and its count
  // are written in one update, with the count taken from the list's size, so the two agree from
  // the start.
  KLTReadEntityPtr readState(const std::string& classId, const Json& unread) {
    auto read = KLTReadEntity::findOrInsertByUserId(std::string("u1"), classId);
    read->updateSync([&] {
      read->setUnread_comments(unread);
      read->setUnread_comment_count(static_cast<std::int64_t>(unread.size()));
    });
    return read;
  }
  // Goes back to the root without animation, then lets time pass and requests settle, so that the
  // next case of a loop does not start with leftovers of the list just closed.
  void pressBackAndSettle() {
    nav->popToRootViewController(false);
    driver->advance(1);
    settleRequests();
  }
  std::string commentsPath() const { return pathOf("get_user_comments", "KLTMsgCommentService"); }
};

// A comment is listed if u1 wrote it, if it has no target (missing or empty), or if its target is
// u1. So k5, from p2 to p3, is left out. Each case passes a single comment, and the header row
// stays even when nothing else is listed.
TEST_F(ClassCommentTest, ListsOwnCommentsPlainCommentsAndRepliesToTheUserOnly) {
  struct Case {
    const char* name;
    Json comment;
    bool listed;
  } cases[] = {
      {"own", commentRecord("k1", "u1", "p9", "我回复了"), true},
      {"plain from another", commentRecord("k2", "p2", std::nullopt, "收到"), true},
      {"empty target", commentRecord("k3", "p2", "", "收到"), true},
      {"reply to me", commentRecord("k4", "p2", "u1", "谢谢"), true},
      {"between others", commentRecord("k5", "p2", "p3", "你好"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = openList("cA", Json::array({c.comment}), false);
    EXPECT_EQ(rows(*list), c.listed ? (std::vector<std::string>{"header", "row"}) : std::vector<std::string>{"header"});
    pressBackAndSettle();
  }
}

TEST_F(ClassCommentTest, RowsPreviewTheirMessageAndGrowWithTheCommentText) {
  const std::string picture = server.url("/pictures/p1.jpg");
  // A photo far larger than the row's box: the row decodes it at the box's size.
  const auto photo = views::Image::solid(views::Color::rgb(90, 140, 200), {1200, 900}).jpegData(0.8);
  const std::string bytes(photo.begin(), photo.end());
  server.route("GET", "/pictures/p1.jpg", fixture::Reply::text(bytes, 200, "image/jpeg"));
  // Nine characters appear whole, while ten and eleven both give the first ten followed by dots,
  // so the dots start at exactly ten. The count is in characters, not bytes: each of these takes
  // three bytes in UTF-8. A list puts its title first and appends the text of its entries, "春游"
  // with "帽子" and "水" giving "春游帽子水".
  struct Case {
    const char* name;
    Json message;
    std::optional<std::string> preview;  // nullopt: a picture shows instead of text
    bool homeworkIcon;
  } cases[] = {
      {"nine characters", Json{{"oid", "m1"}, {"content", "一二三四五六七八九"}, {"send_user_name", "李明"}},
       "\n李明\n一二三四五六七八九", false},
      {"ten characters", Json{{"oid", "m2"}, {"content", "一二三四五六七八九十"}, {"send_user_name", "李明"}},
       "\n李明\n一二三四五六七八九十...", false},
      {"eleven characters", Json{{"oid", "m3"}, {"content", "一二三四五六七八九十一"}, {"send_user_name", "李明"}},
       "\n李明\n一二三四五六七八九十...", false},
      {"list", Json{{"oid", "m4"}, {"content", "春游"}, {"send_user_name", "李明"},
                    {"attachment", Json::array({{{"type", "number_list"},
                                                  {"data", {{"contents", Json::array({{{"1", "帽子"}}, {{"2", "水"}}})}}}}})}},
       "李明\n春游帽子水", false},
      {"homework", Json{{"oid", "m5"}, {"content", "作业"}, {"attachment", Json::array({{{"type", "homework"}, {"data", Json::object()}}})}},
       std::nullopt, true},
      {"picture and list", Json{{"oid", "m6"}, {"content", "照片"},
                                {"attachment", Json::array({{{"type", "img"}, {"data", {{"url", picture}}}},
                                                            {{"type", "number_list"}, {"data", Json::object()}}})}},
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = openList("cA", Json::array({commentRecord("k1", "p2", std::nullopt, "收到", c.message)}), false);
    auto cells = driver->findAll<KLTHistoryCommentCell>();
    ASSERT_EQ(cells.size(), 1u);
    auto& cell = *cells[0];
    // 89 is the height of a row whose comment takes one line; the kind of preview does not change
    // it.
    EXPECT_DOUBLE_EQ(cell.frame().height(), 89);
    if (c.preview) {
      EXPECT_TRUE(driver->isVisible(*cell.labContent));
      EXPECT_FALSE(driver->isVisible(*cell.ivThumb));
      const auto text = cell.labContent->text();
      // Only the end of the label's text is compared, so whatever the row puts in front of the
      // preview is left out of the check.
      EXPECT_EQ(text.substr(text.size() - c.preview->size()), *c.preview);
    } else {
      EXPECT_TRUE(cell.ivThumb->isHidden() == false);
      EXPECT_TRUE(cell.labContent->isHidden());
    }
    // The homework icon keeps to the bottom left corner of the box, which tells it from a picture.
    if (c.homeworkIcon) {
      EXPECT_EQ(cell.ivThumb->contentMode(), views::ContentMode::BottomLeft);
    }
    // The message also has a list, but the picture takes precedence. This is the one case with a
    // picture to load, so waiting for the request and for the decoded image is done here alone.
    if (std::string(c.name) == "picture and list") {
      ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : server.requests())
          if (r.path == "/pictures/p1.jpg") return true;
        return false;
      }));
      for (const auto& r : server.requests()) {
        if (r.path == "/pictures/p1.jpg") {
          // The row asks the server for a scaled picture through the query. The fixture matches on
          // the path and sends the full photo anyway, so the small size checked below can only
          // come from the decoding.
          EXPECT_NE(r.query.find("imageView2/0/w/"), std::string::npos);
        }
      }
      ASSERT_TRUE(waitUntil([&] { return bool(cell.ivThumb->image()); }));
      // The box is 64 points a side, and the screen's scale turns that into pixels. At a scale of
      // 2 it is 128, and the 1200 x 900 photo comes out about 171 x 128: the shorter side matches
      // the box and the longer one runs over it.
      const int box = int(std::ceil(64 * views::Screen::main().scale()));
      const auto& thumb = cell.ivThumb->image();
      EXPECT_EQ(std::min(thumb.pixelWidth(), thumb.pixelHeight()), box) << "decoded to fill the box, not at 1200 x 900";
      driver->advance(0.5);
      screenshot("comment-list-new");
    }
    pressBackAndSettle();
  }
  // A longer comment text grows the row by its lines beyond the first.
  const std::string longText = std::string(30, 'x') + " " + std::string(30, 'y') + " " + std::string(30, 'z');
  // The font size and the 150 points taken off the width have to be the ones commentHeight
  // measures with. If the cell's layout changes, these change with it.
  const auto font = views::Font::system(13);
  const double h = Additional::sizeWithFont(longText, font, {views::Screen::main().bounds().width() - 150, DBL_MAX})
                       .height;
  const double line = Additional::sizeWithFont("一", font, {DBL_MAX, DBL_MAX}).height;
  // Makes sure the text really wraps. With one line the sum below would come to 89 for any text,
  // and the check would prove nothing.
  ASSERT_GT(h, 2 * line);
  // Each height is cut to whole points before the subtraction. With a text of 47.7 and a line of
  // 15.9 that gives 89 + 47 - 15 = 121, where cutting the difference of 31.8 instead would give
  // 120.
  EXPECT_DOUBLE_EQ(KLTHistoryCommentCell::commentHeight(longText), 89 + std::trunc(h) - std::trunc(line));
  EXPECT_DOUBLE_EQ(KLTHistoryCommentCell::commentHeight("一行"), 89);
}

// The list is opened with no comments of its own although the record of cA holds one. Clearing
// therefore goes by the class ids, not by the comments handed over, and cB, which is not among the
// ids, keeps its count.
TEST_F(ClassCommentTest, TheNewModeClearsTheUnreadStateOfTheListedClassesOnly) {
  auto a = readState("cA", Json::array({commentRecord("k1", "p2", std::nullopt, "收到")}));
  auto b = readState("cB", Json::array({commentRecord("k2", "p2", std::nullopt, "好的")}));
  auto list = openList("cA", Json::array(), false);
  EXPECT_EQ(rows(*list), std::vector<std::string>{"header"});
  // A header row alone counts as empty, so the cover shows along with it.
  EXPECT_EQ(coverText(*list), "没有新评论~");
  EXPECT_EQ(a->unread_comment_count(), 0);
  EXPECT_EQ(a->unread_comments(), Json::array());
  EXPECT_EQ(b->unread_comment_count(), 1);
}

TEST_F(ClassCommentTest, TheHistoryAsksForTheFirstPageAndCoversAnEmptyList) {
  struct Case {
    const char* name;
    int status;
    Json reply;
    std::vector<std::string> rows;
    // The counter moves to 1 when the answer held comments, even if the filter then lists none of
    // them. An empty page and a failure leave it at 0.
    std::int64_t page;
    const char* cover;
  } cases[] = {
      {"a page", 200, Json{{"comments", Json::array({commentRecord("k1", "p2", std::nullopt, "收到")})}}, {"row"}, 1,
       nullptr},
      {"only others' replies", 200, Json{{"comments", Json::array({commentRecord("k1", "p2", "p3", "你好")})}}, {}, 1,
       "没有历史评论~"},
      {"an empty page", 200, Json{{"comments", Json::array()}}, {}, 0, "没有历史评论~"},
      {"a failure", 500, Json{{"error", "服务器开小差了"}}, {}, 0, "加载失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    // The route has to be in place before the list opens, since opening in history mode sends the
    // request. Setting it again replaces the answer of the previous case.
    server.route("GET", commentsPath(), fixture::Reply::json(c.reply, c.status));
    auto list = openList("cA,cB", Json::array(), true);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().queryItem("clazz_ids"), "cA,cB");
    // The first page is asked for by number alone, without begin_comment_time, whatever the answer
    // turns out to be.
    EXPECT_EQ(server.lastRequest().queryItem("page"), "1");
    EXPECT_FALSE(server.lastRequest().queryItem("begin_comment_time"));
    EXPECT_EQ(rows(*list), c.rows);
    EXPECT_EQ(list->page(), c.page);
    // A case without a cover text expects no cover at all, not one with an empty text.
    EXPECT_EQ(coverText(*list), c.cover ? std::optional<std::string>(c.cover) : std::nullopt);
    // The loading indicator has to go after a failure too, not only after a page that arrived.
    EXPECT_TRUE(indicators().empty());
    if (std::string(c.name) == "only others' replies") screenshot("comment-list-history-empty");
    if (std::string(c.name) == "a page") screenshot("comment-list-history");
    pressBackAndSettle();
  }
}

TEST_F(ClassCommentTest, ARowOpensItsMessageAloneAndTheHeaderLeadsToTheHistory) {
  // Answers the history request that the tap on the header sends near the end of the test.
  server.route("GET", commentsPath(), fixture::Reply::json(Json{{"comments", Json::array()}}));
  // The second comment has an empty message but still the message_id "m1". That its row opens
  // nothing shows that the row goes by the message it carries, not by the id.
  auto list = openList("cA", Json::array({commentRecord("k1", "p2", std::nullopt, "收到"),
                                          commentRecord("k2", "p2", std::nullopt, "没有消息", Json::object())}),
                       false);
  ASSERT_EQ(rows(*list), (std::vector<std::string>{"header", "row", "row"}));
  auto cells = onScreen<KLTHistoryCommentCell>();
  ASSERT_EQ(cells.size(), 2u);
  // A row without a stored message opens nothing.
  ASSERT_TRUE(driver->tap(cells[1]));
  driver->advance(1);
  EXPECT_EQ(top(), list);
  ASSERT_TRUE(driver->tap(cells[0]));
  driver->advance(1);
  auto shown = topAs<KLTMessageController>();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(shown->messageEntity());
  EXPECT_EQ(shown->messageEntity()->oid(), "m1");
  // Returns to the same list, which is still open, because the header tap below has to switch that
  // list and not a new one.
  nav->popViewController(false);
  driver->advance(1);
  settleRequests();

  EXPECT_EQ(list->title(), "新评论");
  ASSERT_TRUE(driver->tap(onScreen<KLTHistoryCommentHeader>().at(0)));
  settleRequests();
  // One request in total: the list of new comments sent none itself, and the tap sent exactly one.
  EXPECT_EQ(requestsTo("get_user_comments", "KLTMsgCommentService"), 1u);
  // The history has no header row, so an empty answer leaves no rows at all, where the new mode
  // would still show its header.
  EXPECT_TRUE(rows(*list).empty());
  EXPECT_EQ(coverText(*list), "没有历史评论~");
  // The bar says what is listed now.
  EXPECT_EQ(list->title(), "历史评论");
  EXPECT_TRUE(showsText("历史评论"));
  EXPECT_FALSE(showsText("新评论", true));
  screenshot("comments-switched-to-history");
}

// Puts the footer's view model on the home screen, on top of the signed-in teacher and the record
// helpers of the class above.
class LatestCommentsTest : public ClassCommentTest {
 protected:
  std::shared_ptr<KLTLatestCommentViewModel> attach(std::int64_t userType, const KLTClassEntityPtr& clazz,
                                                    const KLTStudentEntityPtr& student, std::int64_t index) {
    // Takes the model through its life by hand: properties first, then joining the home
    // controller, loading, and placing its view on screen. Whoever calls this has to end it with
    // viewDealloc.
    auto model = KLTViewModel::viewModel<KLTLatestCommentViewModel>({});
    model->setUserType(static_cast<KLTUserType>(userType));
    model->setClassEntity(clazz);
    model->setStudentEntity(student);
    model->setClassIndex(index);
    model->addToViewController(home);
    model->viewDidLoad();
    // The view gets a fixed frame, so that the footer has an area to be seen and tapped in.
    model->view()->setFrame(views::Rect(0, 300, 375, 60));
    home->view()->addSubview(model->view());
    driver->settle();
    return model;
  }
  KLTClassEntityPtr classA = KLTClassEntity::entityWithDictionary(Json{{"oid", "cA"}});
  KLTClassEntityPtr classB = KLTClassEntity::entityWithDictionary(Json{{"oid", "cB"}});
};

// The ids are the prefix with a running number, so unread(3, "a") holds a0, a1 and a2; the comment
// loop test relies on these. None of the comments has a target, so the list shows all of them to
// u1.
Json unread(int n, const std::string& prefix) {
  auto list = Json::array();
  for (int i = 0; i < n; ++i) list.push_back(commentRecord(prefix + std::to_string(i), "p2", std::nullopt, "收到"));
  return list;
}

TEST_F(LatestCommentsTest, TheFooterCountsTheShownClassOrEveryClass) {
  readState("cA", unread(3, "a"));
  readState("cB", unread(5, "b"));
  auto child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}});
  // The order matters: the class index of a parent points into this list, so 1 is class B and -1
  // stands for both classes.
  child->setClazzs({classA, classB});
  // Class A has 3 unread comments and class B has 5. A teacher gets the count of the class given,
  // a parent that of the indexed class, or 3 + 5 = 8 at index -1. Without a role the class given
  // is ignored and the count is 8 again.
  struct Case {
    const char* name;
    std::int64_t userType;
    KLTClassEntityPtr clazz;
    KLTStudentEntityPtr student;
    std::int64_t index;
    std::int64_t count;
    bool signOut;  // signs the user out first; the footer then gets the role the app holds, not `userType`
  } cases[] = {
      {"teacher on A", 75, classA, nullptr, -1, 3, false},
      {"teacher on B", 75, classB, nullptr, -1, 5, false},
      {"parent on every class", 25, nullptr, child, -1, 8, false},
      {"parent on B", 25, nullptr, child, 1, 5, false},
      {"no role", 0, classA, nullptr, -1, 8, false},
      // Signed out the user is still known (the sign-in screen offers the number again), so the footer counts the
      // user's records of every class; the role is gone.
      {"signed out", 75, classA, nullptr, -1, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t userType = c.userType;
    // This case has to stay last: nothing signs the user in again, so cases after it would run
    // signed out.
    if (c.signOut) {
      me->logout();
      // The sign-out does not finish within the call, so the role is read only once it is seen to
      // be gone.
      ASSERT_TRUE(waitUntil([] { return KLTSignedInUser::userType() == KLTUserTypeNone; }));
      ASSERT_FALSE(me->sessionId());
      userType = KLTSignedInUser::userType();
    }
    auto model = attach(userType, c.clazz, c.student, c.index);
    EXPECT_EQ(model->footer()->unreadCount(), c.count);
    // Without a role a tap opens nothing.
    if (userType != 25 && userType != 75) {
      // What the sign-out itself asked of the server has been answered before counting starts.
      ASSERT_TRUE(settleRequests());
      const auto before = server.requestCount();
      ASSERT_TRUE(driver->tap(model->footer()->button));
      driver->advance(1);
      ASSERT_TRUE(settleRequests());
      EXPECT_EQ(top(), home);
      EXPECT_EQ(server.requestCount(), before);
    }
    // Takes the footer off the screen and ends its model, so that the next case's footer, placed
    // at the same spot, is the only one there.
    model->view()->removeFromSuperview();
    model->viewDealloc();
  }
}

// Goes through one round of the footer: the loop raises the count from 3 to 4, a tap opens the
// list for class A and clears its record, and on the way back the footer is empty. Class B's five
// comments stay untouched throughout.
TEST_F(LatestCommentsTest, TheCommentLoopRaisesTheFooterOnScreenAndATapListsAndClears) {
  auto a = readState("cA", unread(3, "a"));
  readState("cB", unread(5, "b"));
  // The teacher's class A is polled by the background comment loop every 60 s.
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", Json::array({Json{{"oid", "cA"}}})}});
  server.route("GET", commentsPath(), fixture::Reply::json(Json{{"comments", Json::array()}}));
  // Started afresh, the loop asks at once (nothing new yet) and then every 60 s from now.
  auto loop = container->get<KLTCommentLoopingService>();
  // The loop may have asked before this point, so the test waits for the number to grow instead of
  // expecting a fixed one.
  const auto before = requestsTo("get_user_comments", "KLTMsgCommentService");
  loop->removeCommentAtMeLooping();
  loop->addCommentAtMeLooping();
  driver->advance(0.1);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("get_user_comments", "KLTMsgCommentService") > before; }));
  settleRequests();
  auto model = attach(75, classA, nullptr, -1);
  EXPECT_TRUE(showsText("3条新回复..."));

  // A minute later the service has a fourth comment for class A.
  Json fresh = commentRecord("a-new", "p3", std::nullopt, "明天几点到校？");
  // Later than the unread comments already stored, which all have 2000.
  fresh["created_at"] = 5000;
  server.route("GET", commentsPath(), fixture::Reply::json(Json{{"comments", Json::array({fresh})}}));
  const auto asked = requestsTo("get_user_comments", "KLTMsgCommentService");
  driver->advance(60);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("get_user_comments", "KLTMsgCommentService") > asked; }));
  settleRequests();
  // The answer arriving and the record being updated are separate steps, so the test waits for the
  // record before it looks at the label.
  ASSERT_TRUE(waitUntil([&] { return a->unread_comment_count() == 4; }));
  driver->advance(0.1);
  EXPECT_TRUE(showsText("4条新回复..."));
  EXPECT_EQ(lastRequestTo("get_user_comments", "KLTMsgCommentService")->queryItem("clazz_ids"), "cA");
  // Stops the loop before time is moved on again. The route still answers with the fresh comment,
  // and another round could interfere with the counts checked below.
  loop->removeCommentAtMeLooping();

  // Meanwhile the teacher's comment "a1" was deleted: the message's comments, asked for again, no longer list it.
  auto stillThere = Json::array();
  for (const char* id : {"a0", "a2", "a-new"}) {
    Json comment = commentRecord(id, "p2", std::nullopt, "收到");
    comment.erase("message");  // a message's own comments do not carry it again
    stillThere.push_back(comment);
  }
  // Every unread comment belongs to message m1, so this one message in the answer settles which of
  // them still exist.
  server.route("GET", pathOf("get_comments", "KLTMsgCommentService"),
               fixture::Reply::json(Json{{"messages", Json::array({Json{{"oid", "m1"}, {"comments", stillThere}}})}}));
  ASSERT_TRUE(driver->tap(model->footer()->button));
  driver->advance(1);
  auto list = topAs<KLTClassCommentController>();
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->historyMode);
  EXPECT_EQ(list->classIds, "cA");
  settleRequests();
  driver->advance(0.1);
  // Class A's comments only, the ones the list marks read, without the deleted one; class B's wait for its own list.
  EXPECT_EQ(rows(*list).size(), 1u + 3);
  EXPECT_EQ(a->unread_comment_count(), 0);
  EXPECT_EQ(KLTReadEntity::findByUserId(std::string("u1"), std::string("cB")).at(0)->unread_comment_count(), 5);
  pressBackAndSettle();
  // The model is driven by hand, so the return to the home screen has to be reported to it. It
  // then takes the count from the cleared record, and at zero the button is hidden.
  model->viewDidAppear(true);
  EXPECT_EQ(model->footer()->unreadCount(), 0);
  EXPECT_FALSE(driver->isVisible(*model->footer()->button));
  model->viewDealloc();
}

// Needs neither server nor screen, so it runs on a bare manager without the fixture.
TEST(ClassMsgCommentManagerTest, WatchesIdsAndAnnouncesAnUpdateOnlyWhenTheCountMatches) {
  KLTClassMsgCommentManager watcher;
  // An empty list of ids means no watch at all: the result has no value, where an empty set could
  // be mistaken for a watch.
  watcher.watchNewCommentsOfClassMsgs({});
  EXPECT_FALSE(watcher.currMonitorMsgIds());
  // The ids are kept as a set, so the repeated "m1" counts once and two ids are watched.
  watcher.watchNewCommentsOfClassMsgs({"m1", "m2", "m1"});
  EXPECT_EQ(watcher.currMonitorMsgIds(), (std::set<std::string>{"m1", "m2"}));
  std::vector<Json> updates;
  // Declared after the list its callback writes to, so it goes first at the end of the test and
  // the subscription does not outlive that list.
  rx::Lifetime lifetime;
  lifetime += watcher.msgCommentUpdated().changes().subscribe([&](const Json& v) { updates.push_back(v); });
  // A count of 1 against two ids announces nothing; the call after it, with a count of 2, does.
  // The single entry in `updates` also shows that subscribing does not deliver a value by itself.
  watcher.triggerKVOIfNeeded(1, {"m1", "m2"}, Json{{"m1", 1}});
  watcher.triggerKVOIfNeeded(2, {"m1", "m2"}, Json{{"m1", 2}});
  EXPECT_EQ(updates, (std::vector<Json>{Json{{"m1", 2}}}));
  watcher.stopWatchNewCommentsOfClassMsgs();
  EXPECT_FALSE(watcher.currMonitorMsgIds());
}

}  // namespace classcommenttest
