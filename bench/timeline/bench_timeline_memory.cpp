// The memory of the class message screen at the end of its user's longest path, and the frames of that path, the app
// started by its own start-up against a local fixture server (the sign-in, the class list, the cards' comments and
// view counts, and every picture address). The screen is opened as its user opens it: from the teacher's home, drawn
// with its navigation bar and the class's row, by a tap on that row, and it is closed with its back button back to
// that home; "before opening" is that home at rest, with what it has loaded and drawn (fonts, the text engine), as a
// user's app has them when the screen opens. A teacher's class holds 10,000 stored messages of the sandbox seed's mix
// of kinds, in its order: titled notices, numbered lists, pictures, confirm requests, homework and plain texts (the
// seed's 300 messages over and over, each a message of its own).
// Each scenario runs in a process of its own, so that what an earlier one left in the heap does not count in the
// next; run without --scenario, the program runs each one after the other as a child of its own, then the idle hour
// (bench_idle_hour, the real executable against the sandbox):
//   rows     — the screen opened at the newest message and scrolled to the oldest, the list's height a step (every
//              row comes into view), each step at rest (every reply in, every picture that came into view downloaded,
//              decoded and drawn) before the next: the resident memory (RSS, from /proc/self/statm) at the end
//              against the RSS at the first drawn screen; then the screen closed and every text of the home drawn
//              anew (what the home's texts need of fonts and glyphs counts again): the RSS then against the RSS
//              before it was opened;
//   pictures — the same, with 200 of the 10,000 messages (every 50th) each carrying a picture of 4000 × 3000. The
//              server answers every picture address with one real 4000 × 3000 JPEG made once at the start, and the
//              cards' size query with that picture made as wide as asked, as the school's picture store does. A
//              scroll whose RSS passes 2.5 GiB stops there (the machine is shared): its figure is then a floor,
//              printed as such;
//   frames   — the screen scrolled from the newest message to the oldest and back to the newest, half a screen per
//              frame at 60 frames a second (a fast fling, all the way): on the way back every row comes into view a
//              second time, so a list that lets go of far rows' views builds them again there. A frame's work is the
//              main thread's (see bench_timeline_open: its wall time less the time the thread stood ready while the
//              machine ran other programs); the round trip runs twice, each on a newly opened screen, and each frame
//              counts with the lower of its two figures: the machine stalls a running thread now and then without the
//              kernel seeing a wait, and a frame slowed so in one round trip was slowed by the machine, while the
//              app's own work slows it in both (a round trip is some 15,000 frames, over four minutes).
// Goals: RSS at the oldest ÷ RSS at the first screen ≤ 1.5, with and without the pictures; RSS after closing ÷ RSS
// before opening ≤ 1.2, after each of those scrolls; the worst frame of the round trip ≤ 8 ms of work.
// Run: bench_timeline_memory [--scenario=rows|pictures|frames]; with KOLUMTA_BENCH_MEMORY_DUMP=DIR each breakdown
// also writes /proc/self/smaps and malloc_info() into DIR, and KOLUMTA_BENCH_EXIT_AFTER_CLOSE=1 ends a scenario at
// once after its last breakdown (under a heap profiler, what is still allocated then is what the closed screen left).
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "frame/AppData.h"
#include "app/AppStartup.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "bench/timeline/TimelineBench.h"
#include "photos/KPPhotoImage.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/views/ImageCache.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/Label.h"
#include "platform/views/Layer.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KLTUserEntity.h"
#include "tests/support/FixtureServer.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageViewModel.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

extern char** environ;

using foundation::Json;
using namespace views;

