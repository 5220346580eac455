// Step 1 of the filing flow: the tags, typed and deleted own tags, and saving the topic into the notebook, run end
// to end from a test opener against the fixture server.
#include <gtest/gtest.h>

#include <cmath>

#include "ReviewAddFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/KLTWhiteAlert.h"

namespace choosetagstest {

using namespace notebookstest;

// Checks the tag step by picking, typing and long-pressing tags, then follows the saved topic back
// to the screen that opened the flow. Tags live in two lists of the view model: the shown ones,
// and the picked ones in the order of picking, which is also the order they are saved in. A typed
// tag enters both at once and gets its key only when the server answers, so several tests hold
// that reply to look at the time in between. The complete button ties it together: it needs a
// picked tag, a key for each picked tag and no save under way or done.
class ChooseTagsTest : public ReviewAddTest {
 protected:
  // Opens the flow and goes on with the default notebook ("数学错题", b1).
  std::shared_ptr<KLTReviewNoteAddController> openStep1(std::shared_ptr<KLTTestOpenerController> from = nullptr) {
    return next(open(std::move(from)));
  }
  // A tag without a value becomes "?", so positions still line up with the model's list and a
  // missing value shows up in a comparison.
  static std::vector<std::string> tagTexts(const KLTReviewNoteAddStep2ViewModel& model) {
    std::vector<std::string> out;
    for (const auto& tag : model.tags) out.push_back(tag->value.value_or("?"));
    return out;
  }
  // Follows the order in which tags were picked, not the order on the screen.
  static std::vector<std::string> picked(const KLTReviewNoteAddStep2ViewModel& model) {
    std::vector<std::string> out;
    for (const auto& tag : model.selectedTags()) out.push_back(tag->value.value_or("?"));
    return out;
  }
  // The index is the position in the model's tags: system tags first, then own tags, with typed
  // ones added at the end.
  std::shared_ptr<views::CollectionViewCell> tagCell(const KLTReviewNoteAddStep2ViewModel& model, std::int64_t i) {
    return model.step2->vTag->collectionView()->cellForItem({0, i});
  }
  // Focuses the field and adds to the text in it. A tag is finished by a trailing space or
  // newline, so callers include one in the text unless they want it left open.
  void typeTag(KLTReviewNoteAddStep2ViewModel& model, const std::string& text) {
    model.step2->tvTag->becomeFirstResponder();
    screen->driver->type(text);
  }
  std::size_t indexOf(const KLTReviewNoteAddStep2ViewModel& model, const std::string& text) {
    const auto names = tagTexts(model);
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), text) - names.begin());
  }
};

TEST_F(ChooseTagsTest, ShowsTheCutTitleAndTheSystemThenOwnTags) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  EXPECT_EQ(lastRequestTo("get_review_book_tags")->method, "GET");
  EXPECT_EQ(tagTexts(model), (std::vector<std::string>{"易错", "计算", "应用题", "粗心"}));
  // The mark for editable is found only on own tags; a system tag carries no userinfo at all.
  EXPECT_FALSE(model.tags[2]->userinfo);
  EXPECT_EQ(model.tags[3]->userinfo, (Json{{"editable", true}}));
  // A title of 27 characters shows its first 21 and "..." (cut on characters, not bytes).
  EXPECT_EQ(model.step2->labTitle->text(), "小明家到学校有1200米，他每分钟走60米...");
  // Only the label is cut. The model keeps the whole title, which is what gets sent when the topic
  // is saved.
  EXPECT_EQ(model.topic_title, ReviewAddTest::kTitle);
  EXPECT_TRUE(showsText("加入「数学错题」"));
  EXPECT_FALSE(model.btnNext->isEnabled());
  EXPECT_TRUE(screen->driver->isVisible(*tagCell(model, 3)));
}

TEST_F(ChooseTagsTest, AFailedTagLoadToastsAndTypedTagsStillWork) {
  answerReview("get_review_book_tags", Json{{"error", "标签加载失败"}}, 400);
  auto step0 = open();
  ASSERT_TRUE(screen->driver->tap(step0->addStep1ViewModel->btnNext));
  // Waits for the refused load itself, as there are no tags whose arrival could be awaited.
  waitUntil([&] { return requestsTo("get_review_book_tags") == 1 && idle(); });
  screen->advance(0.5);
  EXPECT_TRUE(showsText("标签加载失败"));
  auto& model = *top()->addStep2ViewModel;
  EXPECT_TRUE(model.tags.empty());
  typeTag(model, "自己的 ");
  settle();
  // The failed load leaves an empty list that can still be added to, so the typed tag is the first
  // and only one.
  EXPECT_EQ(tagTexts(model), (std::vector<std::string>{"自己的"}));
  EXPECT_EQ(picked(model), (std::vector<std::string>{"自己的"}));
  EXPECT_TRUE(model.btnNext->isEnabled());
}

