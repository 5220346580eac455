#pragma once
// The QR code work of the views (encoding a text, finding the text of a code in an image) on the QR code libraries,
// in a library of its own that QRCode.cpp loads at the first QR code: those libraries resolve every one of their
// symbols when loaded, which cost every start about a millisecond before its first frame, while no screen shows or
// reads a QR code before it. Shared by the library and its loader; no Qt on either side of it.
#include <optional>
#include <string>
#include <vector>

namespace views::qr {

// Raised whenever Codec changes, so that a library of another build is refused.
inline constexpr int kVersion = 1;

struct Codec {
  int version = kVersion;
  // The modules of the code for `data` (its bytes as they are) at error correction level M, without quiet zone, row
  // by row, `width` × `width`; false when the data does not fit in a QR code.
  bool (*encode)(const std::string& data, int* width, std::vector<bool>* dark) = nullptr;
  // The text of the first QR code in a grey image of one byte a pixel, `stride` bytes a row, or nothing.
  std::optional<std::string> (*decode)(const unsigned char* grey, int width, int height, int stride) = nullptr;
};

}  // namespace views::qr