namespace {

constexpr int kMessages = 10000;
constexpr int kPictureEvery = 50;  // 200 pictures in 10,000 messages
constexpr int kPictureWidth = 4000, kPictureHeight = 3000;
constexpr double kGrowthGoal = 1.5;
constexpr double kCloseGoal = 1.2;
constexpr double kFrameGoalMs = 8;
constexpr int kRoundTrips = 2;
constexpr double kResidentCap = 2.5 * 1024 * 1024 * 1024;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
const char kClass[] = "c2";

std::shared_ptr<Window> gWindow;
std::unique_ptr<TestDriver> gDriver;
std::shared_ptr<NavigationController> gNavigation;
std::shared_ptr<KLTHomeControllerV3> gHome;
// The fixture server, which runs in this process on a thread of its own.
bench::ServerThread* gServer = nullptr;

double mib(double bytes) { return bytes / (1024 * 1024); }

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One 4000 × 3000 JPEG with the look of a photo: smooth light over the frame and fine grain over it, so that it is
// as large and as slow to decode as one.
std::string makePhoto() {
  QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  std::uint32_t grain = 12345;
  for (int y = 0; y < kPictureHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kPictureWidth; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const int noise = int(grain >> 28) - 8;
      const int r = std::clamp(60 + x * 160 / kPictureWidth + noise, 0, 255);
      const int g = std::clamp(120 + y * 100 / kPictureHeight + noise, 0, 255);
      const int b = std::clamp(200 - (x + y) * 120 / (kPictureWidth + kPictureHeight) + noise, 0, 255);
      line[x] = qRgb(r, g, b);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes.toStdString();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seed's messages as the service delivers them, for the class `kClass`; a picture's attachment gets the address
// of the server's picture store.
std::vector<Json> seedMessages(const std::string& server) {
  const Json seed = Json::parse(fileText(KOLUMTA_SOURCE_DIR "/sandbox/seed/messages.json"));
  std::vector<Json> out;
  for (const auto& message : seed.at("messages")) {
    Json record{{"clazz_id", kClass},
                {"send_user_id", "t2"},
                {"send_user_name", message.value("send_user_name", "李明")},
                {"confirm_status", message.value("confirm_status", 0)},
                {"message_show_type", message.value("message_show_type", 10)}};
    if (message.contains("content") && message["content"].is_string()) record["content"] = message["content"];
    Json attachments = message.value("attachment", Json::array());
    for (auto& attachment : attachments)
      if (attachment.value("type", "") == "img")
        attachment["data"]["url"] = server + "files/" + attachment["data"].value("key", "");
    if (!attachments.empty()) record["attachment"] = attachments;
    out.push_back(std::move(record));
  }
  return out;
}

// A message with one picture of 4000 × 3000 at the server's address `photo-<n>.jpg`.
Json pictureMessage(const std::string& server, int n) {
  const std::string key = "photo-" + std::to_string(n) + ".jpg";
  return Json{{"clazz_id", kClass},
              {"send_user_id", "t2"},
              {"send_user_name", "李明"},
              {"confirm_status", 0},
              {"message_show_type", 10},
              {"content", "春游的照片"},
              {"attachment", Json::array({Json{{"type", "img"},
                                               {"data", Json{{"format", "jpg"},
                                                             {"width", kPictureWidth},
                                                             {"height", kPictureHeight},
                                                             {"key", key},
                                                             {"url", server + "files/" + key}}}}})}};
}

// Stores the class's 10,000 messages, ten minutes apart, the oldest "c2-m0": the seed's mix over and over, or (with
// `pictures`) the mix without its picture messages and every 50th message one with a large picture.
void storeClass(const std::string& server, bool pictures) {
  const auto seed = seedMessages(server);
  std::vector<Json> kinds;
  for (const auto& message : seed)
    if (!pictures || !message.contains("attachment") || message["attachment"][0].value("type", "") != "img")
      kinds.push_back(message);
  int pictureCount = 0;
  for (int i = 0; i < kMessages; ++i) {
    Json message = pictures && i % kPictureEvery == 0 ? pictureMessage(server, pictureCount++)
                                                        : kinds[std::size_t(i) % kinds.size()];
    message["oid"] = std::string(kClass) + "-m" + std::to_string(i);
    message["message_key"] = "bench-" + std::to_string(i);
    message["created_at"] = 1'700'000'000'000 + std::int64_t(i) * 600'000;
    KLTMessage::receiveMessage(message);
  }
}

// The teacher's class list (this one class, as the home asks for it) and the home's other questions (the class's
// newer messages: none, the store holds them all).
void routeHome(fixture::FixtureServer& server) {
  const Json clazz = fixture::Reply::record("class", {{"oid", kClass},
                                                      {"clazz_name", "四年一班"},
                                                      {"clazz_number", 80123},
                                                      {"clazz_user_count", 30},
                                                      {"created_at", 1'700'000'000'000},
                                                      {"create_time", 1'700'000'000'000},
                                                      {"join_status", 4}});
  server.route("*", bench::servicePath("getCurrentUserClassList", "KLTClassService"),
               fixture::Reply::json(Json{{"clazzs", Json::array({clazz})}}));
  bench::routeEmptyHomeQuestions(server);
}

// The picture store: every seed picture at its address, and (with `photo`) every `photo-<n>.jpg` the same JPEG.
void routePictures(fixture::FixtureServer& server, const std::string& photo) {
  for (const auto& entry : std::filesystem::directory_iterator(KOLUMTA_SOURCE_DIR "/sandbox/seed/pictures"))
    server.route("GET", "/files/" + entry.path().filename().string(),
                 fixture::Reply::text(fileText(entry.path().string()), 200, "image/png"));
  if (photo.empty()) return;
  // One copy for every route (200 copies would be 340 MiB of this process's memory); each reply copies it while it
  // is sent. The size query of the cards ("imageView2/0/w/280/q/80") is answered as the school's picture store
  // answers it: with the picture at most that wide (or high, for "/h/N"), made once per size. The cards' size is
  // made here, before anything is measured: what the server holds is not the app's memory.
  struct Store {
    std::string photo;
    std::mutex mutex;
    std::map<std::string, std::string> sized;  // by query

    // The picture for the query; the original for none, or for one off the contract (which the server's check of
    // the request reports).
    const std::string& answer(const std::string& query) {
      static const std::regex form(R"(imageView2/0(?:/w/([1-9][0-9]*))?(?:/h/([1-9][0-9]*))?(?:/q/([1-9][0-9]?|100))?)");
      std::smatch m;
      if (!std::regex_match(query, m, form) || (!m[1].matched && !m[2].matched)) return photo;
      std::lock_guard lock(mutex);
      auto& copy = sized[query];
      if (!copy.empty()) return copy;
      const QByteArray data = QByteArray::fromStdString(photo);
      QBuffer source;
      source.setData(data);
      source.open(QIODevice::ReadOnly);
      QImageReader reader(&source);
      QSize size = reader.size();
      size.scale(m[1].matched ? std::min(size.width(), std::stoi(m[1].str())) : size.width(),
                 m[2].matched ? std::min(size.height(), std::stoi(m[2].str())) : size.height(), Qt::KeepAspectRatio);
      reader.setScaledSize(size);  // a JPEG decoded straight to the smaller size
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      reader.read().save(&buffer, "JPEG", m[3].matched ? std::stoi(m[3].str()) : 80);
      copy = bytes.toStdString();
      return copy;
    }
  };
  auto store = std::make_shared<Store>();
  store->photo = photo;
  const auto thumb = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, server.url("/files/photo-0.jpg"))->urlThumb();
  if (thumb && thumb->find('?') != std::string::npos) store->answer(thumb->substr(thumb->find('?') + 1));
  auto answer = [store](const fixture::RecordedRequest& request) {
    return fixture::Reply::text(store->answer(request.query), 200, "image/jpeg");
  };
  for (int n = 0; n < kMessages / kPictureEvery; ++n) server.route("GET", "/files/photo-" + std::to_string(n) + ".jpg", answer);
}

// Where the resident memory is, for finding what holds it: the heap as malloc counts it (in use, free and kept, in
// large blocks of their own) and the mappings of /proc/self/smaps grouped (the main heap, the other threads' malloc
// arenas, thread stacks, other anonymous memory, each library), the largest first.
void printMemoryBreakdown(const char* scenario, const char* moment) {
  const auto heap = mallinfo2();
  std::printf("%s: memory %s: heap in use %.1f MiB, free in the heap %.1f MiB, large blocks %.1f MiB\n", scenario,
              moment, mib(double(heap.uordblks)), mib(double(heap.fordblks)), mib(double(heap.hblkhd)));
  std::ifstream smaps("/proc/self/smaps");
  std::map<std::string, double> groups;
  std::string line, group;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) == 3) {
      const auto slash = line.find('/');
      const auto bracket = line.find('[');
      const double size = double(to - from);
      // Another thread's malloc arena is a heap of 64 MiB reserved at an address aligned to its size, its used part
      // readable and writable, the rest not (two mappings); what malloc maps for one large block, and the bitmaps
      // mapped directly, are neither aligned so nor of a stack's size.
      constexpr unsigned long long kArenaHeap = 64ULL * 1024 * 1024;
      if (slash != std::string::npos)
        group = std::filesystem::path(line.substr(slash)).filename().string();
      else if (bracket != std::string::npos)
        group = line.substr(bracket);
      else if (from % kArenaHeap == 0 && perms[0] == 'r')
        group = "(malloc arenas)";
      else if (size >= 7.9 * 1024 * 1024 && size <= 8.1 * 1024 * 1024)
        group = "(thread stacks)";
      else
        group = "(other anonymous)";
      continue;
    }
    double kib = 0;
    if (std::sscanf(line.c_str(), "Rss: %lf kB", &kib) == 1) groups[group] += kib * 1024;
  }
  std::vector<std::pair<double, std::string>> largest;
  for (const auto& [name, bytes] : groups) largest.emplace_back(bytes, name);
  std::sort(largest.rbegin(), largest.rend());
  std::string text;
  for (std::size_t i = 0; i < largest.size() && i < 8; ++i) {
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s%s %.1f", i ? ", " : "", largest[i].second.c_str(), mib(largest[i].first));
    text += entry;
  }
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  std::printf("%s: resident %s by mapping (MiB): %s; %zu threads\n", scenario, moment, text.c_str(), threads);
  // The kinds of resident memory: the process's own (anonymous), pages of files it maps (libraries, fonts: clean,
  // shared with every process that maps them and dropped by the system under pressure) and shared memory.
  std::ifstream status("/proc/self/status");
  double anonymous = 0, files = 0, shared = 0;
  while (std::getline(status, line)) {
    std::sscanf(line.c_str(), "RssAnon: %lf kB", &anonymous);
    std::sscanf(line.c_str(), "RssFile: %lf kB", &files);
    std::sscanf(line.c_str(), "RssShmem: %lf kB", &shared);
  }
  std::printf("%s: resident %s by kind (MiB): anonymous %.1f, file pages %.1f, shared memory %.1f\n", scenario, moment,
              anonymous / 1024, files / 1024, shared / 1024);
  std::printf("%s: %s: decoded pictures in the memory cache %zu (%.1f MiB), spare bitmaps of kept pictures %zu\n",
              scenario, moment, ImageCache::shared().memoryCount(), mib(double(ImageCache::shared().memoryCost())),
              Layer::spareRasterBitmapCount());
  // For finding what holds it in more detail: the whole of /proc/self/smaps and malloc's own account of each arena.
  if (const char* dir = std::getenv("KOLUMTA_BENCH_MEMORY_DUMP")) {
    std::string base = std::string(dir) + "/" + scenario + "-" + moment;
    std::replace(base.begin() + std::ptrdiff_t(std::strlen(dir)), base.end(), ' ', '_');
    {
      std::ifstream in("/proc/self/smaps");
      std::ofstream out(base + ".smaps");
      out << in.rdbuf();
    }
    if (FILE* file = std::fopen((base + ".malloc.xml").c_str(), "w")) {
      malloc_info(0, file);
      std::fclose(file);
    }
  }
}

