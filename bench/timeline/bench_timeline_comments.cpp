// What a message's comments cost the class message screen, the app started by its own start-up against a local
// fixture server (the sign-in, the class list, and what the cards ask for). A teacher's class holds 60 messages as
// the sandbox writes them (the newest, whose card shows at the bottom of the first screen, is the commented one); its
// comments are stored as the app stores them after a load (a user who has opened the class before) and the server
// answers the card's load with all of them, oldest first, as the sandbox does: comments of the contract's shape from
// the class's 40 parents, distinct texts of a phrase or three, every fourth a reply to the teacher or to a parent.
// The screen is opened from the teacher's home by a tap on the class's row, left at rest (the card's comment load
// answered and stored), and closed with its back button.
// Two scenarios, each in a process of its own (what one leaves in the heap does not count in the next):
//   few  — the message has 3 comments;
//   many — the message has 10,000 comments.
// Each measures the resident memory (RSS, /proc/self/statm) before opening, with the class open and after leaving.
// The figure: what the 10,000 comments add with the class open, (open − before) of `many` less that of `few`, in MiB;
// beside it what they keep after leaving, (closed − before) of `many` less that of `few`.
// Goal: ≤ 8 MiB added.
// Run: bench_timeline_comments [--scenario=few|many --out=FILE]
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRecords.h"
#include "bench/BenchmarkDefaults.h"
#include "cards/KLTMessageCommentCard.h"
#include "contract/Contract.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/compression/Compression.h"
#include "platform/rx/Await.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTSignedInUser.h"
// Last of ours: it includes Qt, whose keyword macros (signals, slots) would otherwise rewrite names in the headers
// above.
#include "bench/timeline/ClassScreenBench.h"

using namespace bench::screen;

