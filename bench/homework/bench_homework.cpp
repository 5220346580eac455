// Homework viewer benchmark:
//   Homework/LoadPair — a homework reply is turned into the viewer's rows (the deep copy, the pre-order tree walk,
//     one shared record per topic, the row plan with spacers and margins, and the table's reload), once for a
//     homework of 50 topics and once for one of 5,000 (10 chapters of 10 sections each), in random order, each
//     timed by itself. The work is linear in the topics, so the 5,000-topic load should take at most 2 × 100 times
//     the 50-topic one.
//   Homework/BookReloadPair — a selection change and the reload that follows it on the publishing screens of a book
//     (its chapter tree built from a "booksContent" reply of 50 or of 5,000 topics): the chapter screen's rows (every
//     chapter and section with its derived selection state) and the topic list of the whole book, in random order.
//     Selection states are derived from the tree, so the reload must stay linear: at most 2 × 100 times the 50-topic
//     one.
// The last lines print the median load of each size and the ratio of the medians against 100 (goal: at most 2.00).
// Run: bench_homework [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "homework/HomeworkRegistration.h"
#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookEntity.h"
#include "homework/KLTHomeworkTopicListController.h"
#include "homework/KLTHomeworkViewerViewModel.h"
#include "platform/views/TableFormManager.h"
#include "platform/foundation/Json.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;

namespace {

// A homework of `topics` topics spread over 10 chapters of 10 sections.
Json homework(int topics) {
  Json chapters = Json::array();
  int made = 0;
  for (int c = 0; c < 10; ++c) {
    Json sections = Json::array();
    for (int s = 0; s < 10; ++s) {
      Json list = Json::array();
      const int here = topics / 100 + (c * 10 + s < topics % 100 ? 1 : 0);
      for (int t = 0; t < here; ++t, ++made)
        list.push_back(Json{{"oid", "t" + std::to_string(made)},
                            {"stem_txt", "第" + std::to_string(made) + "题：把一个蛋糕平均分成4份，每份是它的几分之几？"},
                            {"not_user", {"s1", "s2"}}});
      sections.push_back(Json{{"oid", "s" + std::to_string(c * 10 + s)}, {"title", "小节"}, {"page", s}, {"topics", list}});
    }
    chapters.push_back(Json{{"oid", "c" + std::to_string(c)}, {"title", "章"}, {"page", c}, {"content_children", sections}});
  }
  return Json{{"book_name", "五年级数学练习"}, {"press", "东湖出版社"}, {"use_time", 30}, {"content_children", chapters},
              {"in_review_book_topic_ids", {{{"topic_id", "t3"}, {"review_book_id", "b"}, {"review_book_topic_id", "r"}}}}};
}

double loadSeconds(const Json& reply) {
  auto controller = std::make_shared<views::ViewController>();
  controller->view()->setFrame(views::Rect(0, 0, 375, 667));
  auto viewer = std::make_shared<KLTHomeworkViewerViewModel>();
  viewer->KLTViewModel::addToViewController(controller);
  viewer->initView();
  viewer->initData();
  const auto start = std::chrono::steady_clock::now();
  viewer->initContent(reply);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(viewer->section()->items().size());
  return std::chrono::duration<double>(end - start).count();
}

std::vector<double> small, large;

// A "booksContent" reply of `topics` topics over 10 chapters of 10 sections.
Json bookContent(int topics) {
  Json chapters = Json::array();
  int made = 0;
  for (int c = 0; c < 10; ++c) {
    Json sections = Json::array();
    for (int s = 0; s < 10; ++s) {
      Json list = Json::array();
      const int here = topics / 100 + (c * 10 + s < topics % 100 ? 1 : 0);
      for (int t = 0; t < here; ++t, ++made)
        list.push_back(Json{{"id", "t" + std::to_string(made)}, {"stem_txt", "第" + std::to_string(made) + "题"}});
      sections.push_back(Json{{"id", "s" + std::to_string(c * 10 + s)}, {"stem_txt", "小节"}, {"topics", list}});
    }
    chapters.push_back(Json{{"id", "c" + std::to_string(c)}, {"stem_txt", "章"}, {"contents", sections}});
  }
  return Json{{"contents", chapters}};
}

// One selection change, then the chapter screen's rows and the whole book's topic list reloaded and laid out.
struct BookScreens {
  KLTBookCharpterModelPtr root;
  std::shared_ptr<views::ViewController> chapters, topics;
  std::shared_ptr<views::TableView> chapterTable;
  std::shared_ptr<views::TableFormManager> chapterRows;
  std::shared_ptr<KLTHomeworkTopicListViewModel> topicList;

