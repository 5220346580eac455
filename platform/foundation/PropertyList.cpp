/*
 * Converts between Json values and libplist node trees, with XML or binary as the encoded form.
 * Reading lets binaryKeysAreSafe() check binary input before libplist parses it, then toJson()
 * copies the nodes into a Json value. Writing goes through build() and fromJson() to a node tree
 * that libplist encodes. One value that cannot be converted fails the whole operation, so callers
 * get an empty result and an optional Error, not a partial value. Nothing is kept between calls.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Strings.h"

namespace foundation {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;
// Nesting deeper than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 512;

// plist_t is a plain void pointer, hence the unique_ptr to void with its own deleter. plist_free
// releases a node with everything beneath it, so only the root of a tree may be held this way.
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// libplist aborts the process (an assertion) when a dictionary key of a binary property list holds a zero byte.
// Such a file is malformed anyway, so it is found here first, with every read bounds-checked, and refused.
// Returns false when some dictionary key holds a zero byte or the object table cannot be walked.
bool binaryKeysAreSafe(std::string_view d) {
  // A binary list has at least an 8-byte header and a 32-byte trailer; the trailer reads below
  // rely on this minimum.
  if (d.size() < 8 + 32) return false;
  auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(d[at]); };
  // Reads a big-endian unsigned number of `width` bytes at `at`; false when out of bounds.
  auto readUint = [&](std::size_t at, std::size_t width, std::uint64_t& out) {
    // Compares by subtraction because at + width could wrap around; testing at > d.size() first
    // keeps the subtraction from going below zero.
    if (width == 0 || width > 8 || at > d.size() || d.size() - at < width) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) out = (out << 8) | u8(at + i);
    return true;
  };
  const std::size_t trailer = d.size() - 32;
  const std::size_t offsetSize = u8(trailer + 6);
  const std::size_t refSize = u8(trailer + 7);
  std::uint64_t count = 0;
  std::uint64_t tableOffset = 0;
  if (!readUint(trailer + 8, 8, count) || !readUint(trailer + 24, 8, tableOffset)) return false;
  if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return false;
  // Dividing avoids an overflow in count * offsetSize. With the trailer at 108, the table at 100
  // and 2-byte offsets, at most 4 objects fit. The bound also keeps the multiplication in
  // objectOffset() in range, since ref stays below count.
  if (tableOffset > trailer || count > (trailer - tableOffset) / offsetSize) return false;
  auto objectOffset = [&](std::uint64_t ref, std::uint64_t& out) {
    return ref < count && readUint(static_cast<std::size_t>(tableOffset + ref * offsetSize), offsetSize, out) &&
           out < trailer;
  };
  // The length of an object whose low nibble is 0xF is an integer object that follows the marker.
  auto lengthOf = [&](std::size_t at, std::uint64_t& length, std::size_t& contentAt) {
    length = u8(at) & 0x0F;
    contentAt = at + 1;
    if (length != 0x0F) return true;
    if (contentAt >= trailer || (u8(contentAt) & 0xF0) != 0x10) return false;
    // The low nibble is the power of two of the width. The bytes 5F 10 14 are a text whose length
    // follows: width 1, length 20, content three bytes after the marker. A nibble of 4 or more
    // gives a width above 8, which readUint() refuses.
    const std::size_t width = std::size_t{1} << (u8(contentAt) & 0x0F);
    if (!readUint(contentAt + 1, width, length)) return false;
    contentAt += 1 + width;
    return true;
  };
  // Goes through the offset table instead of following references from the root, so references
  // that form a loop cannot keep it running.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t at = 0;
    if (!objectOffset(i, at)) return false;
    if ((u8(static_cast<std::size_t>(at)) & 0xF0) != 0xD0) continue;
    std::uint64_t entries = 0;
    std::size_t refsAt = 0;
    if (!lengthOf(static_cast<std::size_t>(at), entries, refsAt)) return false;
    // The key references stand together right after the marker, ahead of the value references, so
    // the first `entries` references are the keys.
    if (refsAt > trailer || entries > (trailer - refsAt) / refSize) return false;
    for (std::uint64_t k = 0; k < entries; ++k) {
      std::uint64_t keyRef = 0;
      std::uint64_t keyAt = 0;
      if (!readUint(static_cast<std::size_t>(refsAt + k * refSize), refSize, keyRef)) return false;
      if (!objectOffset(keyRef, keyAt)) return false;
      const std::uint8_t type = u8(static_cast<std::size_t>(keyAt)) & 0xF0;
      if (type != 0x50 && type != 0x60) continue;  // not a text: libplist refuses it by itself
      std::uint64_t length = 0;
      std::size_t textAt = 0;
      if (!lengthOf(static_cast<std::size_t>(keyAt), length, textAt)) return false;
      // Type 0x50 is ASCII with one byte per character, 0x60 is UTF-16 with two; the stored length
      // counts characters or UTF-16 units, not bytes.
      const std::uint64_t unit = type == 0x60 ? 2 : 1;
      if (textAt > trailer || length > (trailer - textAt) / unit) return false;
      for (std::uint64_t c = 0; c < length; ++c) {
        // In UTF-16 a single zero byte is normal ("A" is 00 41), so only a unit with both bytes
        // zero counts.
        bool zero = unit == 1 ? u8(textAt + c) == 0 : (u8(textAt + 2 * c) == 0 && u8(textAt + 2 * c + 1) == 0);
        if (zero) return false;
      }
    }
  }
  return true;
}

Error makeError(int code, std::string description) {
  return Error(PropertyList::kErrorDomain, code, std::move(description));
}

// Copies a node and its children into `out`; the nodes stay with the caller. The root has depth 0
// and each container adds one, so depth 512 still passes and 513 fails. After a false result `out`
// may hold part of the tree and must be dropped.
bool toJson(plist_t node, Json& out, int depth) {
  if (depth > kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      out = Json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return true;
      bool ok = true;
      // Failure ends the loop through `ok` rather than a return, so the iterator is freed below in
      // each case.
      while (ok) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is a copy that has to be freed here, also when the conversion fails; the value
        // still belongs to the dictionary. A null value marks the end.
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          std::free(key);
          break;
        }
        Json v;
        // A key that is not UTF-8 text could not be written out again: the list counts as damaged.
        ok = str::isValidUtf8(key ? key : "") && toJson(value, v, depth + 1);
        if (ok) out[key ? key : ""] = std::move(v);
        std::free(key);
      }
      std::free(it);
      return ok;
    }
    case PLIST_ARRAY: {
      out = Json::array();
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        Json v;
        if (!toJson(plist_array_get_item(node, i), v, depth + 1)) return false;
        out.push_back(std::move(v));
      }
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t len = 0;
      const char* p = plist_get_string_ptr(node, &len);
      std::string text(p ? p : "", p ? len : 0);
      // Text that is not UTF-8 could be neither dumped as JSON nor written back: the list counts as damaged.
      if (!str::isValidUtf8(text)) return false;
      out = std::move(text);
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = b != 0;
      return true;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // Integers are kept as 64-bit two's complement: negative values come back negative.
      out = static_cast<std::int64_t>(v);
      return true;
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      out = static_cast<std::int64_t>(v);
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = d;
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // libplist counts from 2001, so 0 s and 500000 µs give 978307200.5, and a date before 2001
      // has negative seconds.
      out = static_cast<double>(sec) + static_cast<double>(usec) / 1e6 + kPlistEpoch;
      return true;
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* p = plist_get_data_ptr(node, &len);
      Bytes bytes;
      if (p) bytes.assign(reinterpret_cast<const std::uint8_t*>(p), reinterpret_cast<const std::uint8_t*>(p) + len);
      out = Json::binary(std::move(bytes));
      return true;
    }
    // A node type without a case above fails the whole read instead of being dropped silently.
    default:
      return false;
  }
}

// Property-list text cannot hold U+0000 (libplist would cut the text there).
bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Builds a new node tree that the caller owns, or returns null when some value in it has no
// property-list form. A finished item passes to its dictionary or array, which frees it from then
// on.
plist_t fromJson(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      plist_t dict = plist_new_dict();
      for (auto it = v.begin(); it != v.end(); ++it) {
        plist_t item = hasNul(it.key()) ? nullptr : fromJson(it.value());
        if (!item) {
          // The items added so far go with the container; no PlistPtr holds them yet, so returning
          // without this would leak them.
          plist_free(dict);
          return nullptr;
        }
        plist_dict_set_item(dict, it.key().c_str(), item);
      }
      return dict;
    }
    case Json::value_t::array: {
      plist_t array = plist_new_array();
      for (const Json& e : v) {
        plist_t item = fromJson(e);
        if (!item) {
          plist_free(array);
          return nullptr;
        }
        plist_array_append_item(array, item);
      }
      return array;
    }
    case Json::value_t::string:
      if (hasNul(v.get_ref<const std::string&>())) return nullptr;
      return plist_new_string(v.get_ref<const std::string&>().c_str());
    case Json::value_t::boolean:
      return plist_new_bool(v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      // The bit pattern is kept: -1 becomes 2^64 - 1, which the cast in toJson() turns back into
      // -1.
      return plist_new_uint(static_cast<uint64_t>(v.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // Beyond the signed range the integer form would read back negative; a real keeps the magnitude.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return plist_new_real(static_cast<double>(u));
      return plist_new_uint(u);
    }
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (!std::isfinite(d)) return nullptr;
      return plist_new_real(d);
    }
    case Json::value_t::binary: {
      const auto& b = v.get_binary();
      return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    default:
      return nullptr;
  }
}

// Turns the bare null of fromJson() into an Error, so toXml() and toBinary() report a refused
// value alike. Without `error` only the message is lost; the empty pointer still signals the
// failure.
PlistPtr build(const Json& value, Error* error) {
  PlistPtr root(fromJson(value));
  if (!root && error)
    *error = makeError(PropertyList::kNotSerializable,
                       "The value cannot be stored in a property list (it holds a null, a non-finite number or a text with "
                       "U+0000).");
  return root;
}

}  // namespace

// Applies the same rules as fromJson() without building nodes. The two must change together, or a
// value approved here could be refused on writing. Empty objects and arrays pass.
bool PropertyList::isSerializable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it)
        if (hasNul(it.key()) || !isSerializable(it.value())) return false;
      return true;
    case Json::value_t::array:
      for (const Json& e : value)
        if (!isSerializable(e)) return false;
      return true;
    case Json::value_t::string:
      return !hasNul(value.get_ref<const std::string&>());
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    default:
      return true;
  }
}

std::optional<Json> PropertyList::read(std::string_view data, Error* error) {
  // libplist takes the length as 32 bits; without the upper limit a size of 2^32 + 10 would be cut
  // to 10.
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) {
    if (error) *error = makeError(kMalformed, data.empty() ? "The property list is empty." : "The property list is too large.");
    return std::nullopt;
  }
  plist_t raw = nullptr;
  const auto length = static_cast<uint32_t>(data.size());
  if (plist_is_binary(data.data(), length)) {
    // When the check refuses the data, `raw` stays null and ends in the same kMalformed error as
    // data libplist cannot parse.
    if (binaryKeysAreSafe(data)) plist_from_bin(data.data(), length, &raw);
  } else {
    plist_from_xml(data.data(), length, &raw);
  }
  PlistPtr root(raw);
  Json out;
  if (!root || !toJson(root.get(), out, 0)) {
    if (error) *error = makeError(kMalformed, "The data is not a valid property list.");
    return std::nullopt;
  }
  return out;
}

std::optional<Json> PropertyList::read(const Bytes& data, Error* error) {
  return read(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

std::optional<Json> PropertyList::readFile(const std::string& path, Error* error) {
  std::string contents;
  if (!file::readAll(path, contents)) {
    if (error) {
      *error = makeError(kUnreadable, "The file cannot be read: " + path);
      error->userInfo["path"] = path;
    }
    return std::nullopt;
  }
  // read() sees only bytes, so the path is added to its error here. The code still tells the cases
  // apart: kUnreadable for the file, kMalformed for its content.
  auto out = read(contents, error);
  if (!out && error) error->userInfo["path"] = path;
  return out;
}

std::optional<std::string> PropertyList::toXml(const Json& value, Error* error) {
  PlistPtr root = build(value, error);
  if (!root) return std::nullopt;
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) {
    if (error) *error = makeError(kNotSerializable, "The property list could not be encoded.");
    return std::nullopt;
  }
  // The text is copied out before libplist's buffer is handed back to the release function that
  // belongs to it.
  std::string out(xml, length);
  plist_to_xml_free(xml);
  return out;
}

std::optional<Bytes> PropertyList::toBinary(const Json& value, Error* error) {
  PlistPtr root = build(value, error);
  if (!root) return std::nullopt;
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bin, &length);
  if (!bin) {
    if (error) *error = makeError(kNotSerializable, "The property list could not be encoded.");
    return std::nullopt;
  }
  Bytes out(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
  plist_to_bin_free(bin);
  return out;
}

bool PropertyList::writeXmlFile(const Json& value, const std::string& path, Error* error) {
  // The whole text is encoded before the file is touched, so a refused value leaves an existing
  // file as it was. The error then is the one from toXml(), without a path.
  auto xml = toXml(value, error);
  if (!xml) return false;
  std::string reason;
  if (!file::writeAtomically(path, *xml, &reason)) {
    if (error) {
      *error = makeError(kWriteFailed, "The file cannot be written: " + path + " (" + reason + ")");
      error->userInfo["path"] = path;
    }
    return false;
  }
  return true;
}

}  // namespace foundation
