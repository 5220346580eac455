// The floors of the sources (floors.txt at their root): every include runs down, to a folder the including
// folder's line lists, or sideways along a line that says why. The check reads the sources as they are on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace floors_test {

namespace fs = std::filesystem;

// Parses the floors data into this struct and holds the sources on disk against it. `parseFloors`
// fills the struct and collects faulty lines in `errors` instead of stopping. `violations` walks
// the source files and asks `refusal` about each include that names a folder of the root. The
// tests at the end use the same functions twice: on the project's own tree, and on small trees
// written to a temporary folder. `floorOf` and `mayInclude` are filled together and have the same
// keys, which `refusal` needs.
struct Floors {
  std::map<std::string, int> floorOf;                         // folder (or top-level file) -> floor
  std::map<std::string, std::set<std::string>> mayInclude;    // folder -> the lower folders it may include
  std::map<std::pair<std::string, std::string>, std::string> sideways;  // {from, to} -> reason
  std::set<std::string> unchecked;
  std::vector<std::string> errors;  // lines of the data that do not parse, with their numbers
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Strips spaces and tabs from both ends. The early return for a blank text keeps `npos` out of
// `substr`, which would throw.
std::string trimmed(const std::string& text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// Reads the data line by line. A faulty line is reported and reading goes on, so one run names all
// the faults. Some faults still leave their entry in the result, so callers must look at `errors`
// before they rely on the maps.
Floors parseFloors(const std::string& text) {
  Floors floors;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counts blank and comment lines too, so the number in an error is the line's place in the
    // file.
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // Looks for " :" without a space behind it: trimming has turned "floor 0 base : " into "floor
    // 0 base :", an empty list that is allowed. The first match splits the line, so a reason may
    // hold further colons.
    const auto colon = line.find(" :");
    const auto bad = [&](const std::string& why) {
      floors.errors.push_back("floors.txt:" + std::to_string(number) + ": " + why);
    };
    if (colon == std::string::npos) {
      bad("no ' : '");
      continue;
    }
    const auto head = words(line.substr(0, colon));
    const std::string tail = trimmed(line.substr(colon + 2));
    if (head.empty()) {
      bad("empty line head");
    } else if (head[0] == "floor" && head.size() >= 3) {
      int floor = 0;
      try {
        // `stoi` throws both for a word that is no number and for one too large for an int. The
        // folders of such a line get no floor at all.
        floor = std::stoi(head[1]);
      } catch (...) {
        bad("floor without a number");
        continue;
      }
      const auto lower = words(tail);
      for (std::size_t i = 2; i < head.size(); ++i) {
        // A second floor is reported but still replaces the first, and the two lists are merged:
        // "floor 0 base :" followed by "floor 1 base : base" leaves base on floor 1 with base in
        // its own list.
        if (floors.floorOf.count(head[i])) bad(head[i] + " has two floors");
        floors.floorOf[head[i]] = floor;
        // Indexing creates the entry even when the list is empty; `refusal` reads it with `at`,
        // which would throw for a folder without one.
        floors.mayInclude[head[i]].insert(lower.begin(), lower.end());
      }
    } else if (head[0] == "sideways" && head.size() == 4 && head[2] == "->") {
      if (tail.empty()) bad("a sideways include without a reason");
      // The key has a direction: a line for a -> b does not allow b -> a.
      floors.sideways[{head[1], head[3]}] = tail;
    } else if (head[0] == "unchecked" && head.size() >= 2) {
      if (tail.empty()) bad("unchecked folders without a reason");
      floors.unchecked.insert(head.begin() + 1, head.end());
    } else {
      bad("not a floor, sideways or unchecked line");
    }
  }
  return floors;
}

// Why an include from `from` to `to` is not allowed, or nothing when it is.
std::optional<std::string> refusal(const Floors& floors, const std::string& from, const std::string& to) {
  // Comes before the lookups, so a folder may include itself even when it has no floor.
  if (from == to) return std::nullopt;
  const auto f = floors.floorOf.find(from), t = floors.floorOf.find(to);
  // The including side is looked up first: when neither folder has a floor, the message names
  // `from`. A target listed only as unchecked has no floor either, so a checked folder may not
  // include it.
  if (f == floors.floorOf.end()) return from + " has no floor";
  if (t == floors.floorOf.end()) return to + " has no floor";
  // No line of the data can allow an include that runs up; neither the lists nor the sideways
  // lines are consulted here.
  if (t->second > f->second) {
    return "runs up from " + from + " (floor " + std::to_string(f->second) + ") to " + to + " (floor " +
           std::to_string(t->second) + ")";
  }
  if (t->second == f->second) {
    if (floors.sideways.count({from, to})) return std::nullopt;
    return "runs sideways from " + from + " to " + to + " (floor " + std::to_string(f->second) +
           ") without a sideways line";
  }
  // Being lower is not enough, the target must be listed by name. Lists do not pass on: main.cpp
  // listing root does not give it what root lists.
  if (floors.mayInclude.at(from).count(to)) return std::nullopt;
  return "runs down from " + from + " to " + to + ", which " + from + "'s line does not list";
}

struct Violation {
  std::string where;  // path:line, relative to the root
  std::string text;
};

// The comparison is exact and case-sensitive; files with other extensions are neither checked nor
// make a folder count as one of sources.
bool isSource(const fs::path& path) {
  const auto ext = path.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

// A build folder inside the sources (build, build-clang …) is none of the sources.
bool isBuildFolder(const fs::path& dir) { return fs::exists(dir / "CMakeCache.txt"); }

// The top-level entries that hold sources: folders with a source anywhere below them, and sources at the top.
std::vector<std::string> sourceEntries(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (entry.is_directory()) {
      if (isBuildFolder(entry.path())) continue;
      for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
        if (file.is_regular_file() && isSource(file.path())) {
          entries.push_back(name);
          break;
        }
      }
    } else if (entry.is_regular_file() && isSource(entry.path())) {
      // A top-level file is an entry under its full name, so the data has to say "main.cpp",
      // extension included.
      entries.push_back(name);
    }
  }
  // Directory iteration has no fixed order; sorting keeps the reports the same from run to run.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Every include of a project folder in the sources of the checked entries that the floors do not allow.
std::vector<Violation> violations(const fs::path& root, const Floors& floors) {
  // Captures the first part of the path, "kit" in "kit/Kit.h". The slash is required, so <vector>
  // or a header named without a folder never matches. Spaces around the # are accepted.
  static const std::regex include(R"(^\s*#\s*include\s*["<]([^/">]+)/[^">]*[">])");
  // Takes in all top-level folders, with or without sources or a floor. An include of a folder the
  // data forgot is therefore refused as having no floor instead of passing for a library's.
  std::set<std::string> projectFolders;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) projectFolders.insert(entry.path().filename().string());
  }
  std::vector<Violation> found;
  // `owner` is the top-level entry, not the file's own folder: b/deep/B.h is judged as b.
  const auto check = [&](const std::string& owner, const fs::path& file) {
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      // A cheap test that spares most lines the slow regex; a line without the word could not
      // match it anyway.
      if (line.find("include") == std::string::npos) continue;
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string to = match[1];
      if (!projectFolders.count(to)) continue;  // a library's header ("gtest/gtest.h")
      if (auto why = refusal(floors, owner, to)) {
        found.push_back({fs::relative(file, root).string() + ":" + std::to_string(number),
                         "includes \"" + to + "/…\": " + *why});
      }
    }
  };
  for (const auto& owner : sourceEntries(root)) {
    if (floors.unchecked.count(owner)) continue;
    const fs::path path = root / owner;
    if (!fs::is_directory(path)) {
      check(owner, path);
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& file : fs::recursive_directory_iterator(path)) {
      if (file.is_regular_file() && isSource(file.path())) files.push_back(file.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) check(owner, file);
  }
  return found;
}

