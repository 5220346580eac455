#pragma once
// Small shared operations on dictionaries, attributed text and pictures.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"

namespace VDEnhance {

// The dictionary in the main bundle's property list `name`.plist; none when missing or not a dictionary.
std::optional<foundation::Json> vdLoadPlistFileData(const std::string& name);
// The first key, in the dictionary's key order, whose value equals `value`; none otherwise.
std::optional<std::string> vdKeyForValue(const foundation::Json& dict, const foundation::Json& value);
// The value, or none when it is missing or null.
std::optional<foundation::Json> nonNullObjectForKey(const foundation::Json& dict, const std::string& key);
// Posts `name` on the default notification centre with no object and the dictionary as its user information.
void vdPublishToNotificationCenterWithName(const foundation::Json& dict, const std::string& name);
// Sets `value` at a dotted key path, making (or keeping) a dictionary at every level on the way; a value on the
// way that is not a dictionary is replaced by one so the path can be completed.
void vdSetObjectForKeyPath(foundation::Json& dict, const foundation::Json& value, const std::string& path);

}  // namespace VDEnhance

namespace KeyExtesion {

// In place: when the old key has a value, it is stored also under the new key (the old key stays).
void replaceKeyName(foundation::Json& dict, const std::string& oldKey, const std::string& newKey);
// In place, for every entry of {old key: new key} whose new key is a text.
void replaceKeyNames(foundation::Json& dict, const foundation::Json& map);
// The same on a copy; the given dictionary is untouched.
foundation::Json replaceKeyName(const foundation::Json& dict, const std::string& oldKey, const std::string& newKey);
foundation::Json replaceKeyNames(const foundation::Json& dict, const foundation::Json& map);

}  // namespace KeyExtesion

namespace KPAdditional {

// A deep copy (dictionaries and arrays at every level are new values that may be changed freely).
foundation::Json mutableDeepCopy(const foundation::Json& value);

}  // namespace KPAdditional

// One run of an attributed text.
class AttributeParam {
 public:
  AttributeParam() = default;
  AttributeParam(std::optional<std::string> text, views::TextAttributes attributes)
      : text(std::move(text)), attributes(std::move(attributes)) {}

  // The text with the attributes; empty for no text or an empty one.
  views::AttributedString createAttributeText() const;

  std::optional<std::string> text;
  views::TextAttributes attributes;
};

namespace KPAdditional {

// The runs appended in order (runs without text add nothing).
views::AttributedString attributeStringWithParams(const std::vector<AttributeParam>& params);

// Pictures. Sizes are in points; a new picture is the stored bitmap (its orientation not applied) redrawn at the
// target size at scale 1 and passed through a JPEG encoding at quality 0.7.
views::Image zipImageInMaxWidth(const views::Image& image, double width);
views::Image zipImageInMaxHeight(const views::Image& image, double height);
// The shorter side brought down to `limit`, keeping the aspect ratio (a square picture too).
views::Image zipImageLimitShortSide(const views::Image& image, double limit);
views::Image zipImageInImageSize(const views::Image& image, views::Size size);
// The picture when its JPEG encoding at quality 0.9 takes at most `bytes`; else re-encoded at a lower quality.
views::Image zipImageInMaxSize(const views::Image& image, std::size_t bytes);
// The picture turned upright (its orientation applied to the bitmap).
views::Image fixOrientation(const views::Image& image);
// "gif", "tiff", "png" or "jpeg" by the first byte of the picture's JPEG encoding; none without an encoding.
std::optional<std::string> imageType(const views::Image& image);
views::Image imageWithColor(const views::Color& color);
views::Image imageWithColor(const views::Color& color, views::Size size);

}  // namespace KPAdditional
