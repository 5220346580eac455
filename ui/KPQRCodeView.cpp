/*
 * Scans with two timers on the main queue, one moving the line and one asking the camera for
 * pictures. A picture passes from captureFrame to searchPicture, which displays it and decodes the
 * part under the square, and on to captureOutput, which tells the delegate and stops the scan. The
 * static functions form a separate chain from text to module matrix, to a black and white image,
 * to a coloured one.
 */
#include "ui/KPQRCodeView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/device/AudioPlayer.h"
#include "platform/device/Camera.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageView.h"
#include "platform/views/Painter.h"

using views::Image;
using views::Rect;

KPQRCodeView::KPQRCodeView(const Rect& frame) : View(frame) {}

KPQRCodeView::~KPQRCodeView() {
  // The timer callbacks hold weak pointers, so one that still runs after this finds no view and
  // does nothing.
  if (timer_) timer_->cancel();
  if (captureTimer_) captureTimer_->cancel();
}

Rect KPQRCodeView::scanRect() const {
  const views::Size s = frame().size;
  // Centres the square in the view's own coordinates: a 320 × 480 view gives an origin of (50,
  // 130).
  return {(s.width - kScanSide) / 2, (s.height - kScanSide) / 2, kScanSide, kScanSide};
}

bool KPQRCodeView::startScan() {
  auto& camera = device::Camera::shared();
  if (!camera.isAvailable() || camera.authorizationStatus() != device::kCameraAuthorized) {
    std::fprintf(stderr, "%s\n", camera.isAvailable() ? "Access to the camera is not allowed." : "No camera.");
    return false;
  }
  const Rect square = scanRect();
  captureLayer_ = std::make_shared<views::ImageView>(bounds());
  captureLayer_->setContentMode(views::ContentMode::ScaleAspectFill);
  captureLayer_->setClipsToBounds(true);
  // The order of the addSubview calls sets the stacking: picture at the back, then the square,
  // then the line on top.
  addSubview(captureLayer_);

  auto frameView = std::make_shared<views::ImageView>(square);
  frameView->setBackgroundColor(views::Color::clear());
  frameView->layer().setBorderColor(views::Color::white());
  frameView->layer().setBorderWidth(1);
  frameView->setClipsToBounds(true);
  addSubview(frameView);

  lineImage_ = std::make_shared<views::View>(Rect{square.x(), square.y(), kScanSide, 2});
  lineImage_->setBackgroundColor(views::Color::red());
  addSubview(lineImage_);

  // The view owns both timers, so their callbacks hold it weakly to avoid a cycle.
  auto weak = foundation::weak_this(this);
  // One point per 10 ms tick takes the line down the 220-point square in about 2.2 seconds.
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(10), [weak] {
    if (auto self = weak.lock()) self->updateScanLine();
  });
  scanning_ = true;
  // The sound of a find; a missing or unreadable file leaves the scan silent.
  audioPlayer_ = soundUrl_ ? device::AudioPlayer::open(*soundUrl_) : nullptr;
  if (audioPlayer_) audioPlayer_->prepareToPlay();
  captureTimer_ = dispatch::Timer::start(
      dispatch::mainQueue(), std::chrono::milliseconds(static_cast<int>(kCaptureInterval * 1000)),
      [weak] {
        if (auto self = weak.lock()) self->captureFrame();
      },
      std::chrono::milliseconds(0));
  return true;
}

void KPQRCodeView::captureFrame() {
  if (!scanning_) return;
  auto weak = foundation::weak_this(this);
  // The number is copied at the time of the request, so the callback can tell whether a stop came
  // in between.
  const std::uint64_t generation = generation_;
  device::Camera::shared().takePicture([weak, generation](device::CaptureOutcome outcome,
                                                          const std::optional<device::PhotoImage>& photo) {
    auto self = weak.lock();
    // The scanning flag alone would miss a stop followed by a restart. A picture requested at
    // generation 0 is dropped after stopScan has raised it to 1, even though scanning is on again.
    if (!self || generation != self->generation_ || !self->scanning_) return;
    // A failed capture is simply skipped; the timer's next tick asks for another picture.
    if (outcome != device::CaptureOutcome::Taken || !photo) return;
    // The photo's orientation is applied before the search, because searchPicture maps the square
    // onto the picture as it is displayed.
    const Image picture = Image::fromBytes(photo->data, 1)
                              .withScale(1, static_cast<views::ImageOrientation>(photo->orientation))
                              .normalized();
    self->searchPicture(picture);
  });
}

void KPQRCodeView::searchPicture(const Image& picture) {
  if (!picture) return;
  captureLayer_->setImage(picture);
  // The picture fills the view (aspect fill); search only the part under the scan square.
  const views::Size view = bounds().size;
  const views::Size size = picture.size();
  // The larger ratio makes the picture cover the view, and the offsets are zero or negative where
  // it overhangs. A 1200 × 1200 picture in a 300 × 600 view gets scale 0.5, ox = -150 and oy = 0.
  // The square at (40, 190) then maps to (380, 380) with a side of 440 in the picture.
  const double scale = std::max(view.width / size.width, view.height / size.height);
  const double ox = (view.width - size.width * scale) / 2;
  const double oy = (view.height - size.height * scale) / 2;
  const Rect square = scanRect();
  const Rect inPicture{(square.x() - ox) / scale, (square.y() - oy) / scale, square.width() / scale,
                       square.height() / scale};
  std::vector<KPMetadataObject> found;
  if (auto text = views::QRCode::decode(picture.cropped(inPicture)))
    found.push_back({kMetadataObjectTypeQRCode, *text});
  // With no code decoded the list is empty, captureOutput returns at once and the scan goes on.
  captureOutput(found);
}