// A file that cannot be opened reads as empty text, which parses to no floors and no errors. The
// first test's check that `floorOf` is not empty catches that.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kRoot = KOLUMTA_SOURCE_DIR;

Floors projectFloors() { return parseFloors(readFile(kRoot / "floors.txt")); }

TEST(FloorsTest, TheDataNamesEveryFolderOfSourcesOnceWithLowerFoldersAndReasons) {
  const Floors floors = projectFloors();
  // Stops here, since without data every folder of sources would be reported below.
  ASSERT_FALSE(floors.floorOf.empty()) << "floors.txt is missing or empty";
  for (const auto& error : floors.errors) ADD_FAILURE() << error;
  for (const auto& entry : sourceEntries(kRoot)) {
    EXPECT_TRUE(floors.floorOf.count(entry) || floors.unchecked.count(entry))
        << entry << " holds sources but has no floor in floors.txt";
  }
  for (const auto& [folder, lower] : floors.mayInclude) {
    for (const auto& to : lower) {
      const auto t = floors.floorOf.find(to);
      if (t == floors.floorOf.end()) {
        ADD_FAILURE() << folder << " lists " << to << ", which has no floor";
      } else {
        // Strictly lower: a folder on the same floor needs a sideways line, and one listing itself
        // fails too. `at` finds the folder because both maps are filled together.
        EXPECT_LT(t->second, floors.floorOf.at(folder)) << folder << " lists " << to << ", which is not below it";
      }
    }
  }
  for (const auto& [edge, reason] : floors.sideways) {
    const auto f = floors.floorOf.find(edge.first), t = floors.floorOf.find(edge.second);
    if (f == floors.floorOf.end() || t == floors.floorOf.end()) {
      ADD_FAILURE() << "sideways " << edge.first << " -> " << edge.second << " names a folder without a floor";
    } else {
      EXPECT_EQ(f->second, t->second) << "sideways " << edge.first << " -> " << edge.second
                                      << " joins two floors: an include between floors needs no reason";
    }
    // Two folders that include each other stand or fall together: what they share belongs a floor down.
    EXPECT_FALSE(floors.sideways.count({edge.second, edge.first}))
        << "sideways " << edge.first << " -> " << edge.second << " and back: the two folders include each other";
  }
}

