// From the writer's send button to the store and the server: what the stored message holds and what
// "send_clazz_messages" receives for each kind of writing, pictures saved and uploaded, nothing sent twice, nothing
// lost when pictures cannot be read or uploads fail.
#include "ComposerFixture.h"

#include <regex>

#include "app/KLTAppWidgets.h"
#include "composer/KLTMessageEditorFormatterSender.h"
#include "platform/views/ImageCache.h"

namespace sendingtest {

using namespace composertest;

class SendingTest : public ComposerTest {
 protected:
  // Taps "发送" and waits until the writer has gone and the message has been posted.
  void sendAndDeliver(std::size_t postsBefore) {
    ASSERT_TRUE(tapSend());
    ASSERT_TRUE(waitUntil([&] { return !writerShown(); })) << "the writer did not close";
    ASSERT_TRUE(tickUntil([&] { return posts().size() > postsBefore; })) << "nothing was posted";
  }
  // The picture attachments of a stored or posted list.
  static std::vector<Json> pictures(const Json& list) {
    std::vector<Json> out;
    for (const auto& a : list)
      if (a.value("type", "") == "img") out.push_back(a);
    return out;
  }
};

TEST_F(SendingTest, EachWritingBecomesTheStoredMessageAndThePost) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string content;
    std::function<void(const Json& attachments)> checkAttachments;
    std::int64_t confirm;
    std::size_t uploads;
  } cases[] = {
      {"plain",
       [this] {
         openWriter(1);
         type("  明天春游  ");
       },
       "明天春游", [](const Json& a) { EXPECT_TRUE(a.is_null() || a.empty()) << a.dump(); }, 0, 0},
      {"events",
       [this] {
         openWriter(2);
         tapRow(0);
         type("Trip");
         pressReturn();
         type("Bring lunch");
         pressReturn();
         type("   ");
         pressReturn();
         type("Be on time");
       },
       "#Trip#",
       [](const Json& a) {
         ASSERT_EQ(a.size(), 1u) << a.dump();
         EXPECT_EQ(a[0]["type"], "number_list");
         EXPECT_EQ(a[0]["data"]["contents"], Json::parse(R"([{"1": "Bring lunch"}, {"2": "Be on time"}])"));
       },
       1, 0},
      {"two homework books",
       [this] { openWriter(1, 1, {homework("b1", "语文一"), homework("b2", "数学二")}); },
       "",
       [](const Json& a) {
         ASSERT_EQ(a.size(), 2u) << a.dump();
         EXPECT_EQ(a[0]["data"]["book_id"], "b1");
         EXPECT_EQ(a[1]["data"]["book_id"], "b2");
       },
       1, 0},
      {"three pictures, the second unreadable",
       [this] {
         openWriter(1, 2);
         pickerConfirms({photo("a.jpg"), vanished("gone.jpg"), photo("c.jpg")});
       },
       "",
       [](const Json& a) {
         auto pics = pictures(a);
         ASSERT_EQ(pics.size(), 2u) << a.dump();
         EXPECT_LT(pics[0]["data"]["key"].get<std::string>(), pics[1]["data"]["key"].get<std::string>());
       },
       0, 2},
      {"all pictures unreadable, with text",
       [this] {
         openWriter(1, 2);
         pickerConfirms({vanished("x.jpg"), vanished("y.jpg")});
         tapRow(0);
         type("照片稍后补");
       },
       "照片稍后补", [](const Json& a) { EXPECT_TRUE(a.is_null() || a.empty()) << a.dump(); }, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = stored().size();
    const auto postsBefore = posts().size();
    const auto uploadsBefore = requestsOf("/upload").size();
    c.write();
    ASSERT_TRUE(writer->saveButton()->isEnabled());
    sendAndDeliver(postsBefore);
    const auto messages = stored();
    ASSERT_EQ(messages.size(), before + 1);
    KLTMessageEntityPtr message;
    for (const auto& m : messages)
      if (m->content() == c.content && m->message_key() && (!message || m->created_at() >= message->created_at()))
        message = m;
    ASSERT_TRUE(message) << "no stored message with the content";
    EXPECT_EQ(message->confirm_status(), c.confirm);
    EXPECT_EQ(message->clazz_id(), "c1");
    EXPECT_TRUE(std::regex_match(message->message_key().value_or(""), std::regex("[0-9]{13}[0-9]{1,2}")))
        << message->message_key().value_or("");
    const Json wire = posts().back();
    EXPECT_EQ(wire.value("content", Json()), c.content.empty() ? Json(c.content) : Json(c.content));
    EXPECT_EQ(wire.value("confirm_status", -1), c.confirm);
    EXPECT_EQ(wire.value("message_key", Json()), Json(*message->message_key()));
    c.checkAttachments(wire.value("attachment", Json()));
    for (const auto& a : pictures(wire.value("attachment", Json::array()))) EXPECT_FALSE(a.contains("local"));
    EXPECT_EQ(requestsOf("/upload").size() - uploadsBefore, c.uploads);
    EXPECT_FALSE(screen->prompt->progress()) << "the progress indicator stayed";
  }
}

