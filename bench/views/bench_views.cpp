// Benchmarks of the view layer, each next to its reference:
//   Paint/Views vs Paint/DirectQPainter — a phone screen of 200 views (labels with Chinese text, images, rounded
//     bordered boxes) painted by the view tree and the same primitives painted straight with QPainter;
//   Measure/Cold vs Measure/Warm — measuring 1,000 texts the first time and again (layout cache);
//   HitTest and Layout over 1,000 views (medians of the repetitions), the layout also inside a shown window;
//   a full-screen translucent fill made in bands (the one way the views fill what blends) against the same fill
//   made at once (views::detail::ScopedWholeFills), in pairs of random order: the last lines print banded ÷ whole,
//   which a Qt whose worker threads cost less than the bands save brings above 1.
// Run: QT_QPA_PLATFORM=offscreen bench_views [--benchmark_repetitions=10 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/BenchmarkDefaults.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/views/ImageView.h"
#include "platform/views/Internal.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

using namespace views;

namespace {

const char* kPhrases[] = {"班级通知", "明天上午九点家长会", "请准时参加", "作业已布置", "张老师", "李四家长",
                          "收到，谢谢老师", "春游报名截止周五", "图片", "已读 23 人"};

// The screen: 200 items on a grid of 10 columns × 20 rows over 375 × 667 points.
struct Item {
  enum Kind { Text, Picture, Box } kind;
  Rect frame;
  std::string text;
};

std::vector<Item> items() {
  std::vector<Item> out;
  for (int i = 0; i < 200; ++i) {
    const int col = i % 4, row = i / 4;  // 4 columns × 50 rows, overlapping rows packed into the screen height
    const Rect f(8 + col * 91, 4 + row * 13, 86, 24);
    out.push_back({static_cast<Item::Kind>(i % 3), f, kPhrases[i % 10]});
  }
  return out;
}

Image picture() {
  static const Image img = Image::draw({40, 40}, 2, false, [](Painter& p) {
    p.setFillColor(Color::rgb(80, 160, 240));
    p.fillEllipse(Rect(0, 0, 40, 40));
    p.setFillColor(Color::white());
    p.fillRect(Rect(12, 12, 16, 16));
  });
  return img;
}

void BM_PaintViews(benchmark::State& state) {
  auto window = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
  auto root = std::make_shared<View>();
  root->setBackgroundColor(Color::white());
  window->setRootView(root);
  for (const auto& it : items()) {
    switch (it.kind) {
      case Item::Text: {
        auto l = std::make_shared<Label>(it.frame);
        l->setFont(Font(13));
        l->setTextColor(Color::darkGray());
        l->setText(it.text);
        root->addSubview(l);
        break;
      }
      case Item::Picture: {
        auto iv = std::make_shared<ImageView>(it.frame);
        iv->setImage(picture());
        root->addSubview(iv);
        break;
      }
      case Item::Box: {
        auto v = std::make_shared<View>(it.frame);
        v->setBackgroundColor(Color::rgb(250, 240, 230));
        v->layer().setCornerRadius(6);
        v->layer().setBorderWidth(1);
        v->layer().setBorderColor(Color::rgb(200, 180, 160));
        root->addSubview(v);
        break;
      }
    }
  }
  window->display();
  // KOLUMTA_BENCH_SCREEN=file.png keeps a picture of the screen for a look.
  if (const char* path = std::getenv("KOLUMTA_BENCH_SCREEN")) window->saveSnapshot(path);
  for (auto _ : state) {
    window->invalidateAll();
    window->display();
  }
}

void BM_PaintDirectQPainter(benchmark::State& state) {
  QImage target(750, 1334, QImage::Format_RGB32);
  const QImage& pic = [] {
    static QImage q = [] {
      QImage img(80, 80, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(2, 2);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(80, 160, 240));
      p.drawEllipse(QRectF(0, 0, 40, 40));
      p.fillRect(QRectF(12, 12, 16, 16), Qt::white);
      return img;
    }();
    return q;
  }();
  // Text laid out once, as any renderer keeping its layouts would.
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(13);
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  const auto list = items();
  for (const auto& it : list) {
    if (it.kind != Item::Text) {
      layouts.push_back(nullptr);
      continue;
    }
    auto l = std::make_unique<QTextLayout>(QString::fromStdString(it.text), font);
    l->beginLayout();
    QTextLine line = l->createLine();
    line.setLineWidth(it.frame.width());
    l->endLayout();
    layouts.push_back(std::move(l));
  }
  const QColor fill(250, 240, 230), border(200, 180, 160), text(85, 85, 85);
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(target.rect(), Qt::black);
    p.scale(2, 2);
    p.fillRect(QRectF(0, 0, 375, 667), Qt::white);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& it = list[i];
      const QRectF r(it.frame.x(), it.frame.y(), it.frame.width(), it.frame.height());
      switch (it.kind) {
        case Item::Text:
          p.setPen(text);
          layouts[i]->draw(&p, QPointF(r.x(), r.y() + (r.height() - layouts[i]->lineAt(0).height()) / 2));
          break;
        case Item::Picture: p.drawImage(r, pic); break;
        case Item::Box: {
          QPainterPath path;
          path.addRoundedRect(r, 6, 6);
          p.fillPath(path, fill);
          QPainterPath inner;
          inner.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
          p.strokePath(inner, QPen(border, 1));
          break;
        }
      }
    }
  }
}

