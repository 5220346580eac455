// The teacher's class list as its reply arrives, through the real api from the fixture server: however the reply is
// cut into pieces and spaced, the rows handed on are always the reply's first records in order and, at its end, all
// of them, installed once; a reply that breaks anywhere takes back every row it handed on and installs nothing.
#include "tests/home/HomeFixture.h"

#include "api/KLTClassService.h"
#include "home/KLTClassListArrival.h"
#include "platform/di/Container.h"
#include "sandbox/wire/WireCodec.h"

namespace hometest {
namespace classlistarrivaltest {

using namespace std::chrono_literals;

// What the arrival handed to its screen, checked as it happens against the reply's ids.
struct Seen {
  std::vector<std::string> expected;  // the reply's class ids, in order
  // Ids of a list the reply names before its own, which the reading as it arrives takes for the reply's until it
  // finds the second: rows of it may show until they are taken back.
  std::vector<std::string> before;
  std::vector<std::string> rows;      // the rows shown now
  std::optional<std::vector<std::string>> installed;
  int installs = 0;
  bool prefix = true;     // every row shown was the reply's record at that place
  bool contiguous = true;  // every hand-on followed the rows shown
  std::size_t most = 0;   // the most rows shown at once
};

std::vector<std::string> idsOf(const std::vector<KLTClassEntityPtr>& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record->oid().value_or(""));
  return ids;
}

class ClassListArrivalTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    signInTeacher(Json::array({clazz("c0", "班级0")}));
  }

  static Json classList(const std::string& prefix, std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(clazz(prefix + std::to_string(i), "班级" + std::to_string(i)));
    return Json{{"clazzs", list}};
  }
  static std::vector<std::string> ids(const std::string& prefix, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }

  // Loads the class list the server answers with `reply` through an arrival, until it has installed or failed.
  // Returns whether the load failed.
  bool load(const fixture::Reply& reply, Seen& seen) {
    server.route("*", pathOf("getCurrentUserClassList", "KLTClassService"), reply);
    KLTClassListArrival::Screen screen;
    screen.add = [&seen](const std::vector<KLTClassEntityPtr>& records, std::size_t from, KLTClassListArrival::Reads) {
      seen.contiguous = seen.contiguous && from == seen.rows.size();
      seen.rows.resize(std::min(from, seen.rows.size()));
      for (const auto& id : idsOf(records)) seen.rows.push_back(id);
      const auto prefixOf = [&](const std::vector<std::string>& list) {
        return seen.rows.size() <= list.size() && std::equal(seen.rows.begin(), seen.rows.end(), list.begin());
      };
      seen.prefix = seen.prefix && (prefixOf(seen.expected) || prefixOf(seen.before));
      seen.most = std::max(seen.most, seen.rows.size());
    };
    screen.drop = [&seen] { seen.rows.clear(); };
    screen.install = [&seen](std::vector<KLTClassEntityPtr> whole) {
      seen.installed = idsOf(whole);
      ++seen.installs;
    };
    auto arrival = KLTClassListArrival::make(std::string("u1"), 12, std::move(screen));
    bool failed = false;
    di::getBeanFromDIContainer<KLTClassService>()->getCurrentUserClassList(
        KLTUserTypeTeacher, arrival->sink(), [arrival](Json&&) { arrival->ended(); },
        [arrival, &failed](const foundation::Error&) {
          arrival->failed();
          failed = true;
        });
    EXPECT_TRUE(waitUntil([&] { return failed || seen.installs > 0; }));
    // Whatever the reply queue still had of the reply reaches the main thread, and changes nothing.
    settleRequests();
    dispatch::drain();
    return failed;
  }
};