namespace {

constexpr int kMessages = 60;
constexpr int kManyComments = 10000, kFewComments = 3;
constexpr int kParents = 40;
constexpr double kGoalMiB = 8;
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

// The server's answer to the card's request for the message's comments, checked against the contract once here
// (the server then sends it unchecked: its check of each reply would read the long list again in this process);
// with its size and compression printed.
fixture::Reply commentsReply(const std::string& messageId, const Json& list, bool& valid) {
  const Json reply{{"messages", Json::array({Json{{"oid", messageId}, {"comments", list}}})}};
  const auto path = bench::servicePath("get_comments", "KLTMsgCommentService");
  const auto* operation = contract::Contract::shared().operationAtPath(path);
  const auto departures = operation ? contract::Contract::shared().checkReply(*operation, 200, reply)
                                    : std::vector<std::string>{"no operation at " + path};
  for (const auto& departure : departures)
    std::fprintf(stderr, "the comments leave the contract: %s\n", departure.c_str());
  valid = departures.empty();
  auto answer = fixture::Reply::json(reply);
  answer.offContract = true;  // checked above
  const auto packed =
      compression::deflate(std::span(reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size()),
                           compression::Format::Gzip);
  const double packedSize = packed ? double(packed->size()) : 0;
  std::printf("the comment list: %zu comments, %.2f MiB of text, %.2f MiB gzip-compressed (%.1f× smaller)\n",
              list.size(), mib(double(answer.body.size())), mib(packedSize),
              packedSize > 0 ? double(answer.body.size()) / packedSize : 0);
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

// The resident memory, and the heap in use (what the process holds, without what malloc keeps free), at each moment.
struct Figures {
  double before = 0, open = 0, closed = 0;
  double heapBefore = 0, heapOpen = 0, heapClosed = 0;
};

double heapInUse() {
  const auto heap = mallinfo2();
  return double(heap.uordblks + heap.hblkhd);
}

// One scenario in this process: RSS before opening, with the class open, after leaving.
int measure(const char* name, int count, Figures& figures) {
  settle();
  malloc_trim(0);  // what the set-up (storing the class and its comments) left free is not the screen's
  figures.before = bench::residentBytes();
  figures.heapBefore = heapInUse();
  printMemoryBreakdown(name, "before opening");
  auto screen = open();
  settle();
  gWindow->display();
  settle();
  figures.open = bench::residentBytes();
  figures.heapOpen = heapInUse();
  printMemoryBreakdown(name, "with the class open");
  // The figure means something only when the card shows the comments: with five or more, their count.
  auto shown = shownComments(*gWindow->rootView());
  const std::string expected = count > int(KLTCommentView::kCollapsedCount)
                                   ? "共" + std::to_string(count) + "条回复"
                                   : std::string();
  if (!shown || shown->labels.empty() || (!expected.empty() && shown->labTitle->text() != expected)) {
    std::fprintf(stderr, "%s: the message's card does not show its %d comments\n", name, count);
    return 1;
  }
  close(screen);
  settle();
  gWindow->display();
  figures.closed = bench::residentBytes();
  figures.heapClosed = heapInUse();
  printMemoryBreakdown(name, "after leaving");
  std::printf("%s: RSS before opening %.1f MiB, with the class open %.1f MiB, after leaving %.1f MiB\n", name,
              mib(figures.before), mib(figures.open), mib(figures.closed));
  return 0;
}

int runScenario(int argc, char** argv, const std::string& scenario, const std::string& out) {
  const int count = scenario == "many" ? kManyComments : kFewComments;
  const auto messages = classMessages();
  const std::string messageId = messages.back().at("oid");
  const Json list = comments(count, messageId, messages.back().at("created_at"));
  // Made once the start-up has read the server's addresses.
  bool valid = false;
  auto route = [&](fixture::FixtureServer& server) {
    bench::routeCardRequests(server, {{messageId, commentsReply(messageId, list, valid)}});
  };
  // The class stored, then its message's comments as the app stores them after a load.
  auto store = [&](const std::string&) {
    if (!valid) return;
    for (const auto& message : messages) KLTMessage::receiveMessage(message);
    auto message = KLTMessageEntity::findByUserIdMessageId(KLTSignedInUser::userId(), messageId);
    auto load = message ? di::getBeanFromDIContainer<KLTMessageManager>()->loadMessageComments(message) : std::nullopt;
    // The load answers once, when its store step has run.
    if (!load || rx::waitFor(load->take(1), std::chrono::minutes(2)).values.empty())
      std::fprintf(stderr, "the comments could not be stored\n");
    bench::storeIdle();
  };
  Figures figures;
  const int code = bench::screen::runScenario(argc, argv, "comments", route, store,
                                              [&] { return valid ? measure(scenario.c_str(), count, figures) : 1; });
  if (code != 0) return code;
  std::ofstream file(out);
  file << figures.before << ' ' << figures.open << ' ' << figures.closed << ' ' << figures.heapBefore << ' '
       << figures.heapOpen << ' ' << figures.heapClosed << '\n';
  return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--scenario=", 0) == 0) scenario = arg.substr(11);
    if (arg.rfind("--out=", 0) == 0) out = arg.substr(6);
  }
  if (!scenario.empty()) return runScenario(1, argv, scenario, out);
  // Each scenario in a process of its own; each hands its figures back in a file.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto folder = std::filesystem::temp_directory_path() / ("kolumta-bench-comments-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Figures few, many;
  bool ok = true;
  for (auto [name, figures] : {std::pair{"few", &few}, std::pair{"many", &many}}) {
    const auto file = (folder / name).string();
    ok = runChild({self, std::string("--scenario=") + name, "--out=" + file}) && ok;
    std::ifstream in(file);
    ok = bool(in >> figures->before >> figures->open >> figures->closed >> figures->heapBefore >> figures->heapOpen >>
              figures->heapClosed) &&
         ok;
  }
  std::filesystem::remove_all(folder);
  if (!ok) return 1;
  const double added = mib((many.open - many.before) - (few.open - few.before));
  const double kept = mib((many.closed - many.before) - (few.closed - few.before));
  std::printf("\n10,000 comments on a message add %.1f MiB with its class open (%d comments: %.1f MiB, %d: %.1f MiB) "
              "and keep %.1f MiB after leaving (%.1f MiB, %.1f MiB)\n",
              added, kManyComments, mib(many.open - many.before), kFewComments, mib(few.open - few.before), kept,
              mib(many.closed - many.before), mib(few.closed - few.before));
  std::printf("comments kept after leaving: %.1f MiB\n", kept);
  // What of it the process holds, and what is memory malloc keeps free for reuse (in the heap and the arenas of the
  // threads that decoded and stored the comments).
  std::printf("of which the heap in use: %.1f MiB with the class open, %.1f MiB after leaving\n",
              mib((many.heapOpen - many.heapBefore) - (few.heapOpen - few.heapBefore)),
              mib((many.heapClosed - many.heapBefore) - (few.heapClosed - few.heapBefore)));
  bench::printGoal("timeline-comments-10000-added-MiB", added, "<=", kGoalMiB);
  return 0;
}
