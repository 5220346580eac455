#pragma once
// The stage of the writer tests: the photo screens' stage (the app by its own start-up, an offscreen phone window
// with a home screen in a navigation stack, the photo library under the data directory, the virtual clock), a
// signed-in teacher, a class "c1" with 12 parents, fresh sender and upload pools, and the fixture server answering
// the upload token, the cloud upload and "send_clazz_messages". Helpers open the writer as the send-type panel does
// and drive it as a person would.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiHooks.h"
#include "cards/KLTMessageHeaderCard.h"
#include "composer/KLTMsgWriterCells.h"
#include "composer/KLTMsgWriterController.h"
#include "composer/KLTWriterPanels.h"
#include "homework/KLTExerciseBookFilterController.h"
#include "msgservice/KLTSenderPool.h"
#include "msgservice/KLTUploadPool.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/Http.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "store/KLTDatabase.h"
#include "store/KLTMessage.h"
#include "store/KLTUserEntity.h"
#include "tests/photos/PhotosFixture.h"
#include "timeline/KLTMessageController.h"

namespace composertest {

using foundation::Json;
using namespace std::chrono_literals;

// A homework attachment of a book.
inline Json homework(const std::string& bookId, const std::string& name) {
  return KLTMessage::homeworkAttachment(bookId, name, 20, std::string("人民出版社"), 3,
                                        Json::array({{{"title", "第一章"}, {"page", "1"}, {"topics", {"t1"}}}}));
}

class ComposerTest : public photostest::PhotosTest {
 protected:
  static constexpr const char* kUser = "5f1e2d3c4b5a69788796a5b4";