bool quiet() { return net::requestsInFlight() == 0 && ImageDownloader::shared().pendingDownloads() == 0; }

// Runs the app until it is at rest: the store's reads done, every queue idle, every request answered and every
// picture download ended (a reply or a decoded picture may start more work, hence the rounds). The fixture server
// then forgets the requests it recorded: that record (some 20 MiB by the oldest message) is this program's memory,
// not the app's.
void settle() {
  for (int round = 0; round < 100; ++round) {
    bench::storeIdle();
    dispatch::drain();
    dispatch::runMainUntil(quiet, std::chrono::seconds(20));
    dispatch::drain();
    if (quiet()) break;
  }
  if (gServer) gServer->run([] { gServer->server().clearRequests(); });
}

// The class's row in the teacher home, once it shows its read state (the latest message).
std::shared_ptr<KLTHomeClassCell> classRow() {
  auto model = gHome ? gHome->teacherViewModel() : nullptr;
  auto list = model ? model->listView() : nullptr;
  if (!list || !list->superview()) return nullptr;
  for (const auto& cell : list->table->visibleCells())
    if (auto row = std::dynamic_pointer_cast<KLTHomeClassCell>(cell); row && !row->labContent->text().empty())
      return row;
  return nullptr;
}

// Runs the main queue (and the window's animations) until `done`, at most 10 s; whether it came.
template <class Done>
bool waitFor(Done done) {
  for (int round = 0; round < 200 && !done(); ++round) gDriver->advance(0.05);
  return done();
}

