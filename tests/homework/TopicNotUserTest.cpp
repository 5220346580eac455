// The cannot-do list: its request, the names as tags in reply order under the count line, taps that open nothing,
// the container that grows with the cloud, and the cut back title.
#include "homework/KLTTopicNotUserController.h"
#include "notebooks/KLTNotebookContent.h"
#include "platform/views/CollectionView.h"
#include "tests/homework/HomeworkFixture.h"
#include "ui/ZKTagListView.h"

namespace homeworktest {
namespace topicnotusertest {

// Reads the names back from the models behind the tags, so that order and duplicates can be
// compared with the reply.
class TopicNotUserTest : public HomeworkTest {
 protected:
  std::shared_ptr<KLTTopicNotUserController> openList(const std::string& title = "小明吃了半个苹果",
                                                      bool quick = false) {
    auto list = std::make_shared<KLTTopicNotUserController>();
    list->topicId = "t1";
    list->topicTitle = title;
    list->classId = "c1";
    list->homeworkId = "h1";
    list->userType = KLTUserTypeTeacher;
    nav->pushViewController(list, true);
    // The toast of a failed load soon goes, so this path stops after 0.3 seconds instead of
    // settling. It waits for a request as well as for idleness, since the screen may also be idle
    // before anything is sent.
    if (quick) {
      // Within the second a toast stays.
      waitUntil([&] { return server.requestCount() > 0 && idle(); });
      screen->advance(0.3);
    } else {
      settle();
    }
    return list;
  }
  // A tag without a value comes out as an empty string and isn't skipped, so the result has one
  // entry per tag. Tags must carry a KLTTagModel, since the pointer is used unchecked.
  std::vector<std::string> tagValues(const KLTTopicNotUserController& list) const {
    std::vector<std::string> out;
    for (const auto& tag : list.notViewModel->notView->vTags->tags) out.push_back(tag.object<KLTTagModel>()->value.value_or(""));
    return out;
  }
};

TEST_F(TopicNotUserTest, NamesBecomeTagsInReplyOrderUnderTheCount) {
  auto list = openList();
  const auto* request = lastRequestTo("get_topic_statistic");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->queryItem("oid"), std::optional<std::string>("h1"));
  EXPECT_EQ(request->queryItem("topic_id"), std::optional<std::string>("t1"));
  EXPECT_EQ(request->queryItem("clazz_id"), std::optional<std::string>("c1"));
  // A name that comes twice stays twice, because two pupils can share one, and the count line
  // includes both: three tags, three pupils.
  EXPECT_EQ(tagValues(*list), (std::vector<std::string>{"甲", "乙", "甲"}));
  EXPECT_EQ(list->notViewModel->notView->labTitle->text(), "本班有3人不会做这道题");
  // The container is the label's 44 points plus the cloud's content height.
  auto& view = *list->notViewModel->notView;
  const double cloud = view.vTags->collectionView()->contentSize().height;
  EXPECT_GT(cloud, 0);
  EXPECT_EQ(view.contentView->frame().height(), cloud + 44);
  saveScreenshot("homework-cannot-do-list");
  // A tap marks the tag and sends nothing.
  const auto before = server.requestCount();
  // 乙 is the name that occurs once among the tags, so the tap has one possible target.
  ASSERT_TRUE(screen->driver->tapText("乙"));
  settle();
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_EQ(top<KLTTopicNotUserController>(), list);
}

TEST_F(TopicNotUserTest, ManyNamesGrowTheContainerAndEmptyRepliesCountZero) {
  Json names = Json::array();
  for (int i = 0; i < 90; ++i) names.push_back("学生" + std::to_string(i));
  answerHw("get_topic_statistic", statisticReply(names));
  auto many = openList();
  auto& view = *many->notViewModel->notView;
  EXPECT_GT(view.contentView->frame().height(), view.bounds().height()) << "the list scrolls";
  EXPECT_EQ(view.contentSize().height, view.contentView->frame().height());
  nav->popToRootViewController(false);
  screen->advance(1);
  Json without = statisticReply(Json::array()), nulled = without;
  without.erase("student_names");
  nulled["student_names"] = nullptr;
  // A missing key, a null and an empty array all give the same result: no tags and a 0 in the
  // count line.
  for (const Json& reply : {without, nulled, statisticReply(Json::array())}) {
    SCOPED_TRACE(reply.dump());
    answerHw("get_topic_statistic", reply);
    auto list = openList();
    EXPECT_TRUE(tagValues(*list).empty());
    EXPECT_EQ(list->notViewModel->notView->labTitle->text(), "本班有0人不会做这道题");
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(TopicNotUserTest, AFailedLoadToastsAndLeavesTheListEmpty) {
  answerHw("get_topic_statistic", Json{{"error", "统计不可用"}}, 400);
  auto list = openList("小明吃了半个苹果", true);
  EXPECT_TRUE(screen->driver->viewWithText("统计不可用"));
  // The count line stays blank after a failure. A 0 here would claim that the whole class can do
  // the topic.
  EXPECT_EQ(list->notViewModel->notView->labTitle->text(), "");
  EXPECT_TRUE(tagValues(*list).empty());
}

TEST_F(TopicNotUserTest, LeavingBeforeTheNamesComeTakesTheIndicatorDownWhenTheyCome) {
  hold("get_topic_statistic", statisticReply({"甲"}), "KLTHomeworkService");
  // openList waits for the load to finish, and the reply is held back here, so the controller is
  // built in place.
  auto list = std::make_shared<KLTTopicNotUserController>();
  list->topicId = "t1";
  list->classId = "c1";
  list->homeworkId = "h1";
  list->userType = KLTUserTypeTeacher;
  nav->pushViewController(list, true);
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    // Drops the test's own pointer, which would otherwise keep the list alive until the reply.
    list.reset();
    screen->advance(1);
  }));
  settle();
}

TEST_F(TopicNotUserTest, BackTitleIsCutToTwelveCharacters) {
  // Fourteen characters go in; the first twelve stay and "…" follows them, thirteen in all.
  auto list = openList("一二三四五六七八九十一二三四");
  EXPECT_EQ(list->backTitle(), std::optional<std::string>("一二三四五六七八九十一二…"));
}

}  // namespace topicnotusertest
}  // namespace homeworktest
