#pragma once
// Images kept by key, in memory and on disk. The memory side holds decoded images up to a cost limit (bytes of
// pixels) and drops the least recently used ones beyond it; the disk side keeps one file per key in a folder
// (`<caches>/images` for the shared cache) and survives restarts. Pictures the app stores itself (such as pictures
// waiting to be sent) and downloaded pictures (keyed by URL) live side by side. Safe from any thread; disk calls
// block the calling thread, so screens call them from a background queue.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/JsonFwd.h"
#include "platform/views/Image.h"

namespace views {

class ImageCache {
 public:
  // The app's cache: <caches directory>/images (the folder is made on first use), 64 MB of memory.
  static ImageCache& shared();

  explicit ImageCache(std::string directory, std::int64_t memoryCostLimit = 64LL * 1024 * 1024);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  const std::string& directory() const;

  // Stores the image in memory and, with `toDisk`, as a lossless file (replacing what the key held). False when
  // the key is empty, the image is null or the file cannot be written (the memory entry is kept then).
  bool store(const Image& image, const std::string& key, bool toDisk = true);
  // Stores encoded image data as it is on disk (a downloaded file keeps its encoding) and `image` in memory.
  bool storeData(const foundation::Bytes& data, const Image& image, const std::string& key);

  // Memory only; null when absent.
  Image memoryImage(const std::string& key) const;
  // Disk only (a hit is also kept in memory); null when absent or undecodable.
  Image diskImage(const std::string& key) const;
  // Memory first, then disk.
  Image image(const std::string& key) const;
  bool diskContains(const std::string& key) const;
  // The file that holds, or would hold, the key.
  std::string pathForKey(const std::string& key) const;

  void remove(const std::string& key, bool fromDisk = true);
  void clearMemory();
  void clearDisk();

  // Memory accounting: the cost of an image is its pixel count × 4.
  std::int64_t memoryCost() const;
  std::size_t memoryCount() const;
  std::int64_t memoryCostLimit() const;
  void setMemoryCostLimit(std::int64_t bytes);
  static std::int64_t costOf(const Image& image);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace views
