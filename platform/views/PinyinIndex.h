#pragma once
// Pinyin of Chinese text, for index letters and name sorting. Han characters are transliterated to Latin and the
// tone marks removed ("Han-Latin; Latin-ASCII"); other text passes through, accents removed. Polyphonic characters
// take the reading the transliterator chooses. Safe from any thread.
#include <string>
#include <vector>

namespace views {

class PinyinIndex {
 public:
  // The pinyin of `text`, lower case, one syllable per Han character separated by spaces ("张三" → "zhang san").
  static std::string pinyin(const std::string& text);
  // The pinyin of the first characters of `text` only (at most 32), as `pinyin` gives them: enough for its first
  // letter in the reading its neighbours choose, at a cost that does not grow with the text.
  static std::string leadingPinyin(const std::string& text);
  // The index letter of a name: the first character of its pinyin, upper-cased, when it is a Latin letter A–Z;
  // "#" otherwise (empty text, digits, symbols, text with no Latin transcription). Reads the leading pinyin only.
  static std::string indexLetter(const std::string& text);
  // Sort key of a name: its pinyin, lower case, without spaces ("zhangsan").
  static std::string sortKey(const std::string& text);
  // Sorts names by sort key (stable: equal keys keep their order).
  static void sortByPinyin(std::vector<std::string>& names);
  // Orders index letters: "#" before "A"…"Z" (a case-insensitive comparison of the letters).
  static bool letterLess(const std::string& a, const std::string& b);
};

}  // namespace views
