/*
 * Finds the images of a picture record, prepares a picture for sending and keeps the chosen list.
 * A request tries what is at hand first, then goes by kind to the image cache or to the photo
 * library, whose thumbnails and full-resolution images are written back into the record under its
 * mutex. Saving takes the full-screen image, reduces it, stores it with a thumbnail under a fresh
 * key and describes it in an attachment. The list compares records by object in some operations
 * and by URL text in others, and reports its changes through two hooks.
 */
#include "photos/KPPhotoImage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "frame/CollectionHelpers.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/views/ImageCache.h"
#include "platform/views/Window.h"
#include "store/KLTMessage.h"

namespace {

// saveInDisk writes entries with this ending and the thumbnail look-ups read them, so a changed
// suffix would no longer find thumbnails already stored.
constexpr char kThumbSuffix[] = "_thumb";
constexpr double kSaveShortSide = 720;
constexpr double kSaveThumbShortSide = 180;

views::Image greyTile() { return KPAdditional::imageWithColor(views::Color::rgb(249, 248, 247)); }

// "w"/"h" form of the image server's size suffix.
std::string sized(const std::string& url, const char* side, int pixels) {
  return KPEscapedURLText(url + "?imageView2/0/" + side + "/" + std::to_string(pixels) + "/q/80");
}

}  // namespace

std::string KPEscapedURLText(const std::string& text) {
  // "%" stays: the text may already hold escapes, and escaping them again would change the address.
  static const auto allowedSet = foundation::str::allowed::urlQuery().with("%#[]");
  // "#", "[" and "]" pass unescaped as well. The text "a b%20c" becomes "a%20b%20c".
  return foundation::str::percentEncode(text, allowedSet);
}

KPPhotoImagePtr KPPhotoImage::createPhotoImage(std::int32_t type, std::optional<std::string> url, views::Image image) {
  auto record = std::make_shared<KPPhotoImage>();
  record->type_ = static_cast<std::uint64_t>(type);
  if (url && !url->empty()) record->url_ = std::move(url);
  // isTile reads type_, so the kind must be set before this. Holding the grey image lets a tile
  // answer requests at once, without asking the library.
  if (!image && record->isTile()) image = greyTile();
  record->fullResolution_ = std::move(image);
  return record;
}

KPPhotoImagePtr KPPhotoImage::createPhotoImageIdentifer(std::optional<std::string> identifer, views::Image image) {
  auto record = std::make_shared<KPPhotoImage>();
  record->type_ = KPPhotoImageKindNet;
  record->identifer_ = std::move(identifer);
  record->fullResolution_ = std::move(image);
  return record;
}

// A photo just taken (kind 5) is not a tile, so it stays in the list when tiles are filtered out.
bool KPPhotoImage::isTile() const {
  return type_ == KPPhotoImageKindCamera || type_ == KPPhotoImageKindVideo || type_ == KPPhotoImageKindAdd;
}

std::optional<std::string> KPPhotoImage::urlThumb() const {
  if (!hasURL()) return std::nullopt;
  // A screen 375 wide gives 280, with any fraction cut off. The width is part of the address, and
  // memoryThumb looks the thumbnail up by that same address.
  const int width = static_cast<int>(views::Screen::main().size().width - 95);
  return sized(*url_, "w", width);
}

std::optional<std::string> KPPhotoImage::urlFullScreen() const {
  if (!hasURL()) return std::nullopt;
  // A number or a numeric text, as a single-precision value; anything else is 0.
  const double w = static_cast<float>(foundation::json::doubleValue(imageInfo_, "width").value_or(0));
  const double h = static_cast<float>(foundation::json::doubleValue(imageInfo_, "height").value_or(0));
  // Longer side over shorter, so orientation does not matter. 3000 by 1000 gives 3 and the
  // 960-wide form; 1920 by 1080 is exactly 16/9, not above it, and gets the 640-high form.
  const double ratio = std::max(w, h) / std::min(w, h);
  // 0/0 is not a number and compares false: the height form; w/0 is infinite: the width form.
  if (ratio > 16.0 / 9.0) return sized(*url_, "w", 960);
  return sized(*url_, "h", 640);
}