TEST_F(SendingTest, TheMessageIsStoredUnsentBeforeTheCompletionWhichRunsOnTheMainThread) {
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg")});
  bool completed = false;
  KLTMessageEditorFormatterSender::sendWriterData(writer->dataModel(), 1, std::string("c1"), [&] {
    completed = true;
    EXPECT_TRUE(dispatch::isMainThread());
    EXPECT_FALSE(screen->prompt->progress());
    // The stored row exists, unsent, with its picture already in the image cache.
    auto unsent = KLTMessage::unSentMessage();
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0]->state(), -1);
    auto pics = pictures(unsent[0]->attachment().value_or(Json::array()));
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_TRUE(pics[0].value("local", false));
    EXPECT_TRUE(views::ImageCache::shared().diskContains(pics[0]["data"]["key"].get<std::string>()));
  });
  // The indicator covers the screen while the picture is being saved.
  EXPECT_TRUE(screen->prompt->progress());
  ASSERT_TRUE(waitUntil([&] { return completed; }));
  // …and the sender pool delivers it.
  ASSERT_TRUE(tickUntil([&] { return posts().size() == 1; }));
}

TEST_F(SendingTest, NinePicturesSavedAtOneInstantGetNineKeysAndNineUploads) {
  openWriter(1, 2);
  std::vector<KPPhotoImagePtr> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(photo("p" + std::to_string(i) + ".jpg", i));
  pickerConfirms(nine);
  sendAndDeliver(0);
  auto pics = pictures(posts().back()["attachment"]);
  ASSERT_EQ(pics.size(), 9u);
  std::set<std::string> keys;
  for (const auto& p : pics) keys.insert(p["data"]["key"].get<std::string>());
  EXPECT_EQ(keys.size(), 9u);
  EXPECT_EQ(requestsOf("/upload").size(), 9u);
}

// A second tap on "发送" while the pictures are being saved used to send the message twice.
TEST_F(SendingTest, ASecondTapWhileTheFormatterWorksSendsOnce) {
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg"), photo("b.jpg")});
  ASSERT_TRUE(screen->driver->tap(writer->saveButton()));
  EXPECT_FALSE(writer->saveButton()->isEnabled());
  screen->driver->tap(writer->saveButton());
  writer->publishMessage();  // however the second tap arrives
  ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
  ASSERT_TRUE(tickUntil([&] { return posts().size() == 1; }));
  screen->advance(2);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(posts().size(), 1u);
}

// Pictures that all turned out unreadable, without any text, used to be stored, posted and reported as sent as an
// empty message.
TEST_F(SendingTest, NothingReadableToSendKeepsTheWriterWithAllItHolds) {
  openWriter(1, 2);
  pickerConfirms({vanished("x.jpg"), vanished("y.jpg")});
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return !screen->prompt->progress() && writer->saveButton()->isEnabled(); }));
  EXPECT_TRUE(showsText(KLTMessageEditorFormatterSender::kNothingReadableToast));
  EXPECT_TRUE(writerShown());
  EXPECT_EQ(writer->attachements()->size(), 2u);
  screen->advance(2);
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(KLTSenderPool::pool()->poolOptions().empty());
}

TEST_F(SendingTest, PicturesLeftOutAreCountedInAToast) {
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg"), vanished("x.jpg"), vanished("y.jpg")});
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
  EXPECT_TRUE(showsText(KLTMessageEditorFormatterSender::skippedPicturesToast(2)));
}

TEST_F(SendingTest, AFailingSecondUploadFailsTheMessageAndAResendUploadsTheRestAndPostsOnce) {
  server.enqueue("POST", "/upload", fixture::Reply::json({{"hash", "h1"}}));
  server.route("POST", "/upload", fixture::Reply::json({{"error", "busy"}}, 500));
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg"), photo("b.jpg"), photo("c.jpg")});
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
  ASSERT_EQ(stored().size(), 1u);
  auto message = stored()[0];
  ASSERT_TRUE(tickUntil([&] { return message->state() == 2; }, 400));
  EXPECT_TRUE(posts().empty());
  auto pics = pictures(message->attachment().value_or(Json::array()));
  ASSERT_EQ(pics.size(), 3u);
  EXPECT_FALSE(pics[0].contains("local"));
  EXPECT_TRUE(pics[1].value("local", false));
  EXPECT_TRUE(pics[2].value("local", false));

  server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}}));
  const auto uploadsBefore = requestsOf("/upload").size();
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return message->state() == 1; }, 400));
  EXPECT_EQ(requestsOf("/upload").size() - uploadsBefore, 2u);
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(pictures(posts()[0]["attachment"]).size(), 3u);
}

TEST_F(SendingTest, KilledWhileSendingTheMessageBecomesFailedKeepsItsPicturesAndAResendDelivers) {
  // The first upload never answers before the app goes away.
  server.route("POST", "/upload", fixture::Reply::json({{"error", "gone"}}, 500).held());
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg"), photo("b.jpg")});
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
  ASSERT_TRUE(tickUntil([&] { return server.heldCount() == 1; }));
  ASSERT_EQ(stored().size(), 1u);
  auto message = stored()[0];
  EXPECT_NE(message->state(), 1);

  // The process ends: the pool and its work are gone; at the next launch the unsent row is marked failed.
  KLTSenderPool::resetSharedPool();
  KLTUploadPool::resetSharedPool();
  AppConfigWidget().configLatestMessages();
  ASSERT_TRUE(waitUntil([&] { return message->state() == 2; }));
  auto pics = pictures(message->attachment().value_or(Json::array()));
  ASSERT_EQ(pics.size(), 2u);
  for (const auto& p : pics) {
    EXPECT_TRUE(p.value("local", false));
    EXPECT_TRUE(views::ImageCache::shared().diskContains(p["data"]["key"].get<std::string>()));
  }

  // The timeline's retry mark resends it.
  server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}}));
  server.releaseHeld();
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return message->state() == 1; }, 400));
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(pictures(posts()[0]["attachment"]).size(), 2u);
}

}  // namespace sendingtest