  explicit BookScreens(const Json& reply) : root(KLTBookEntity::bookCharpter(reply)) {
    chapters = std::make_shared<views::ViewController>();
    chapters->view()->setFrame(views::Rect(0, 0, 375, 667));
    chapterTable = std::make_shared<views::TableView>(views::Rect(0, 0, 375, 667));
    chapters->view()->addSubview(chapterTable);
    chapterRows = views::TableFormManager::make(chapterTable);
    chapterRows->mapItemClass("KLTBookCharpterLevel1Item", "KLTBookCharpterLevel1");
    chapterRows->mapItemClass("KLTBookCharpterLevel2Item", "KLTBookCharpterLevel2");
    auto section = views::TableFormSection::make();
    chapterRows->addSection(section);
    for (const auto& chapter : *root->contentChilds) {
      auto item = std::make_shared<KLTBookCharpterLevel1Item>();
      item->setDatasource(chapter);
      section->addItem(item);
      chapter->isExpanded = true;
      for (const auto& child : *chapter->contentChilds) {
        auto sub = std::make_shared<KLTBookCharpterLevel2Item>();
        sub->setDatasource(child);
        section->addItem(sub);
      }
    }
    topics = std::make_shared<views::ViewController>();
    topics->view()->setFrame(views::Rect(0, 0, 375, 667));
    topicList = std::make_shared<KLTHomeworkTopicListViewModel>();
    topicList->bookCharpterModel = root;
    topicList->charpterModel = root;
    topicList->addToViewController(topics);
  }

  double reloadSeconds(int turn) {
    const auto all = root->getAllTopics();
    const auto start = std::chrono::steady_clock::now();
    all[static_cast<std::size_t>(turn) % all.size()]->setIsSelected(turn % 2 == 0);
    chapterTable->reloadData();
    chapterTable->layoutIfNeeded();
    topicList->table->reloadData();
    topicList->table->layoutIfNeeded();
    topicList->loadSelectTopics();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(topicList->selectTopics.size());
    return std::chrono::duration<double>(end - start).count();
  }
};

std::vector<double> smallBook, largeBook;

void BookReloadPair(benchmark::State& state) {
  static BookScreens fifty(bookContent(50)), fiveThousand(bookContent(5000));
  std::mt19937 order(7);
  int turn = 0;
  for (auto _ : state) {
    ++turn;
    if (order() % 2) {
      smallBook.push_back(fifty.reloadSeconds(turn));
      largeBook.push_back(fiveThousand.reloadSeconds(turn));
    } else {
      largeBook.push_back(fiveThousand.reloadSeconds(turn));
      smallBook.push_back(fifty.reloadSeconds(turn));
    }
  }
}
BENCHMARK(BookReloadPair)->Name("Homework/BookReloadPair")->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

void LoadPair(benchmark::State& state) {
  static const Json fifty = homework(50), fiveThousand = homework(5000);
  std::mt19937 order(42);
  for (auto _ : state) {
    if (order() % 2) {
      small.push_back(loadSeconds(fifty));
      large.push_back(loadSeconds(fiveThousand));
    } else {
      large.push_back(loadSeconds(fiveThousand));
      small.push_back(loadSeconds(fifty));
    }
  }
}
BENCHMARK(LoadPair)->Name("Homework/LoadPair")->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  views::Screen::main().configure(views::Size{375, 667}, 2);
  registerHomeworkClasses();
  bench::initialize(argv[0], {"--benchmark_enable_random_interleaving=true"},
                    std::vector<char*>(argv + 1, argv + argc));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double s = median(small), l = median(large);
  std::printf("\nload to rows (medians of %zu each): 50 topics %.3f ms, 5,000 topics %.2f ms\n", small.size(), s * 1e3,
              l * 1e3);
  std::printf("5,000/50 topics load time / 100 = %.2f (goal <= 2.00, near-linear)\n", s > 0 ? l / s / 100 : 0.0);
  bench::printGoal("homework-load-5000-vs-50-per-100", s > 0 ? l / s / 100 : 0.0, "<=", 2);
  const double bs = median(smallBook), bl = median(largeBook);
  std::printf("\nbook screens reload after a selection (medians of %zu each): 50 topics %.3f ms, 5,000 topics %.2f ms\n",
              smallBook.size(), bs * 1e3, bl * 1e3);
  std::printf("5,000/50 topics reload time / 100 = %.2f (goal <= 2.00, near-linear)\n", bs > 0 ? bl / bs / 100 : 0.0);
  bench::printGoal("homework-book-reload-5000-vs-50-per-100", bs > 0 ? bl / bs / 100 : 0.0, "<=", 2);
  return 0;
}