  void SetUp() override {
    PhotosTest::SetUp();
    api::setSessionIdProvider([] { return std::optional<std::string>("S1"); });
    KLTSenderPool::resetSharedPool();
    KLTUploadPool::resetSharedPool();
    device::Analytics::shared().reset();
    send = pathOf("send_clazz_messages", "KLTMessageService");
    token = pathOf("get_upload_token", "KLTUtilService");
    server.route("GET", token, fixture::Reply::json({{"token", "T1"}, {"domain", "cdn.example.com"}}));
    server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}, {"key", "k"}}));
    server.route("POST", send, [](const fixture::RecordedRequest& request) { return serverCopyOf(request, "srv1"); });
    signIn();
    makeClass();
    // The chooser of these tests publishes the prepared book at once when it appears.
    views::Storyboard::registerFactory("Exercise", "KLTExerciseBookFilterController", [this] {
      auto chooser = std::make_shared<FakeChooser>();
      chooser->book = nextBook;
      return chooser;
    });
  }

  void TearDown() override {
    views::Keyboard::shared().dismiss();
    screen->advance(1);
    if (nav) {
      if (nav->presentedViewController()) nav->dismissViewController(false);
      screen->advance(1);
      nav->popToRootViewController(false);
      screen->advance(1);
    }
    KLTSenderPool::resetSharedPool();
    KLTUploadPool::resetSharedPool();
    server.close();
    dispatch::runMainUntil([] {
      dispatch::drain();
      return net::requestsInFlight() == 0;
    });
    dispatch::drain();
    views::Storyboard::registerFactory("Exercise", "KLTExerciseBookFilterController",
                                       [] { return std::make_shared<KLTExerciseBookFilterController>(); });
    PhotosTest::TearDown();
  }

  struct FakeChooser : KLTExerciseBookFilterController {
    Json book;
    void viewDidAppear(bool animated) override {
      KLTExerciseBookFilterController::viewDidAppear(animated);
      if (!book.is_null()) publish(book);
    }
  };

  // The app is killed and started again over the same data directory: the pools and whatever they were doing are
  // gone, the store is let go, and the product's start-up opens a new one over the same file. The teacher is
  // signed in again and the class is made anew; the window, its navigation stack and the fixture server stay.
  // The test lets go of the entities it held before calling it.
  void restartApp() {
    KLTSenderPool::resetSharedPool();
    KLTUploadPool::resetSharedPool();
    writer.reset();
    clazz.reset();
    std::weak_ptr<CoreDataStorage> oldStore = KPHelper::storage();
    me.reset();
    container.reset();
    AppStartup::shutdown();
    ASSERT_TRUE(oldStore.expired()) << "the store of the ended app is still alive";
    container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
    me = container->get<KLTMe>();
    ASSERT_TRUE(KPHelper::storage());
    KPPromptUtil::prompt()->setWindow(screen->window);
    api::setSessionIdProvider([] { return std::optional<std::string>("S1"); });
    signIn();
    makeClass();
  }

  // What the school's server answers a sent class message: its copy of the message as every member gets it, with
  // the server's id, the sender and the time; a picture with the address the others fetch it at besides its key.
  static fixture::Reply serverCopyOf(const fixture::RecordedRequest& request, const std::string& oid) {
    Json sent = Json::parse(request.field("message").value_or("{}"), nullptr, false);
    if (!sent.is_object()) sent = Json::object();
    Json copy{{"oid", oid},
              {"clazz_id", request.field("clazz_id").value_or("")},
              {"send_user_id", kUser},
              {"send_user_name", "王老师"},
              {"created_at", foundation::Clock::nowMs()},
              {"confirm_status", sent.value("confirm_status", 0)},
              {"message_show_type", 10}};
    for (const char* key : {"content", "message_key"})
      if (sent.contains(key) && sent[key].is_string()) copy[key] = sent[key];
    if (sent.contains("attachment") && sent["attachment"].is_array()) {
      Json attachment = sent["attachment"];
      int published = 0;
      for (auto& a : attachment) {
        if (!a.is_object() || !a.contains("data") || !a["data"].is_object()) continue;
        // A homework is published with its message, which then names the homework.
        if (a.value("type", "") == "homework") a["data"]["homework_id"] = oid + "-hw" + std::to_string(++published);
        if (a.value("type", "") != "img") continue;
        const auto key = a["data"].find("key");
        if (key != a["data"].end() && key->is_string())
          a["data"]["url"] = "http://pictures.example.com/" + key->get<std::string>();
      }
      copy["attachment"] = attachment;
    }
    return fixture::Reply::json(copy);
  }

  void makeClass() {
    clazz = KLTClassEntity::entityWithDictionary({{"oid", "c1"}, {"clazz_name", "一班"}, {"parent_count", 12}});
  }

  // The class message screen of the class, pushed and shown.
  std::shared_ptr<KLTMessageController> openClassScreen() {
    auto classScreen =
        views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    EXPECT_TRUE(classScreen);
    if (!classScreen) return nullptr;
    classScreen->setClassEntity(clazz);
    nav->pushViewController(classScreen, false);
    screen->advance(1);
    return classScreen;
  }
  // The header card of a message card on screen whose send state is `state` (2: failed, with its retry mark).
  std::shared_ptr<KLTMessageHeaderCard> headerCardInState(std::uint64_t state) const {
    for (const auto& card : screen->driver->findAll<KLTMessageHeaderCard>())
      if (card->vState() && card->vState()->state() == state) return card;
    return nullptr;
  }
  // Taps the retry mark of the failed card on the class message screen, as a teacher does.
  bool tapRetryMark() {
    auto card = headerCardInState(2);
    if (!card) return false;
    const bool ok = screen->driver->tap(card->vState()->btnReload());
    screen->advance(0.1);
    return ok;
  }

  void signIn() {
    const std::string phone = std::string("phone-") + kUser;
    auto record = KLTUserEntity::findOrInsertByPhone(phone);
    ASSERT_TRUE(record);
    record->updateSync([&] {
      record->setOid(std::string(kUser));
      record->setPhone(phone);
      record->setName(std::string("王老师"));
      record->setUser_type(KLTUserTypeTeacher);
    });
    if (me->userInfo() != record) me->loadInfoWithPhone(phone);
  }

  // The writer as the send-type panel opens it, pushed and appeared.
  std::shared_ptr<KLTMsgWriterController> openWriter(std::uint64_t writerType, std::uint64_t attachementType = 0,
                                                     const std::vector<Json>& books = {}) {
    auto w = std::make_shared<KLTMsgWriterController>();
    w->classEntity = clazz;
    w->setWriterType(writerType);
    if (attachementType) w->setAttachementType(attachementType);
    for (const auto& b : books) w->attachements()->push_back(views::DataRecord(std::make_shared<Json>(b)));
    nav->pushViewController(w, true);
    screen->advance(1);
    writer = w;
    // A pictures opening shows the picker once the library has answered its permission check.
    if (attachementType == 2) waitUntil([&] { return presented() != nullptr; });
    return w;
  }

  // The text cell of a row of section 0, when shown.
  std::shared_ptr<KLTMsgTextWriterCell> row(std::int64_t r) const {
    return std::dynamic_pointer_cast<KLTMsgTextWriterCell>(writer->table()->cellForRow({0, r}));
  }
  std::vector<std::string> rowTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : *writer->contents()) texts.push_back(m->content.value_or("<nil>"));
    return texts;
  }
  void tapRow(std::int64_t r) {
    auto cell = row(r);
    ASSERT_TRUE(cell) << "row " << r;
    ASSERT_TRUE(screen->driver->tap(cell->textView()));
    screen->advance(0.5);
  }
  void type(const std::string& text) {
    screen->driver->type(text);
    screen->advance(0.1);
  }
  void pressReturn() {
    screen->driver->pressReturn();
    screen->advance(0.3);
  }
  void pressDelete() {
    screen->driver->pressDelete();
    screen->advance(0.3);
  }
  void tapAccessory(std::int64_t tag) {
    auto accessory = writer->moreInputAccessoryView();
    auto button = tag == 0 ? accessory->eventsButton() : tag == 1 ? accessory->addButton() : accessory->canConfirmButton();
    ASSERT_TRUE(screen->driver->tap(button));
    screen->advance(0.5);
  }
  bool tapSend() {
    const bool ok = screen->driver->tap(writer->saveButton());
    screen->advance(0.1);
    return ok;
  }
  // Picture records the picker would hand over: readable library photos, or a vanished asset.
  KPPhotoImagePtr photo(const std::string& file, int order = 0) {
    return libraryRecord(addPhoto("Camera Roll", file, order));
  }
  KPPhotoImagePtr vanished(const std::string& file) {
    return libraryRecord(device::PhotoLibrary::assetURL("Camera Roll", file));
  }
  // What the picker posts when the teacher confirms a selection (and it closes).
  void pickerConfirms(const std::vector<KPPhotoImagePtr>& photos) {
    KPPhotoLibrary::finishSelectInPhotoLibrary(KPPhotoList::make(photos));
    if (presented()) nav->dismissViewController(false);
    screen->advance(1);
  }
  // What the writer (or the navigation stack holding it) presents now: the picker, the chooser, the gallery.
  std::shared_ptr<views::ViewController> presented() const {
    if (writer && writer->presentedViewController()) return writer->presentedViewController();
    return nav ? nav->presentedViewController() : nullptr;
  }

  // Ticks the virtual clock (the sender pool's 0.1 s) until `done`, with replies handled before each tick.
  bool tickUntil(const std::function<bool()>& done, int ticks = 200) {
    for (int i = 0; i < ticks; ++i) {
      waitUntil([this] { return net::requestsInFlight() == static_cast<int>(server.heldCount()); });
      if (done()) return true;
      screen->advance(0.1);
    }
    return done();
  }
  std::vector<fixture::RecordedRequest> requestsOf(const std::string& path) const {
    std::vector<fixture::RecordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // The "message" JSON of the posts of "send_clazz_messages".
  std::vector<Json> posts() const {
    std::vector<Json> out;
    for (const auto& r : requestsOf(send))
      if (auto wire = foundation::json::parse(r.field("message").value_or(""))) out.push_back(*wire);
    return out;
  }
  std::vector<KLTMessageEntityPtr> stored() const {
    return KLTMessageEntity::findByUserId(std::string(kUser), std::string("c1"));
  }
  std::vector<std::string> events() const {
    std::vector<std::string> names;
    for (const auto& e : device::Analytics::shared().events()) names.push_back(e.value("event", ""));
    return names;
  }
  bool writerShown() const { return nav->topViewController() == writer; }

  std::string send, token;
  KLTClassEntityPtr clazz;
  std::shared_ptr<KLTMsgWriterController> writer;
  Json nextBook;
};

}  // namespace composertest
