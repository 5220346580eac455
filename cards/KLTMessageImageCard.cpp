/*
 * Shows a message's picture attachments as buttons and opens the gallery at the one tapped. The
 * item turns attachments into picture records; the card makes one button per record on load, fills
 * the buttons at each appearance and empties them when it disappears. Buttons, records and button
 * tags share one index, which is how a picture finds its button and a tap finds its picture.
 * Lookups run in the background and return to the main queue, where generation_ tells whether the
 * card has disappeared since they were started.
 */
#include "cards/KLTMessageImageCard.h"

#include <cmath>

#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/Window.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"

using foundation::Json;
using views::Rect;
namespace layout = KLTMessageCardLayout;

namespace {

constexpr std::uint64_t kGalleryType = 16;

// Gives 0 for a missing, null or unreadable value, and also when info is not an object.
// singleFrame treats 0 as an unknown size.
std::int64_t wholeNumber(const Json& info, const char* key) {
  auto value = info.is_object() ? foundation::json::nonNullValue(info, key) : std::nullopt;
  return value ? foundation::json::int64Value(*value).value_or(0) : 0;
}

// A row holds three tiles and two gaps of 2, hence the 4. A column of 280 gives tiles of 92.
double tileSize() { return (layout::columnWidth() - 4) / 3; }

// The single picture's box: wider than high fills the column's width, anything else (square, taller, or without a
// usable size) is as high as the column is wide.
Rect singleFrame(const Json& info) {
  // With a column of 280, a 400 × 200 picture gets a box of 280 × 140, a 200 × 400 picture one of
  // 140 × 280, and a picture of unknown size 280 × 280.
  const double column = layout::columnWidth();
  const auto w = wholeNumber(info, "width"), h = wholeNumber(info, "height");
  if (w <= 0 || h <= 0) return {14, 0, column, column};
  if (h < w) return {14, 0, column, static_cast<double>(h) * column / static_cast<double>(w)};
  return {14, 0, static_cast<double>(w) * column / static_cast<double>(h), column};
}

}  // namespace

// ---- part -------------------------------------------------------------------------------------------------------

void KLTMessageImageItem::pretreatData() {
  photoImages_.clear();
  for (const auto& attachment : KLTMessageCellUtil::messageImages(datasource()))
    photoImages_.push_back(photoImageWithAttach(attachment));
}

// The records stay in the list and only give up their images, so the next appearance can ask the
// same records again.
void KLTMessageImageItem::resetImages() {
  for (const auto& image : photoImages_) image->imageRecycle();
}

KPPhotoImagePtr KLTMessageImageItem::photoImageWithAttach(const Json& attachment) {
  const auto data = foundation::valueForKeyPath(attachment, "data");
  const auto key = foundation::json::stringValue(foundation::valueForKeyPath(attachment, "data.key"));
  const auto url = foundation::json::stringValue(foundation::valueForKeyPath(attachment, "data.url"));
  KPPhotoImagePtr image;
  if (key && !key->empty()) {
    image = KPPhotoImage::createPhotoImageIdentifer(*key);
    // The key finds the picture in this device's cache only; the address lets every other reader download it.
    if (url && !url->empty()) image->setUrl(*url);
  } else {
    // Without a key the record is known by its address alone, and url may be empty here as well.
    image = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, url);
  }
  // Anything but an object becomes an empty object, so code reading imageInfo finds no width or
  // height and falls back to the square box.
  image->setImageInfo(data && data->is_object() ? *data : Json::object());
  return image;
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageImageCard::heightWithSubItem(const KLTBaseMessageSubItem& item) { return heightWithImages(item); }

// Works from the datasource, not from photoImages_, so a height can be had before the records
// exist. It shares singleFrame and tileSize with the button layout, which keeps the two in
// agreement.
double KLTMessageImageCard::heightWithImages(const KLTBaseMessageSubItem& item) {
  const Json images = KLTMessageCellUtil::messageImages(item.datasource());
  const auto n = static_cast<std::int64_t>(images.size());
  if (n == 0) return 0;
  if (n == 1) return std::trunc(singleFrame(images.front().value("data", Json::object())).height());
  // Division rounded up: 3 pictures give 1 row and 4 give 2. With tiles of 92, two rows are 2 * 92
  // + 2 = 186 high.
  const std::int64_t rows = (n - 1) / 3 + 1;
  return static_cast<double>(rows) * tileSize() + static_cast<double>(rows - 1) * 2;
}

void KLTMessageImageCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageImageCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showImage();
}

void KLTMessageImageCard::cardDidDisappear() {
  KLTBaseMessageSubCard::cardDidDisappear();
  resetImages();
  dropShownImages();
}

void KLTMessageImageCard::dropShownImages() {
  // Two kinds of work may be under way. Moving the generation on makes lookups started earlier
  // drop their answer, while cancelImageLoad below stops downloads already handed to the button.
  ++generation_;
  for (const auto& button : btnImages_) {
    views::cancelImageLoad(*button);
    button->setImage(std::nullopt, views::ControlState::Normal);
  }
}

void KLTMessageImageCard::resetImages() {
  if (auto part = itemAs<KLTMessageImageItem>()) part->resetImages();
}

// Needs the item's records, so pretreatData has to run before the card loads; without records the
// card stays empty.
void KLTMessageImageCard::initViews() {
  btnImages_.clear();
  auto part = itemAs<KLTMessageImageItem>();
  if (!part || part->photoImages().empty()) return;
  const auto& images = part->photoImages();
  if (images.size() == 1) {
    const Json& info = images.front()->imageInfo();
    if (wholeNumber(info, "height") < wholeNumber(info, "width")) addHorizontalImage(info);
    else addVerticalImage(info);
    return;
  }
  addMultipleImage(images);
}

