#pragma once
// The picture store's smaller copies: the size query the cards send, and the stored picture within its limits.
// Qt's image reader and writer do the work (no event loop needed).
#include <optional>
#include <string>

namespace sandbox {

// The picture store's size query, "imageView2/0/w/<N>/h/<N>/q/<Q>": a width or a height limit or both (in that
// order), and an optional JPEG quality (1–100, 80 when left out). Anything else is not this query.
struct PictureSize {
  int width = 0;  // 0: no limit
  int height = 0;
  int quality = 80;
};
std::optional<PictureSize> parsePictureSize(const std::string& query);

// The stored picture within the size's limits (aspect kept, never enlarged) as a JPEG of its quality; nullopt when
// the stored file is not a picture this store can read, which is then served as it is. JPEG files are decoded
// straight to the smaller size, so a large photo costs little to shrink.
std::optional<std::string> sizedPicture(const std::string& data, const PictureSize& limit);

}  // namespace sandbox
