// The application bundle's own files, as shipped.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace bundleresourcestest {

// Every folder adds its keys to the one string table; a key written twice would show whichever text the reader
// met first, so one screen would silently show another's text.
TEST(BundleResourcesTest, EveryKeyOfTheStringTableIsWrittenOnce) {
  std::ifstream in(KOLUMTA_SOURCE_DIR "/resources/zh-Hans.lproj/Localizable.strings");
  ASSERT_TRUE(in);
  const std::regex entry(R"re(^\s*"([^"]+)"\s*=)re");
  std::map<std::string, int> lineOf;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    const auto [it, fresh] = lineOf.emplace(m[1].str(), number);
    EXPECT_TRUE(fresh) << m[1].str() << " on line " << number << " was already on line " << it->second;
  }
  EXPECT_GT(lineOf.size(), 100u);
}

}  // namespace bundleresourcestest