TEST_F(ClassListArrivalTest, AReplyInAnyPiecesShowsItsRecordsInOrderAndAllOfThemAtItsEnd) {
  const Json list = classList("c", 300);
  const std::string text = list.dump();
  // The same list after a first one written before it, which the text's reading as it arrives refuses: read whole
  // at its end, the later list is the reply's.
  Json first = classList("x", 40)["clazzs"];
  const std::string twice = "{\"clazzs\":" + first.dump() + ",\"clazzs\":" + list["clazzs"].dump() + "}";
  struct Case {
    const char* name;
    fixture::Reply reply;
    bool twice = false;
  };
  const Case cases[] = {
      {"whole", fixture::Reply::json(list)},
      {"2 pieces", fixture::Reply::json(list).inPieces(2)},
      {"2 pieces, 300 ms apart", fixture::Reply::json(list).inPieces(2, 300ms)},
      {"7 pieces", fixture::Reply::json(list).inPieces(7)},
      {"7 pieces, 20 ms apart", fixture::Reply::json(list).inPieces(7, 20ms)},
      {"20 pieces", fixture::Reply::json(list).inPieces(20)},
      {"20 pieces, 10 ms apart", fixture::Reply::json(list).inPieces(20, 10ms)},
      {"300 pieces", fixture::Reply::json(list).inPieces(300)},
      {"300 pieces, 2 ms apart", fixture::Reply::json(list).inPieces(300, 2ms)},
      {"1-byte pieces", fixture::Reply::json(list).inPiecesOf(1)},
      {"not compressed, 1-byte pieces", fixture::Reply::text(text, 200, "application/json")
                                            .withHeader("Content-Length", std::to_string(text.size()))
                                            .inPiecesOf(1)},
      {"the list written twice, 20 pieces 10 ms apart",
       fixture::Reply::text(twice, 200, "application/json").inPieces(20, 10ms).breaksContract(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    seen.expected = ids("c", 300);
    if (c.twice) seen.before = ids("x", 40);
    ASSERT_FALSE(load(c.reply, seen));
    EXPECT_TRUE(seen.prefix);
    EXPECT_TRUE(seen.contiguous);
    EXPECT_EQ(seen.rows, seen.expected);
    EXPECT_EQ(seen.installs, 1);
    EXPECT_EQ(seen.installed, seen.expected);
  }
}

TEST_F(ClassListArrivalTest, AReplyThatBreaksAnywhereTakesBackEveryRowAndInstallsNothing) {
  const std::string text = classList("c", 300).dump();
  // `with` put into the text at `share` of its length.
  const auto spoilt = [&](double share, const std::string& with) {
    std::string out = text;
    out.insert(static_cast<std::size_t>(static_cast<double>(out.size()) * share), with);
    return fixture::Reply::text(out, 200, "application/json").inPieces(20, 10ms).breaksContract();
  };
  // Bytes 10 to 1 from the end of a gzip stream are its check value: wrong there, the text inflates whole but does
  // not check.
  std::string lying = wire::gzip(text);
  lying[lying.size() - 6] = static_cast<char>(lying[lying.size() - 6] ^ 0x5a);
  struct Case {
    const char* name;
    fixture::Reply reply;
  };
  const Case cases[] = {
      {"cut at a tenth", fixture::Reply::text(text, 200, "application/json").inPieces(20, 10ms).cutAt(0.1)},
      {"cut halfway", fixture::Reply::text(text, 200, "application/json").inPieces(20, 10ms).cutAt(0.5)},
      {"cut near its end", fixture::Reply::text(text, 200, "application/json").inPieces(20, 10ms).cutAt(0.97)},
      {"reset halfway", fixture::Reply::text(text, 200, "application/json").inPieces(20, 10ms).cutAt(0.5, true)},
      {"a control byte near its start", spoilt(0.05, "\x01")},
      {"a control byte halfway", spoilt(0.5, "\x01")},
      {"a control byte near its end", spoilt(0.98, "\x01")},
      {"bad UTF-8 halfway", spoilt(0.5, "\xff\xfe")},
      {"more after the reply's object", spoilt(1.0, "{}")},
      {"a gzip check that lies", fixture::Reply::text(lying, 200, "application/json")
                                     .withHeader("Content-Encoding", "gzip")
                                     .inPieces(20, 10ms)
                                     .breaksContract()},
      {"a server error after its head", fixture::Reply::json(Json{{"error", ""}}, 500).inPieces(5, 10ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    seen.expected = ids("c", 300);
    EXPECT_TRUE(load(c.reply, seen));
    EXPECT_TRUE(seen.prefix);
    EXPECT_TRUE(seen.rows.empty()) << seen.rows.size() << " rows stay";
    EXPECT_EQ(seen.installs, 0);
  }
}

}  // namespace classlistarrivaltest
}  // namespace hometest
