/*
 * Looks up files in a resource folder and its localization subfolder, and turns property lists and
 * strings files into values that callers can query. A text lookup goes through table(), which
 * answers from the cache or reads the file, converts it to UTF-8 with decodeText() and hands it to
 * StringsParser. One mutex guards the folder path and both caches, but it is not held while files
 * are read and parsed. The readers therefore note the folder first and store their result only if
 * it is still the current one. The mutex is not recursive, so a method must release it before
 * calling another that locks it.
 */
#include "platform/foundation/Bundle.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"

namespace foundation {
namespace {

constexpr const char* kLocalization = "zh-Hans.lproj";

// readlink() adds no terminating zero, so the path is built from the returned length. If the link
// cannot be read, the result is relative to the working directory.
std::string defaultResourcePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "resources";
  std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
  return (exe.parent_path() / "resources").string();
}

// The error_code overload keeps a failing lookup, such as one in a folder without access rights,
// from throwing; it counts as not existing.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// ---- strings-file parser ------------------------------------------------------------------------------------------

// Converts the file to UTF-8: UTF-8 with or without a byte-order mark, or UTF-16 with a byte-order mark (or
// without one when the first bytes show a zero byte pattern).
std::string decodeText(std::string_view data) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return std::string(data.substr(3));
  bool le = false;
  bool be = false;
  std::size_t start = 0;
  // Without a mark, the place of the zero byte in the first unit gives the byte order: 22 00 is a
  // little-endian quote, 00 22 a big-endian one. If neither pattern fits, the data is passed on
  // unchanged as UTF-8.
  if (data.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) le = true, start = 2;
  else if (data.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) be = true, start = 2;
  else if (data.size() >= 2 && byte(0) != 0 && byte(1) == 0) le = true;
  else if (data.size() >= 2 && byte(0) == 0 && byte(1) != 0) be = true;
  if (!le && !be) return std::string(data);
  std::u16string units;
  units.reserve((data.size() - start) / 2);
  // Joins two bytes per unit: little-endian 2D 4E gives 0x4E2D. The bound i + 1 drops an odd last
  // byte instead of reading past the end.
  for (std::size_t i = start; i + 1 < data.size(); i += 2)
    units += static_cast<char16_t>(le ? (byte(i) | (byte(i + 1) << 8)) : ((byte(i) << 8) | byte(i + 1)));
  return str::toUtf8(units);
}

// A single forward pass over the text, with i_ as the read position shared by all methods. It
// keeps only a view, so the text must outlive the parser.
class StringsParser {
 public:
  explicit StringsParser(std::string_view text) : s_(text) {}

  std::map<std::string, std::string> parse(std::string* error) {
    std::map<std::string, std::string> out;
    while (true) {
      if (!skipSpaceAndComments()) return fail(out, error, "unterminated comment");
      // The end of the text is accepted only here, between entries; anywhere later in an entry it
      // is a syntax error.
      if (i_ >= s_.size()) break;
      std::string key;
      if (!token(key)) return fail(out, error, "expected a key");
      if (!skipSpaceAndComments()) return fail(out, error, "unterminated comment");
      if (i_ < s_.size() && s_[i_] == ';') {
        // "KEY"; stands for "KEY" = "KEY";
        ++i_;
        out[key] = key;
        continue;
      }
      if (i_ >= s_.size() || s_[i_] != '=') return fail(out, error, "expected '='");
      ++i_;
      if (!skipSpaceAndComments()) return fail(out, error, "unterminated comment");
      std::string value;
      if (!token(value)) return fail(out, error, "expected a value");
      if (!skipSpaceAndComments()) return fail(out, error, "unterminated comment");
      if (i_ >= s_.size() || s_[i_] != ';') return fail(out, error, "expected ';'");
      ++i_;
      // Stored only once the ';' has been seen, so an unfinished entry is left out. A repeated key
      // takes the later value: "a" = "1"; "a" = "2"; gives 2.
      out[std::move(key)] = std::move(value);
    }
    return out;
  }

 private:
  // Returns the map it was given, so that parse() can report an error and hand back the entries
  // read so far in one statement.
  std::map<std::string, std::string>& fail(std::map<std::string, std::string>& out, std::string* error,
                                           const char* what) {
    if (error) *error = std::string(what) + " at line " + std::to_string(line());
    return out;
  }

