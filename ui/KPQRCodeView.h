#pragma once
// Scans QR codes with the camera and makes QR code images. While scanning the camera picture fills the view, a
// white-bordered 220 × 220 square sits in the middle with a red line sweeping down it, and only that square is
// searched; the first QR code found goes to the delegate as text and scanning stops. Generation turns a text into
// an image of a requested size whose dark modules take a colour and whose light background is transparent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/QRCode.h"
#include "platform/views/View.h"

namespace device {
class AudioPlayer;
}

namespace dispatch {
class Timer;
}
namespace views {
class ImageView;
}

class KPQRCodeView;

class KPQRCodeViewDelegate {
 public:
  virtual ~KPQRCodeViewDelegate() = default;
  virtual void kpQRCodeViewScanFinishedWithValue(KPQRCodeView& /*view*/, const std::string& /*value*/) {}
};

// One code found in a camera picture.
struct KPMetadataObject {
  std::string type;
  std::string stringValue;
};
inline constexpr char kMetadataObjectTypeQRCode[] = "org.iso.QRCode";

class KPQRCodeView : public views::View {
 public:
  static constexpr double kScanSide = 220;
  // How often the camera's picture is searched while scanning, in seconds.
  static constexpr double kCaptureInterval = 0.1;

  explicit KPQRCodeView(const views::Rect& frame);
  ~KPQRCodeView() override;
  std::string className() const override { return "KPQRCodeView"; }

  // Starts scanning; false (and nothing set up) when there is no usable camera.
  bool startScan();
  // Stops scanning; the scan square stays. Always true.
  bool stopScan();
  // Moves the scan line down a point, back to the square's top once it passed the bottom.
  void updateScanLine();
  // The codes found in one picture: the first counts, and only when it is a QR code.
  void captureOutput(const std::vector<KPMetadataObject>& objects);

  // A QR image of `size` × `size` pixels in the colour (components 0 to 255) on a transparent background.
  static views::Image createQRImageWithContent(const std::string& content, double size, double red, double green,
                                               double blue);
  static views::QRCode::Matrix createQRForString(const std::string& content);
  // Black modules on white, each a sharp block: scale = size / modules.
  static views::Image createNonInterpolatedUIImageFormCIImage(const views::QRCode::Matrix& code, double size);
  // Light pixels (red, green and blue read as one number at least 0x999999) become transparent, the others take
  // the colour.
  static views::Image imageBlackToTransparent(const views::Image& image, double red, double green, double blue);

  views::Rect scanRect() const;
  const std::optional<std::string>& soundUrl() const { return soundUrl_; }
  void setSoundUrl(std::optional<std::string> url) { soundUrl_ = std::move(url); }
  std::shared_ptr<KPQRCodeViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KPQRCodeViewDelegate>& d) { delegate_ = d; }
  bool isScanning() const { return scanning_; }
  const std::shared_ptr<views::ImageView>& captureLayer() const { return captureLayer_; }
  const std::shared_ptr<views::View>& lineImage() const { return lineImage_; }
  const std::shared_ptr<dispatch::Timer>& timer() const { return timer_; }

 private:
  void captureFrame();
  void searchPicture(const views::Image& picture);

  std::optional<std::string> soundUrl_;
  std::shared_ptr<device::AudioPlayer> audioPlayer_;  // plays soundUrl_ after a find; none when unreadable
  std::weak_ptr<KPQRCodeViewDelegate> delegate_;
  std::shared_ptr<views::ImageView> captureLayer_;
  std::shared_ptr<views::View> lineImage_;
  std::shared_ptr<dispatch::Timer> timer_, captureTimer_;
  bool scanning_ = false;
  // Pictures asked for before a stop are ignored when they arrive.
  std::uint64_t generation_ = 0;
};
