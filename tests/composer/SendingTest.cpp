// From the writer's send button to the store and the server: what the stored message holds and what
// "send_clazz_messages" receives for each kind of writing, pictures saved and uploaded, nothing sent twice, nothing
// lost when pictures cannot be read or uploads fail.
#include "ComposerFixture.h"

#include <algorithm>
#include <mutex>
#include <regex>

#include "app/AppConfigWidget.h"
#include "composer/KLTMessageEditorFormatterSender.h"
#include "platform/foundation/Clock.h"
#include "platform/objectstore/Context.h"
#include "platform/views/ImageCache.h"
#include "store/KLTDatabase.h"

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
  // The message rows of the store file as a second store over it reads them: "state", "message_key", "content".
  std::vector<Json> rowsInTheFile() const {
    const auto path = KPHelper::storage()->databasePath();
    EXPECT_TRUE(path);
    auto queue = dispatch::makeSerialQueue("second-store");
    objectstore::Error error;
    auto second = objectstore::Context::open(KLTDatabase::dataBaseModel(), path.value_or(""), queue, &error);
    EXPECT_TRUE(second) << error.description;
    std::vector<Json> rows;
    if (!second) return rows;
    queue->sync([&] {
      for (const auto& row : second->fetch(objectstore::FetchRequest("KLTMessageEntity")))
        rows.push_back({{"state", row->integer("state").value_or(0)},
                        {"message_key", row->text("message_key").value_or("")},
                        {"content", row->text("content").value_or("")}});
      second.reset();
    });
    return rows;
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
         // The first is 3:2, the third 9:4, so the sent pictures tell which they are.
         pickerConfirms({libraryRecord(addPhoto("Camera Roll", "a.jpg", 0, {60, 40})), vanished("gone.jpg"),
                         libraryRecord(addPhoto("Camera Roll", "c.jpg", 1, {90, 40}))});
       },
       "",
       [](const Json& a) {
         auto pics = pictures(a);
         ASSERT_EQ(pics.size(), 2u) << a.dump();
         EXPECT_LT(pics[0]["data"]["key"].get<std::string>(), pics[1]["data"]["key"].get<std::string>());
         auto ratio = [](const Json& p) {
           return p["data"]["width"].get<double>() / p["data"]["height"].get<double>();
         };
         EXPECT_NEAR(ratio(pics[0]), 1.5, 0.05) << "the first picture";
         EXPECT_NEAR(ratio(pics[1]), 2.25, 0.05) << "the third picture";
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
    const std::int64_t tappedAt = foundation::Clock::nowMs();
    // Tapped without moving the clock further, so that the pool's loop has not taken the message up yet.
    ASSERT_TRUE(screen->driver->tap(writer->saveButton()));
    ASSERT_TRUE(waitUntil([&] { return !writerShown(); })) << "the writer did not close";
    const auto messages = stored();
    ASSERT_EQ(messages.size(), before + 1);
    KLTMessageEntityPtr message;
    for (const auto& m : messages)
      if (m->content() == c.content && m->message_key() && (!message || m->created_at() >= message->created_at()))
        message = m;
    ASSERT_TRUE(message) << "no stored message with the content";
    // Handed over and not yet taken up by the pool (its clock has not moved): unsent, with the local id made of
    // the time in ms and a number below 100.
    EXPECT_EQ(message->state(), -1);
    const std::string oid = message->oid().value_or("");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(oid, parts, std::regex("([0-9]{13})(0|[1-9][0-9]?)"))) << oid;
    EXPECT_GE(std::stoll(parts[1].str()), tappedAt);
    EXPECT_LE(std::stoll(parts[1].str()), message->created_at().value_or(0));
    ASSERT_TRUE(tickUntil([&] { return posts().size() > postsBefore; })) << "nothing was posted";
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
  struct Case {
    const char* name;
    bool withPicture;
  } cases[] = {{"one picture", true}, {"text only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto postsBefore = posts().size();
    if (c.withPicture) {
      openWriter(1, 2);
      pickerConfirms({photo("a.jpg")});
    } else {
      openWriter(1);
      type("下午三点放学");
    }
    bool completed = false;
    KLTMessageEditorFormatterSender::sendWriterData(writer->dataModel(), 1, std::string("c1"), [&] {
      completed = true;
      EXPECT_TRUE(dispatch::isMainThread());
      EXPECT_FALSE(screen->prompt->progress());
      // The stored row exists, unsent, with its picture already in the image cache…
      auto unsent = KLTMessage::unSentMessage();
      ASSERT_EQ(unsent.size(), 1u);
      EXPECT_EQ(unsent[0]->state(), -1);
      auto pics = pictures(unsent[0]->attachment().value_or(Json::array()));
      ASSERT_EQ(pics.size(), c.withPicture ? 1u : 0u);
      for (const auto& p : pics) {
        EXPECT_TRUE(p.value("local", false));
        EXPECT_TRUE(views::ImageCache::shared().diskContains(p["data"]["key"].get<std::string>()));
      }
      // …and it is in the file: a second store over it (what the app killed now would open at its next start)
      // finds the row, unsent, with the same key.
      bool inTheFile = false;
      for (const auto& row : rowsInTheFile())
        if (row.value("message_key", "") == unsent[0]->message_key().value_or("?")) {
          inTheFile = true;
          EXPECT_EQ(row.value("state", 0), -1);
        }
      EXPECT_TRUE(inTheFile) << "the message is not in the store file yet";
    });
    // The indicator covers the screen while the pictures are saved and the message is stored, also without
    // pictures.
    EXPECT_TRUE(screen->prompt->progress());
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_FALSE(screen->prompt->progress());
    // …and the sender pool delivers it.
    ASSERT_TRUE(tickUntil([&] { return posts().size() == postsBefore + 1; }));
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

// Pictures are asked of the library one after another, never from the main thread, in the order of the strip;
// a picture that cannot be read ends its step and the next one starts.
TEST_F(SendingTest, PicturesAreSavedOneAtATimeOffTheMainThread) {
  struct Watch {
    std::mutex mutex;
    int open = 0, mostOpen = 0;
    std::vector<std::string> urls;
    std::vector<bool> onMain;
  };
  auto watch = std::make_shared<Watch>();
  KLTMessageEditorFormatterSender::setPictureSaver(
      [watch](const KPPhotoImagePtr& photo, std::function<void(const std::optional<Json>&)> block) {
        {
          std::lock_guard lock(watch->mutex);
          watch->urls.push_back(photo->url().value_or(""));
          watch->onMain.push_back(dispatch::isMainThread());
          watch->mostOpen = std::max(watch->mostOpen, ++watch->open);
        }
        photo->saveInDisk([watch, block](const std::optional<Json>& attachment) {
          {
            std::lock_guard lock(watch->mutex);
            --watch->open;
          }
          block(attachment);
        });
      });
  struct Restore {
    ~Restore() { KLTMessageEditorFormatterSender::setPictureSaver({}); }
  } restore;

  openWriter(1, 2);
  std::vector<KPPhotoImagePtr> photos;
  std::vector<std::string> urls;
  for (int i = 0; i < 5; ++i) {
    photos.push_back(i == 2 ? vanished("gone.jpg") : photo("p" + std::to_string(i) + ".jpg", i));
    urls.push_back(photos.back()->url().value_or(""));
  }
  pickerConfirms(photos);
  sendAndDeliver(0);
  std::lock_guard lock(watch->mutex);
  EXPECT_EQ(watch->urls, urls);
  EXPECT_EQ(watch->onMain, std::vector<bool>(5, false));
  EXPECT_EQ(watch->mostOpen, 1);
  EXPECT_EQ(watch->open, 0);
  EXPECT_EQ(pictures(posts().back()["attachment"]).size(), 4u);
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
  server.enqueue("POST", "/upload", fixture::Reply::json({{"hash", "h1"}, {"key", "k1"}}));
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

  // The teacher taps the retry mark of the card on the class message screen.
  server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}, {"key", "k"}}));
  const auto uploadsBefore = requestsOf("/upload").size();
  ASSERT_TRUE(openClassScreen());
  ASSERT_TRUE(tapRetryMark());
  ASSERT_TRUE(tickUntil([&] { return message->state() == 1; }, 400));
  EXPECT_EQ(requestsOf("/upload").size() - uploadsBefore, 2u);
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(pictures(posts()[0]["attachment"]).size(), 3u);
}

