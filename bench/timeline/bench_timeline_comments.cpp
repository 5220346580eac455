// What a message's comments cost the class message screen the first time it opens, the app started by its own
// start-up against a local fixture server (the sign-in, the class list, and what the cards ask for). A teacher's class
// holds 60 messages as the sandbox writes them (the newest, whose card shows at the bottom of the first screen, is the
// commented one); none of its comments is stored yet: the card asks for them as it shows, the server answers with all
// of them, oldest first, as the sandbox does (comments of the contract's shape from the class's 40 parents, distinct
// texts of a phrase or three, every fourth a reply to the teacher or to a parent), and the app stores them then. The
// screen is opened from the teacher's home by a tap on the class's row, left at rest (the card's comment load answered
// and stored), and closed with its back button.
// One scenario per length of the list (3, 5,000, 10,000, 20,000 and 50,000 comments), each in a process of its own
// (what one leaves in the heap does not count in the next). Each measures
// - the resident memory (RSS, /proc/self/statm) before opening, with the class open and after leaving;
// - the time from the server's answer to the card drawn with the count ("共N条回复");
// - the longest the store's queue kept a task waiting meanwhile (a heartbeat on that queue): what the list's store
//   holds up every other read and write of the app.
// The figures and their goals:
// - what 10,000 comments add with the class open, (open − before) of 10,000 less that of 3: ≤ 8 MiB; what they keep
//   after leaving, (closed − before) likewise: ≤ 2 MiB;
// - the time for 50,000 against that for 5,000: ≤ 12× (a store whose cost grows with the list's square took 69×);
// - the store queue's longest wait with 50,000: ≤ 1 s.
// Run: bench_timeline_comments [--comments=N --out=FILE]
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchHeartbeat.h"
#include "bench/BenchRecords.h"
#include "bench/BenchmarkDefaults.h"
#include "cards/KLTMessageCommentCard.h"
#include "platform/compression/Compression.h"
#include "store/KLTMessage.h"
#include "store/KPManagedObject.h"
// Last of ours: it includes Qt, whose keyword macros (signals, slots) would otherwise rewrite names in the headers
// above.
#include "bench/timeline/ClassScreenBench.h"

using namespace bench::screen;

