// Pictures of a table holding each kind of message card (From and To, title and text, numbered list, one and nine
// pictures, homework, a failed message with its retry mark, a system message) and of the long-press menu, at two
// screen sizes. They are written under the build tree (ui-screenshots/) for a person to look at.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "platform/views/Image.h"
#include "platform/views/ImageCache.h"

namespace cardscreenshotstest {

using namespace cardstest;

// Runs one scenario once per screen size and saves pictures of the result. The size parameter
// reaches the base fixture through screenSize(), which SetUp() calls to build the window before
// the test body starts. The body then signs in, stores messages, adds a row for each and shows the
// table, photographing it page by page before opening the menu of the first row. The few
// expectations check only that there was enough to scroll and which menu entries appear; the look
// of the cards is left to the viewer.
class CardScreenshotsTest : public CardsTest, public testing::WithParamInterface<views::Size> {
 protected:
  views::Size screenSize() const override { return GetParam(); }
  // The cast drops the decimals, giving "375" or "320". Screen sizes of equal width would share
  // picture names.
  std::string suffix() const { return std::to_string(static_cast<int>(GetParam().width)); }
};

TEST_P(CardScreenshotsTest, EveryCardKindAndTheMenu) {
  signIn();
  const std::string pid = std::to_string(::getpid());
  const views::Color colours[] = {views::Color::rgb(233, 150, 122), views::Color::rgb(143, 188, 143),
                                  views::Color::rgb(100, 149, 237), views::Color::rgb(238, 201, 0),
                                  views::Color::rgb(186, 85, 211)};
  std::vector<std::string> keys;
  // Caches a solid thumbnail under the key plus "_thumb", while the returned message part carries
  // the bare key. Colours repeat every five indexes, so picture 6 looks like picture 1.
  auto picture = [&](int index, int width, int height) {
    const std::string key = "cards-shot-" + pid + "-" + std::to_string(index);
    views::ImageCache::shared().store(views::Image::solid(colours[index % 5], {60, 60}), key + "_thumb");
    keys.push_back(key);
    return Json{{"type", "img"}, {"data", {{"width", width}, {"height", height}, {"key", key}}}};
  };
  Json nine = Json::array();
  for (int i = 0; i < 9; ++i) nine.push_back(picture(i + 1, 100, 100));
  const Json list{{"type", "number_list"},
                  {"data", {{"contents", Json::array({Json{{"1", "周五上午九点在校门口集合"}},
                                                      Json{{"2", "请带好水杯、帽子和午餐，穿运动鞋，注意防晒"}},
                                                      Json{{"3", "下午三点半返校"}}})}}}};
  const Json homework{{"type", "homework"},
                      {"data", {{"book_name", "口算天天练 二年级下册"}, {"press", "人民教育出版社"},
                                {"topic_count", 12}, {"use_time", 20}}}};

  // The sender "u1" is the user signIn() signs in, which makes this the user's own message. The
  // row is kept for the menu step.
  auto own = addRow<KLTBaseMessageToItem>(storeMessage({{"send_user_id", "u1"}, {"send_user_name", "王芳"},
                                             {"content", "#春游通知# 本周五全班去植物园春游，请家长做好准备。"},
                                             {"look_student_count", 12}}));
  addRow(storeMessage({{"content", "#春游安排#"}, {"attachment", {list}}, {"look_student_count", 3}}));
  addRow(storeMessage({{"content", "今天的手工课作品"}, {"attachment", {picture(0, 1000, 600)}}}));
  addRow(storeMessage({{"content", "运动会照片"}, {"attachment", nine}}));
  addRow(storeMessage({{"content", "今天的作业，明天交"}, {"attachment", {homework}}}));
  // The state argument replaces the received state after storing.
  addRow<KLTBaseMessageToItem>(storeMessage({{"send_user_id", "u1"}, {"send_user_name", "王芳"},
                                             {"content", "请家长检查孩子的作业"}},
                                            KLTMessageSendStateFailed));
  addRow(storeMessage({{"send_user_id", "SYSTEMADMIN_USER_ID"}, {"send_user_name", "系统消息"},
                       {"content", "欢迎加入二年级三班"}}));
  show();
  screen->advance(0.5);
  screen->screenshot("cards-" + suffix() + "-top");
  int page = 1;
  double offset = 0;
  // Needs the rows already loaded by show().
  const double maxOffset = table->contentSize().height - table->bounds().height();
  while (offset < maxOffset) {
    // Each step moves 80% of the table's height, so neighbouring pictures overlap by a fifth. The
    // clamp makes the last offset equal maxOffset, which ends the loop.
    offset = std::min(maxOffset, offset + table->bounds().height() * 0.8);
    table->setContentOffset({0, offset});
    screen->advance(0.5);
    screen->screenshot("cards-" + suffix() + "-page" + std::to_string(++page));
  }
  // The top picture counts as page 1, so this requires content taller than 1.8 table heights.
  EXPECT_GE(page, 3);

  // The menu of the sender's own text message.
  table->setContentOffset({0, 0});
  screen->advance(0.5);
  auto cell = cellOf(own);
  ASSERT_TRUE(cell);
  ASSERT_TRUE(screen->driver->longPress(cell->vGesture()));
  screen->advance(0.5);
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"撤回", "复制"}));
  screen->screenshot("cards-" + suffix() + "-menu");
  // The cache is shared, and both sizes use the same keys when run in one process.
  for (const auto& key : keys) views::ImageCache::shared().remove(key + "_thumb");
}

INSTANTIATE_TEST_SUITE_P(Screens, CardScreenshotsTest,
                         testing::Values(views::Size{375, 667}, views::Size{320, 568}),
                         [](const testing::TestParamInfo<views::Size>& info) {
                           return "W" + std::to_string(static_cast<int>(info.param.width));
                         });

}  // namespace cardscreenshotstest