// The teacher home in the window, as the app shows it after the sign-in: its navigation bar and the class's row
// drawn. The class screen is opened from it and closed back to it, so that what the process had loaded and drawn
// before the screen opened (fonts, the text engine) is what a user's app has there too.
bool showHome() {
  gNavigation = Storyboard::named("Home").instantiate<NavigationController>("KLTHomeNavController");
  gWindow->setRootViewController(gNavigation);
  gWindow->makeKeyAndVisible();
  dispatch::drain();
  gWindow->display();
  auto main = std::dynamic_pointer_cast<KLTMainController>(gNavigation->viewControllers().front());
  gHome = main ? std::dynamic_pointer_cast<KLTHomeControllerV3>(main->viewControllers().front()) : nullptr;
  if (!gHome) return false;
  if (!gHome->teacherViewModel()) gHome->chooseRole();
  const bool shown = waitFor([] { return classRow() != nullptr; });
  settle();
  gWindow->display();
  return shown;
}

// `top` is the navigation's top screen, no transition under way.
bool atRest(const ViewController& top) {
  return gNavigation->topViewController().get() == &top && !gNavigation->isTransitioning();
}

// Opens the class's message screen as its user does: a tap on the class's row in the home, which pushes the screen;
// the screen once the push has ended.
std::shared_ptr<KLTMessageController> open() {
  auto row = classRow();
  std::shared_ptr<KLTMessageController> screen;
  if (row && gDriver->tap(row))
    waitFor([&] {
      screen = std::dynamic_pointer_cast<KLTMessageController>(gNavigation->topViewController());
      return screen && atRest(*screen);
    });
  if (!screen) {
    std::fprintf(stderr, "the class's row in the home did not open its message screen\n");
    std::fflush(stdout);
    _exit(1);
  }
  dispatch::drain();
  gWindow->display();
  return screen;
}

