// A parent's confirmation from the class message screen: the card's blue button opens the confirm screen, "发送"
// reaches the server, the pager opens on its detail page, and back returns past the confirm screen to the class
// message screen, whose card now shows its confirmed line.
#include <gtest/gtest.h>

#include "StatusFixture.h"
#include "cards/KLTMessageConfirmCard.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTUserConfirmController.h"

namespace confirmflowtest {

using namespace statustest;

class ConfirmFlowTest : public StatusTest {};

TEST_F(ConfirmFlowTest, FromTheBlueButtonToTheConfirmedLine) {
  signIn(kParent);
  answerMessage("get_message_is_confirm", Json{{"messages", Json::array({{{"message_confirm_status", 0}}})}});
  answerMessage("confirm_clazz_messages", serverMessage("m1"));
  answerMessage("get_message_confirm_data",
                Json{{"messages", Json::array({{{"confirm_students", Json::array({student("s1", "小明", 1, true, 1000, "已收到")})}}})}});
  auto message = storeMessage({{"oid", "m1"}, {"confirm_status", 1}, {"content", "周五春游，请确认孩子参加。"}}, 1);
  auto messageScreen = openMessageScreen(message, true);
  auto cards = screen->driver->findAll<KLTMessageConfirmCard>();
  ASSERT_EQ(cards.size(), 1u);
  auto card = cards[0];
  ASSERT_FALSE(card->vUnReadNoticeOption()->isHidden());
  ASSERT_FALSE(card->showsGreyButton());
  screen->screenshot("confirm-flow-card-blue");

  ASSERT_TRUE(screen->driver->tap(card->confirmButton()));
  screen->advance(1);
  auto confirm = top<KLTUserConfirmController>();
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(screen->driver->tap(confirm->confirmViewModel->btnSend()));
  settle();
  screen->advance(1);
  auto sent = requestsTo(path("confirm_clazz_messages"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].field("student_id"), "s1");
  auto pager = top<KLTConfirmInfoController>();
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->currentIndex(), 1u);

  ASSERT_TRUE(screen->driver->pressBack());
  screen->advance(1);
  settle();
  EXPECT_EQ(top<KLTMessageController>(), messageScreen);
  EXPECT_FALSE(card->vReadNoticeOption()->isHidden());
  EXPECT_TRUE(card->vUnReadNoticeOption()->isHidden());
  screen->screenshot("confirm-flow-card-confirmed");
}

}  // namespace confirmflowtest