// Returns a copy made under the lock. Requests call their block after the lock is released, so a
// block may use the record again without a deadlock on the non-recursive mutex.
views::Image KPPhotoImage::heldThumb() const {
  std::lock_guard lock(mutex_);
  return thumb_;
}

views::Image KPPhotoImage::heldFullResolution() const {
  std::lock_guard lock(mutex_);
  return fullResolution_;
}

void KPPhotoImage::setHeldThumb(const views::Image& image) {
  std::lock_guard lock(mutex_);
  thumb_ = image;
}

void KPPhotoImage::setHeldFullResolution(const views::Image& image) {
  std::lock_guard lock(mutex_);
  fullResolution_ = image;
}

void KPPhotoImage::imageThumb(ImageBlock block) {
  if (!block) return;
  // The cache's thumbnail is answered, not held: the shared cache keeps it within its memory bound.
  if (hasIdentifer()) {
    if (auto cached = views::ImageCache::shared().image(*identifer_ + kThumbSuffix)) return block(cached);
  }
  if (auto thumb = heldThumb()) return block(thumb);
  // A held full image serves as the thumbnail too, which saves a load.
  if (auto full = heldFullResolution()) return block(full);
  if (type_ == KPPhotoImageKindNet) return imageThumbFromNet(std::move(block));
  imageThumbFromLibrary(std::move(block));
}

// A held thumbnail is not used here, since it may be too small to fill the screen.
void KPPhotoImage::imageFullScreen(ImageBlock block) {
  if (!block) return;
  if (auto full = heldFullResolution()) return block(full);
  if (type_ == KPPhotoImageKindNet) return imageFullScreenFromNet(std::move(block));
  imageFullScreenFromLibrary(std::move(block));
}

void KPPhotoImage::imageFullResolution(ImageBlock block) {
  if (!block) return;
  if (auto full = heldFullResolution()) return block(full);
  if (type_ == KPPhotoImageKindNet) return imageFullResolutionFromNet(std::move(block));
  imageFullResolutionFromLibrary(std::move(block));
}

namespace {

using Loader = void (*)(const std::string&, KPPhotoLibraryUtil::ImageBlock, KPPhotoLibraryUtil::ErrorBlock);

// Asks the library; the failure answers a null image, so the block always hears once. `keep` stores a success in
// the record while it exists.
void loadFromLibrary(const KPPhotoImage& record, Loader loader, KPPhotoImage::ImageBlock block,
                     std::function<void(KPPhotoImage&, const views::Image&)> keep) {
  if (!block) return;
  if (!record.url() || record.url()->empty()) return block({});
  // The load does not keep the record alive: if it is gone when the answer comes, nothing is
  // stored but the block still hears. shared_from_this needs a record owned by a shared_ptr, as
  // both create functions return.
  std::weak_ptr<KPPhotoImage> weak = std::const_pointer_cast<KPPhotoImage>(record.shared_from_this());
  // The success and the failure callback share this one block, as either may be the one that
  // answers.
  auto shared = std::make_shared<KPPhotoImage::ImageBlock>(std::move(block));
  loader(
      *record.url(),
      [weak, shared, keep](const views::Image& image) {
        // Stored before the block is called, so the block already finds the image held in the
        // record.
        if (keep) {
          if (auto self = weak.lock()) keep(*self, image);
        }
        (*shared)(image);
      },
      [shared](const foundation::Error&) { (*shared)({}); });
}

}  // namespace

void KPPhotoImage::imageThumbFromLibrary(ImageBlock block) {
  loadFromLibrary(*this, &KPPhotoLibraryUtil::photoThumbInPhotoLibrary, std::move(block),
                  [](KPPhotoImage& self, const views::Image& image) { self.setHeldThumb(image); });
}

// Nothing is kept here: the held full image would otherwise be this smaller one, and
// imageFullResolution would answer with it.
void KPPhotoImage::imageFullScreenFromLibrary(ImageBlock block) {
  loadFromLibrary(*this, &KPPhotoLibraryUtil::photoFullScreenInPhotoLibrary, std::move(block), {});
}