// Every label in the view's tree to be drawn again at the next frame.
void drawTextsAgain(View& view) {
  if (dynamic_cast<Label*>(&view)) view.setNeedsDisplay();
  for (const auto& sub : view.subviews()) drawTextsAgain(*sub);
}

// Closes the screen with its back button, back to the home. The program's own hold on it goes as the pop starts,
// as nothing else holds a closed screen in the app: the screen goes when the pop ends, before the app gives back the
// memory of closed screens.
void close(std::shared_ptr<KLTMessageController>& screen) {
  const auto home = gNavigation->viewControllers().front();
  const bool back = gDriver->pressBack();
  screen.reset();
  if (!back || !waitFor([&] { return atRest(*home); })) {
    std::fprintf(stderr, "the message screen's back button did not go back to the home\n");
    std::fflush(stdout);
    _exit(1);
  }
  dispatch::drain();
  gWindow->display();
  dispatch::drain();
  // The home's texts drawn anew, as its next change draws them: what they need of the text engine (fonts, glyphs),
  // which the app may have let go of with the closed screen's, counts as the home's again.
  drawTextsAgain(*gNavigation->view());
  const auto start = std::chrono::steady_clock::now();
  gWindow->display();
  std::printf("the home's texts drawn again after the closing in %.1f ms\n", since(start) * 1e3);
  dispatch::drain();
}

// The list's first message row (after the two tips and the first time row) is the class's oldest message.
bool showsOldest(const KLTMessageViewModel& list) {
  auto item = list.tableManager()->itemAt({0, 3});
  auto oid = item ? item->datasource().valueForKeyPath("oid") : std::nullopt;
  return oid == Json(std::string(kClass) + "-m0");
}

bool atTop(const TableView& table) { return table.contentOffset().y <= table.minimumContentOffset().y + 0.5; }
bool atBottom(const TableView& table) { return table.contentOffset().y >= table.maximumContentOffset().y - 0.5; }

// One step of the list toward older (up) or newer messages, by `screens` of its height.
void step(TableView& table, bool towardOlder, double screens) {
  const double by = table.bounds().height() * screens;
  const double y = towardOlder ? std::max(table.minimumContentOffset().y, table.contentOffset().y - by)
                               : std::min(table.maximumContentOffset().y, table.contentOffset().y + by);
  table.setContentOffset({0, y});
}

