#pragma once
// QR codes: an image for a text (UTF-8 data, error correction level M) whose dark modules take a colour and whose
// light modules are transparent, scaled by nearest neighbour so every module stays a sharp block; and the text of a
// QR code found in an image.
#include <optional>
#include <vector>
#include <string>

#include "platform/views/Color.h"
#include "platform/views/Image.h"

namespace views {

class QRCode {
 public:
  struct Matrix {
    int size = 0;                // modules per side, quiet zone included
    std::vector<bool> dark;      // size × size, row by row
    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
  };

  // The modules of the code for `text` at level M with a quiet zone of `margin` modules on each side. Empty (size
  // 0) when the text does not fit in a QR code.
  static Matrix encode(const std::string& text, int margin = 1);

  // An image of about `size` × `size` pixels (scale 1): scale = size / modules, each side (modules × scale)
  // pixels, every pixel the colour of the module under it; dark modules in `color` (opaque unless `color` has
  // alpha), light ones transparent. Null for a text that cannot be encoded or a size below one pixel per module.
  static Image generate(const std::string& text, double size, const Color& color = Color::black(), int margin = 1);

  // The text of the first QR code found in the image (transparent pixels count as white), or nothing.
  static std::optional<std::string> decode(const Image& image);
};

}  // namespace views