void KPQRCodeView::updateScanLine() {
  if (!lineImage_) return;
  const Rect square = scanRect();
  Rect f = lineImage_->frame();
  f.origin.y += 1;
  // The line may rest on the bottom edge itself: with a square from 130 to 350 it is still drawn
  // at 350, and the next step puts it back at 130.
  if (f.y() > square.maxY()) f.origin.y = square.y();
  lineImage_->setFrame(f);
}

void KPQRCodeView::captureOutput(const std::vector<KPMetadataObject>& objects) {
  if (objects.empty() || objects.front().type != kMetadataObjectTypeQRCode) return;
  auto d = delegate();
  // Without a living delegate the find is dropped and scanning continues.
  if (!d) return;
  // The delegate hears of the find while the scan views are still in place; they are removed
  // afterwards by stopScan.
  d->kpQRCodeViewScanFinishedWithValue(*this, objects.front().stringValue);
  if (audioPlayer_) audioPlayer_->play();
  stopScan();
}

// May be called before a start or twice in a row, for instance by the delegate during its report:
// each part is tested before use and reset afterwards.
bool KPQRCodeView::stopScan() {
  scanning_ = false;
  ++generation_;
  if (lineImage_) lineImage_->removeFromSuperview();
  lineImage_.reset();
  if (captureLayer_) captureLayer_->removeFromSuperview();
  captureLayer_.reset();
  if (timer_) timer_->cancel();
  timer_.reset();
  if (captureTimer_) captureTimer_->cancel();
  captureTimer_.reset();
  return true;
}

// ---- generating ----

views::QRCode::Matrix KPQRCodeView::createQRForString(const std::string& content) {
  return views::QRCode::encode(content, 1);
}

Image KPQRCodeView::createNonInterpolatedUIImageFormCIImage(const views::QRCode::Matrix& code, double size) {
  // An empty matrix would otherwise lead to a division by zero below.
  if (code.size == 0 || size <= 0) return {};
  // For 25 modules and a size of 250 the scale is 10, so the module in column 3 covers x from 30
  // to 40. Only dark modules are painted.
  const double scale = size / code.size;
  const double side = std::floor(code.size * scale);
  return Image::draw({side, side}, 1, true, [&](views::Painter& p) {
    p.setAntialiasing(false);
    p.setFillColor(views::Color::black());
    for (int y = 0; y < code.size; ++y)
      for (int x = 0; x < code.size; ++x)
        if (code.at(x, y)) p.fillRect({x * scale, y * scale, scale, scale});
  });
}

Image KPQRCodeView::imageBlackToTransparent(const Image& image, double red, double green, double blue) {
  if (!image) return {};
  const int w = image.pixelWidth();
  const int h = image.pixelHeight();
  // Fractions in the components are cut off, not rounded: 127.9 becomes 127.
  const views::Color color = views::Color::rgb(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue));
  auto byte = [](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  return Image::draw({static_cast<double>(w), static_cast<double>(h)}, 1, false, [&](views::Painter& p) {
    p.setAntialiasing(false);
    p.setFillColor(color);
    for (int y = 0; y < h; ++y) {
      int runStart = -1;
      // The loop goes one step past the last pixel, where dark stays false, so a run touching the
      // right edge is closed too. In a row 4 wide with pixels 2 and 3 dark, the run starts at 2
      // and is filled at x = 4 with width 2.
      for (int x = 0; x <= w; ++x) {
        bool dark = false;
        if (x < w) {
          const views::Color c = image.pixel(x, y);
          // Pixels are read without their alpha, as drawn over black.
          const std::uint32_t rgb = byte(c.r() * c.alpha()) << 16 | byte(c.g() * c.alpha()) << 8 |
                                    byte(c.b() * c.alpha());
          // Red sits in the highest bits and weighs most in this comparison: 0x990000 is dark,
          // while 0x9A0000 is light although its green and blue are zero.
          dark = rgb < 0x999999;
        }
        if (dark && runStart < 0) runStart = x;
        if (!dark && runStart >= 0) {
          p.fillRect({static_cast<double>(runStart), static_cast<double>(y), static_cast<double>(x - runStart), 1});
          runStart = -1;
        }
      }
    }
  });
}

Image KPQRCodeView::createQRImageWithContent(const std::string& content, double size, double red, double green,
                                             double blue) {
  // If the matrix or the size yields no image, the empty image passes through the colouring step
  // and comes back empty.
  return imageBlackToTransparent(createNonInterpolatedUIImageFormCIImage(createQRForString(content), size), red,
                                 green, blue);
}
