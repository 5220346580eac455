#include "platform/views/PinyinIndex.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace views {

namespace {

// Texts mapped to what they gave, holding at most `limit` bytes: each entry counts its key, its value and a fixed
// share for the map's own bookkeeping. A text too long for a sixteenth of the limit is not kept; when the next entry
// would pass the limit, the cache starts empty again (the same names come back together, on the next reload of a list).
template <class Value>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t limit) : limit_(limit) {}

  const Value* find(const std::string& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  void put(const std::string& key, const Value& value) {
    const std::size_t cost = kEntryBytes + key.size() + extraBytes(value);
    if (cost > limit_ / 16) return;
    if (bytes_ + cost > limit_) {
      map_.clear();
      bytes_ = 0;
    }
    if (map_.emplace(key, value).second) bytes_ += cost;
  }

 private:
  // A node of the map and its bucket, with a key and value of their own inline buffers.
  static constexpr std::size_t kEntryBytes = sizeof(std::pair<const std::string, Value>) + 4 * sizeof(void*);
  static std::size_t extraBytes(const std::string& value) { return value.size(); }
  static std::size_t extraBytes(char) { return 0; }

  std::size_t limit_;
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, Value> map_;
};

// One transliterator for the process; ICU transliterators are not safe to share between threads, so calls take a
// lock. Results are cached because the same names come back on every reload of a list.
class Transliteration {
 public:
  static Transliteration& shared() {
    static Transliteration t;
    return t;
  }

  std::string latin(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (const auto* kept = latin_.find(text)) return *kept;
    std::string out = transliterated(text);
    latin_.put(text, out);
    return out;
  }

  // The first byte of the transliteration of a text's reading start (see readingStart).
  char initial(const std::string& start) {
    std::lock_guard lock(mutex_);
    if (const auto* kept = initials_.find(start)) return *kept;
    const std::string out = transliterated(start);
    const char first = out.empty() ? '\0' : out.front();
    initials_.put(start, first);
    return first;
  }

 private:
  // Whole names and their pinyin (sort keys): 1 MiB, some 7,000 names.
  static constexpr std::size_t kLatinBytes = 1 << 20;
  // Name starts (a character or two) and their first letter: 1 MiB, some 12,000 starts.
  static constexpr std::size_t kInitialBytes = 1 << 20;

  Transliteration() {
    UErrorCode status = U_ZERO_ERROR;
    translit_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) translit_.reset();
  }

  // Lower case; the text itself without a transliterator. mutex_ held.
  std::string transliterated(const std::string& text) {
    if (!translit_) return text;
    std::string out;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    translit_->transliterate(s);
    s.toLower();
    s.toUTF8String(out);
    return out;
  }

  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> translit_;
  BoundedCache<std::string> latin_{kLatinBytes};
  BoundedCache<char> initials_{kInitialBytes};
};

// Where the UTF-8 character that starts at `at` ends.
std::size_t characterEnd(const std::string& text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

// What the reading of a text's first character depends on: that character and the next, with a space between them.
std::string readingStart(const std::string& text) {
  if (text.empty()) return {};
  std::size_t end = characterEnd(text, 0);
  if (end < text.size()) {
    const bool space = text[end] == ' ';
    end = characterEnd(text, end);
    if (space && end < text.size()) end = characterEnd(text, end);
  }
  return text.substr(0, end);
}

}  // namespace

std::string PinyinIndex::pinyin(const std::string& text) {
  if (text.empty()) return {};
  return Transliteration::shared().latin(text);
}

char PinyinIndex::initial(const std::string& text) {
  if (text.empty()) return '\0';
  return Transliteration::shared().initial(readingStart(text));
}

std::string PinyinIndex::indexLetter(const std::string& text) {
  const char c = initial(text);
  if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') return std::string(1, c);
  return "#";
}

std::string PinyinIndex::sortKey(const std::string& text) {
  std::string p = pinyin(text);
  p.erase(std::remove(p.begin(), p.end(), ' '), p.end());
  return p;
}

void PinyinIndex::sortByPinyin(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(sortKey(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

bool PinyinIndex::letterLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) < lower(y);
  });
}

}  // namespace views