namespace {

constexpr int kMessages = 60;
// The lengths of the list, one scenario each: the memory figures compare the third with the first, the time figure
// the last with the second.
constexpr int kLengths[] = {3, 5'000, 10'000, 20'000, 50'000};
constexpr int kFewComments = 3, kManyComments = 10'000, kShortList = 5'000, kLongList = 50'000;
constexpr int kParents = 40;
constexpr double kAddedGoalMiB = 8, kKeptGoalMiB = 2, kTimeGoalRatio = 12, kStoreWaitGoalSeconds = 1;
constexpr std::int64_t kFirstMessageAt = 1'700'000'000'000;

const char* const kCommentPhrases[] = {
    "收到，谢谢老师！",
    "好的，我们会按时准备。",
    "孩子今天回家说很开心，辛苦老师了。",
    "请问需要家长一起参加吗？",
    "明白了，周五之前交回执。",
    "老师，孩子这两天有点咳嗽，可能要请一天假。",
    "已经签字了，明天让孩子带到学校。",
    "谢谢老师的提醒，我们在家也会多督促。",
    "运动服是穿校服还是自己准备？",
    "孩子的作业本落在学校了，麻烦老师看一下。",
    "这次活动安排得很好，孩子收获很大。",
    "收到，会注意孩子的安全。",
};

// The class's messages as the sandbox writes them (no pictures: their downloads are not what is measured), the
// oldest first, ten minutes apart.
std::vector<Json> classMessages() {
  bench::RecordMaker maker(7);
  std::vector<Json> messages;
  for (int n = 0; n < kMessages; ++n) {
    Json message = maker.message(std::uint64_t(n), kClass, kFirstMessageAt + std::int64_t(n) * 600'000, 1 + n % 3);
    message.erase("attachment");
    messages.push_back(std::move(message));
  }
  return messages;
}

// `count` comments on the message, oldest first, a minute apart after `after`, from the class's parents: each a
// distinct text of a phrase to three (numbered as parents number what they refer to), every fourth a reply to the
// teacher ("u1", 王芳) or to the parent who wrote before.
Json comments(int count, const std::string& messageId, std::int64_t after) {
  bench::RecordMaker maker(11);
  std::vector<std::pair<std::string, std::string>> parents;
  for (int p = 0; p < kParents; ++p)
    parents.emplace_back(bench::RecordMaker::id("5c", std::uint64_t(p)), maker.name() + (p % 2 ? "爸爸" : "妈妈"));
  constexpr std::size_t kPhrases = std::size(kCommentPhrases);
  Json list = Json::array();
  for (int n = 0; n < count; ++n) {
    const auto& from = parents[std::size_t(n * 7 + n / kParents) % parents.size()];
    std::string text;
    for (int phrase = 0; phrase <= n % 3; ++phrase) text += kCommentPhrases[std::size_t(n * 5 + phrase * 3) % kPhrases];
    text += "（" + std::to_string(n + 1) + "）";
    Json comment{{"oid", bench::RecordMaker::id("5e", std::uint64_t(n) + 1'000'000)},
                 {"message_id", messageId},
                 {"content", text},
                 {"created_at", after + std::int64_t(n + 1) * 60'000},
                 {"from_user_id", from.first},
                 {"from_user_name", from.second}};
    if (n % 4 == 3) {
      const bool teacher = n % 8 == 3;
      const auto& to = parents[std::size_t(n * 7 + n / kParents + 1) % parents.size()];
      comment["to_user_id"] = teacher ? "u1" : to.first;
      comment["to_user_name"] = teacher ? "王芳" : to.second;
    }
    list.push_back(std::move(comment));
  }
  return list;
}

// The list's size as the server sends it: its text and its gzip-compressed body.
struct ListSize {
  double bytes = 0, packed = 0;
};

// The server's answer to the card's request for the message's comments, checked against the contract once here
// (the server then sends it unchecked: its check of each reply would read the long list again in this process);
// with its size and compression printed.
fixture::Reply commentsReply(const std::string& messageId, const Json& list, bool& valid, ListSize& size) {
  const Json reply{{"messages", Json::array({Json{{"oid", messageId}, {"comments", list}}})}};
  valid = true;
  auto answer = bench::checkedReply(bench::servicePath("get_comments", "KLTMsgCommentService"), reply, valid);
  const auto packed =
      compression::deflate(std::span(reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size()),
                           compression::Format::Gzip);
  size = {double(answer.body.size()), packed ? double(packed->size()) : 0};
  std::printf("the comment list: %zu comments, %.2f MiB of text, %.2f MiB gzip-compressed (%.1f× smaller)\n",
              list.size(), mib(size.bytes), mib(size.packed), size.packed > 0 ? size.bytes / size.packed : 0);
  return answer;
}

// The comment view of the message's card, when a cell on screen shows it.
std::shared_ptr<KLTCommentView> shownComments(View& view) {
  if (auto comments = std::dynamic_pointer_cast<KLTCommentView>(view.shared_from_this());
      comments && !view.isHidden() && view.window())
    return comments;
  for (const auto& sub : view.subviews())
    if (auto found = shownComments(*sub)) return found;
  return nullptr;
}

// The card shows the message's `count` comments: the latest, and with five or more, their count.
bool showsComments(int count) {
  auto shown = shownComments(*gWindow->rootView());
  if (!shown || shown->labels.empty()) return false;
  return count <= int(KLTCommentView::kCollapsedCount) ||
         shown->labTitle->text() == "共" + std::to_string(count) + "条回复";
}

// What one scenario measured: the resident memory and the heap in use (what the process holds, without what malloc
// keeps free) at each moment, the seconds from the server's answer to the count drawn, the store queue's longest wait,
// and the list's size.
struct Figures {
  double before = 0, open = 0, closed = 0;
  double heapBefore = 0, heapOpen = 0, heapClosed = 0;
  double seconds = 0, storeWait = 0;
  ListSize size;
};

double heapInUse() {
  const auto heap = mallinfo2();
  return double(heap.uordblks + heap.hblkhd);
}

using SteadyTime = std::chrono::steady_clock::time_point;

// One scenario in this process: RSS before opening, the time until the card draws the comments (from `answered`, set
// by the server's thread), RSS with the class open and at rest, after leaving.
int measure(int count, const std::atomic<SteadyTime>& answered, Figures& figures) {
  const std::string name = std::to_string(count) + " comments";
  settle();
  malloc_trim(0);  // what the set-up (storing the class) left free is not the screen's
  figures.before = bench::residentBytes();
  figures.heapBefore = heapInUse();
  printMemoryBreakdown(name.c_str(), "before opening");
  bench::Heartbeat storeQueue(KPManagedObject::storage()->storageQueue());
  auto screen = open();
  // Drawn a frame (16 ms) at a time until the card shows the comments.
  auto frame = std::chrono::steady_clock::now();
  const bool shown = dispatch::runMainUntil(
      [&] {
        if (std::chrono::steady_clock::now() < frame) return false;
        gWindow->display();
        frame = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
        return showsComments(count);
      },
      std::chrono::minutes(5));
  const SteadyTime answer = answered.load();
  figures.seconds = answer == SteadyTime() ? 0 : since(answer);
  settle();
  gWindow->display();
  figures.storeWait = storeQueue.longestStall();
  figures.open = bench::residentBytes();
  figures.heapOpen = heapInUse();
  printMemoryBreakdown(name.c_str(), "with the class open");
  if (!shown || !showsComments(count)) {
    std::fprintf(stderr, "%s: the message's card does not show its comments\n", name.c_str());
    return 1;
  }
  close(screen);
  settle();
  gWindow->display();
  figures.closed = bench::residentBytes();
  figures.heapClosed = heapInUse();
  printMemoryBreakdown(name.c_str(), "after leaving");
  std::printf("%s: RSS before opening %.1f MiB, with the class open %.1f MiB, after leaving %.1f MiB; the card drew "
              "the comments %.3f s after the server's answer; the store's queue kept a task waiting %.3f s at most\n",
              name.c_str(), mib(figures.before), mib(figures.open), mib(figures.closed), figures.seconds,
              figures.storeWait);
  return 0;
}

int runScenario(int argc, char** argv, int count, const std::string& out) {
  const auto messages = classMessages();
  const std::string messageId = messages.back().at("oid");
  const Json list = comments(count, messageId, messages.back().at("created_at"));
  bool valid = false;
  Figures figures;
  std::atomic<SteadyTime> answered{SteadyTime()};
  // Made once the start-up has read the server's addresses.
  auto route = [&](fixture::FixtureServer& server) {
    bench::routeCardRequests(server, {{messageId, commentsReply(messageId, list, valid, figures.size)}}, [&] {
      SteadyTime none;
      answered.compare_exchange_strong(none, std::chrono::steady_clock::now());
    });
  };
  // The class's messages stored, as a user's app has them from its home; their comments not.
  auto store = [&](const std::string&) {
    if (!valid) return;
    for (const auto& message : messages) KLTMessage::receiveMessage(message);
    bench::storeIdle();
  };
  const int code = bench::screen::runScenario(argc, argv, "comments", route, store,
                                              [&] { return valid ? measure(count, answered, figures) : 1; });
  if (code != 0) return code;
  std::ofstream file(out);
  file << figures.before << ' ' << figures.open << ' ' << figures.closed << ' ' << figures.heapBefore << ' '
       << figures.heapOpen << ' ' << figures.heapClosed << ' ' << figures.seconds << ' ' << figures.storeWait << ' '
       << figures.size.bytes << ' ' << figures.size.packed << '\n';
  return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--comments=", 0) == 0) count = std::atoi(arg.c_str() + 11);
    if (arg.rfind("--out=", 0) == 0) out = arg.substr(6);
  }
  if (count > 0) return runScenario(1, argv, count, out);
  // Each scenario in a process of its own; each hands its figures back in a file.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto folder = std::filesystem::temp_directory_path() / ("kolumta-bench-comments-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::map<int, Figures> of;
  bool ok = true;
  for (int length : kLengths) {
    const auto file = (folder / std::to_string(length)).string();
    ok = runChild({self, "--comments=" + std::to_string(length), "--out=" + file}) && ok;
    std::ifstream in(file);
    Figures& f = of[length];
    ok = bool(in >> f.before >> f.open >> f.closed >> f.heapBefore >> f.heapOpen >> f.heapClosed >> f.seconds >>
              f.storeWait >> f.size.bytes >> f.size.packed) &&
         ok;
  }
  std::filesystem::remove_all(folder);
  for (int length : kLengths) ok = ok && of[length].seconds > 0;  // every card drew its comments after an answer
  if (!ok) return 1;
  std::printf("\n");
  for (int length : kLengths) {
    const Figures& f = of[length];
    std::printf("%6d comments (%.2f MiB, %.2f MiB gzip-compressed, %.1f× smaller): drawn %.3f s after the answer, "
                "the store's queue kept a task waiting %.3f s at most; %.1f MiB added with the class open, %.1f MiB "
                "kept after leaving\n",
                length, mib(f.size.bytes), mib(f.size.packed), f.size.packed > 0 ? f.size.bytes / f.size.packed : 0,
                f.seconds, f.storeWait, mib(f.open - f.before), mib(f.closed - f.before));
  }
  const Figures &few = of[kFewComments], &many = of[kManyComments];
  const double added = mib((many.open - many.before) - (few.open - few.before));
  const double kept = mib((many.closed - many.before) - (few.closed - few.before));
  std::printf("\n%d comments on a message, opened the first time, add %.1f MiB with its class open and keep %.1f MiB "
              "after leaving (against %d)\n",
              kManyComments, added, kept, kFewComments);
  // What of it the process holds, and what is memory malloc keeps free for reuse (in the heap and the arenas of the
  // threads that decoded and stored the comments).
  std::printf("of which the heap in use: %.1f MiB with the class open, %.1f MiB after leaving\n",
              mib((many.heapOpen - many.heapBefore) - (few.heapOpen - few.heapBefore)),
              mib((many.heapClosed - many.heapBefore) - (few.heapClosed - few.heapBefore)));
  const Figures &shortList = of[kShortList], &longList = of[kLongList];
  const double ratio = shortList.seconds > 0 ? longList.seconds / shortList.seconds : 0;
  std::printf("%d comments drawn %.3f s after the answer, %d in %.3f s: %.1f× for 10× the list; the store's queue "
              "kept a task waiting %.3f s at most with %d\n",
              kLongList, longList.seconds, kShortList, shortList.seconds, ratio, longList.storeWait, kLongList);
  bench::printGoal("timeline-comments-10000-added-MiB", added, "<=", kAddedGoalMiB);
  bench::printGoal("timeline-comments-10000-kept-MiB", kept, "<=", kKeptGoalMiB);
  bench::printGoal("timeline-comments-50000-vs-5000", ratio, "<=", kTimeGoalRatio);
  bench::printGoal("timeline-comments-50000-store-wait-ms", longList.storeWait * 1e3, "<=",
                   kStoreWaitGoalSeconds * 1e3);
  return 0;
}
