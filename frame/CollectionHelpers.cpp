/*
 * Collects stateless helpers that look up and rewrite JSON dictionaries, build attributed text
 * from runs, and shrink or re-encode pictures. The dictionary helpers change their argument when
 * it is taken by non-const reference and otherwise work on a copy. The width, height and
 * short-side limits only compute a target size and leave the drawing to zipImageInImageSize.
 * Picture helpers hand back the picture they were given when there is nothing to do or a step
 * fails early.
 */
#include "frame/CollectionHelpers.h"

#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"

using foundation::Json;

namespace VDEnhance {

std::optional<Json> vdLoadPlistFileData(const std::string& name) {
  auto plist = foundation::Bundle::main().propertyListResource(name, "plist");
  if (!plist || !plist->is_object()) return std::nullopt;
  return plist;
}

std::optional<std::string> vdKeyForValue(const Json& dict, const Json& value) {
  if (!dict.is_object()) return std::nullopt;
  for (auto it = dict.begin(); it != dict.end(); ++it) {
    if (it.value() == value) return it.key();
  }
  return std::nullopt;
}

std::optional<Json> nonNullObjectForKey(const Json& dict, const std::string& key) {
  return foundation::json::nonNullValue(dict, key);
}

void vdPublishToNotificationCenterWithName(const Json& dict, const std::string& name) {
  foundation::NotificationCenter::defaultCenter().post(name, {}, dict);
}

void vdSetObjectForKeyPath(Json& dict, const Json& value, const std::string& path) {
  const auto components = foundation::str::split(path, ".");
  // Whatever the root held before is dropped if it was not a dictionary.
  if (!dict.is_object()) dict = Json::object();
  Json* level = &dict;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const auto& key = components[i];
    if (i + 1 == components.size()) {
      (*level)[key] = value;
      return;
    }
    // Indexing creates a null entry for a missing key, so the one check below covers both a
    // missing level and a value of another kind. With {"a": 5} and path "a.b", the 5 gives way to
    // a dictionary and the result is {"a": {"b": value}}.
    Json& next = (*level)[key];
    if (!next.is_object()) next = Json::object();
    level = &next;
  }
}

}  // namespace VDEnhance

namespace KeyExtesion {

void replaceKeyName(Json& dict, const std::string& oldKey, const std::string& newKey) {
  if (!dict.is_object()) return;
  auto it = dict.find(oldKey);
  if (it == dict.end()) return;
  // The value is copied out before dict[newKey] may insert an entry, so nothing is read through
  // the iterator while the dictionary changes. A value already under the new key is overwritten.
  Json value = *it;
  dict[newKey] = std::move(value);
}

void replaceKeyNames(Json& dict, const Json& map) {
  if (!map.is_object()) return;
  // Entries are applied one after another to the same dictionary, so renames can chain: {"a": "b",
  // "b": "c"} on {"a": 1} leaves a, b and c all holding 1.
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (const auto name = foundation::json::textValue(it.value())) replaceKeyName(dict, it.key(), *name);
  }
}

Json replaceKeyName(const Json& dict, const std::string& oldKey, const std::string& newKey) {
  Json copy = dict;
  // The copy is not const, so this picks the in-place overload; a const copy would make the
  // function call itself without end. For the same reason, a caller passing a non-const dictionary
  // gets the in-place version, which returns nothing.
  replaceKeyName(copy, oldKey, newKey);
  return copy;
}

Json replaceKeyNames(const Json& dict, const Json& map) {
  Json copy = dict;
  replaceKeyNames(copy, map);
  return copy;
}

}  // namespace KeyExtesion

views::AttributedString AttributeParam::createAttributeText() const {
  // The attributes of a run without text are lost, as there are no characters to carry them.
  if (!text || text->empty()) return {};
  return views::AttributedString(*text, attributes);
}

