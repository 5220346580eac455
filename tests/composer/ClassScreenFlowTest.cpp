// The main path through the real class message screen: its write button, the send-type card, the writer, the post
// on the server and the message's way from sending to sent on the screen's list.
#include "ComposerFixture.h"

#include "composer/KLTSenderPanelViewModel.h"
#include "timeline/KLTMessageController.h"

namespace classscreenflowtest {

using namespace composertest;

class ClassScreenFlowTest : public ComposerTest {};

TEST_F(ClassScreenFlowTest, FromTheWriteButtonToThePostAndTheSentState) {
  auto classScreen = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
  ASSERT_TRUE(classScreen);
  classScreen->setClassEntity(clazz);
  nav->pushViewController(classScreen, false);
  screen->advance(1);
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
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == classScreen; }));
  ASSERT_TRUE(tickUntil([&] { return posts().size() == 1; }));
  EXPECT_EQ(posts()[0].value("content", ""), "明天上午春游,请带午饭");
  ASSERT_EQ(stored().size(), 1u);
  ASSERT_TRUE(tickUntil([&] { return stored()[0]->state() == 1; }));
  EXPECT_EQ(notices, (std::vector<std::string>{KLTWillSendMessageNotification, KLTDidSendMessageNotification}));
  screen->screenshot("class-screen-after-sending");
}

}  // namespace classscreenflowtest
