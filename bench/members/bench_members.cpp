// Class member list benchmark: the member screen's own full redraw (`KLTClassMemberViewModel::redraw`: the counts
// written back into the class record, the same-name count and head, the students grouped under their pinyin letters,
// the sections with one row item per member and the add row, the table's reload) on the real screen of a signed-in
// teacher who created the class, from the redraw until the table lists the new sections, whatever thread the work
// runs on. The names are as the sandbox gives its pupils: a family name and one or two given characters, every name
// its own, about one in twenty a Latin name; each pupil has one parent, added by phone and not yet signed up. The
// app is started by its own start-up against a local fixture server (for the sign-in and the screen's first load
// only); each redraw is given a fresh member list, made untimed, as a load from the service would.
//   Members/RedrawPair — classes of 50 and 5,000 students in random order in adjacent pairs, so that load on the
//     machine falls on both alike. Goal: the work grows at most linearly, so 5,000 / 50 stays at or below about 100
//     (at most 150; the cells of the rows on screen cost both sizes alike and bring it lower); a quadratic pass (the
//     same-name pairs, a transliteration per comparison) would give thousands.
//   stall — first, three redraws of 5,000 students of names the process has not seen, under a heartbeat on the main
//     queue that notes how late it runs every millisecond: the longest lateness is the longest stall of the main
//     thread, the time a touch would have waited. Goal: at most 100 ms.
// The last lines print the medians, the ratio and the stall next to their goals.
// Run: bench_members [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchHeartbeat.h"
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
constexpr unsigned kStallRounds = 3;
constexpr double kStallGoalMs = 100;

