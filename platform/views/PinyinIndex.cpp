#include "platform/views/PinyinIndex.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace views {

namespace {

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
    if (auto it = cache_.find(text); it != cache_.end()) return it->second;
    std::string out;
    if (translit_) {
      icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
      translit_->transliterate(s);
      s.toLower();
      s.toUTF8String(out);
    } else {
      out = text;
    }
    if (cache_.size() >= kMaxCached) cache_.clear();
    cache_.emplace(text, out);
    return out;
  }

 private:
  static constexpr std::size_t kMaxCached = 4096;

  Transliteration() {
    UErrorCode status = U_ZERO_ERROR;
    translit_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) translit_.reset();
  }

  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> translit_;
  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace

std::string PinyinIndex::pinyin(const std::string& text) {
  if (text.empty()) return {};
  return Transliteration::shared().latin(text);
}

std::string PinyinIndex::leadingPinyin(const std::string& text) {
  // A character's reading can depend on the ones after it ("重" alone and in "重庆"), so a few follow the first.
  constexpr std::size_t kLeadingCharacters = 32;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts && characters++ == kLeadingCharacters) break;
  }
  return pinyin(text.substr(0, end));
}

std::string PinyinIndex::indexLetter(const std::string& text) {
  const std::string p = leadingPinyin(text);
  if (p.empty()) return "#";
  const char c = p.front();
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
