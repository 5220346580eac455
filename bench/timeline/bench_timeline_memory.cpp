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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "photos/KPPhotoImage.h"
#include "platform/views/TableView.h"
#include "store/KLTMessage.h"
#include "timeline/KLTMessageViewModel.h"
// Last of ours: it includes Qt, whose keyword macros (signals, slots) would otherwise rewrite names in the headers
// above.
#include "bench/timeline/ClassScreenBench.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

using namespace bench::screen;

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
  const bool pictures = scenario == "pictures";
  auto route = [pictures](fixture::FixtureServer& server) {
    bench::routeCardRequests(server);
    std::string photo = pictures ? makePhoto() : std::string();
    if (!photo.empty()) std::printf("pictures: one JPEG of 4000 x 3000, %.1f MiB\n", mib(double(photo.size())));
    routePictures(server, photo);
  };
  return bench::screen::runScenario(
      argc, argv, "memory", route, [pictures](const std::string& base) { storeClass(base, pictures); },
      [&] { return scenario == "frames" ? frames() : growth(pictures); });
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
