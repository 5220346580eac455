// The writer screen: its four openings, the send button, leaving, the type switch and the feedback choice, usage
// events, and the attachment operations (kind checks, picker results, gallery, homework books and their preview).
#include "ComposerFixture.h"

#include "account/KLTAppHelperController.h"
#include "cards/KLTMessageHomeworkCard.h"
#include "homework/KLTHomeworkViewController.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTColor.h"
#include "ui/KLTListItemPanel.h"

namespace writerscreentest {

using namespace composertest;

// Adds two probes to the composer fixture: which row has the keyboard, and whether a controller is
// presented over the writer. The tests drive the screen through the fixture's helpers and then
// read the writer, its data model and its accessory view, because one choice has to show up in all
// of them.
class WriterScreenTest : public ComposerTest {
 protected:
  // The row whose text view has the keyboard, or −1.
  std::int64_t editingRow() const {
    // A row without a cell is skipped rather than failed, so −1 means that no row with a cell has
    // the keyboard.
    for (std::int64_t r = 0; r < static_cast<std::int64_t>(writer->contents()->size()); ++r)
      if (auto cell = row(r); cell && cell->textView()->isFirstResponder()) return r;
    return -1;
  }
  // True for whatever is presented, not just the picker, so it only answers the question right
  // after an opening, before anything else can be on top.
  bool pickerShown() const { return presented() != nullptr; }
};

// Each case opens a writer from the root, compares it with its table line and takes everything
// down again, so the order of the cases does not matter.
TEST_F(WriterScreenTest, FourOpenings) {
  struct Case {
    const char* name;
    std::uint64_t writerType, attachementType;
    std::vector<Json> books;
    // An empty text and a missing one are told apart: the events opening starts with "" in its
    // title row and "<nil>" in its two item rows.
    std::vector<std::string> rows;
    std::string placeholder;
    bool feedback;
    // The events opening puts the keyboard in row 1, the first item, and not in the title row 0;
    // the pictures opening leaves it hidden because the picker comes up.
    std::int64_t keyboardRow;  // −1: none
    bool picker;
    // True for the homework opening alone: its book is attached from the start, which is enough to
    // send without any text.
    bool sendEnabled;
  } cases[] = {
      {"message", 1, 0, {}, {"<nil>"}, "撰写消息...", false, 0, false, false},
      {"pictures", 1, 2, {}, {"<nil>"}, "补充几句...", false, -1, true, false},
      {"homework", 1, 1, {homework("b1", "语文一")}, {"<nil>"}, "补充几句...", true, 0, false, true},
      {"events", 2, 0, {}, {"", "<nil>", "<nil>"}, "标题...", true, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openWriter(c.writerType, c.attachementType, c.books);
    // The attachment type is tested before the writer type, since three openings share writer type
    // 1: 1/2 gives "pictures", 1/1 "homework", 2/0 "events" and 1/0 falls through to "message".
    screen->screenshot(std::string("writer-opening-") + (c.attachementType == 2   ? "pictures"
                                                         : c.attachementType == 1 ? "homework"
                                                         : c.writerType == 2      ? "events"
                                                                                  : "message"));
    EXPECT_EQ(rowTexts(), c.rows);
    ASSERT_TRUE(row(0));
    EXPECT_EQ(row(0)->textView()->placeholder().value_or(""), c.placeholder);
    // The choice is held twice, in the strip that shows it and in the data model as needConfirm;
    // both must start with the same value.
    EXPECT_EQ(writer->moreInputAccessoryView()->needFeedBack(), c.feedback);
    EXPECT_EQ(writer->dataModel()->needConfirm, c.feedback);
    EXPECT_EQ(editingRow(), c.keyboardRow);
    EXPECT_EQ(pickerShown(), c.picker);
    EXPECT_EQ(writer->saveButton()->isEnabled(), c.sendEnabled);
    EXPECT_EQ(writer->navigationItem().rightBarButtonItems().size(), 2u);
    // Keyboard and picker go before the pop. A picker left over from the pictures case would make
    // pickerShown() true in the homework case, which expects none.
    views::Keyboard::shared().dismiss();
    if (pickerShown()) nav->dismissViewController(false);
    screen->advance(1);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(WriterScreenTest, SendIsEnabledAndBlueOnlyWithTextOrAnAttachment) {
  openWriter(1);
  auto send = writer->saveButton();
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(send->titleColorForState(views::ControlState::Normal), KLTColor::grayColor03());
  // Spaces and line breaks alone do not count as text.
  type(" \n ");
  EXPECT_FALSE(send->isEnabled());
  type("a");
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(send->titleColorForState(views::ControlState::Normal), KLTColor::blueColor01());
  // Takes the "a" away again, so only the blanks are left and the button must go back to disabled,
  // not just stay as it was after the first letter.
  pressDelete();
  EXPECT_FALSE(send->isEnabled());
  // An attachment without text can be sent.
  writer->appendPhotos({photo("a.jpg")});
  screen->advance(0.5);
  EXPECT_TRUE(send->isEnabled());
}

TEST_F(WriterScreenTest, LeavingAsksOnlyWhenSomethingWasWritten) {
  openWriter(1);
  // Blanks count as nothing written, the same rule as for the send button, so the writer closes
  // without asking.
  type("   ");
  ASSERT_TRUE(tapLeftItem(*writer));
  EXPECT_FALSE(shownAlert());
  EXPECT_FALSE(writerShown());

  openWriter(1);
  type("明天");
  ASSERT_TRUE(tapLeftItem(*writer));
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->content(), "退出此次编辑?");
  screen->screenshot("writer-exit-dialog");
  ASSERT_TRUE(tapAlertButton(0));  // 取消 keeps everything
  EXPECT_TRUE(writerShown());
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"明天"}));
  // Cancelling must not use the question up: the next attempt to leave asks again.
  ASSERT_TRUE(tapLeftItem(*writer));
  ASSERT_TRUE(tapAlertButton(1));  // 退出
  EXPECT_FALSE(writerShown());
  // Neither way of leaving, with or without the question, may put a message in the store.
  EXPECT_TRUE(stored().empty());
}

