/*
 * Keeps decoded pictures in a memory list ordered by last use and their encoded bytes in one file
 * per key. A lookup tries the memory entry for the key and size class, then reads and decodes the
 * file and puts the result in memory. One mutex guards the list, its index and the running cost,
 * which must change together; file access, encoding and decoding happen outside it, so slow work
 * doesn't hold up memory lookups.
 */
#include "platform/views/ImageCache.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <filesystem>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace views {

struct ImageCache::Impl {
  std::string directory;
  // Makes directory() work out the folder at each call and ignore the `directory` field.
  bool followsDataDirectory = false;  // the shared cache's
  mutable std::mutex mutex;
  std::int64_t limit;
  std::int64_t cost = 0;
  // Most recently used at the front. `key` is the caller's key, `slot` that key with the size class.
  struct Entry {
    std::string key;
    std::string slot;
    Image image;
    std::int64_t cost;
  };
  mutable std::list<Entry> lru;
  // List iterators stay valid while other entries are added, erased or moved, so the index can
  // hold them.
  std::unordered_map<std::string, std::list<Entry>::iterator> index;

  // A unit separator never appears in the URLs and names used as keys, so no key of one size class reads as another.
  static std::string slotOf(const std::string& key, const DecodeSize& size) { return key + '\x1f' + size.key(); }

  // Callers hold the mutex.
  void put(const std::string& key, const DecodeSize& size, const Image& image) {
    const std::int64_t c = costOf(image);
    const std::string slot = slotOf(key, size);
    // The old entry goes first, even when the new image proves too large to keep, so a stale
    // bitmap is not served for this slot.
    drop(slot);
    // An image larger than the whole limit is not kept in memory at all (it would evict everything else).
    if (c > limit) return;
    lru.push_front({key, slot, image, c});
    index[slot] = lru.begin();
    cost += c;
    // The new entry is at the front and costs no more than the limit, so trimming stops before
    // reaching it. With an 8388608-byte limit, 750 × 1334 images cost 4002000 each: two fit, and a
    // third brings the total to 12006000 and evicts the oldest.
    trim();
  }
  void trim() {
    while (cost > limit && !lru.empty()) {
      cost -= lru.back().cost;
      // The slot string lives in the list entry, so the index is cleared before the entry is
      // popped.
      index.erase(lru.back().slot);
      lru.pop_back();
    }
  }
  void drop(const std::string& slot) {
    if (auto it = index.find(slot); it != index.end()) {
      cost -= it->second->cost;
      lru.erase(it->second);
      index.erase(it);
    }
  }
  // Every size class of the key.
  void dropKey(const std::string& key) {
    // The index is keyed by slot, not by key, so finding every size class takes a walk of the
    // whole list.
    for (auto it = lru.begin(); it != lru.end();) {
      if (it->key != key) {
        ++it;
        continue;
      }
      cost -= it->cost;
      index.erase(it->slot);
      it = lru.erase(it);
    }
  }
};

ImageCache& ImageCache::shared() {
  static ImageCache& cache = [] () -> ImageCache& {
    static ImageCache made{std::string()};
    // Set inside the static's initialiser, so no caller can get the cache before the flag is in
    // place.
    made.d_->followsDataDirectory = true;
    return made;
  }();
  return cache;
}

ImageCache::ImageCache(std::string directory, std::int64_t memoryCostLimit) : d_(std::make_unique<Impl>()) {
  d_->directory = std::move(directory);
  d_->limit = std::max<std::int64_t>(memoryCostLimit, 0);
}

ImageCache::~ImageCache() = default;

std::string ImageCache::directory() const {
  if (d_->followsDataDirectory) return foundation::Paths::join(foundation::Paths::cachesDirectory(), "images");
  return d_->directory;
}

std::int64_t ImageCache::costOf(const Image& image) {
  if (!image) return 0;
  // Widened before multiplying, so large dimensions don't overflow int.
  return static_cast<std::int64_t>(image.pixelWidth()) * image.pixelHeight() * 4;
}

