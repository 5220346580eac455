// The write button with its send-type card on a class screen, the title buttons and the button title panel, and
// the writer's keyboard accessory.
#include "ComposerFixture.h"

#include "composer/KLTSenderPanelViewModel.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "ui/KLTColor.h"

namespace panelstest {

using namespace composertest;

// Each test starts on a pushed class screen that carries the write button, set up for a teacher
// and the fixture's class.
class PanelsTest : public ComposerTest {
 protected:
  void SetUp() override {
    ComposerTest::SetUp();
    classScreen = std::make_shared<KLTBaseViewController>();
    nav->pushViewController(classScreen, false);
    screen->advance(0.5);
    panelModel = KLTViewModel::viewModel<KLTSenderPanelViewModel>({});
    panelModel->setClassEntity(clazz);
    panelModel->setUserType(KLTUserTypeTeacher);
    panelModel->addToViewController(classScreen);
    // The frame works out to x 317 and y 545, with a side of 44.
    panelModel->button()->setFrame({375 - 14 - 44, 667 - 64 - 14 - 44, 44, 44});
    screen->advance(0.2);
  }
  void TearDown() override {
    panelModel.reset();
    classScreen.reset();
    ComposerTest::TearDown();
  }
  // Searches the view tree afresh on each call, so a null result means that no card is up now.
  // Tests use this both to wait for the card and to prove it has closed.
  std::shared_ptr<KLTSendMsgTypePanel> card() const {
    auto all = screen->driver->findAll<KLTSendMsgTypePanel>();
    return all.empty() ? nullptr : all.back();
  }
  // A failed ASSERT leaves only this helper, not the test that called it. That is why tests check
  // card() again before they use it.
  void openCard() {
    ASSERT_TRUE(screen->driver->tap(panelModel->button()));
    screen->advance(1);
    ASSERT_TRUE(card());
  }
  // Gives null when the top screen is of another type, for instance when the class screen is still
  // on top.
  std::shared_ptr<KLTMsgWriterController> topWriter() const {
    return std::dynamic_pointer_cast<KLTMsgWriterController>(nav->topViewController());
  }