TEST_F(WriterScreenTest, TheTypeSwitchRebuildsTheRowsAndKeepsTheFeedbackChoice) {
  openWriter(1);
  // The tag and the first item share one line, so the switch has to cut the line at the closing
  // hash.
  type("#Trip#Bring lunch");
  tapAccessory(0);
  // Writer, data model and view model each report the type; if one lagged behind, rows would be
  // built or sent for the wrong kind.
  EXPECT_EQ(writer->writerType(), 2u);
  EXPECT_EQ(writer->dataModel()->writerType, 2u);
  EXPECT_EQ(writer->writerViewModel()->writerType(), 2u);
  EXPECT_TRUE(writer->moreInputAccessoryView()->eventsButton()->isSelected());
  // "#Trip#Bring lunch" splits into the title "Trip", the item "Bring lunch" and one empty row
  // added at the end for further typing.
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Trip", "Bring lunch", ""}));
  // An events opening starts with feedback on, but reaching the events type by a switch leaves the
  // choice at the message opening's false.
  EXPECT_FALSE(writer->moreInputAccessoryView()->needFeedBack());  // not changed by a switch
  tapAccessory(0);
  // The way back is not letter for letter: merging puts the tag on a line of its own, so a line
  // break now stands where none was typed, and the empty last row adds nothing.
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"#Trip#\nBring lunch"}));
  EXPECT_FALSE(writer->moreInputAccessoryView()->eventsButton()->isSelected());
}

// A switch to events lays a first item of two lines out whole at once: the row and its text view hold every line.
TEST_F(WriterScreenTest, AnEventsSwitchShowsEveryLineOfTheFirstItem) {
  openWriter(1);
  type("#春游#请家长在周五之前为孩子准备好午餐、饮用水和一件薄外套，早上七点半在校门口集合");
  tapAccessory(0);
  screen->advance(1);
  ASSERT_EQ(writer->writerType(), 2u);
  // Section 0 holds the text rows: row 0 is the title "春游", row 1 the long item.
  auto cell = std::dynamic_pointer_cast<KLTMsgTextWriterCell>(writer->table()->cellForRow({0, 1}));
  ASSERT_TRUE(cell);
  const auto& text = *cell->textView();
  // Guards the test itself: if the item fitted on one line, the height checks below would pass
  // without proving anything. The one point taken off allows for rounding.
  ASSERT_GT(text.contentSize().height, 2 * views::Font(14).lineHeight() - 1) << "the item takes two lines or more";
  // The text view must be as high as its content, within half a point, or the last line would be
  // cut off.
  EXPECT_GE(text.frame().height() + 0.5, text.contentSize().height);
  // The row needs 28 points more than the text, so a text view of the right height in a row that
  // stayed too low also fails.
  EXPECT_GE(writer->table()->rectForRow({0, 1}).height() + 0.5, text.contentSize().height + 28);
  screen->screenshot("writer-events-switch");
}