// The teacher has long dismissed the first-use hints (their pulsing would redraw the whole window every frame).
void hideHints() {
  auto& settings = KLTAppData::appData();
  settings.setIsHideAddContactHelp(true);
  settings.setIsHideMessageSendHelp(true);
}

// rows / pictures: RSS at the first screen, at the oldest message, before opening and after closing.
int growth(bool pictures) {
  const char* name = pictures ? "pictures" : "rows";
  settle();
  malloc_trim(0);  // what the set-up (storing 10,000 messages) left free is not the screen's
  const double beforeOpen = bench::residentBytes();
  printMemoryBreakdown(name, "before opening");
  auto screen = open();
  settle();
  gWindow->display();
  const double firstScreen = bench::residentBytes();
  printMemoryBreakdown(name, "at the first screen");
  const auto& list = screen->messageViewModel;
  auto table = list->table();
  std::size_t steps = 0;
  double peak = firstScreen;
  bool capped = false;
  const auto start = std::chrono::steady_clock::now();
  while (!(atTop(*table) && showsOldest(*list))) {
    step(*table, true, 1);
    QCoreApplication::processEvents();
    gWindow->display();
    settle();
    gWindow->display();
    ++steps;
    peak = std::max(peak, bench::residentBytes());
    if (peak > kResidentCap) {
      capped = true;
      break;
    }
  }
  const double atOldest = bench::residentBytes();
  printMemoryBreakdown(name, "at the oldest");
  const std::size_t rows = std::size_t(table->numberOfRows(0));
  std::printf("%s: scroll from the newest to the oldest of 10,000 messages in %zu steps (%.1f s), rows at the end "
              "%zu%s\n",
              name, steps, since(start), rows, capped ? " — STOPPED: RSS passed the cap of 2.5 GiB" : "");
  std::printf("%s: RSS before opening %.1f MiB, at the first screen %.1f MiB, at the %s %.1f MiB (peak %.1f MiB)\n",
              name, mib(beforeOpen), mib(firstScreen), capped ? "stop" : "oldest", mib(atOldest), mib(peak));
  table.reset();
  close(screen);
  gWindow->display();
  const double afterClose = bench::residentBytes();
  const auto heap = mallinfo2();
  std::printf("%s: RSS after closing %.1f MiB (heap in use %.1f MiB)\n", name, mib(afterClose),
              mib(double(heap.uordblks + heap.hblkhd)));
  printMemoryBreakdown(name, "after closing");
  // What a heap profiler finds still allocated at the end is then what the closed screen left.
  if (std::getenv("KOLUMTA_BENCH_EXIT_AFTER_CLOSE")) {
    std::fflush(stdout);
    _exit(0);
  }
  if (capped) std::printf("%s: the growth figure is a floor: the scroll stopped before the oldest message\n", name);
  const std::string prefix = pictures ? "timeline-pictures-200" : "timeline-rows-10000";
  bench::printGoal((prefix + "-scroll-rss-vs-first-screen").c_str(), atOldest / firstScreen, "<=", kGrowthGoal);
  bench::printGoal((prefix + "-closed-rss-vs-before-open").c_str(), afterClose / beforeOpen, "<=", kCloseGoal);
  return 0;
}