  std::shared_ptr<KLTBaseViewController> classScreen;
  std::shared_ptr<KLTSenderPanelViewModel> panelModel;
};

// Choice 2 isn't in this table, because it passes through the homework chooser and has a test of
// its own.
TEST_F(PanelsTest, EachChoiceRecordsItsEventAndOpensItsWriter) {
  struct Case {
    std::int64_t index;
    bool tapTitle;  // a tap on the title counts like one on the icon
    std::string event;
    std::uint64_t writerType, attachementType;
    bool picker;
  } cases[] = {{0, false, "choose-sentM", 1, 0, false},
               {3, false, "choose-sentL", 2, 0, false},
               {1, true, "choose-sentP", 1, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    // The recorder is shared, so it is reset for each case; the list then holds just the opening
    // of the card and the choice.
    device::Analytics::shared().reset();
    openCard();
    ASSERT_TRUE(card());
    if (c.index == 0) screen->screenshot("send-type-panel");
    auto choice = card()->choices()[static_cast<std::size_t>(c.index)];
    // Converting to a null view gives coordinates that can be tapped as a point. The tap then has
    // to find its own way to the choice, which a tap on the button object wouldn't show.
    const auto target = c.tapTitle ? choice->titleLabel()->convertRect(choice->titleLabel()->bounds(), nullptr)
                                   : choice->iconImage()->convertRect(choice->iconImage()->bounds(), nullptr);
    screen->driver->tap(views::Point{target.midX(), target.midY()});
    screen->advance(1);
    EXPECT_EQ(events(), (std::vector<std::string>{"clickeditM", c.event}));
    EXPECT_FALSE(card());
    auto w = topWriter();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->classEntity, clazz);
    EXPECT_EQ(w->writerType(), c.writerType);
    EXPECT_EQ(w->attachementType(), c.attachementType);
    // The picker shows once the library has answered its permission check.
    if (c.picker) {
      EXPECT_TRUE(waitUntil([&] { return nav->presentedViewController() != nullptr; }));
    } else {
      EXPECT_FALSE(nav->presentedViewController());
    }
    // The way back is undone in order: the picker, the keyboard, then the writer. The next case
    // needs the class screen on top again to reach the write button.
    if (nav->presentedViewController()) nav->dismissViewController(false);
    views::Keyboard::shared().dismiss();
    screen->advance(1);
    nav->popToViewController(classScreen, false);
    screen->advance(1);
  }
}

TEST_F(PanelsTest, HomeworkGoesThroughTheChooserAndOpensTheWriterWithTheBook) {
  // The book has to be set before the choice is tapped, since the test itself never taps anything
  // in the chooser.
  nextBook = homework("b1", "语文一");
  openCard();
  ASSERT_TRUE(card());
  ASSERT_TRUE(screen->driver->tap(card()->choices()[2]->button()));
  screen->advance(2);
  EXPECT_EQ(events(), (std::vector<std::string>{"clickeditM", "choose-sentB"}));
  EXPECT_FALSE(nav->presentedViewController());
  auto w = topWriter();
  ASSERT_TRUE(w);
  // A book gives attachment type 1, where the picture choice gives 2. It also turns feedback on
  // and enables saving, although no text has been typed.
  EXPECT_EQ(w->attachementType(), 1u);
  ASSERT_EQ(w->attachements()->size(), 1u);
  EXPECT_TRUE(w->moreInputAccessoryView()->needFeedBack());
  EXPECT_TRUE(w->saveButton()->isEnabled());
}

TEST_F(PanelsTest, ATapOutsideOrOnCloseOpensNothing) {
  for (bool outside : {true, false}) {
    SCOPED_TRACE(outside ? "outside" : "close");
    device::Analytics::shared().reset();
    openCard();
    ASSERT_TRUE(card());
    if (outside) {
      // A point near the top edge serves as the place outside the card.
      screen->driver->tap(views::Point{187, 20});
    } else {
      ASSERT_TRUE(screen->driver->tap(card()->closeButton()));
    }
    screen->advance(1);
    EXPECT_FALSE(card());
    EXPECT_EQ(nav->topViewController(), classScreen);
    // Closing the card records no event of its own, so only the opening is listed.
    EXPECT_EQ(events(), (std::vector<std::string>{"clickeditM"}));
  }
}

TEST_F(PanelsTest, TheSendTypeCardLaysItsChoicesOutInTwoRows) {
  openCard();
  auto panel = card();
  ASSERT_TRUE(panel);
  EXPECT_GE(panel->frame().height(), 208);
  const auto& c = panel->choices();
  // Choice 1 is centred and its neighbours sit one width of 80 to either side. A card 320 wide
  // would give 120 for the centre, 40 for the left and 200 for the right. Choice 3 starts the
  // second row below choice 0, at 24 + 80 = 104.
  const double centre = (panel->bounds().width() - 80) / 2;
  EXPECT_EQ(c[1]->frame(), views::Rect(centre, 24, 80, 80));
  EXPECT_EQ(c[0]->frame(), views::Rect(centre - 80, 24, 80, 80));
  EXPECT_EQ(c[2]->frame(), views::Rect(centre + 80, 24, 80, 80));
  EXPECT_EQ(c[3]->frame(), views::Rect(centre - 80, 104, 80, 80));
  EXPECT_EQ(c[0]->titleLabel()->text(), "发消息");
  EXPECT_EQ(c[0]->iconImage()->frame(), views::Rect(24, 14, 32, 32));
  EXPECT_EQ(c[0]->button()->frame(), views::Rect(0, 0, 80, 80));
}

// Items are 80 wide and high with gaps of 24, three to a row. Two items take 80 + 24 + 80 = 184,
// three take 288, and five fill two rows and so are 184 high. The panel adds 56 to the height of
// its items, half of it above them: 184 + 56 = 240.
TEST(ButtonTitlePanel, WidthsFollowTheChoicesInRowsOfThree) {
  UiScreen screen;
  struct Case {
    int n;
    double width, height, panelHeight;
  } cases[] = {{1, 80, 80, 136}, {2, 184, 80, 136}, {3, 288, 80, 136}, {5, 288, 184, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    auto panel = std::make_shared<KLTButtonTitlePanel>();
    std::vector<std::int64_t> taps;
    panel->selectedPanel = [&](std::int64_t i) { taps.push_back(i); };
    for (int i = 0; i < c.n; ++i) panel->addItem(views::Image::named("msg_writer_homework_book_icon"), "书");
    EXPECT_EQ(panel->preferredHeight(), c.panelHeight);
    panel->setFrame({14, 100, 347, panel->preferredHeight()});
    screen.root->addSubview(panel);
    // Called once the items and the frame are both set, as the centring depends on the two: for
    // two items the container starts at (347 - 184) / 2 = 81.5.
    panel->updateUI();
    screen.advance(0.1);
    EXPECT_EQ(panel->buttonContainer()->frame(), views::Rect((347 - c.width) / 2, 28, c.width, c.height));
    // With five items, indexes 3 and 4 open the second row, one item and one gap down at 104.
    if (c.n == 5) {
      EXPECT_EQ(panel->buttonItems()[3]->frame(), views::Rect(0, 104, 80, 80));
      EXPECT_EQ(panel->buttonItems()[4]->frame(), views::Rect(104, 104, 80, 80));
    }
    // A single item has no index 1 to tap. The handler receives the zero-based index in the order
    // of adding.
    if (c.n >= 2) {
      ASSERT_TRUE(screen.driver->tap(panel->buttonItems()[1]->button()));
      EXPECT_EQ(taps, (std::vector<std::int64_t>{1}));
    }
    // Taken down in each round so that the next panel doesn't share the screen with it, and
    // because its handler refers to a list that ends with the round.
    panel->removeFromSuperview();
  }
}

TEST_F(PanelsTest, TheAccessoryShowsWhatItsHostSets) {
  // The last argument is the writer type: with 2 the events button starts selected, filled blue
  // and without a border. Setting type 1 reverses all three.
  auto accessory = std::make_shared<KLTMsgWriterKeyboardAccessoryView>(views::Rect(0, 400, 375, 52), 2);
  classScreen->view()->addSubview(accessory);
  screen->advance(0.1);
  EXPECT_TRUE(accessory->eventsButton()->isSelected());
  EXPECT_EQ(accessory->eventsButton()->layer().borderWidth(), 0);
  EXPECT_EQ(accessory->eventsButton()->backgroundColor(), KLTColor::blueColor01());
  accessory->setWriterType(1);
  EXPECT_FALSE(accessory->eventsButton()->isSelected());
  EXPECT_EQ(accessory->eventsButton()->backgroundColor(), views::Color::white());
  EXPECT_GT(accessory->eventsButton()->layer().borderWidth(), 0);

  EXPECT_EQ(accessory->canConfirmButton()->titleForState(views::ControlState::Normal), " 无需反馈");
  accessory->setNeedFeedBack(true);
  EXPECT_EQ(accessory->canConfirmButton()->titleForState(views::ControlState::Normal), " 签字反馈");
  EXPECT_TRUE(accessory->canConfirmButton()->isSelected());

  // The initial add state is not applied; every later set is followed.
  EXPECT_FALSE(accessory->attachementEnable());
  EXPECT_TRUE(accessory->addButton()->isEnabled());
  accessory->setAttachementEnable(false);
  EXPECT_FALSE(accessory->addButton()->isEnabled());

  // Enabled again because the add button is about to be tapped.
  accessory->setAttachementEnable(true);
  std::vector<std::int64_t> tags, posted;
  accessory->acessorySelectedHandler = [&](std::int64_t tag) { tags.push_back(tag); };
  // The token is kept for the rest of the test to hold the observation. The notification's object
  // must contain exactly an int64, since any_cast throws on any other integer type.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTMsgWriterKeyboardAccessoryViewNotification, [&](const foundation::Notification& n) {
        posted.push_back(std::any_cast<std::int64_t>(n.object));
      });
  screen->advance(0.1);
  ASSERT_TRUE(screen->driver->tap(accessory->addButton()));
  ASSERT_TRUE(screen->driver->tap(accessory->canConfirmButton()));
  // Adding is tag 1 and confirming is tag 2. Each tap must arrive once through the handler and
  // once through the notification.
  EXPECT_EQ(tags, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(posted, (std::vector<std::int64_t>{1, 2}));
  const auto pill = accessory->canConfirmButton()->frame();
  EXPECT_EQ(pill.height(), 36);
  EXPECT_EQ(pill.maxX(), 375 - 14);
  // The add button is 36 wide and ends 4 before the pill; 8 from the top centres its 36 in the
  // accessory's 52.
  EXPECT_EQ(accessory->addButton()->frame(), views::Rect(pill.x() - 4 - 36, 8, 36, 36));
  accessory->removeFromSuperview();
}

}  // namespace panelstest