// The prefix followed by the number ("s12").
std::string numbered(const char* prefix, int number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

// `count` pupils with distinct names as the sandbox gives them (a family name, a few of two characters, and one or two
// given characters; about one in twenty a Latin name), each with one parent, added by phone and not yet signed up.
// Lists of different seeds share few names.
Json students(int count, unsigned seed) {
  static const char* family[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "马", "朱",
                                 "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
                                 "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜",
                                 "叶", "程", "苏", "魏", "吕", "丁", "任", "沈", "姚", "卢", "单", "欧阳", "司马", "上官"};
  static const char* given[] = {"芳", "伟", "娜", "敏", "静", "磊", "洋", "勇", "艳", "杰", "涛", "明", "超", "霞", "平",
                                "刚", "桂", "英", "华", "鑫", "琳", "浩", "宇", "轩", "涵", "欣", "怡", "然", "子", "梓",
                                "萱", "雨", "桐", "俊", "诗", "琪", "博", "文", "思", "远", "一", "诺", "可", "馨", "熙",
                                "语", "嫣", "哲", "安", "晨", "佳", "悦", "睿", "泽", "若", "曦", "皓", "嘉", "航", "瑶",
                                "铭", "晗", "昊", "辰", "逸", "凡", "鹏", "飞", "婷", "雪", "丽", "红", "国", "建", "军"};
  static const char* latinGiven[] = {"Emma", "Lucas", "Mia", "Noah", "Olivia", "Leo", "Chloe", "Ethan", "Ava",
                                     "Max", "Lily", "Ryan", "Zoe", "Adam", "Élodie", "Hugo", "Ivy", "Owen"};
  static const char* latinFamily[] = {"Wang", "Li", "Zhang", "Smith", "Brown", "Chen", "Garcia", "Martin",
                                      "Müller", "Dubois", "Kim", "Tanaka", "Rossi", "Nguyen"};
  std::mt19937 random(seed);
  std::unordered_set<std::string> seen;
  Json list = Json::array();
  for (int i = 0; i < count;) {
    std::string name;
    if (random() % 20 == 0) {
      name = std::string(latinGiven[random() % std::size(latinGiven)]) + " " +
             latinFamily[random() % std::size(latinFamily)] + " " + char('A' + random() % 26) + ".";
    } else {
      name = family[random() % std::size(family)];
      name += given[random() % std::size(given)];
      if (random() % 3 != 0) name += given[random() % std::size(given)];
    }
    if (!seen.insert(name).second) continue;
    const std::string id = numbered("s", int(seed) * 100000 + i);
    Json parent{{"user_id", numbered("p", int(seed) * 100000 + i)}, {"name", ""},
                {"phone", numbered("139", 10000000 + i)},          {"identity_name", "家长"},
                {"user_status", 41},                               {"student_id", id},
                {"student_primitive_name", name}};
    list.push_back(Json{{"student_id", id}, {"student_name", name}, {"student_primitive_name", name},
                        {"parents", Json::array({parent})}});
    ++i;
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

// The rows the table lists, over every section.
std::int64_t rowsListed() {
  auto& table = *gScreen->listViewModel->table;
  std::int64_t rows = 0;
  for (std::int64_t s = 0; s < table.numberOfSections(); ++s) rows += table.numberOfRows(s);
  return rows;
}

struct Redrawn {
  double seconds = -1;  // negative: the rows were not listed within a minute
  double stall = 0;
};

// One redraw of the screen's list with a fresh member list, until the table lists its every member and the add row;
// the list is made and handed over untimed. With `heartbeat`, the longest main-thread stall meanwhile.
Redrawn redraw(const Json& list, bool heartbeat = false) {
  auto entity = std::make_shared<KLTMemberEntity>();
  entity->setValuesForKeysWithDictionary(phoneBook(list));
  auto& model = *gScreen->listViewModel;
  model.setMemberEntity(entity);
  // Emptied first, so that the table lists this list's rows only once the redraw has made them.
  model.tableManager->removeAllSections();
  model.table->reloadData();
  const auto expected = std::int64_t(gTeachers.size() + list.size()) + 1;
  Redrawn out;
  {
    std::optional<bench::Heartbeat> beat;
    if (heartbeat) beat.emplace();
    const auto start = std::chrono::steady_clock::now();
    model.redraw();
    if (dispatch::runMainUntil([&] { return rowsListed() == expected; }, std::chrono::seconds(60)))
      out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (beat) {
      dispatch::runMainUntil([] { return false; }, std::chrono::milliseconds(20));  // the heartbeat sees the end
      out.stall = beat->longestStall();
    }
  }
  // Painting a screen of rows costs the same for both sizes: kept out of the timed part.
  dispatch::drain();
  gWindow->display();
  return out;
}

void BM_RedrawPair(benchmark::State& state) {
  std::mt19937 random(11);
  for (auto _ : state) {
    std::vector<int> order{kSmall, kLarge};
    std::shuffle(order.begin(), order.end(), random);
    double group = 0;
    for (int count : order) {
      const double seconds = redraw(count == kSmall ? gSmall : gLarge).seconds;
      if (seconds < 0) {
        state.SkipWithError("the redrawn rows were not listed");
        return;
      }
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
    gSmall = students(kSmall, 1);
    gLarge = students(kLarge, 2);
    auto me = container->get<KLTMe>();
    if (!bench::signInTeacher(server, *me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else if (!openScreen(server)) {
      std::fprintf(stderr, "the member screen did not load its list\n");
    } else {
      bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                        {argv + 1, argv + argc});
      // First, while no list but the first load's 50 names has been shown: the names of each are new to the process.
      std::vector<double> stalls;
      for (unsigned round = 0; round < kStallRounds; ++round) {
        const auto shown = redraw(students(kLarge, 100 + round), true);
        if (shown.seconds < 0) break;
        std::printf("5,000 students of new names: listed after %.1f ms, longest main-thread stall %.1f ms\n",
                    shown.seconds * 1e3, shown.stall * 1e3);
        stalls.push_back(shown.stall);
      }
      bench::MedianReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      if (!gSmallTimes.empty() && !gLargeTimes.empty()) {
        const double small = bench::median(gSmallTimes), large = bench::median(gLargeTimes);
        std::printf("\nfull redraw: 50 students %.3f ms; 5,000 students %.3f ms\n", small * 1e3, large * 1e3);
        std::printf("full redraw 5,000 / 50 students = %.1f (goal <= 150: linear at most; the rows on screen cost "
                    "both sizes alike)\n",
                    large / small);
        bench::printGoal("members-redraw-5000-vs-50", large / small, "<=", 150);
        // At 50 students the parts every redraw has (the head, the letter sections' headers, the layout) weigh
        // most; the cost of each further student shows what grows with the class.
        std::printf("added cost per student: %.2f us\n", (large - small) / double(kLarge - kSmall) * 1e6);
        if (stalls.size() == kStallRounds) {
          bench::printGoal("members-5000-stall-ms", *std::max_element(stalls.begin(), stalls.end()) * 1e3, "<=",
                           kStallGoalMs);
          code = 0;
        } else {
          std::fprintf(stderr, "the rows of 5,000 new names were not listed\n");
        }
      }
      benchmark::Shutdown();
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