// The event is expected only when feedback is chosen in a message or pictures opening. Homework
// and events openings already start with feedback on and record nothing, and neither does choosing
// "无需反馈".
TEST_F(WriterScreenTest, TheFeedbackPanelChoosesAndRecordsByTheOpening) {
  struct Case {
    std::uint64_t writerType, attachementType;
    std::int64_t choice;
    std::vector<std::string> events;
  } cases[] = {
      {1, 0, 1, {"sentM-feedback"}}, {1, 2, 1, {"sentM-feedback"}}, {1, 1, 1, {}},
      {2, 0, 1, {}},                 {1, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.writerType) + "/" + std::to_string(c.attachementType) + " row " +
                 std::to_string(c.choice));
    // Clears what earlier cases recorded, as the whole event list is compared below.
    device::Analytics::shared().reset();
    openWriter(c.writerType, c.attachementType, c.attachementType == 1 ? std::vector<Json>{homework("b", "书")} : std::vector<Json>{});
    // The pictures opening presents the picker at once; it has to go before the accessory strip
    // can be tapped.
    if (presented()) nav->dismissViewController(false);
    screen->advance(1);
    // Accessory item 2 opens the feedback panel; item 0 switches the type and item 1 opens the
    // attachment panel.
    tapAccessory(2);
    auto panels = screen->driver->findAll<KLTListItemPanel>();
    ASSERT_EQ(panels.size(), 1u);
    if (c.writerType == 1 && c.attachementType == 0 && c.choice == 1) screen->screenshot("writer-feedback-panel");
    ASSERT_EQ(panels[0]->items().size(), 2u);
    EXPECT_EQ(panels[0]->items()[0]->titleLabel()->text(), "无需反馈");
    // The choice doubles as the item's index: 0 is no feedback, 1 is feedback.
    ASSERT_TRUE(screen->driver->tap(panels[0]->items()[static_cast<std::size_t>(c.choice)]->selectedButton()));
    screen->advance(1);
    EXPECT_EQ(writer->dataModel()->needConfirm, c.choice == 1);
    EXPECT_EQ(writer->moreInputAccessoryView()->needFeedBack(), c.choice == 1);
    EXPECT_EQ(events(), c.events);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(WriterScreenTest, TheHelpMarkOfSignedFeedbackOpensTheHelpPage) {
  openWriter(1);
  tapAccessory(2);
  auto panel = screen->driver->findAll<KLTListItemPanel>().at(0);
  ASSERT_TRUE(panel->items()[1]->trailingButton());
  // The help mark is a button inside the feedback item, so its tap must not also count as choosing
  // that item; the last check, that feedback is still off, covers this.
  ASSERT_TRUE(screen->driver->tap(panel->items()[1]->trailingButton()));
  screen->advance(1);
  auto help = std::dynamic_pointer_cast<KLTAppHelperController>(nav->topViewController());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->type, 1u);
  EXPECT_FALSE(writer->moreInputAccessoryView()->needFeedBack());
}

