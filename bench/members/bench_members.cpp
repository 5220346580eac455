// Class member list benchmark: the member screen's own full redraw (`KLTClassMemberViewModel::redraw`: the counts
// written back into the class record, the same-name count and head, the students grouped under their pinyin letters
// with each name transliterated once, the sections with one row item per member and the add row, the table's reload)
// on the real screen of a signed-in teacher who created the class, for a class of 50 students and one of 5,000, in
// random order in adjacent pairs so that load on the machine falls on both alike. The app is started by its own
// start-up against a local fixture server (for the sign-in and the screen's first load only); each redraw is given a
// fresh member list, made untimed, as a load from the service would. Goal: the work grows at most linearly, so
// 5,000 / 50 stays at or below about 100 (at most 150; the cells of the rows on screen cost both sizes alike and
// bring it lower); a quadratic pass (the same-name pairs, a transliteration per comparison) would give thousands.
// The last lines print the medians and the ratio next to its goal.
// Run: bench_members [google benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTMemberEntity.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "ui/KLTBaseViewController.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;
using namespace views;

namespace {

constexpr int kSmall = 50;
constexpr int kLarge = 5000;

// The prefix followed by the number ("s12").
std::string numbered(const char* prefix, int number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

// Names of one or two family names and one or two given characters, some Latin, some empty; many repeat. Each pupil
// has one parent, added by phone and not yet signed up.
Json students(int count) {
  static const char* family[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "马", "朱"};
  static const char* given[] = {"芳", "伟", "娜", "敏", "静", "磊", "洋", "勇", "艳", "杰", "涛", "明", "超", "霞",
                                "平", "刚", "桂", "英", "华", "鑫", "琳", "浩", "宇", "轩", "涵", "欣", "怡", "然"};
  std::mt19937 random(7);
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (i % 23 == 0) {
      name = numbered("Student", i % 97);
    } else if (i % 31 != 0) {
      name = family[random() % std::size(family)];
      name += given[random() % std::size(given)];
      if (random() % 2) name += given[random() % std::size(given)];
    }
    const std::string id = numbered("s", i);
    Json parent{{"user_id", numbered("p", i)}, {"name", ""},         {"phone", numbered("139", 10000000 + i)},
                {"identity_name", "家长"},     {"user_status", 41}, {"student_id", id},
                {"student_primitive_name", name}};
    list.push_back(Json{{"student_id", id}, {"student_name", name}, {"student_primitive_name", name},
                        {"parents", Json::array({parent})}});
  }
  return list;
}

const Json gTeachers =
    Json::array({Json{{"oid", "t2"}, {"name", "李华"}, {"phone", "13700000002"}, {"user_status", 40}},
                 Json{{"oid", "u1"}, {"name", "王芳"}, {"phone", "13800000000"}, {"user_status", 40}}});
Json gSmall, gLarge;
std::vector<double> gSmallTimes, gLargeTimes;
std::shared_ptr<Window> gWindow;
std::shared_ptr<KLTClassMemberControllerV3> gScreen;

// The phone book as the service sends it.
Json phoneBook(const Json& list) {
  return Json{{"oid", "c1"},
              {"clazz_name", "三年级二班"},
              {"clazz_number", 80123},
              {"school_id", "sc1"},
              {"school_name", "实验小学"},
              {"clazz_user_count", std::int64_t(gTeachers.size() + list.size())},
              {"create_time", 1'700'000'000'000},
              {"is_create", true},
              {"user", {{"oid", "u1"}}},
              {"helpers", Json::array()},
              {"teachers", gTeachers},
              {"students", list}};
}

// One redraw of the screen's list with a fresh member list; the list is made and handed over untimed.
double redraw(const Json& list) {
  auto entity = std::make_shared<KLTMemberEntity>();
  entity->setValuesForKeysWithDictionary(phoneBook(list));
  auto& model = *gScreen->listViewModel;
  model.setMemberEntity(entity);
  const auto start = std::chrono::steady_clock::now();
  model.redraw();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Painting a screen of rows costs the same for both sizes: kept out of the timed part.
  dispatch::drain();
  gWindow->display();
  return seconds;
}

void BM_RedrawPair(benchmark::State& state) {
  std::mt19937 random(11);
  for (auto _ : state) {
    std::vector<int> order{kSmall, kLarge};
    std::shuffle(order.begin(), order.end(), random);
    double group = 0;
    for (int count : order) {
      const double seconds = redraw(count == kSmall ? gSmall : gLarge);
      (count == kSmall ? gSmallTimes : gLargeTimes).push_back(seconds);
      group += seconds;
    }
    state.SetIterationTime(group);
  }
}

BENCHMARK(BM_RedrawPair)->Name("Members/RedrawPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The member screen of class "c1", opened and loaded with the small list; false when its load did not end.
bool openScreen(fixture::FixtureServer& server) {
  server.route("*", bench::servicePath("getPhoneBook", "KLTPhoneBookService"), fixture::Reply::json(phoneBook(gSmall)));
  // The creator's tip has had its three showings.
  foundation::UserDefaults::standard().setInteger(KLTClassMemberControllerV3::openTimesKey(), 3);
  gWindow = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
  auto home = std::make_shared<KLTBaseViewController>();
  auto navigation = std::make_shared<NavigationController>(home);
  gWindow->setRootViewController(navigation);
  gWindow->makeKeyAndVisible();
  gScreen = std::make_shared<KLTClassMemberControllerV3>();
  gScreen->setClassEntity(KLTClassEntity::entityWithDictionary(
      Json{{"oid", "c1"}, {"clazz_name", "三年级二班"}, {"user", {{"oid", "u1"}}}}));
  navigation->pushViewController(gScreen, false);
  dispatch::drain();
  gWindow->display();
  const bool loaded = dispatch::runMainUntil(
      [] {
        const auto& members = gScreen->listViewModel->memberEntity();
        return net::requestsInFlight() == 0 && members && members->studentsCount() == kSmall;
      },
      std::chrono::seconds(10));
  dispatch::drain();
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-members-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    // As the tests build the app: the application object first, then the fixture server and the start-up.
    fixture::FixtureServer server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
    Screen::main().configure({375, 667}, 2);
    gSmall = students(kSmall);
    gLarge = students(kLarge);
    auto me = container->get<KLTMe>();
    if (!bench::signInTeacher(server, *me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else if (!openScreen(server)) {
      std::fprintf(stderr, "the member screen did not load its list\n");
    } else {
      bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                        {argv + 1, argv + argc});
      bench::MedianReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      if (!gSmallTimes.empty()) {
        const double small = bench::median(gSmallTimes), large = bench::median(gLargeTimes);
        std::printf("\nfull redraw: 50 students %.3f ms; 5,000 students %.3f ms\n", small * 1e3, large * 1e3);
        std::printf("full redraw 5,000 / 50 students = %.1f (goal <= 150: linear at most; the rows on screen cost "
                    "both sizes alike)\n",
                    large / small);
        bench::printGoal("members-redraw-5000-vs-50", large / small, "<=", 150);
        // At 50 students the parts every redraw has (the head, the letter sections' headers, the layout) weigh
        // most; the cost of each further student shows what grows with the class.
        std::printf("added cost per student: %.2f us\n", (large - small) / double(kLarge - kSmall) * 1e6);
      }
      benchmark::Shutdown();
      code = 0;
    }
    if (gWindow) gWindow->setRootViewController(nullptr);
    gScreen.reset();
    gWindow.reset();
    dispatch::drain();
    me.reset();
    container.reset();
    AppStartup::shutdown();
    // Written now, while the directory is there: written at exit, the settings would make it again.
    foundation::UserDefaults::standard().synchronize();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