// frames: two round trips, newest → oldest → newest, each frame's work timed.
int frames() {
  std::vector<std::vector<double>> work;  // per round trip, per frame
  std::vector<double> wall, cpu;
  std::size_t backFrom = 0;  // the first frame of the way back (the same in every round trip once the list is full)
  std::vector<std::size_t> turns;
  for (int trip = 0; trip < kRoundTrips; ++trip) {
    settle();
    auto screen = open();
    settle();
    const auto& list = screen->messageViewModel;
    auto table = list->table();
    work.emplace_back();
    bool back = false;
    auto nextFrame = std::chrono::steady_clock::now();
    for (std::size_t frame = 0; frame < 200'000; ++frame) {
      // Frames at the display's pace: the store reads and the server answers meanwhile.
      bench::storeIdle();
      nextFrame += kFramePeriod;
      std::this_thread::sleep_until(nextFrame);
      const double readyStart = bench::threadReadyWait();
      const double cpuStart = bench::threadCpu();
      const auto start = std::chrono::steady_clock::now();
      step(*table, !back, 0.5);
      QCoreApplication::processEvents();
      gWindow->display();
      wall.push_back(since(start));
      cpu.push_back(bench::threadCpu() - cpuStart);
      work.back().push_back(std::max(0.0, wall.back() - (bench::threadReadyWait() - readyStart)));
      if (!back && atTop(*table) && showsOldest(*list)) {
        back = true;
        turns.push_back(work.back().size());
      } else if (back && atBottom(*table)) {
        break;
      }
    }
    table.reset();
    close(screen);
  }
  // Each frame's work, the lower of the round trips' figures for it.
  std::size_t count = work.front().size();
  for (const auto& trip : work) count = std::min(count, trip.size());
  std::vector<double> lower, down, up;
  backFrom = turns.empty() ? count : *std::min_element(turns.begin(), turns.end());
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<double> figures;
    for (const auto& trip : work) figures.push_back(trip[i]);
    lower.push_back(*std::min_element(figures.begin(), figures.end()));
    (i < backFrom ? down : up).push_back(lower.back());
  }
  std::printf("frames: round trip of %zu frames (%zu toward the oldest, then back), %d round trips\n", count,
              backFrom, kRoundTrips);
  std::printf("frames: work (each frame the lower figure of %d round trips), median / 99th percentile / worst: "
              "toward the oldest %.2f / %.2f / %.2f ms; back to the newest %.2f / %.2f / %.2f ms\n",
              kRoundTrips, bench::percentile(down, 0.5) * 1e3, bench::percentile(down, 0.99) * 1e3,
              bench::percentile(down, 1) * 1e3, bench::percentile(up, 0.5) * 1e3, bench::percentile(up, 0.99) * 1e3,
              bench::percentile(up, 1) * 1e3);
  std::printf("frames: main thread's processor time: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms; wall "
              "time with the waits for a busy machine: median %.2f ms, worst %.2f ms\n",
              bench::percentile(cpu, 0.5) * 1e3, bench::percentile(cpu, 0.99) * 1e3, bench::percentile(cpu, 1) * 1e3,
              bench::percentile(wall, 0.5) * 1e3, bench::percentile(wall, 1) * 1e3);
  bench::printGoal("timeline-round-trip-frame-p99-ms", bench::percentile(lower, 0.99) * 1e3, "<=", kFrameGoalMs);
  bench::printGoal("timeline-round-trip-frame-worst-ms", bench::percentile(lower, 1) * 1e3, "<=", kFrameGoalMs);
  return 0;
}

// One scenario, in this process: the app started against a fixture server, the teacher signed in, the class stored.
int runScenario(int argc, char** argv, const std::string& scenario) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir =
      std::filesystem::temp_directory_path() / ("kolumta-bench-memory-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    bench::ServerThread server;
    gServer = &server;
    const std::string base = server.url();
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", base});
    Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
    std::string photo = scenario == "pictures" ? makePhoto() : std::string();
    if (!photo.empty()) std::printf("pictures: one JPEG of 4000 x 3000, %.1f MiB\n", mib(double(photo.size())));
    server.run([&] {
      bench::routeTeacherSignIn(server.server());
      bench::routeCardRequests(server.server());
      routeHome(server.server());
      routePictures(server.server(), photo);
    });
    photo = std::string();
    if (!bench::signInTeacher(*me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      hideHints();
      storeClass(base, scenario == "pictures");
      dispatch::drain();
      gWindow = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
      gDriver = std::make_unique<TestDriver>(gWindow);
      if (showHome())
        code = scenario == "frames" ? frames() : growth(scenario == "pictures");
      else
        std::fprintf(stderr, "the teacher home did not show the class's row\n");
      std::fflush(stdout);
    }
    gServer = nullptr;
    gHome.reset();
    gNavigation.reset();
    gDriver.reset();
    gWindow.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}

// Runs a program with these arguments, its output going where this one's goes; true when it ended with status 0.
bool runChild(const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s ended with status %d\n", argv[0], args.size() > 1 ? argv[1] : "", status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--scenario=", 0) == 0) return runScenario(1, argv, arg.substr(11));
  }
  // Every scenario in a process of its own, one after the other; then the idle hour.
  bool ok = true;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const char* scenario : {"rows", "pictures", "frames"})
    ok = runChild({self, std::string("--scenario=") + scenario}) && ok;
  ok = runChild({KOLUMTA_BENCH_IDLE_HOUR}) && ok;
  return ok ? 0 : 1;
}