namespace KPAdditional {

Json mutableDeepCopy(const Json& value) { return foundation::json::deepCopy(value); }

views::AttributedString attributeStringWithParams(const std::vector<AttributeParam>& params) {
  views::AttributedString out;
  for (const auto& p : params) out.append(p.createAttributeText());
  return out;
}

namespace {

// The stored bitmap with its orientation ignored, at scale 1.
views::Image pixelImage(const views::Image& image) { return image.withScale(1, views::ImageOrientation::Up); }

}  // namespace

views::Image zipImageInImageSize(const views::Image& image, views::Size size) {
  // The size is tested before rounding, so a side of 0.9 returns the original picture instead of
  // being rounded up to 1.
  if (image.isNull() || size.width < 1 || size.height < 1) return image;
  const views::Size target{std::round(size.width), std::round(size.height)};
  const views::Image drawn = pixelImage(image).scaledTo(target);
  // JPEG has no transparency, so the encoded result is opaque. If encoding or decoding fails, the
  // scaled drawing is returned without that pass.
  const auto jpeg = drawn.jpegData(0.7);
  if (jpeg.empty()) return drawn;
  auto decoded = views::Image::fromBytes(jpeg, 1);
  return decoded.isNull() ? drawn : decoded;
}

views::Image zipImageInMaxWidth(const views::Image& image, double width) {
  if (image.isNull() || image.size().width <= width) return image;
  // The ratio comes from the stored pixels because that bitmap is what gets redrawn. A 4000 by
  // 3000 bitmap limited to width 1000 gets height 1000 * 3000 / 4000 = 750.
  const double height = width * image.pixelHeight() / image.pixelWidth();
  return zipImageInImageSize(image, {width, height});
}

views::Image zipImageInMaxHeight(const views::Image& image, double height) {
  if (image.isNull() || image.size().height <= height) return image;
  const double width = height * image.pixelWidth() / image.pixelHeight();
  return zipImageInImageSize(image, {width, height});
}

views::Image zipImageLimitShortSide(const views::Image& image, double limit) {
  if (image.isNull()) return image;
  const auto size = image.size();
  if (limit <= 0 || (size.width <= limit && size.height <= limit)) return image;
  // Only the shorter side decides. With limit 1000, 3000 by 2000 becomes 1500 by 1000, while 3000
  // by 800 stays as it is although its width is over the limit.
  if (size.width > size.height) {
    if (size.height <= limit) return image;
    return zipImageInImageSize(image, {limit * size.width / size.height, limit});
  }
  if (size.height > size.width) {
    if (size.width <= limit) return image;
    return zipImageInImageSize(image, {limit, limit * size.height / size.width});
  }
  // A square picture larger than the limit is scaled to the limit as well.
  return zipImageInImageSize(image, {limit, limit});
}

views::Image zipImageInMaxSize(const views::Image& image, std::size_t bytes) {
  if (image.isNull()) return image;
  const auto full = image.jpegData(0.9);
  if (full.empty() || full.size() <= bytes) return image;
  // The share of the allowed bytes serves as the quality: 100000 allowed out of 400000 gives 0.25.
  // JPEG size does not follow quality in proportion, so `bytes` steers the result and is no exact
  // ceiling.
  const float quality = static_cast<float>(static_cast<double>(bytes) / static_cast<double>(full.size()));
  const auto smaller = image.jpegData(quality);
  if (smaller.empty()) return image;
  auto decoded = views::Image::fromBytes(smaller, static_cast<double>(bytes) / static_cast<double>(smaller.size()));
  return decoded.isNull() ? image : decoded;
}

// The zip functions that resize ignore orientation, so call this before them when a rotated
// picture must come out upright.
views::Image fixOrientation(const views::Image& image) {
  if (image.isNull() || image.orientation() == views::ImageOrientation::Up) return image;
  return image.normalized();
}

std::optional<std::string> imageType(const views::Image& image) {
  if (image.isNull()) return std::nullopt;
  const auto data = image.jpegData(1.0);
  if (data.empty()) return std::nullopt;
  switch (data[0]) {
    case 0x47: return "gif";
    case 0x49:
    case 0x4D: return "tiff";
    case 0x89: return "png";
    case 0xFF: return "jpeg";
    default: return std::nullopt;
  }
}

views::Image imageWithColor(const views::Color& color) { return imageWithColor(color, {1, 1}); }

views::Image imageWithColor(const views::Color& color, views::Size size) { return views::Image::solid(color, size); }

}  // namespace KPAdditional