TEST_F(ChooseTagsTest, TitleCutsKeepShortTextsAndNeverSplitACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    const char* ellipsis;
    std::string expected;
  };
  // A text of exactly the limit stays whole, and the ellipsis comes on top of the limit: six
  // characters with limit 5 give five and "…". The emoji is one character but four bytes in UTF-8,
  // so a cut after five bytes would break it, while five characters keep "abcd😀".
  const Case cases[] = {
      {"一二三四五", 5, "…", "一二三四五"},
      {"一二三四五六", 5, "…", "一二三四五…"},
      {"abcd😀xyz", 5, "…", "abcd😀…"},
      {std::string(21, 'a'), 21, "...", std::string(21, 'a')},
      {std::string(22, 'a'), 21, "...", std::string(21, 'a') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KLTReviewAdd::cut(c.text, c.limit, c.ellipsis), c.expected);
  }
  // This name has six characters, so the heading keeps five of them and adds the ellipsis.
  answerReview("get_review_books", notebooksReply(Json::array({notebook("b1", "数学错题本子")})));
  next(open());
  EXPECT_TRUE(showsText("加入「数学错题本…」"));
}

TEST_F(ChooseTagsTest, TypedTagsAreCreatedOrPickedAndRefusedWhenBlankOrWithAComma) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  auto& field = *model.step2->tvTag;

  typeTag(model, "abc");
  settle();
  // Without a space or newline the text is still being typed, so nothing is sent and the field
  // keeps it.
  EXPECT_EQ(requestsTo("add_review_book_tags"), 0u);
  EXPECT_EQ(field.text(), "abc");
  screen->driver->type(" ");
  settle();
  ASSERT_EQ(requestsTo("add_review_book_tags"), 1u);
  EXPECT_EQ(lastRequestTo("add_review_book_tags")->method, "POST");
  EXPECT_EQ(lastRequestTo("add_review_book_tags")->field("name"), "abc");
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(tagTexts(model).back(), "abc");
  // The key comes from the server's reply; the typed text alone has none.
  EXPECT_EQ(model.tags.back()->key, "n1");
  EXPECT_EQ(picked(model), (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(model.btnNext->isEnabled());

  // An existing text picks the existing tag and creates nothing.
  typeTag(model, "计算\n");
  // The tag abc is already picked, and typing it again leaves it picked. It doesn't toggle as a
  // tap on the tag would.
  typeTag(model, "abc ");
  settle();
  EXPECT_EQ(requestsTo("add_review_book_tags"), 1u);
  EXPECT_EQ(picked(model), (std::vector<std::string>{"abc", "计算"}));

  // Twenty characters end a tag at once.
  typeTag(model, "一二三四五六七八九十一二三四五六七八九十");
  settle();
  // The text has no space at its end; reaching twenty characters was enough to send it.
  EXPECT_EQ(lastRequestTo("add_review_book_tags")->field("name"), "一二三四五六七八九十一二三四五六七八九十");

  // Spaces only do nothing and stay; a comma is refused (it would shift the saved "key,value" pairs).
  typeTag(model, "   ");
  settle();
  EXPECT_EQ(field.text(), "   ");
  // Takes the spaces away, so that the next text is judged for its comma alone.
  field.setText("");
  typeTag(model, "a,b ");
  settle();
  EXPECT_TRUE(showsText("标签里不能有英文逗号"));
  // The two requests are abc and the twenty characters; the picked existing tags, the spaces and
  // the comma added none.
  EXPECT_EQ(requestsTo("add_review_book_tags"), 2u);
  // Four tags from the fixture and the two created ones.
  EXPECT_EQ(tagTexts(model).size(), 6u);
}

TEST_F(ChooseTagsTest, CompleteWaitsForTheIdsOfPickedTagsAndAFailedCreationIsUnpicked) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  const auto tagPath = pathOf("add_review_book_tags", "KLTReviewService");
  // The reply must be queued as held before the tag is typed, because the space at its end sends
  // the request at once.
  server.enqueue("*", tagPath, fixture::Reply::json(Json{{"oid", "n7"}, {"value", "慢"}}).held());
  typeTag(model, "慢 ");
  waitUntil([&] { return server.heldCount() == 1; });
  // The tag shows as picked before the server has answered.
  EXPECT_EQ(picked(model), (std::vector<std::string>{"慢"}));
  EXPECT_FALSE(model.btnNext->isEnabled());  // picked without its id yet
  server.releaseHeld();
  settle();
  // The same tag receives its key now, and that alone turns the button on.
  EXPECT_EQ(model.tags.back()->key, "n7");
  EXPECT_TRUE(model.btnNext->isEnabled());

  server.enqueue("*", tagPath, fixture::Reply::json(Json{{"error", "标签太多了"}}, 400));
  typeTag(model, "失败 ");
  settle();
  EXPECT_TRUE(showsText("标签太多了"));
  // The refused tag leaves both the picked and the shown list, or the button would wait for a key
  // that never comes.
  EXPECT_EQ(picked(model), (std::vector<std::string>{"慢"}));
  EXPECT_EQ(tagTexts(model).back(), "慢");
  // The remaining tag 慢 has its key, so the failure of another tag doesn't block saving.
  EXPECT_TRUE(model.btnNext->isEnabled());
}