// The event depends on the types the writer was opened with, not on what is finally sent.
TEST_F(WriterScreenTest, PublishEventsFollowTheOpeningTypes) {
  struct Case {
    std::uint64_t writerType, attachementType;
    std::string event;
  } cases[] = {{1, 0, "sentM-sent"}, {2, 0, "sentL-sent"}, {1, 1, "sentB-sent"}, {1, 2, "sentP-sent"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    device::Analytics::shared().reset();
    openWriter(c.writerType, c.attachementType,
               c.attachementType == 1 ? std::vector<Json>{homework("b", "书")} : std::vector<Json>{});
    if (presented()) nav->dismissViewController(false);
    screen->advance(1);
    // A pictures opening sends a text after all (its pictures were never chosen): still "sentP-sent".
    tapRow(c.writerType == 2 ? 1 : 0);
    // For an events list this goes into row 1, the first item, so the list is sent with an empty
    // title.
    type("x");
    ASSERT_TRUE(tapSend());
    // The events are read only once the writer has closed, when the sending it started has been
    // handed over.
    ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
    // The sender pool records its own event as the message leaves; the writer's are the "-sent" ones.
    std::vector<std::string> writerEvents;
    for (const auto& e : events())
      if (e.find("-sent") != std::string::npos) writerEvents.push_back(e);
    // Comparing the whole list also catches an event recorded twice.
    EXPECT_EQ(writerEvents, (std::vector<std::string>{c.event}));
  }
}

TEST_F(WriterScreenTest, OneKindPerMessage) {
  // Homework attached: pictures are refused with a toast, and the add item is disabled.
  openWriter(1, 1, {homework("b1", "语文一")});
  EXPECT_FALSE(writer->moreInputAccessoryView()->addButton()->isEnabled());
  // Called directly, because the disabled add item offers no way to get here by tapping; the
  // method must refuse on its own.
  writer->prepareImagePicker();
  screen->advance(0.2);
  EXPECT_TRUE(showsText("当前只支持发布作业哦"));
  EXPECT_FALSE(presented());
  screen->advance(2);
  nav->popToRootViewController(false);
  screen->advance(1);

  // Pictures attached: homework is refused.
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg")});
  // The mirror case: with a picture attached, asking for homework shows the toast and opens no
  // chooser.
  writer->prepareShowHomework();
  screen->advance(0.2);
  EXPECT_TRUE(showsText("当前只支持发图片哦"));
  EXPECT_FALSE(presented());
  screen->advance(2);
  // Once the last picture is removed the panel offers homework again and the type follows the choice.
  writer->removeAttachement(writer->attachements()->at(0));
  screen->advance(0.5);
  // Removing the last picture empties the list but leaves the type at pictures (2); it changes to
  // homework (1) only when a book is chosen below.
  EXPECT_EQ(writer->attachementType(), 2u);
  EXPECT_TRUE(writer->moreInputAccessoryView()->addButton()->isEnabled());
  // Must be set before the panel is tapped, since this is the book the chooser hands back.
  nextBook = homework("b9", "英语");
  tapAccessory(1);
  auto panels = screen->driver->findAll<KLTButtonTitlePanel>();
  ASSERT_EQ(panels.size(), 1u);
  screen->screenshot("writer-attachment-panel");
  // Item 1 of the attachment panel is homework.
  ASSERT_TRUE(screen->driver->tap(panels[0]->buttonItems()[1]->button()));
  screen->advance(2);
  EXPECT_EQ(writer->attachementType(), 1u);
  ASSERT_EQ(writer->attachements()->size(), 1u);
  EXPECT_FALSE(presented());
}

TEST_F(WriterScreenTest, PickerResultsReplaceTheListAndTheGalleryOpensAtTheTappedPicture) {
  openWriter(1, 2);
  auto a = photo("a.jpg", 1), b = photo("b.jpg", 2), c = photo("c.jpg", 3), d = photo("d.jpg", 4),
       e = photo("e.jpg", 5);
  pickerConfirms({a, b, c, d, e});
  ASSERT_EQ(writer->attachements()->size(), 5u);
  // The add tile re-opens the picker with the attached pictures selected; deselecting two leaves three.
  auto strip = std::dynamic_pointer_cast<KLTImageAttachementCell>(writer->table()->cellForRow({1, 0}));
  ASSERT_TRUE(strip);
  ASSERT_TRUE(strip->addButton());
  ASSERT_TRUE(screen->driver->tap(strip->addButton()));
  screen->advance(1);
  ASSERT_TRUE(waitUntil([&] { return presented() != nullptr; }));
  // The result replaces the list instead of being added to it: five pictures become a, c, e, so c
  // moves from index 2 to index 1.
  pickerConfirms({a, c, e});
  ASSERT_EQ(writer->attachements()->size(), 3u);
  EXPECT_EQ(writer->attachements()->at(1).object<KPPhotoImage>(), c);

  // Fetched again, since the cell held from before the confirmation need not be the one the table
  // shows now.
  strip = std::dynamic_pointer_cast<KLTImageAttachementCell>(writer->table()->cellForRow({1, 0}));
  ASSERT_TRUE(strip);
  // A tile's tag is its picture's position in the list, so tag 2 is the third picture, e.
  std::shared_ptr<KLTEditorImageView> third;
  for (const auto& v : strip->containerView()->subviews())
    if (auto tile = std::dynamic_pointer_cast<KLTEditorImageView>(v); tile && tile->tag() == 2) third = tile;
  ASSERT_TRUE(third);
  ASSERT_TRUE(screen->driver->tap(third->scanButton()));
  screen->advance(1);
  auto shown = presented();
  // The gallery is accepted either inside a navigation controller or presented by itself.
  auto galleryNav = std::dynamic_pointer_cast<views::NavigationController>(shown);
  auto gallery = std::dynamic_pointer_cast<KPPhotoGalleryContoller>(galleryNav ? galleryNav->topViewController()
                                                                               : shown);
  ASSERT_TRUE(gallery);
  EXPECT_EQ(gallery->mode(), 0u);
  // The gallery starts at the tapped tile's position and holds all three attached pictures, not
  // just the tapped one.
  EXPECT_EQ(gallery->index(), 2u);
  EXPECT_EQ(gallery->images().size(), 3u);
  nav->dismissViewController(false);
  screen->advance(1);

  // A delete badge removes its picture.
  strip = std::dynamic_pointer_cast<KLTImageAttachementCell>(writer->table()->cellForRow({1, 0}));
  for (const auto& v : strip->containerView()->subviews()) {
    if (auto tile = std::dynamic_pointer_cast<KLTEditorImageView>(v); tile && tile->tag() == 0) {
      ASSERT_TRUE(screen->driver->tap(tile->deleteButton()));
    }
  }
  screen->advance(0.5);
  ASSERT_EQ(writer->attachements()->size(), 2u);
  // Deleting tag 0 removed a from a, c, e, and c moved up to the front.
  EXPECT_EQ(writer->attachements()->at(0).object<KPPhotoImage>(), c);
}

TEST_F(WriterScreenTest, TheSameBookTwiceGivesTwoRowsAndACardTapPreviewsTheBook) {
  // The same book serves as the opening's attachment and as the chooser's next result, which
  // produces the duplicate.
  nextBook = homework("b1", "语文一");
  openWriter(1, 1, {nextBook});
  // The add row (row 1) opens the chooser, which publishes the same book again.
  auto addRow = std::dynamic_pointer_cast<KLTHomeworkAttachementCell>(writer->table()->cellForRow({1, 1}));
  ASSERT_TRUE(addRow);
  ASSERT_TRUE(addRow->addButton());
  ASSERT_TRUE(screen->driver->tap(addRow->addButton()));
  screen->advance(2);
  ASSERT_EQ(writer->attachements()->size(), 2u);
  // Two book rows and the add row: books are not merged by their id, and the add row moves down
  // from row 1 to row 2.
  EXPECT_EQ(writer->table()->numberOfRows(1), 3);

  auto card = std::dynamic_pointer_cast<KLTHomeworkAttachementCell>(writer->table()->cellForRow({1, 0}));
  ASSERT_TRUE(card);
  ASSERT_TRUE(card->cardUnit());
  ASSERT_TRUE(screen->driver->tap(card->cardUnit()));
  // Stops just short of the half-second delay, so the writer must still be on top; the next second
  // carries the clock past it.
  screen->advance(0.4);
  EXPECT_TRUE(writerShown());  // the tap reaches the writer half a second later
  screen->advance(1);
  // The preview is pushed onto the navigation stack, unlike the picture gallery, which is
  // presented.
  auto viewer = std::dynamic_pointer_cast<KLTHomeworkViewController>(nav->topViewController());
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isPreview);
  EXPECT_EQ(viewer->book_name, "语文一");
  EXPECT_EQ(viewer->userType, 75);
  ASSERT_TRUE(viewer->homeworkattachment);
  // The preview receives the attachment's own data, so it shows the book that was tapped.
  EXPECT_EQ((*viewer->homeworkattachment)["data"]["book_id"], "b1");
}

