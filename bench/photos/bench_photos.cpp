// Photo grid benchmarks, on a photo library of real image files in a scratch data directory:
//   PhotoGrid/OpenPair — the grid of an album is made, given its photos by the library, laid out and painted in a
//     window, once for an album of 20 photos and once for one of 5,000; beside them the library alone lists the
//     5,000 photos. The three run in random order in adjacent groups so that load on the machine falls on all
//     alike. The library's listing reads every file of the album, so it grows with the album; the grid itself
//     makes cells only for the tiles in view. Goals: the large grid opens within 1.5× of (its listing + the small
//     grid), so the grid adds nothing that grows with the album; the ratio to the small grid alone is shown too;
//   PhotoGrid/ScrollByScreen — the 5,000-photo grid scrolls by one screen and repaints, against a repaint of the
//     same grid without scrolling in the same run (goal: the scroll stays within a frame, 16 ms).
// The last lines print the medians and each ratio next to its goal.
// Run: bench_photos [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "photos/KPPhotosController.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using namespace views;

namespace {

constexpr int kSmall = 20;
constexpr int kLarge = 5000;

std::filesystem::path gDataDir;

// Two albums of small JPEG photos ("Small" and "Large"), written once.
void makeLibrary() {
  const auto photo = Image::solid(Color::rgb(200, 90, 40), {64, 48}).jpegData(0.8);
  for (auto [album, count] : {std::pair{"Small", kSmall}, {"Large", kLarge}}) {
    const auto dir = std::filesystem::path(device::PhotoLibrary::rootDirectory()) / album;
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
      std::ofstream out(dir / ("IMG_" + std::to_string(i) + ".jpg"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
    }
  }
}

std::shared_ptr<Window> window() {
  static auto w = [] {
    auto win = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
    win->makeKeyAndVisible();
    win->display();
    return win;
  }();
  return w;
}

// The grid of an album in a navigation controller in the window, once it shows the album's tiles.
std::shared_ptr<KPPhotosController> openGrid(const char* album, std::size_t photos) {
  auto grid = std::make_shared<KPPhotosController>();
  grid->setType(KPPhotoLibraryTypePhotos | KPPhotoLibraryTypeCamera | KPPhotoLibraryTypeGallery,
                KPPhotoLibraryModeSelect, 9, {}, nullptr);
  grid->setGroupURL(device::PhotoLibrary::groupURL(album));
  window()->setRootViewController(std::make_shared<NavigationController>(grid));
  dispatch::runMainUntil([&] { return grid->datasources.size() == photos + 1; }, std::chrono::seconds(60));
  window()->display();
  return grid;
}

void closeGrid() {
  window()->setRootViewController(nullptr);
  dispatch::drain();
  window()->display();
}

struct Opens {
  std::vector<double> small, large, listing;
};

// The library's listing of the large album as records, waited for.
void listLarge() {
  std::atomic<bool> done = false;
  KPPhotoLibraryUtil::photosInPhotoLibrary(device::PhotoLibrary::groupURL("Large"),
                                           [&](const std::vector<KPPhotoImagePtr>&) { done = true; }, {});
  dispatch::runMainUntil([&] { return done.load(); }, std::chrono::seconds(60));
}
std::vector<Opens> gOpens;

void BM_GridOpenPair(benchmark::State& state) {
  std::mt19937 random(static_cast<unsigned>(gOpens.size() + 1));
  Opens opens;
  for (auto _ : state) {
    std::vector<int> order{0, 1, 2};  // small grid, large grid, large listing
    std::shuffle(order.begin(), order.end(), random);
    double group = 0;
    for (int kind : order) {
      const auto start = std::chrono::steady_clock::now();
      if (kind == 2) {
        listLarge();
      } else {
        auto grid = openGrid(kind == 1 ? "Large" : "Small", kind == 1 ? kLarge : kSmall);
        benchmark::DoNotOptimize(grid->collection->visibleCells().size());
        grid.reset();
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (kind == 0 ? opens.small : kind == 1 ? opens.large : opens.listing).push_back(seconds);
      group += seconds;
      if (kind != 2) closeGrid();
    }
    state.SetIterationTime(group);
  }
  gOpens.push_back(std::move(opens));
}

// Scrolling by a screen (`scroll` true) or repainting in place, on the large grid.
void gridPaint(benchmark::State& state, bool scroll) {
  auto grid = openGrid("Large", kLarge);
  auto& collection = *grid->collection;
  double y = 0;
  for (auto _ : state) {
    if (scroll) {
      y += collection.bounds().height();
      if (y > collection.maximumContentOffset().y) y = 0;
      collection.setContentOffset({0, y});
    } else {
      collection.setNeedsDisplay();
    }
    window()->display();
  }
  grid.reset();
  closeGrid();
}
void BM_GridScrollByScreen(benchmark::State& state) { gridPaint(state, true); }
void BM_GridRepaint(benchmark::State& state) { gridPaint(state, false); }

BENCHMARK(BM_GridOpenPair)->Name("PhotoGrid/OpenPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_GridRepaint)->Name("PhotoGrid/Repaint")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridScrollByScreen)->Name("PhotoGrid/ScrollByScreen")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  gDataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-photos-" + std::to_string(::getpid()));
  std::filesystem::remove_all(gDataDir);
  foundation::Paths::setDataDirectory(gDataDir.string());
  foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
  Screen::main().configure({375, 667}, 2);
  makeLibrary();

  bench::initialize(argv[0], {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!gOpens.empty()) {
    Opens all;
    std::vector<double> ratios;
    for (const Opens& o : gOpens) {
      all.small.insert(all.small.end(), o.small.begin(), o.small.end());
      all.large.insert(all.large.end(), o.large.begin(), o.large.end());
      all.listing.insert(all.listing.end(), o.listing.begin(), o.listing.end());
      const double base = bench::median(o.listing) + bench::median(o.small);
      if (base > 0) ratios.push_back(bench::median(o.large) / base);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nopen (medians of %zu each): 20 photos %.2f ms; 5,000 photos %.2f ms; listing 5,000 alone %.2f ms\n",
                all.small.size(), bench::median(all.small) * 1e3, bench::median(all.large) * 1e3,
                bench::median(all.listing) * 1e3);
    std::printf("5,000/20 photos open time = %.2f (no goal: the library's listing grows with the album)\n",
                bench::median(all.large) / bench::median(all.small));
    if (!ratios.empty())
      std::printf("5,000 open / (5,000 listing + 20 open) in each of %zu repetitions: %.2f to %.2f (goal <= 1.50)\n",
                  ratios.size(), ratios.front(), ratios.back());
    const double open = bench::median(all.large) / (bench::median(all.listing) + bench::median(all.small));
    std::printf("5,000 open / (5,000 listing + 20 open) = %.2f (goal <= 1.50)\n", open);
    bench::printGoal("photos-open-5000-vs-listing-and-20", open, "<=", 1.5);
    if (!ratios.empty()) bench::printGoal("photos-open-5000-vs-listing-and-20-worst-repetition", ratios.back(), "<=", 1.5);
  }
  const auto scroll = reporter.medians.find("PhotoGrid/ScrollByScreen");
  const auto repaint = reporter.medians.find("PhotoGrid/Repaint");
  if (scroll != reporter.medians.end() && repaint != reporter.medians.end() && repaint->second > 0) {
    std::printf("scroll by a screen / repaint in place of 5,000 photos = %.2f (%.2f ms / %.2f ms;"
                " goal: scroll < 16 ms)\n",
                scroll->second / repaint->second, scroll->second * 1e3, repaint->second * 1e3);
    bench::printGoal("photos-scroll-screen-ms", scroll->second * 1e3, "<", 16);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(gDataDir);
  return 0;
}