// The size class is not part of the name: all sizes of a key decode from the same file.
std::string ImageCache::pathForKey(const std::string& key) const {
  // Keys are URLs or arbitrary texts: a digest makes a safe, fixed-length file name for any of them.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())), QCryptographicHash::Md5)
          .toHex();
  return foundation::Paths::join(directory(), digest.toStdString());
}

bool ImageCache::store(const Image& image, const std::string& key, bool toDisk) {
  if (key.empty() || !image) return false;
  {
    std::lock_guard lock(d_->mutex);
    // A memory-only store leaves the file as it was, so bitmaps of other sizes stay valid.
    if (toDisk) d_->dropKey(key);  // bitmaps decoded from the file it replaces
    d_->put(key, {}, image);
  }
  if (!toDisk) return true;
  const foundation::Bytes png = image.pngData();
  if (png.empty()) return false;
  return foundation::file::writeAtomically(pathForKey(key),
                                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

bool ImageCache::storeData(const foundation::Bytes& data, const Image& image, const std::string& key,
                           const DecodeSize& size) {
  if (key.empty() || data.empty()) return false;
  {
    std::lock_guard lock(d_->mutex);
    d_->dropKey(key);  // bitmaps decoded from the file it replaces
    // With a null image the bytes are still written, and the key is left with nothing in memory.
    if (image) d_->put(key, size, image);
  }
  return foundation::file::writeAtomically(pathForKey(key),
                                           std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Image ImageCache::memoryImage(const std::string& key, const DecodeSize& size) const {
  std::lock_guard lock(d_->mutex);
  auto it = d_->index.find(Impl::slotOf(key, size));
  if (it == d_->index.end()) return {};
  // Moves the entry to the front without copying it; the iterator in the index remains valid.
  d_->lru.splice(d_->lru.begin(), d_->lru, it->second);
  return it->second->image;
}

Image ImageCache::diskImage(const std::string& key, const DecodeSize& size) const {
  if (key.empty()) return {};
  foundation::Bytes data;
  if (!foundation::file::readAll(pathForKey(key), data)) return {};
  Image image = Image::fromBytes(data, 1, size);
  if (image) {
    std::lock_guard lock(d_->mutex);
    // Threads that miss together may each decode the file; the later put replaces the earlier
    // entry.
    d_->put(key, size, image);
  }
  return image;
}

Image ImageCache::image(const std::string& key, const DecodeSize& size) const {
  if (Image m = memoryImage(key, size)) return m;
  return diskImage(key, size);
}

bool ImageCache::diskContains(const std::string& key) const {
  std::error_code ec;
  return !key.empty() && std::filesystem::is_regular_file(pathForKey(key), ec);
}

void ImageCache::remove(const std::string& key, bool fromDisk) {
  {
    std::lock_guard lock(d_->mutex);
    d_->dropKey(key);
  }
  // Without `fromDisk` the file stays, so a later image() call can load the picture again.
  if (fromDisk && !key.empty()) {
    std::error_code ec;
    std::filesystem::remove(pathForKey(key), ec);
  }
}

void ImageCache::clearMemory() {
  std::lock_guard lock(d_->mutex);
  d_->lru.clear();
  d_->index.clear();
  d_->cost = 0;
}

void ImageCache::clearDisk() {
  std::error_code ec;
  // Deletes the folder itself with everything in it; images in memory stay.
  std::filesystem::remove_all(directory(), ec);
}

std::int64_t ImageCache::memoryCost() const {
  std::lock_guard lock(d_->mutex);
  return d_->cost;
}

std::size_t ImageCache::memoryCount() const {
  std::lock_guard lock(d_->mutex);
  return d_->lru.size();
}

std::int64_t ImageCache::memoryCostLimit() const {
  std::lock_guard lock(d_->mutex);
  return d_->limit;
}

void ImageCache::setMemoryCostLimit(std::int64_t bytes) {
  std::lock_guard lock(d_->mutex);
  d_->limit = std::max<std::int64_t>(bytes, 0);
  // A lower limit evicts at once, least recently used first.
  d_->trim();
}

}  // namespace views