TEST_F(SendingTest, KilledWhileSendingTheMessageBecomesFailedKeepsItsPicturesAndItsRetryMarkDelivers) {
  // The first upload never answers before the app goes away.
  server.route("POST", "/upload", fixture::Reply::json({{"error", "gone"}}, 500).held());
  openWriter(1, 2);
  pickerConfirms({photo("a.jpg"), photo("b.jpg")});
  ASSERT_TRUE(tapSend());
  ASSERT_TRUE(waitUntil([&] { return !writerShown(); }));
  ASSERT_TRUE(tickUntil([&] { return server.heldCount() == 1; }));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->state(), 0) << "sending";

  // The app is killed and started again over the same data directory; the launch marks the unsent row failed.
  restartApp();
  ASSERT_FALSE(HasFatalFailure());
  server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}, {"key", "k"}}));
  server.releaseHeld();  // the ended app's connection: nobody hears its answer
  ASSERT_TRUE(waitUntil([] { return net::requestsInFlight() == 0; }));
  AppConfigWidget().configLatestMessages();
  ASSERT_TRUE(waitUntil([&] {
    auto rows = stored();
    return rows.size() == 1 && rows[0]->state() == 2;
  }));
  auto message = stored()[0];
  auto pics = pictures(message->attachment().value_or(Json::array()));
  ASSERT_EQ(pics.size(), 2u);
  for (const auto& p : pics) {
    EXPECT_TRUE(p.value("local", false));
    EXPECT_TRUE(views::ImageCache::shared().diskContains(p["data"]["key"].get<std::string>()));
  }

  // The class message screen shows the card failed; its retry mark resends it.
  ASSERT_TRUE(openClassScreen());
  const auto uploadsBefore = requestsOf("/upload").size();
  ASSERT_TRUE(tapRetryMark());
  ASSERT_TRUE(tickUntil([&] { return message->state() == 1; }, 400));
  EXPECT_EQ(requestsOf("/upload").size() - uploadsBefore, 2u);
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].value("message_key", Json()), Json(*message->message_key()));
  EXPECT_EQ(pictures(posts()[0]["attachment"]).size(), 2u);
}

}  // namespace sendingtest