std::vector<std::string> texts1000() {
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i)
    out.push_back(std::string(kPhrases[i % 10]) + "，第" + std::to_string(i) + "条：" + kPhrases[(i * 7) % 10]);
  return out;
}

void BM_MeasureCold(benchmark::State& state) {
  const auto texts = texts1000();
  for (auto _ : state) {
    state.PauseTiming();
    TextLayout::clearCache();
    state.ResumeTiming();
    for (const auto& t : texts) benchmark::DoNotOptimize(measureText(t, Font(15), 200));
  }
}

void BM_MeasureWarm(benchmark::State& state) {
  const auto texts = texts1000();
  TextLayout::clearCache();
  for (const auto& t : texts) measureText(t, Font(15), 200);
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(measureText(t, Font(15), 200));
}

// 1,000 views: 50 rows of 20 cells in a root that lays them out.
class Grid : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    const double w = bounds().width() / 20, h = bounds().height() / 50;
    std::size_t i = 0;
    for (auto& row : subviews()) {
      row->setFrame(Rect(0, static_cast<double>(i++) * h, bounds().width(), h));
      std::size_t j = 0;
      for (auto& cell : row->subviews()) cell->setFrame(Rect(static_cast<double>(j++) * w, 0, w, h));
    }
  }
};

std::shared_ptr<Grid> grid() {
  auto g = std::make_shared<Grid>(Rect(0, 0, 375, 667));
  for (int r = 0; r < 50; ++r) {
    auto row = std::make_shared<View>();
    for (int c = 0; c < 19; ++c) row->addSubview(std::make_shared<View>());
    g->addSubview(row);
  }
  g->layoutIfNeeded();
  return g;
}

void BM_HitTest1000(benchmark::State& state) {
  auto g = grid();
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> x(0, 375), y(0, 667);
  for (auto _ : state) benchmark::DoNotOptimize(g->hitTest({x(rng), y(rng)}));
}

void BM_Layout1000(benchmark::State& state) {
  auto g = grid();
  double width = 375;
  for (auto _ : state) {
    width = width == 375 ? 376 : 375;  // a new size: the grid lays out all its 1,000 views
    g->setFrame(Rect(0, 0, width, 667));
    g->layoutIfNeeded();
  }
}

// The same pass in a shown window twice the grid's height, where every frame change also marks the areas to repaint
// (the window is never dirty all over, so no shortcut applies).
void BM_Layout1000InWindow(benchmark::State& state) {
  auto window = Window::make(Size{376, 1334}, 2, Window::Surface::Offscreen);
  auto g = grid();
  window->addSubview(g);
  window->display();
  double width = 375;
  for (auto _ : state) {
    width = width == 375 ? 376 : 375;
    g->setFrame(Rect(0, 0, width, 667));
    g->layoutIfNeeded();
    state.PauseTiming();
    window->display();  // paints and clears the dirty areas
    state.ResumeTiming();
  }
}

// A phone screen at two pixels a point (750 × 1334) filled with a translucent colour over white, `fills` times,
// through the views' fill; in milliseconds a fill.
double translucentScreenFills(QImage& target, int fills) {
  const QRectF screen(0, 0, 375, 667);
  const QColor tint(0, 0, 0, 102);
  QPainter painter(&target);
  painter.scale(2, 2);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < fills; ++i)
    views::detail::fillArea(painter, screen, tint, [&] { painter.fillRect(screen, tint); });
  painter.end();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / fills;
}

// Banded ÷ whole for the full-screen translucent fill: the median of the pairs' ratios, each pair run in random
// order so that load on the machine falls on both sides.
void printBandedFillRatio() {
  constexpr int kPairs = 31, kFills = 20;
  QImage target(750, 1334, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  std::mt19937 order(7);
  std::vector<double> ratios, banded, whole;
  translucentScreenFills(target, kFills);  // warm up
  for (int pair = 0; pair < kPairs; ++pair) {
    double b = 0, w = 0;
    const bool bandsFirst = order() % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == bandsFirst) {
        b = translucentScreenFills(target, kFills);
      } else {
        views::detail::ScopedWholeFills atOnce;
        w = translucentScreenFills(target, kFills);
      }
    }
    banded.push_back(b);
    whole.push_back(w);
    ratios.push_back(b / w);
  }
  std::printf("Full-screen translucent fill (750 x 1334 pixels): banded %.3f ms, whole %.3f ms (medians of %d pairs)\n",
              bench::median(banded), bench::median(whole), kPairs);
  std::printf("Banded / whole: %.2f (median of the pairs' ratios; above 1 the bands cost more than they save)\n",
              bench::median(ratios));
}

}  // namespace

BENCHMARK(BM_PaintViews)->Name("Paint/Views")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintDirectQPainter)->Name("Paint/DirectQPainter")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureCold)->Name("Measure1000/Cold")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureWarm)->Name("Measure1000/Warm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest1000)->Name("HitTest1000")->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_Layout1000)->Name("Layout1000")->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_Layout1000InWindow)->Name("Layout1000/InWindow")->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printBandedFillRatio();
  return 0;
}
