// The main path through the real class message screen: its write button, the send-type card, the writer, the post
// on the server and the message's way from sending to sent on the screen's list.
#include "ComposerFixture.h"

#include "composer/KLTSenderPanelViewModel.h"
#include "timeline/KLTMessageController.h"

namespace classscreenflowtest {

using namespace composertest;

class ClassScreenFlowTest : public ComposerTest {};

TEST_F(ClassScreenFlowTest, FromTheWriteButtonToThePostAndTheSentState) {
  auto classScreen = openClassScreen();
  ASSERT_TRUE(classScreen);
  auto button = classScreen->senderPanelViewModel ? classScreen->senderPanelViewModel->button() : nullptr;
  ASSERT_TRUE(button);
  std::vector<std::string> notices;
  std::vector<foundation::ObserverToken> watch;
  for (const char* name : {KLTWillSendMessageNotification, KLTDidSendMessageNotification})
    watch.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, [&notices, name](const foundation::Notification&) { notices.push_back(name); }));

  ASSERT_TRUE(screen->driver->tap(button));
  screen->advance(1);
  auto card = screen->driver->findAll<KLTSendMsgTypePanel>();
  ASSERT_EQ(card.size(), 1u);
  ASSERT_TRUE(screen->driver->tap(card[0]->choices()[0]->button()));
  screen->advance(1);
  writer = std::dynamic_pointer_cast<KLTMsgWriterController>(nav->topViewController());
  ASSERT_TRUE(writer);
  type("明天上午春游,请带午饭");
  // The server keeps its answer to the post until the card has been seen sending.
  server.route("POST", send, [](const fixture::RecordedRequest& request) { return serverCopyOf(request, "srv1").held(); });
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == classScreen; }));
  // The card is on the list at once, its header spinning while the message goes out.
  auto stateArea = [&]() -> std::shared_ptr<KLTMessageLoadingView> {
    auto cards = screen->driver->findAll<KLTMessageHeaderCard>();
    return cards.size() == 1 ? cards[0]->vState() : nullptr;
  };
  ASSERT_TRUE(tickUntil([&] { return server.heldCount() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return stateArea() != nullptr; })) << "no card of the message";
  EXPECT_NE(stateArea()->state(), 1u);
  EXPECT_FALSE(stateArea()->isHidden());
  EXPECT_FALSE(stateArea()->vLoading()->isHidden());
  EXPECT_TRUE(stateArea()->labTitle()->isHidden());
  server.releaseHeld();
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].value("content", ""), "明天上午春游,请带午饭");
  ASSERT_EQ(stored().size(), 1u);
  ASSERT_TRUE(tickUntil([&] { return stored()[0]->state() == 1; }));
  EXPECT_EQ(notices, (std::vector<std::string>{KLTWillSendMessageNotification, KLTDidSendMessageNotification}));
  // Sent: the card reloads and its state area goes, spinner and retry mark alike.
  screen->advance(1);
  ASSERT_TRUE(stateArea());
  EXPECT_EQ(stateArea()->state(), 1u);
  EXPECT_TRUE(stateArea()->isHidden());
  EXPECT_FALSE(showsText("重试"));
  screen->screenshot("class-screen-after-sending");
}

}  // namespace classscreenflowtest