void KPPhotoImage::imageFullResolutionFromLibrary(ImageBlock block) {
  loadFromLibrary(*this, &KPPhotoLibraryUtil::photoFullResolutionInPhotoLibrary, std::move(block),
                  [](KPPhotoImage& self, const views::Image& image) { self.setHeldFullResolution(image); });
}

void KPPhotoImage::imageThumbFromNet(ImageBlock block) { imageNetBlock(std::move(block), true); }
// Full screen and full resolution read the same entry, the plain key without suffix.
void KPPhotoImage::imageFullScreenFromNet(ImageBlock block) { imageNetBlock(std::move(block), false); }
void KPPhotoImage::imageFullResolutionFromNet(ImageBlock block) { imageNetBlock(std::move(block), false); }

void KPPhotoImage::imageNetBlock(ImageBlock block, bool thumb) {
  if (!block) return;
  if (hasIdentifer()) {
    auto image = views::ImageCache::shared().image(thumb ? *identifer_ + kThumbSuffix : *identifer_);
    if (image) return block(image);
  }
  // A record with a URL is loaded by its caller; one without either has nothing to give, and says so.
  block({});
}

views::Image KPPhotoImage::memoryThumb(const views::DecodeSize& size) const {
  if (hasIdentifer()) {
    if (auto cached = views::ImageCache::shared().memoryImage(*identifer_ + kThumbSuffix)) return cached;
  }
  if (auto thumb = heldThumb()) return thumb;
  if (auto full = heldFullResolution()) return full;
  // The last resort needs a memory entry with both this address and this decode size.
  if (auto url = urlThumb()) return views::ImageCache::shared().memoryImage(*url, size);
  return {};
}

void KPPhotoImage::imageRecycle() {
  // Without a URL the held image may be the only one there is, as with a photo just taken, so it
  // stays.
  if (!hasURL()) return;
  std::lock_guard lock(mutex_);
  thumb_ = {};
  fullResolution_ = {};
}

std::string KPPhotoImage::newImageKey() {
  // The time alone is unique only on one device: two devices that save in the same millisecond would upload their
  // pictures under one key of the cloud store, and one picture would stand for both. 64 random bits after the time
  // make the key the picture's own everywhere. The time moves on by a millisecond where this process already gave
  // it out, so the keys of one device still follow the order the pictures were saved in.
  static std::mutex mutex;
  static std::random_device source;
  static std::int64_t last = std::numeric_limits<std::int64_t>::min();
  std::lock_guard lock(mutex);
  static constexpr char digits[] = "0123456789abcdef";
  for (;;) {
    // With 1000 given out last and the clock still at 1000 this gives 1001; if the clock is then
    // set back to 900, the next is 1002. Starting from the smallest value lets the first call take
    // the clock's time.
    last = std::max(foundation::Clock::nowMs(), last + 1);
    std::string key = "__image__" + std::to_string(last) + "-";
    for (int i = 0; i < 4; ++i) {
      const auto bits = source();  // 16 random bits taken from each draw
      // Takes four bits at a time from the top: 0x3fa7 adds "3fa7". Four draws make the 16 digits.
      for (int shift = 12; shift >= 0; shift -= 4) key += digits[(bits >> shift) & 15];
    }
    // A key already on disk starts another round, with a later time and new random digits.
    if (!views::ImageCache::shared().diskContains(key)) return key;
  }
}

void KPPhotoImage::saveInDisk(SaveBlock block) {
  // The strong reference keeps the record alive until the image has arrived and been saved.
  auto self = shared_from_this();
  imageFullScreen([self, block](const views::Image& image) {
    if (!image) {
      if (block) block(std::nullopt);
      return;
    }
    // Turned upright first, so the size reported below is that of the picture as seen. 4032 by
    // 3024 becomes 960 by 720.
    auto reduced = KPAdditional::zipImageLimitShortSide(KPAdditional::fixOrientation(image), kSaveShortSide);
    // Frees the held images before the storing begins; a later request has to load them again.
    self->imageRecycle();
    const std::string key = newImageKey();
    auto& cache = views::ImageCache::shared();
    cache.store(reduced, key, true);
    const auto size = reduced.size();
    auto attachment = KLTMessage::imageAttachment(KPAdditional::imageType(reduced),
                                                  static_cast<std::int32_t>(static_cast<std::int64_t>(size.width)),
                                                  static_cast<std::int32_t>(static_cast<std::int64_t>(size.height)),
                                                  key);
    attachment["local"] = true;
    // Made from the reduced picture, so 960 by 720 becomes 240 by 180. Both store calls come
    // before the block, which can then use the key for either entry.
    cache.store(KPAdditional::zipImageLimitShortSide(reduced, kSaveThumbShortSide), key + kThumbSuffix, true);
    if (block) block(attachment);
  });
}