TEST_F(ChooseTagsTest, LongPressDeletesOwnTagsAndRefusesSystemTags) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  // Picked first, so that the deletion has to clean up the picked list as well.
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 3)));  // picks "粗心"
  EXPECT_TRUE(model.btnNext->isEnabled());
  ASSERT_TRUE(screen->driver->longPress(tagCell(model, 3), 0.6));
  settle();
  const auto* request = lastRequestTo("delete_review_book_tags");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "DELETE");
  // Deletion goes by the tag's key, not by its text.
  EXPECT_EQ(request->queryItem("oid"), "u1");
  EXPECT_EQ(tagTexts(model), (std::vector<std::string>{"易错", "计算", "应用题"}));
  EXPECT_TRUE(picked(model).empty());
  // The deleted tag was the only one picked, so there is nothing left to save with.
  EXPECT_FALSE(model.btnNext->isEnabled());

  ASSERT_TRUE(screen->driver->longPress(tagCell(model, 0), 0.6));
  screen->advance(0.5);
  EXPECT_TRUE(showsText("系统标签不能删除"));
  ASSERT_TRUE(screen->driver->tapText("知道了"));
  screen->advance(1);
  EXPECT_FALSE(showsText("系统标签不能删除"));
  EXPECT_EQ(tagTexts(model).size(), 3u);
  // Still the one request from the own tag: the refusal happens before anything is sent.
  EXPECT_EQ(requestsTo("delete_review_book_tags"), 1u);
}

TEST_F(ChooseTagsTest, AnOwnTagDeletedBeforeItsCreationAnsweredIsDeletedWhenTheAnswerComes) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  server.enqueue("*", pathOf("add_review_book_tags", "KLTReviewService"),
                 fixture::Reply::json(Json{{"oid", "n5"}, {"value", "马上删"}}).held());
  typeTag(model, "马上删 ");
  waitUntil([&] { return server.heldCount() == 1; });
  // Index 4 is the typed tag, right behind the four of the fixture.
  ASSERT_TRUE(screen->driver->longPress(tagCell(model, 4), 0.6));
  EXPECT_EQ(tagTexts(model).size(), 4u);
  // Without a key there is nothing to name in a request, so the deletion is put off while the tag
  // already disappears from the list.
  EXPECT_EQ(requestsTo("delete_review_book_tags"), 0u);
  server.releaseHeld();
  // Waits for the end of the deletion too, so that the last check sees the list after both
  // replies.
  waitUntil([&] { return requestsTo("delete_review_book_tags") == 1 && net::requestsInFlight() == 0; });
  EXPECT_EQ(lastRequestTo("delete_review_book_tags")->queryItem("oid"), "n5");
  EXPECT_EQ(tagTexts(model).size(), 4u);
}

