// The polls' long lists as the signed-in teacher's app receives them, the app started by its own start-up against a
// local fixture server on a thread of its own (a real server is another machine):
//   notices  — the notice poll answers 5,000 join requests (as parents apply to the teacher's classes), each round
//              new ones;
//   messages — the message poll asks for the new messages of each of the teacher's five classes and each answers
//              200, the most a poll reply holds: 1,000 messages of the sandbox's kinds (texts, confirmations of 40
//              children, pictures), each round new ones;
//   screen   — the same, while the class screen of the first class is open in the window (which draws itself as its
//              rows change).
// From the poll's start until the message manager has heard of everything stored (and the store's queue is idle), a
// heartbeat on the main queue notes how late it runs every millisecond: the longest lateness is the longest
// stall of the main thread. Three rounds of each, in turn.
// Goals: no main-thread stall over 100 ms while either list arrives and is stored, the class screen open or not.
// Run: bench_polls
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchStall.h"
#include "bench/BenchRecords.h"
#include "bench/BenchServerThread.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "bench/timeline/TimelineBench.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/rx/Notifications.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KPManagedObject.h"
#include "timeline/KLTMessageController.h"
#include "ui/KLTBaseViewController.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using bench::quiet;
using bench::stallWhile;
using foundation::Json;

namespace {

constexpr std::size_t kNotices = 5000;
constexpr std::size_t kClasses = 5;
constexpr std::size_t kMessagesEach = 200;
constexpr int kRounds = 3;
constexpr double kStallGoalMs = 100;
constexpr std::int64_t kNow = 1'767'225'000'000;
constexpr std::size_t kScreenRounds = 2;

std::string classId(std::size_t i) { return bench::RecordMaker::id("5b", i + 1); }

// The time of the `i`th newest message of class `c` in a reply, `after` ms past kNow: a minute apart in a class, and
// each class's a second apart from the others'. A message key is its sending instant and two digits, and the app
// takes two messages with one key for one message: messages of five classes sent at one instant would be stored as
// one message, moved from class to class.
std::int64_t sentAt(std::int64_t after, std::size_t c, std::size_t i) {
  return kNow + after - std::int64_t(i) * 60'000 - std::int64_t(c) * 1'000;
}

double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-polls-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    bench::ServerThread server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url()});
    auto me = container->get<KLTMe>();
    server.run([&] {
      bench::routeTeacherSignIn(server.server());
      bench::routeEmptyHomeQuestions(server.server());
      bench::routeCardRequests(server.server());
    });
    if (!bench::signInTeacher(*me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      quiet();
      Json classes = Json::array();
      for (std::size_t i = 0; i < kClasses; ++i)
        classes.push_back(fixture::Reply::record("class", {{"oid", classId(i)}, {"clazz_name", "三年级" + std::to_string(i + 1) + "班"}}));
      container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", classes}});
      // The window, with the home under the class screen that the screen rounds push.
      views::Screen::main().configure({375, 667}, 2);
      auto window = views::Window::make(views::Size{375, 667}, 2, views::Window::Surface::Offscreen);
      auto home = std::make_shared<KLTBaseViewController>();
      auto navigation = std::make_shared<views::NavigationController>(home);
      window->setRootViewController(navigation);
      window->makeKeyAndVisible();
      window->display();
      const auto firstClass = KLTClassEntity::entityWithDictionary(
          Json{{"oid", classId(0)}, {"clazz_name", "三年级1班"}, {"clazz_number", 80123}, {"clazz_user_count", 40}});
      std::vector<std::string> classIds;
      for (std::size_t i = 0; i < kClasses; ++i) classIds.push_back(classId(i));
      auto manager = container->get<KLTMessageManager>();
      auto noticePoll = container->get<KLTSystemNoticeLoopingService>();
      auto messagePoll = container->get<KLTMessageLoopingService>();
      std::size_t noticesHeard = 0, messageBatches = 0;
      rx::Lifetime lifetime;
      lifetime += manager->didReceiveSystemNotice().subscribe(
          [&](const KLTMessageManager::NoticeAnnouncement& heard) { noticesHeard += heard.first.size(); });
      lifetime += rx::notifications(KLTDidReceiveMessageNotification, lifetime)
                      .subscribe([&](const foundation::Notification&) { ++messageBatches; });
      const auto noticesPath = bench::servicePath("get_system_notices", "KLTSystemNoticeService");
      const auto messagesPath = bench::servicePath("get_clazz_messages", "KLTMessageService");
      bench::RecordMaker maker(5);
      std::vector<double> noticeStalls, messageStalls, screenStalls;
      std::size_t noticeBytes = 0, messageBytes = 0;
      bool failed = false;
      for (int round = 0; round < kRounds && !failed; ++round) {
        Json notices = Json::array();
        for (std::size_t i = 0; i < kNotices; ++i)
          notices.push_back(maker.joinRequest(std::uint64_t(round) * 100'000 + i, classId(i % kClasses),
                                              kNow - std::int64_t(i) * 60'000));
        const Json noticeReply{{"system_notices", notices}};
        noticeBytes = noticeReply.dump().size();
        std::vector<fixture::Reply> pages;
        messageBytes = 0;
        for (std::size_t c = 0; c < kClasses; ++c) {
          Json list = Json::array();
          for (std::size_t i = 0; i < kMessagesEach; ++i)
            list.push_back(maker.message(std::uint64_t(round) * 100'000 + c * 1000 + i, classId(c),
                                         sentAt(round * 3'600'000, c, i), 1 + int(i % 6)));
          const Json page{{"messages", list}};
          messageBytes += page.dump().size();
          pages.push_back(fixture::Reply::json(page));
        }
        server.run([&] {
          server.server().route("*", noticesPath, fixture::Reply::json(noticeReply));
          server.server().route("*", messagesPath, [pages](const fixture::RecordedRequest& request) {
            const auto asked = request.queryItem("clazz_ids").value_or("");
            for (std::size_t c = 0; c < kClasses; ++c)
              if (asked == classId(c)) return pages[c];
            return fixture::Reply::json(Json{{"messages", Json::array()}});
          });
        });
        noticesHeard = 0;
        const double notice = stallWhile([&] { noticePoll->loadLatestSystemNotices(); },
                                         [&] { return noticesHeard >= kNotices; });
        messageBatches = 0;
        const double message =
            stallWhile([&] { messagePoll->loadLatestMessage(classIds, std::nullopt, KLTUserTypeTeacher); },
                       [&] { return messageBatches >= kClasses; });
        // Again with new messages, the first class's screen open: it takes each page as it is announced.
        double screen = 0;
        if (round < int(kScreenRounds)) {
          std::vector<fixture::Reply> newer;
          for (std::size_t c = 0; c < kClasses; ++c) {
            Json list = Json::array();
            for (std::size_t i = 0; i < kMessagesEach; ++i)
              list.push_back(maker.message(std::uint64_t(round) * 100'000 + 50'000 + c * 1000 + i, classId(c),
                                           sentAt(round * 3'600'000 + 1'800'000, c, i), 1 + int(i % 6)));
            newer.push_back(fixture::Reply::json(Json{{"messages", list}}));
          }
          server.run([&] {
            server.server().route("*", messagesPath, [newer](const fixture::RecordedRequest& request) {
              const auto asked = request.queryItem("clazz_ids").value_or("");
              for (std::size_t c = 0; c < kClasses; ++c)
                if (asked == classId(c)) return newer[c];
              return fixture::Reply::json(Json{{"messages", Json::array()}});
            });
          });
          auto shown = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
          shown->setClassEntity(firstClass);
          navigation->pushViewController(shown, false);
          dispatch::drain();
          window->display();
          messageBatches = 0;
          screen = stallWhile([&] { messagePoll->loadLatestMessage(classIds, std::nullopt, KLTUserTypeTeacher); },
                              [&] { return messageBatches >= kClasses; });
          navigation->setViewControllers({home}, false);
          dispatch::drain();
          window->display();
          shown.reset();
          dispatch::drain();
        }
        if (notice < 0 || message < 0 || screen < 0) {
          std::fprintf(stderr, "round %d: the %s did not arrive\n", round + 1,
                       notice < 0 ? "notices" : message < 0 ? "messages" : "messages to the open screen");
          failed = true;
          break;
        }
        std::printf("round %d: longest stall %.1f ms for %zu notices, %.1f ms for %zu messages", round + 1,
                    notice * 1e3, kNotices, message * 1e3, kClasses * kMessagesEach);
        if (round < int(kScreenRounds)) std::printf(", %.1f ms with the class screen open", screen * 1e3);
        std::printf("\n");
        noticeStalls.push_back(notice);
        messageStalls.push_back(message);
        if (round < int(kScreenRounds)) screenStalls.push_back(screen);
      }
      lifetime.end();
      navigation.reset();
      home.reset();
      window.reset();
      if (!failed) {
        std::printf("\nreplies: notices %.1f MiB of text; messages %.1f MiB over %zu replies\n",
                    double(noticeBytes) / 1048576, double(messageBytes) / 1048576, kClasses);
        bench::printGoal("poll-5000-notices-stall-ms", worst(noticeStalls) * 1e3, "<=", kStallGoalMs);
        bench::printGoal("poll-1000-messages-stall-ms", worst(messageStalls) * 1e3, "<=", kStallGoalMs);
        bench::printGoal("poll-1000-messages-open-screen-stall-ms", worst(screenStalls) * 1e3, "<=", kStallGoalMs);
        code = 0;
      }
    }
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
