#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/views/PinyinIndex.h"

namespace pinyintest {

using views::PinyinIndex;

TEST(PinyinIndex, IndexLettersOfNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"张三", "Z"}, {"李四", "L"},   {"王五", "W"},  {"赵敏", "Z"},  {"欧阳修", "O"}, {"吕布", "L"},
      // Polyphonic surnames take the transliterator's common reading.
      {"曾小明", "C"}, {"单田芳", "D"}, {"区永", "Q"}, {"长孙", "Z"}, {"仇英", "C"},
      // Latin names, digits, symbols and empty text.
      {"anna", "A"},  {"Émile", "E"}, {"Bob", "B"},   {"123", "#"}, {"", "#"},     {"😀", "#"},
      {"  李", "#"},  {"_x", "#"}};
  for (const auto& [name, letter] : cases) EXPECT_EQ(PinyinIndex::indexLetter(name), letter) << name;
}

TEST(PinyinIndex, PinyinAndSorting) {
  EXPECT_EQ(PinyinIndex::pinyin("张三"), "zhang san");
  EXPECT_EQ(PinyinIndex::pinyin("曾"), "ceng");
  EXPECT_EQ(PinyinIndex::pinyin("单"), "dan");
  EXPECT_EQ(PinyinIndex::pinyin("区"), "qu");
  EXPECT_EQ(PinyinIndex::pinyin("Li Ming"), "li ming");
  EXPECT_EQ(PinyinIndex::sortKey("欧阳修"), "ouyangxiu");

  std::vector<std::string> names = {"赵敏", "阿强", "张三", "Bob", "李四", "安安", "张三丰", "曾小明"};
  PinyinIndex::sortByPinyin(names);
  EXPECT_EQ(names, (std::vector<std::string>{"安安", "阿强", "Bob", "曾小明", "李四", "张三", "张三丰", "赵敏"}));

  std::vector<std::string> letters = {"Z", "#", "a", "B", "A"};
  std::stable_sort(letters.begin(), letters.end(), PinyinIndex::letterLess);
  EXPECT_EQ(letters, (std::vector<std::string>{"#", "a", "A", "B", "Z"}));
}

// A name's letter is its first character's, in the reading the character after it chooses, whatever the length of
// the name: a 1 MB name took 17–85 s whole.
TEST(PinyinIndex, TheLetterIsTheFirstCharactersInTheReadingOfItsNeighbour) {
  struct Case {
    const char* name;
    std::string text;
    const char* letter;
  };
  std::string han;
  while (han.size() < (1 << 20)) han += "王芳李娜";
  const Case cases[] = {
      {"han", "张" + han, "Z"},
      {"latin", std::string(1 << 20, 'b'), "B"},
      {"symbol", std::string(1 << 20, '#') + "李", "#"},
      // Characters read otherwise before certain others, a space between them or not.
      {"重庆", "重庆" + han, "C"}, {"重 庆", "重 庆", "C"}, {"重 alone", "重", "Z"}, {"重要", "重要", "Z"},
      {"秘鲁", "秘鲁", "B"},       {"秘", "秘书", "M"},   {"藏文", "藏文", "Z"},   {"藏", "西藏", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PinyinIndex::indexLetter(c.text), c.letter);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // What the start gives is what the whole name's pinyin begins with.
  for (const std::string name : {"重庆", "重 庆", "重要", "秘鲁", "沈阳", "藏文", "张三", "欧阳修", "曾小明", "  李",
                                 "Émile", "123", "😀", "㈠李", "ǅenan", ""}) {
    const std::string whole = PinyinIndex::pinyin(name);
    EXPECT_EQ(PinyinIndex::initial(name), whole.empty() ? '\0' : whole.front()) << name;
  }
}

TEST(PinyinIndex, SafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string name = "张" + std::to_string(t * 1000 + i);
        if (PinyinIndex::indexLetter(name) != "Z") ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace pinyintest
