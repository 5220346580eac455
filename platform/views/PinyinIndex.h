#pragma once
// Pinyin of Chinese text, for index letters and name sorting. Han characters are transliterated to Latin and the
// tone marks removed ("Han-Latin; Latin-ASCII"); other text passes through, accents removed. Polyphonic characters
// take the reading the transliterator chooses. Safe from any thread; one transliteration runs at a time.
#include <string>
#include <vector>

namespace views {

class PinyinIndex {
 public:
  // The pinyin of `text`, lower case, one syllable per Han character separated by spaces ("张三" → "zhang san").
  // Kept for the next call with the same text (the texts kept hold at most 1 MiB; a text over 64 KiB is not kept).
  static std::string pinyin(const std::string& text);
  // The index letter of a name: the first character of its pinyin, upper-cased, when it is a Latin letter A–Z;
  // "#" otherwise (empty text, digits, symbols, text with no Latin transcription). Reads `initial` only.
  static std::string indexLetter(const std::string& text);
  // The first byte of the pinyin of the text's first character, in the reading its neighbour chooses ('\0' for empty
  // text or one that transliterates to nothing). The transliterator reads a character in the light of the next one
  // at most, a space between them included ("重" alone and in "重庆", "重 庆"), so only those two are transliterated,
  // however long the text. The answer is kept for the next text of the same start (the starts kept hold at most
  // 1 MiB): a list of names shown again costs look-ups only.
  static char initial(const std::string& text);
  // Sort key of a name: its pinyin, lower case, without spaces ("zhangsan").
  static std::string sortKey(const std::string& text);
  // Sorts names by sort key (stable: equal keys keep their order).
  static void sortByPinyin(std::vector<std::string>& names);
  // Orders index letters: "#" before "A"…"Z" (a case-insensitive comparison of the letters).
  static bool letterLess(const std::string& a, const std::string& b);
};

}  // namespace views