TEST_F(ChooseTagsTest, PickingRecordsTheFirstTenTagsAndCompleteFilesTheTopicAndReturnsToTheOpener) {
  // Two screens of the opener's class: the flow goes back to the one that opened it, not the lower one.
  auto upper = makeOpener();
  nav->pushViewController(upper, false);
  screen->advance(1);
  Json tags = tagsReply();
  // Adds eight own tags to the fixture's four, making indexes 0 to 11, enough to tap on both sides
  // of the tenth.
  for (int i = 0; i < 8; ++i) tags["user_review_book_tags"].push_back(Json{{"oid", "w" + std::to_string(i)},
                                                                           {"value", "标签" + std::to_string(i)}});
  answerReview("get_review_book_tags", tags);
  auto step1 = openStep1(upper);
  auto& model = *step1->addStep2ViewModel;
  std::vector<std::tuple<std::optional<Json>, bool>> marks;
  // Records each call that marks the upper opener's topic, so a double mark would show as a second
  // entry.
  auto sub = upper->topic->reviewBookMarkCalls().subscribe([&](const auto& call) { marks.push_back(call); });
  std::vector<Json> posted;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTReviewNotebookUpdatedNotification, [&](const foundation::Notification&) { posted.push_back(Json()); });

  // Forgets the events of the way here, leaving just those of the taps below.
  device::Analytics::shared().reset();
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 2)));   // 应用题
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 0)));   // 易错
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 2)));   // unpicks 应用题
  typeTag(model, "abc ");
  settle();
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 2)));  // picks 应用题 again
  // Index 9 is the tenth tag and records chooselable10; index 10 is the eleventh and records
  // nothing. Each is tapped twice, so neither stays picked.
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 9)));
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 10)));
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 9)));
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 10)));
  // The numbers count from 1, and unpicking records the same event as picking. The typed abc
  // leaves no event.
  EXPECT_EQ(events(), (std::vector<std::string>{"chooselable3", "chooselable1", "chooselable3", "chooselable3",
                                                "chooselable10", "chooselable10"}));
  // 应用题 was unpicked and picked again after abc, so it moved to the end.
  EXPECT_EQ(picked(model), (std::vector<std::string>{"易错", "abc", "应用题"}));

  ASSERT_TRUE(screen->driver->tap(model.btnNext));
  waitUntil([&] { return showsText("已加入复习本"); });
  const auto* request = lastRequestTo("review_books_add_homework");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  // The last field is one flat list of key and value in the order of picking: y1 with 易错, n1 with
  // abc, y3 with 应用题.
  const std::pair<const char*, std::string> fields[] = {
      {"review_book_id", "b1"}, {"student_id", "s1"}, {"topic_id", "t1"}, {"book_name", "五年级数学练习"},
      {"message_id", "m1"},     {"clazz_id", "c1"},   {"homework_id", "h1"}, {"topic_title", ReviewAddTest::kTitle},
      {"tag_oid_and_value", "y1,易错,n1,abc,y3,应用题"}};
  for (const auto& [name, value] : fields) {
    SCOPED_TRACE(name);
    EXPECT_EQ(request->field(name), value);
  }
  // The opener's record is marked before the toast; complete stays off while it shows.
  EXPECT_EQ(KLTTopic::review_book(*upper->topic),
            (Json{{"review_book_topic_id", "rt1"}, {"review_book_id", "b1"}, {"topic_id", "t1"}}));
  EXPECT_EQ(marks.size(), 1u);
  // The lower opener has the same class but must stay unmarked.
  EXPECT_FALSE(KLTTopic::review_status(*opener->topic));
  EXPECT_FALSE(model.btnNext->isEnabled());
  screen->driver->tap(model.btnNext);
  screen->advance(0.5);
  // Gives a second save time to reach the server before requests are counted.
  settle();
  EXPECT_EQ(requestsTo("review_books_add_homework"), 1u);
  EXPECT_EQ(top(), step1);
  screen->advance(2);
  EXPECT_EQ(nav->topViewController(), upper);
  // Just the two openers are left: both steps of the flow were removed, and neither opener was
  // pushed anew.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_TRUE(posted.empty());
  // The callback refers to marks, so it is ended while that list still exists.
  sub.dispose();
}

