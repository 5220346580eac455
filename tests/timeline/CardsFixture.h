#pragma once
// The stage of the message cards: the app prepared by its own start-up against the fixture server, a signed-in
// teacher or parent, an offscreen window of the chosen size holding a table whose table-form manager shows message
// rows (From and To items mapped to their cells, as the message list maps them), the shared prompt service and the
// virtual clock. Messages are stored through the store's own facade.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/KLTBaseMessageItem.h"
#include "cards/KLTBaseMessageSubItem.h"
#include "frame/KLTUserType.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/device/Analytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"
#include "timeline/KLTBaseMessageCell.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTWhiteAlert.h"

namespace cardstest {

using foundation::Json;

inline constexpr KLTUserType kTeacher = KLTUserTypeTeacher;
inline constexpr KLTUserType kParent = KLTUserTypeParent;

// The cards' fixed "now": Wednesday 2026-06-10 12:00 in Shanghai.
inline constexpr std::int64_t kNow = 1781064000000;
inline constexpr std::int64_t kHour = 3600 * 1000;
inline constexpr std::int64_t kDay = 24 * kHour;

inline std::vector<std::string>& hookLog() {
  static std::vector<std::string> log;
  return log;
}

// A card and a part that record their hooks.
class RecordingCard : public KLTBaseMessageSubCard {
 public:
  static double heightWithSubItem(const KLTBaseMessageSubItem&) {
    hookLog().push_back("height");
    return nextHeight;
  }
  void cardDidLoad() override { hookLog().push_back("cardDidLoad"); }
  void cardWillAppear() override { hookLog().push_back("cardWillAppear"); }
  void cardDidDisappear() override { hookLog().push_back("cardDidDisappear"); }
  static inline double nextHeight = 10;
};

class RecordingItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override { hookLog().push_back("pretreatData"); }
  void addObserver() override { hookLog().push_back("addObserver"); }
  void removeObserver() override { hookLog().push_back("removeObserver"); }
  void loadExtraInfo() override { hookLog().push_back("loadExtraInfo"); }
};

// A row whose parts are recording parts (or parts of other card classes), with the margins given.
struct PartSpec {
  const char* cardClass;
  double marginTop = 0, marginBottom = 0;
};

class CardsTest : public AppFixture {
 protected:
  virtual views::Size screenSize() const { return {375, 667}; }

  void SetUp() override {
    screen = std::make_unique<PromptScreen>(screenSize());
    device::Analytics::shared().reset();
    AppFixture::SetUp();
    screen->window->setRootViewController(home);
    table = std::make_shared<views::TableView>(screen->window->bounds());
    table->setBackgroundColor(views::Color::rgb(246, 243, 238));
    table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
    home->view()->addSubview(table);
    manager = views::TableFormManager::make(table);
    manager->mapItemClass("KLTBaseMessageFromItem", "KLTBaseMessageFromCell");
    manager->mapItemClass("KLTBaseMessageToItem", "KLTBaseMessageToCell");
    section = views::TableFormSection::make();
    manager->addSection(section);
    KPPromptUtil::prompt()->setWindow(screen->window);
    KLTSubCardClasses::registerClass<RecordingCard>("RecordingCard");
    hookLog().clear();
    RecordingCard::nextHeight = 10;
    screen->advance(1);
  }

  void TearDown() override {
    // Downloads and replies still under way finish before the data directory goes.
    waitUntil([] { return net::requestsInFlight() == 0; });
    screen->prompt->stopProgress();
    screen->prompt->hidePopView();
    screen->advance(2);
    if (home->presentedViewController()) home->dismissViewController(false);
    screen->advance(1);
    section->removeAllItems();
    table->reloadData();
    table->removeFromSuperview();
    section.reset();
    manager.reset();
    table.reset();
    dispatch::drain();
    KLTSubCardClasses::unregisterClass("RecordingCard");
    hookLog().clear();
    // The sender pool is process-wide and ticks on the container's loop service: the next test starts a new one.
    KLTSenderPool::resetSharedPool();
    AppFixture::TearDown();
    screen.reset();
  }

  // Code sign-in through the server as user "u1" with the role.
  void signIn(std::int64_t userType = kTeacher, const std::string& name = "王芳") {
    signInThroughServer(name, userType);
    server.clearRequests();
    device::Analytics::shared().reset();
  }