// ---- the chosen list ------------------------------------------------------------------------------------------

namespace {
// Null records and missing or empty URLs compare as different, so a record without URL does not
// even match itself and addPhotoImage does not filter it.
bool sameURL(const KPPhotoImagePtr& a, const KPPhotoImagePtr& b) {
  return a && b && a->url() && b->url() && !a->url()->empty() && *a->url() == *b->url();
}
}  // namespace

void KPPhotoList::addObject(const KPPhotoImagePtr& image) {
  items_.push_back(image);
  addHook_(image);
}

void KPPhotoList::insertObject(const KPPhotoImagePtr& image, std::size_t index) {
  // An index past the end is cut to the size, so 9 in a list of three appends instead of forming
  // an invalid iterator.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), image);
  addHook_(image);
}

void KPPhotoList::removeObject(const KPPhotoImagePtr& image) {
  const auto before = items_.size();
  std::erase(items_, image);
  // One announcement is made even when several occurrences went, and none when the record was not
  // there.
  if (items_.size() != before) removeHook_(image);
}

void KPPhotoList::removeObjectAt(std::size_t index) {
  if (index >= items_.size()) return;
  // The copy keeps the record alive for the announcement after its place in the list is gone.
  auto image = items_[index];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  removeHook_(image);
}

void KPPhotoList::removeAllObjects() {
  // The list is emptied before the first announcement, so handlers see it empty, and what they add
  // does not disturb the loop.
  auto old = std::move(items_);
  items_.clear();
  for (const auto& image : old) removeHook_(image);
}

bool KPPhotoList::containsPhotoImage(const KPPhotoImagePtr& image) const {
  return std::any_of(items_.begin(), items_.end(), [&](const KPPhotoImagePtr& e) { return sameURL(e, image); });
}

void KPPhotoList::addPhotoImage(const KPPhotoImagePtr& image) {
  if (!containsPhotoImage(image)) addObject(image);
}

void KPPhotoList::insertPhotoImage(const KPPhotoImagePtr& image, std::size_t index) {
  if (!containsPhotoImage(image)) insertObject(image, index);
}

std::int32_t KPPhotoList::removePhotoImage(const KPPhotoImagePtr& image) {
  // The result speaks only of the second removal. From A, B, C, where C has A's URL, removing A
  // leaves B, C; then C goes and 1 is returned. From A, B the answer is −1 although A was removed.
  removeObject(image);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (sameURL(items_[i], image)) {
      removeObjectAt(i);
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::int32_t KPPhotoList::indexOfPhotoImage(const KPPhotoImagePtr& image) const {
  // Compares objects, not URLs: another record with the same URL gives −1 here while
  // containsPhotoImage says true.
  auto it = std::find(items_.begin(), items_.end(), image);
  return it == items_.end() ? -1 : static_cast<std::int32_t>(it - items_.begin());
}

std::vector<KPPhotoImagePtr> KPPhotoList::photoImages() const { return KPPhotoImagesWithoutTiles(items_); }

void KPPhotoList::removeSystemPhotoImage() {
  // Goes from the back so that a removal does not shift entries still to be visited; the test
  // before the decrement stops at 0 without wrapping the unsigned index.
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (items_[i] && items_[i]->isTile()) removeObjectAt(i);
  }
}

std::vector<KPPhotoImagePtr> KPPhotoImagesWithoutTiles(const std::vector<KPPhotoImagePtr>& images) {
  std::vector<KPPhotoImagePtr> out;
  for (const auto& image : images) {
    // Null entries are left out too, so callers can use the result without checking for them.
    if (image && !image->isTile()) out.push_back(image);
  }
  return out;
}