  // Counts the newlines before i_, so the number depends on where parsing stopped: an unterminated
  // comment is reported at its opening, an unterminated string at the end of the text.
  std::size_t line() const {
    std::size_t n = 1;
    for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) n += s_[k] == '\n';
    return n;
  }

  bool skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        std::size_t nl = s_.find('\n', i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) return false;
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool isBareChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // Reads a bare word or a quoted string at i_. Quoted text is appended, so `out` must come in
  // empty. An empty bare word is a failure, but "" is a valid empty token. Since '/' is a bare
  // character, "//" inside a bare word does not start a comment.
  bool token(std::string& out) {
    if (i_ >= s_.size()) return false;
    if (s_[i_] != '"') {
      std::size_t start = i_;
      while (i_ < s_.size() && isBareChar(s_[i_])) ++i_;
      out.assign(s_.substr(start, i_ - start));
      return i_ > start;
    }
    ++i_;
    std::u16string pendingHigh;  // a high surrogate from \U waiting for its low half
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') {
        flush(out, pendingHigh);
        return true;
      }
      if (c != '\\') {
        flush(out, pendingHigh);
        // Bytes are copied as they are, which keeps multi-byte UTF-8 whole: none of its bytes can
        // equal a quote or a backslash.
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'n': flush(out, pendingHigh), out += '\n'; break;
        case 't': flush(out, pendingHigh), out += '\t'; break;
        case 'r': flush(out, pendingHigh), out += '\r'; break;
        case 'a': flush(out, pendingHigh), out += '\a'; break;
        case 'b': flush(out, pendingHigh), out += '\b'; break;
        case 'f': flush(out, pendingHigh), out += '\f'; break;
        case 'v': flush(out, pendingHigh), out += '\v'; break;
        case 'U':
        case 'u': {
          char16_t unit = 0;
          int digits = 0;
          while (digits < 4 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
            char h = s_[i_++];
            // Setting bit 0x20 turns 'A'-'F' into lower case, so one formula serves both: 'D'
            // becomes 'd', then 3 + 10 = 13.
            unit = static_cast<char16_t>(unit * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
            ++digits;
          }
          if (digits == 0) {
            flush(out, pendingHigh);
            out += e;
            break;
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            flush(out, pendingHigh);
            pendingHigh = unit;
          } else if (unit >= 0xDC00 && unit <= 0xDFFF && !pendingHigh.empty()) {
            pendingHigh += unit;
            out += str::toUtf8(pendingHigh);
            pendingHigh.clear();
          } else {
            flush(out, pendingHigh);
            out += str::toUtf8(std::u16string(1, unit));
          }
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Octal escape of up to three digits.
            int value = e - '0';
            // \101 is 1, then 8, then 65, the letter "A". The value is a code point, not a raw
            // byte, so \303 yields U+00C3 encoded as two UTF-8 bytes.
            for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
              value = value * 8 + (s_[i_++] - '0');
            flush(out, pendingHigh);
            out += str::fromCodePoint(static_cast<char32_t>(value));
          } else {
            flush(out, pendingHigh);
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    return false;  // unterminated string
  }

  // Must run before anything else is appended; otherwise a waiting surrogate would land after
  // later text or pair with a low half that did not directly follow it.
  static void flush(std::string& out, std::u16string& pending) {
    if (pending.empty()) return;
    out += str::toUtf8(pending);  // a lone surrogate becomes U+FFFD
    pending.clear();
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// ---- Bundle -------------------------------------------------------------------------------------------------------

Bundle& Bundle::main() {
  // Never destroyed: code running during exit may still ask for resources.
  static Bundle* bundle = new Bundle(defaultResourcePath());
  return *bundle;
}

void Bundle::setMainResourcePath(const std::string& path) {
  // The Bundle object itself stays the same, so references obtained from main() earlier remain
  // valid and see the new folder.
  main().resetCaches(path.empty() ? defaultResourcePath() : path);
}

Bundle::Bundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

// Path and caches change under one lock, so no reader can see the new folder together with old
// entries.
void Bundle::resetCaches(std::string resourcePath) {
  std::lock_guard lock(mutex_);
  resourcePath_ = std::move(resourcePath);
  info_.reset();
  tables_.clear();
}

std::string Bundle::resourcePath() const {
  std::lock_guard lock(mutex_);
  return resourcePath_;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
  if (name.empty()) return std::nullopt;
  std::string file = name;
  if (!type.empty()) file += type[0] == '.' ? type : "." + type;
  // One copy of the path serves both candidates, so a folder change in between cannot mix two
  // folders.
  const std::string root = resourcePath();
  for (const std::string& dir : {root, Paths::join(root, kLocalization)}) {
    std::string candidate = Paths::join(dir, file);
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// Nothing is cached, unlike infoDictionary(): each call finds and reads the file again.
std::optional<Json> Bundle::propertyListResource(const std::string& name, const std::string& type) const {
  auto path = pathForResource(name, type);
  if (!path) return std::nullopt;
  return PropertyList::readFile(*path);
}

Json Bundle::infoDictionary() const {
  {
    std::lock_guard lock(mutex_);
    if (info_) return *info_;
  }
  Json info = Json::object();
  const std::string root = resourcePath();
  const std::string path = Paths::join(root, "Info.plist");
  if (exists(path)) {
    Error error;
    auto read = PropertyList::readFile(path, &error);
    if (read && read->is_object()) {
      info = std::move(*read);
    } else {
      std::fprintf(stderr, "foundation: cannot read %s: %s\n", path.c_str(),
                   read ? "not a dictionary" : error.description.c_str());
    }
  }
  std::lock_guard lock(mutex_);
  // Another thread may have read the file meanwhile; the first stored result stays. An empty
  // dictionary is stored too, so a missing or unreadable file is not tried again until the folder
  // is set anew.
  if (root == resourcePath_ && !info_) info_ = info;
  return info;
}

std::optional<Json> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  {
    // With the cache filled, only the one value is copied instead of the whole dictionary. The
    // block ends the lock before infoDictionary() takes it again.
    std::lock_guard lock(mutex_);
    if (info_) {
      auto it = info_->find(key);
      return it == info_->end() ? std::nullopt : std::optional<Json>(*it);
    }
  }
  Json info = infoDictionary();
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return *it;
}

std::string Bundle::bundleIdentifier() const {
  auto id = objectForInfoDictionaryKey("CFBundleIdentifier");
  // A value that is not a string counts as missing.
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

// The returned table is immutable and shared, so a caller can go on using it after resetCaches()
// has emptied the cache.
std::shared_ptr<const Bundle::Table> Bundle::table(const std::string& name) const {
  std::string root;
  {
    std::lock_guard lock(mutex_);
    auto it = tables_.find(name);
    if (it != tables_.end()) return it->second;
    root = resourcePath_;
  }
  Table entries;
  // The localized folder comes first here, the reverse of pathForResource(). The first readable
  // file wins alone: the two are not merged, even if a syntax error cut the first one short.
  for (const std::string& dir : {Paths::join(root, kLocalization), root}) {
    const std::string path = Paths::join(dir, name + ".strings");
    std::string data;
    if (!file::readAll(path, data)) continue;
    std::string error;
    entries = parseStrings(data, &error);
    if (!error.empty()) std::fprintf(stderr, "foundation: %s: %s\n", path.c_str(), error.c_str());
    break;
  }
  auto shared = std::make_shared<const Table>(std::move(entries));
  // An empty table for a missing file is cached as well, which spares later lookups the disk.
  std::lock_guard lock(mutex_);
  // Cache only when the folder did not change meanwhile.
  if (root == resourcePath_) tables_.emplace(name, shared);
  return shared;
}

std::map<std::string, std::string> Bundle::stringTable(const std::string& name) const { return *table(name); }

std::string Bundle::localizedString(const std::string& key, const std::optional<std::string>& fallback,
                                    const std::string& tableName) const {
  auto entries = table(tableName);
  auto it = entries->find(key);
  // A key present with an empty text returns that empty text, not the fallback.
  if (it != entries->end()) return it->second;
  return fallback ? *fallback : key;
}

// `error` is written only on failure and not cleared on success, so a caller that tests it must
// pass an empty string, as table() does.
std::map<std::string, std::string> Bundle::parseStrings(std::string_view data, std::string* error) {
  std::string text = decodeText(data);
  return StringsParser(text).parse(error);
}

std::string localized(const std::string& key) { return Bundle::main().localizedString(key); }

}  // namespace foundation
