// The QR code library (see QRCodec.h).
#include "platform/views/qr/QRCodec.h"

#include <qrencode.h>

// Must precede the ZXing include: it makes result.text() a UTF-8 std::string, which decode returns
// as is.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <memory>

namespace {

// Version 0 lets the library pick the smallest symbol that fits; on failure both outputs stay
// untouched.
bool encode(const std::string& data, int* width, std::vector<bool>* dark) {
  // encodeData takes the bytes as they are (8-bit mode), so any UTF-8 text and even NUL bytes survive.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  if (!code) return false;
  const int inner = code->width;
  *width = inner;
  dark->assign(static_cast<std::size_t>(inner) * inner, false);
  // Bit 0 of a module's byte is its colour; the higher bits are flags.
  for (std::size_t i = 0; i < dark->size(); ++i) (*dark)[i] = code->data[i] & 1;
  return true;
}

std::optional<std::string> decode(const unsigned char* grey, int width, int height, int stride) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum, stride);
  const auto result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  return result.text();
}

}  // namespace

// Unmangled and exported so that a loader can find it by name; the static table stays valid while
// the library is loaded.
extern "C" __attribute__((visibility("default"))) const views::qr::Codec* kolumta_qrcode() {
  static const views::qr::Codec codec{views::qr::kVersion, &encode, &decode};
  return &codec;
}