TEST(FloorsTest, EveryIncludeOfTheSourcesKeepsToTheFloors) {
  const Floors floors = projectFloors();
  // A line that did not parse can leave folders without a floor, and their includes would then be
  // reported for the wrong reason.
  ASSERT_TRUE(floors.errors.empty());
  for (const auto& v : violations(kRoot, floors)) ADD_FAILURE() << v.where << ": " << v.text;
}

// A made-up tree: the check finds each include that leaves the floors, by file and line, and nothing else.
class FloorsOfAMadeUpTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("floors_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left under the same name; old files would be checked
    // along with the new ones.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // check reads it.
    std::ofstream(root_ / path) << text;
  }

  fs::path root_;
};

TEST_F(FloorsOfAMadeUpTree, EachFaultyIncludeIsNamedByFileAndLine) {
  const Floors floors = parseFloors(
      "unchecked tests : they drive everything\n"
      "floor 0 base :\n"
      "floor 1 kit : base\n"
      "floor 1 other : base\n"
      "floor 2 a b c : kit base\n"
      "floor 3 root : a b c kit base\n"
      "floor 4 main.cpp : root\n"
      "sideways a -> b : a shows b's screen\n");
  ASSERT_TRUE(floors.errors.empty());
  // Only the text of an include counts: base/Other.h does not exist, and the include is still
  // accepted as one within base.
  write("base/Base.h", "#include \"base/Other.h\"\n");
  write("kit/Kit.cpp",
        "#include <vector>\n"
        "#include \"gtest/gtest.h\"\n"
        "#include \"base/Base.h\"\n"
        "#include \"a/A.h\"\n");  // up
  write("a/A.cpp",
        "#include \"b/B.h\"\n"         // sideways, allowed
        "#include \"kit/Kit.h\"\n"     // down, listed
        "  #  include \"c/C.h\"\n"     // sideways, not allowed
        "#include \"other/O.h\"\n");   // down, not listed
  write("b/deep/B.h", "#include \"a/A.h\"\n");  // sideways the other way, not allowed
  // Empty, but it makes c a folder of the tree; without it the include of c/C.h would be taken for
  // a library's.
  write("c/C.h", "");
  write("other/O.h", "");
  write("root/Root.cpp", "#include \"a/A.h\"\n");
  write("tests/T.cpp", "#include \"root/Root.h\"\n");
  write("main.cpp", "#include \"root/Root.h\"\n#include \"base/Base.h\"\n");
  // Marks build as a build folder. Without this file, G.cpp would be reported because build has no
  // floor.
  write("build/CMakeCache.txt", "");
  write("build/gen/G.cpp", "#include \"root/Root.h\"\n");

  std::vector<std::string> found;
  for (const auto& v : violations(root_, floors)) found.push_back(v.where + " " + v.text);
  const std::vector<std::string> expected = {
      "a/A.cpp:3 includes \"c/…\": runs sideways from a to c (floor 2) without a sideways line",
      "a/A.cpp:4 includes \"other/…\": runs down from a to other, which a's line does not list",
      "b/deep/B.h:1 includes \"a/…\": runs sideways from b to a (floor 2) without a sideways line",
      "kit/Kit.cpp:4 includes \"a/…\": runs up from kit (floor 1) to a (floor 2)",
      "main.cpp:2 includes \"base/…\": runs down from main.cpp to base, which main.cpp's line does not list",
  };
  // Compares the order too: entries by name, then files by path, then lines.
  EXPECT_EQ(found, expected);
}

TEST_F(FloorsOfAMadeUpTree, AFolderOfSourcesWithoutAFloorIsReported) {
  const Floors floors = parseFloors("floor 0 base :\nfloor 1 kit : base\n");
  write("base/Base.h", "");
  write("kit/Kit.h", "#include \"base/Base.h\"\n");
  write("newfolder/N.cpp", "#include \"base/Base.h\"\n");
  // A folder without sources is no entry and needs no floor.
  write("resources/picture.png", "");
  EXPECT_EQ(sourceEntries(root_), (std::vector<std::string>{"base", "kit", "newfolder"}));
  const auto found = violations(root_, floors);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].where, "newfolder/N.cpp:1");
  EXPECT_EQ(found[0].text, "includes \"base/…\": newfolder has no floor");
}

TEST(FloorsTest, DataThatContradictsItselfIsRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"floor 0 base :\nfloor 1 base : base\n", "floors.txt:2: base has two floors"},
      {"floor 0 a :\nfloor 0 b :\nsideways a -> b :\n", "floors.txt:3: a sideways include without a reason"},
      {"unchecked tests :\n", "floors.txt:1: unchecked folders without a reason"},
      {"floor x a :\n", "floors.txt:1: floor without a number"},
      {"floors 0 a :\n", "floors.txt:1: not a floor, sideways or unchecked line"},
      {"unchecked tests\n", "floors.txt:1: no ' : '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto floors = parseFloors(c.text);
    // Exactly one error: a fault must not set off further reports, and the index below needs an
    // element.
    ASSERT_EQ(floors.errors.size(), 1u);
    EXPECT_EQ(floors.errors[0], c.error);
  }
}

}  // namespace floors_test