TEST_F(ChooseTagsTest, AFailedSaveToastsAndStaysWithCompleteOn) {
  answerReview("review_books_add_homework", Json{{"error", "保存失败"}}, 500);
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 1)));
  ASSERT_TRUE(screen->driver->tap(model.btnNext));
  waitUntil([&] { return showsText("保存失败"); });
  screen->advance(2);
  // Time enough for a success to have closed the flow; after a failure the step stays, with its
  // picks intact for another try.
  EXPECT_EQ(top(), step1);
  EXPECT_FALSE(KLTTopic::review_status(*opener->topic));
  EXPECT_TRUE(model.btnNext->isEnabled());
  EXPECT_EQ(picked(model), (std::vector<std::string>{"计算"}));
}

TEST_F(ChooseTagsTest, LeavingBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  struct Case {
    const char* name;
    bool save;  // the topic filed with a tag, else the tags of the step
  };
  const Case cases[] = {{"the tags", false}, {"filing the topic", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<KLTReviewNoteAddController> step;
    if (c.save) {
      step = openStep1();
      auto& model = *step->addStep2ViewModel;
      ASSERT_TRUE(screen->driver->tap(tagCell(model, 1)));
      // Held before the tap that files the topic, so that the save is under way when the screen
      // goes.
      hold("review_books_add_homework", filedReply(), "KLTReviewService");
      ASSERT_TRUE(screen->driver->tap(model.btnNext));
    } else {
      step = open();
      // The tags are asked for on the way to step 1, so the hold has to be in place before the
      // next button is tapped.
      hold("get_review_book_tags", tagsReply(), "KLTReviewService");
      ASSERT_TRUE(screen->driver->tap(step->addStep1ViewModel->btnNext));
    }
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      nav->popToRootViewController(false);
      // Without this the test itself would keep the controller alive past the pop.
      step.reset();
      screen->advance(1);
    }));
    settle();
    screen->advance(2);
    // Puts the usual tags back for the round that follows, which has to pick one of them.
    answerReview("get_review_book_tags", tagsReply());
  }
}

TEST_F(ChooseTagsTest, WhenTheOpenerIsGoneTheFlowStaysWithCompleteOff) {
  auto lower = opener;
  auto upper = makeOpener();
  nav->pushViewController(upper, false);
  screen->advance(1);
  auto step1 = openStep1(upper);
  auto& model = *step1->addStep2ViewModel;
  // The opener leaves the stack while the flow is open.
  auto stack = nav->viewControllers();
  // Works on a copy of the stack and takes the upper opener out from beneath the flow's screens,
  // which stay in place.
  stack.erase(std::find(stack.begin(), stack.end(), upper));
  nav->setViewControllers(stack, false);
  // Drops the test's pointer too, so that it doesn't keep the opener alive.
  upper.reset();
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 0)));
  ASSERT_TRUE(screen->driver->tap(model.btnNext));
  waitUntil([&] { return showsText("已加入复习本"); });
  screen->advance(2);
  // The topic is saved, but there is no opener to return to. The flow doesn't fall back on the
  // lower screen of the same class, and the button stays off so the topic can't be filed twice.
  EXPECT_EQ(top(), step1);
  EXPECT_FALSE(model.btnNext->isEnabled());
  EXPECT_EQ(requestsTo("review_books_add_homework"), 1u);
  EXPECT_FALSE(KLTTopic::review_status(*lower->topic));
}

TEST_F(ChooseTagsTest, ScreenshotOfTheTagsWithATypedTagPicked) {
  auto step1 = openStep1();
  auto& model = *step1->addStep2ViewModel;
  ASSERT_TRUE(screen->driver->tap(tagCell(model, 0)));
  typeTag(model, "错两次 ");
  settle();
  // The soft keyboard raises the bottom of the scrolling page by its height, and gives it back when it goes.
  const double keyboard = std::ceil(views::Keyboard::shared().frame().height());
  // A height of 0 would let the comparisons below pass without the page having moved.
  ASSERT_GT(keyboard, 0);
  EXPECT_EQ(model.step2->keyboardHeight(), keyboard);
  EXPECT_EQ(model.step2->scroll->frame().height(), model.step2->bounds().height() - keyboard);
  // Giving up the focus sends the keyboard away.
  model.step2->tvTag->resignFirstResponder();
  screen->advance(1);
  EXPECT_EQ(model.step2->scroll->frame().height(), model.step2->bounds().height());
  EXPECT_EQ(picked(model), (std::vector<std::string>{"易错", "错两次"}));
  screen->screenshot("notebooks-step1");
}

}  // namespace choosetagstest