// The accessory strip sits on the keyboard once it has shown, follows its frame changes except a keyboard leaving
// at the right or the bottom edge, and goes back to the bottom when it hides; the table ends where the strip starts.
TEST_F(WriterScreenTest, TheAccessoryRidesOnTheKeyboardAndIgnoresAKeyboardLeavingAtAnEdge) {
  openWriter(1);
  // The opening brings the keyboard up, so it is dismissed first to start with the strip at the
  // bottom edge.
  views::Keyboard::shared().dismiss();
  screen->advance(1);
  auto accessory = writer->moreInputAccessoryView();
  const double height = writer->view()->bounds().height();
  const auto window = views::Screen::main().bounds();
  ASSERT_DOUBLE_EQ(accessory->frame().y(), height - 52);
  // The cases build on each other in this order: the two leaving frames expect 216 because that is
  // what "did show" set, and a strip that followed them would end up elsewhere.
  struct Case {
    const char* name;
    const char* notification;
    views::Rect keyboard;
    double keyboardHeight;  // what the strip sits on afterwards
  } cases[] = {
      {"did show", views::KeyboardDidShowNotification, {0, window.height() - 216, window.width(), 216}, 216},
      {"a frame leaving at the right edge", views::KeyboardWillChangeFrameNotification,
       {window.width(), window.height() - 260, window.width(), 260}, 216},
      {"a frame leaving at the bottom edge", views::KeyboardWillChangeFrameNotification,
       {0, window.height(), window.width(), 260}, 216},
      {"a taller keyboard", views::KeyboardWillChangeFrameNotification,
       {0, window.height() - 260, window.width(), 260}, 260},
      {"will hide", views::KeyboardWillHideNotification, {0, window.height(), window.width(), 260}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Posted by hand, carrying just the end frame, so the strip can be tested with frames that a
    // shown keyboard would not produce on demand.
    foundation::NotificationCenter::defaultCenter().post(
        c.notification, {}, Json{{views::KeyboardFrameEndUserInfoKey, views::Keyboard::frameToJson(c.keyboard)}});
    screen->advance(0.5);
    // With the keyboard at 216 the strip's top is at height − 268, at 260 it is at height − 312,
    // and once hidden it is back at height − 52.
    EXPECT_DOUBLE_EQ(accessory->frame().y(), height - c.keyboardHeight - 52);
    EXPECT_DOUBLE_EQ(accessory->frame().height(), 52);
    EXPECT_DOUBLE_EQ(accessory->frame().width(), writer->view()->bounds().width());
    EXPECT_DOUBLE_EQ(writer->table()->frame().maxY(), accessory->frame().y());
  }
}

// The pictures opening shows the picker at once; closing it leaves an empty writer of the pictures kind whose
// attachment panel still offers both kinds, and the panel's close button hides it without choosing.
TEST_F(WriterScreenTest, ACancelledPickerLeavesAnEmptyWriterAndThePanelsCloseChoosesNothing) {
  openWriter(1, 2);
  auto picker = std::dynamic_pointer_cast<views::NavigationController>(presented());
  ASSERT_TRUE(picker);
  // The picker opens on the camera roll's grid: back to the album list, whose close item dismisses it.
  ASSERT_EQ(picker->viewControllers().size(), 2u);
  ASSERT_TRUE(tapLeftItem(*picker->topViewController()));
  ASSERT_EQ(picker->viewControllers().size(), 1u);
  ASSERT_TRUE(tapLeftItem(*picker->topViewController()));
  ASSERT_TRUE(waitUntil([&] { return !presented(); }));
  EXPECT_TRUE(writerShown());
  EXPECT_TRUE(writer->attachements()->empty());
  EXPECT_EQ(writer->attachementType(), 2u);
  EXPECT_FALSE(writer->saveButton()->isEnabled());
  EXPECT_TRUE(writer->moreInputAccessoryView()->addButton()->isEnabled());

  tapAccessory(1);
  auto panels = screen->driver->findAll<KLTButtonTitlePanel>();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->buttonItems().size(), 2u);
  std::vector<std::int64_t> chosen;
  // The panel's callback is wrapped, not replaced: if closing did send an index, it would be
  // recorded and also carried out, so the checks for a presented controller and a changed type
  // would notice it too.
  auto choose = panels[0]->selectedPanel;
  panels[0]->selectedPanel = [&chosen, choose](std::int64_t index) {
    chosen.push_back(index);
    if (choose) choose(index);
  };
  ASSERT_TRUE(screen->driver->tap(panels[0]->closeButton()));
  screen->advance(1);
  EXPECT_TRUE(screen->driver->findAll<KLTButtonTitlePanel>().empty());
  EXPECT_TRUE(chosen.empty());
  EXPECT_FALSE(presented()) << "neither the picker nor the chooser";
  EXPECT_TRUE(writerShown());
  EXPECT_EQ(writer->attachementType(), 2u);
  EXPECT_TRUE(writer->attachements()->empty());
}

}  // namespace writerscreentest