  // A received message (state 1) of the signed-in user with these fields over a plain text message from another
  // teacher, created now.
  KLTMessageEntityPtr storeMessage(const Json& fields, std::optional<std::int64_t> state = std::nullopt) {
    Json message{{"oid", "m" + std::to_string(++messageCount_)},
                 {"clazz_id", "c1"},
                 {"send_user_id", "t2"},
                 {"send_user_name", "李明"},
                 {"created_at", foundation::Clock::nowMs()},
                 {"message_show_type", 10},
                 {"content", "明天带水彩笔"}};
    for (const auto& [key, value] : fields.items()) message[key] = value;
    auto stored = KLTMessage::receiveMessage(message);
    if (stored && state) stored->updateSync([&] { stored->setState(*state); });
    return stored;
  }

  // A row for the message, added to the table's section (not shown until show()).
  template <class Item = KLTBaseMessageFromItem>
  std::shared_ptr<KLTBaseMessageItem> addRow(const views::DataRecord& message,
                                             std::optional<std::string> studentId = std::nullopt) {
    auto item = std::make_shared<Item>();
    item->setStudentId(std::move(studentId));
    item->setDatasource(message);
    section->addItem(item);
    return item;
  }
  // A row of recording parts (or parts of other card classes) for the message.
  std::shared_ptr<KLTBaseMessageItem> customRow(const KLTMessageEntityPtr& message,
                                                const std::vector<PartSpec>& parts) {
    auto row = std::make_shared<KLTBaseMessageFromItem>();
    for (const auto& spec : parts) {
      auto part = KLTBaseMessageSubItem::itemWithSubCardClass<RecordingItem>(spec.cardClass, message);
      part->setMarginTop(spec.marginTop);
      part->setMarginBottom(spec.marginBottom);
      part->setMessageItem(row);
      row->subArray().push_back(part);
    }
    return row;
  }
  void show() {
    table->reloadData();
    screen->advance(0.1);
  }
  std::shared_ptr<KLTBaseMessageCell> cellOf(const std::shared_ptr<KLTBaseMessageItem>& item) const {
    auto path = item->indexPath();
    return path ? std::dynamic_pointer_cast<KLTBaseMessageCell>(table->cellForRow(*path)) : nullptr;
  }

  // Runs the main loop (server and replies) until `done` holds; false when it did not within 5 s.
  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }
  // Waits until no request is in flight and the queues are drained.
  void settle() {
    waitUntil([] { return net::requestsInFlight() == 0; });
    screen->advance(0.01);
  }

  // A reply to a message operation: an entry of the body's "messages" without an "oid" gets the first id the request
  // asked for, as the server names each message it answers. `broken`: the body leaves the server contract on purpose
  // (how the app survives a broken server).
  static fixture::Handler namingMessages(const Json& body, int status = 200, bool broken = false) {
    return [body, status, broken](const fixture::RecordedRequest& request) {
      Json out = body;
      auto ids = request.queryItem("message_ids");
      if (!ids) ids = request.field("message_ids");
      if (out.is_object() && out.contains("messages") && out["messages"].is_array())
        for (auto& m : out["messages"])
          if (m.is_object() && !m.contains("oid")) m["oid"] = ids ? ids->substr(0, ids->find(',')) : std::string();
      auto reply = fixture::Reply::json(out, status);
      if (broken) reply.breaksContract();
      return reply;
    };
  }

  std::vector<fixture::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<fixture::RecordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events())
      if (e.contains("event")) out.push_back(e["event"].get<std::string>());
    return out;
  }
  std::shared_ptr<KLTWhiteAlert> shownAlert() const {
    auto alerts = screen->driver->findAll<KLTWhiteAlert>();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // Taps the shown alert's button titled `title`; false when no alert or no such button shows.
  bool choose(const std::string& title) const {
    auto alert = shownAlert();
    if (!alert) return false;
    const auto& titles = alert->buttonTitles();
    for (std::size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == title) return screen->driver->tap(alert->buttons()[i]);
    return false;
  }
  std::vector<std::string> alertTitles() const {
    auto alert = shownAlert();
    return alert ? alert->buttonTitles() : std::vector<std::string>{};
  }
  bool showsText(const std::string& text, bool exact = true) const {
    return screen->driver->viewWithText(text, exact) != nullptr;
  }

  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> manager;
  std::shared_ptr<views::TableFormSection> section;

 private:
  int messageCount_ = 0;
};

}  // namespace cardstest