// The tag is the picture's index in photoImages, and onImageClick opens the gallery there. Buttons
// must be added in the order of the records, because showImage pairs the two lists by position.
std::shared_ptr<views::Button> KLTMessageImageCard::addButton(const Rect& frame, std::int64_t tag) {
  auto button = std::make_shared<views::Button>(frame);
  button->setTag(tag);
  Border::setBorderWidth(*button, 0, std::nullopt, 2);
  button->setBackgroundColor(KLTColor::grayColor01());
  button->setImageContentMode(views::ContentMode::ScaleAspectFill);
  button->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Fill);
  button->setContentVerticalAlignment(views::ContentVerticalAlignment::Fill);
  // Aspect fill lets a picture reach beyond its box, so the image view has to cut it off.
  button->imageView()->setClipsToBounds(true);
  auto weak = foundation::weak_this(this);
  // The closure belongs to the button, so the plain pointer is valid when it runs; a shared
  // pointer would make the button own itself. The card is held weakly because it owns the button.
  views::Button* raw = button.get();
  button->addTarget(
      [weak, raw] {
        if (auto self = weak.lock()) self->onImageClick(*raw);
      },
      views::ControlEvent::TouchUpInside);
  addSubview(button);
  btnImages_.push_back(button);
  return button;
}

// Both single-picture methods make the same call; singleFrame decides the shape of the box.
void KLTMessageImageCard::addHorizontalImage(const Json& info) { addButton(singleFrame(info), 0); }

void KLTMessageImageCard::addVerticalImage(const Json& info) { addButton(singleFrame(info), 0); }

void KLTMessageImageCard::addMultipleImage(const std::vector<KPPhotoImagePtr>& images) {
  const double tile = tileSize(), step = tile + 2;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // With tiles of 92 the step is 94: picture 4 falls in column 1, row 1, at x = 14 + 94 = 108
    // and y = 94.
    const double column = static_cast<double>(i % 3), row = static_cast<double>(i / 3);
    addButton({14 + column * step, row * step, tile, tile}, static_cast<std::int64_t>(i));
  }
}

void KLTMessageImageCard::showImage() {
  auto part = itemAs<KLTMessageImageItem>();
  if (!part) return;
  for (std::size_t i = 0; i < btnImages_.size() && i < part->photoImages().size(); ++i)
    button(btnImages_[i], part->photoImages()[i]);
}

// Depends on the button's present bounds, so the frame must be set first. A tile of 92 at scale 3
// asks for a picture covering 276 × 276 pixels.
views::DecodeSize KLTMessageImageCard::decodeSizeOf(const views::Button& button) {
  return views::DecodeSize::fill(button.bounds().size, views::Screen::main().scale());
}

// Tries three sources in turn: memory at once, then the record's own lookup on a background queue,
// and last a download from the thumbnail address. If none gives a picture, the grey background
// stays.
void KLTMessageImageCard::button(const std::shared_ptr<views::Button>& button, const KPPhotoImagePtr& image) {
  // A picture still in memory shows in the frame the card comes back in, without a trip through the queues.
  const auto size = decodeSizeOf(*button);
  if (auto ready = image->memoryThumb(size)) {
    button->setImage(ready, views::ControlState::Normal);
    return;
  }
  std::weak_ptr<views::Button> weakButton = button;
  auto weakCard = foundation::weak_this(this);
  // Copied now and compared when the answer arrives. A lookup started at generation 3 is ignored
  // once a disappearance has made it 4, even if the card is already back, since that appearance
  // starts its own lookup.
  const auto generation = generation_;
  dispatch::globalQueue(dispatch::Priority::Low)->async([weakButton, weakCard, generation, image, size] {
    image->imageThumb([weakButton, weakCard, generation, image, size](const views::Image& thumb) {
      // The button and generation_ are used on the main queue only, so the answer is taken there
      // before either is read.
      dispatch::mainQueue()->async([weakButton, weakCard, generation, image, size, thumb] {
        auto target = weakButton.lock();
        auto card = weakCard.lock();
        // A card that left the screen meanwhile keeps no picture; it asks again when it comes back.
        if (!target || !card || card->generation_ != generation) return;
        if (thumb) {
          target->setImage(thumb, views::ControlState::Normal);
          return;
        }
        if (auto url = image->urlThumb()) {
          views::ImageLoadOptions options;
          options.retryFailed = true;
          options.lowPriority = true;
          options.decodeSize = size;
          views::setImageURL(target, *url, views::ControlState::Normal, options);
        }
      });
    });
  });
}

void KLTMessageImageCard::onImageClick(const views::Button& button) {
  // Posted before the item is checked, so the panel is told to close even when there is no gallery
  // to open.
  foundation::NotificationCenter::defaultCenter().post(KLTRequireMessagePanelCloseNotification, true);
  auto part = itemAs<KLTMessageImageItem>();
  if (!part) return;
  auto gallery = KPPhotoLibrary::createPhotoGalleryController();
  gallery->setType(kGalleryType, 0, 0, {}, nullptr);
  gallery->setImages(part->photoImages());
  // The index is unsigned, so a negative tag is raised to 0 first; -1 would otherwise become an
  // enormous index.
  gallery->setIndex(static_cast<std::uint64_t>(std::max<std::int64_t>(button.tag(), 0)));
  gallery->showInController(nullptr);
}
