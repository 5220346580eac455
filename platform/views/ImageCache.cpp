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
  mutable std::mutex mutex;
  std::int64_t limit;
  std::int64_t cost = 0;
  // Most recently used at the front.
  struct Entry {
    std::string key;
    Image image;
    std::int64_t cost;
  };
  mutable std::list<Entry> lru;
  std::unordered_map<std::string, std::list<Entry>::iterator> index;

  // Callers hold the mutex.
  void put(const std::string& key, const Image& image) {
    const std::int64_t c = costOf(image);
    if (auto it = index.find(key); it != index.end()) {
      cost -= it->second->cost;
      lru.erase(it->second);
      index.erase(it);
    }
    // An image larger than the whole limit is not kept in memory at all (it would evict everything else).
    if (c > limit) return;
    lru.push_front({key, image, c});
    index[key] = lru.begin();
    cost += c;
    trim();
  }
  void trim() {
    while (cost > limit && !lru.empty()) {
      cost -= lru.back().cost;
      index.erase(lru.back().key);
      lru.pop_back();
    }
  }
  void drop(const std::string& key) {
    if (auto it = index.find(key); it != index.end()) {
      cost -= it->second->cost;
      lru.erase(it->second);
      index.erase(it);
    }
  }
};

ImageCache& ImageCache::shared() {
  static ImageCache cache(foundation::Paths::join(foundation::Paths::cachesDirectory(), "images"));
  return cache;
}

ImageCache::ImageCache(std::string directory, std::int64_t memoryCostLimit) : d_(std::make_unique<Impl>()) {
  d_->directory = std::move(directory);
  d_->limit = std::max<std::int64_t>(memoryCostLimit, 0);
}

ImageCache::~ImageCache() = default;

const std::string& ImageCache::directory() const { return d_->directory; }

std::int64_t ImageCache::costOf(const Image& image) {
  if (!image) return 0;
  return static_cast<std::int64_t>(image.pixelWidth()) * image.pixelHeight() * 4;
}

std::string ImageCache::pathForKey(const std::string& key) const {
  // Keys are URLs or arbitrary texts: a digest makes a safe, fixed-length file name for any of them.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())), QCryptographicHash::Md5)
          .toHex();
  return foundation::Paths::join(d_->directory, digest.toStdString());
}

bool ImageCache::store(const Image& image, const std::string& key, bool toDisk) {
  if (key.empty() || !image) return false;
  {
    std::lock_guard lock(d_->mutex);
    d_->put(key, image);
  }
  if (!toDisk) return true;
  const foundation::Bytes png = image.pngData();
  if (png.empty()) return false;
  return foundation::file::writeAtomically(pathForKey(key),
                                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

bool ImageCache::storeData(const foundation::Bytes& data, const Image& image, const std::string& key) {
  if (key.empty() || data.empty()) return false;
  if (image) {
    std::lock_guard lock(d_->mutex);
    d_->put(key, image);
  }
  return foundation::file::writeAtomically(pathForKey(key),
                                           std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Image ImageCache::memoryImage(const std::string& key) const {
  std::lock_guard lock(d_->mutex);
  auto it = d_->index.find(key);
  if (it == d_->index.end()) return {};
  d_->lru.splice(d_->lru.begin(), d_->lru, it->second);
  return it->second->image;
}

Image ImageCache::diskImage(const std::string& key) const {
  if (key.empty()) return {};
  foundation::Bytes data;
  if (!foundation::file::readAll(pathForKey(key), data)) return {};
  Image image = Image::fromBytes(data, 1);
  if (image) {
    std::lock_guard lock(d_->mutex);
    d_->put(key, image);
  }
  return image;
}

Image ImageCache::image(const std::string& key) const {
  if (Image m = memoryImage(key)) return m;
  return diskImage(key);
}

bool ImageCache::diskContains(const std::string& key) const {
  std::error_code ec;
  return !key.empty() && std::filesystem::is_regular_file(pathForKey(key), ec);
}

void ImageCache::remove(const std::string& key, bool fromDisk) {
  {
    std::lock_guard lock(d_->mutex);
    d_->drop(key);
  }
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
  std::filesystem::remove_all(d_->directory, ec);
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
  d_->trim();
}

}  // namespace views
