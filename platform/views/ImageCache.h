#pragma once
// Images kept by key, in memory and on disk. The memory side holds decoded images up to a cost limit (bytes of
// decoded pixels) and drops the least recently used ones beyond it; it keys a picture by its key and the size class
// it was decoded at (DecodeSize), so a tile and a full-screen page of one picture never share a bitmap of the wrong
// size. The disk side keeps one file per key, as stored or downloaded, in a folder (`<caches>/images` for the
// shared cache) and survives restarts. The shared cache is the one memory cache of decoded pictures for every
// screen. Pictures the app stores itself (such as pictures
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
  // The app's cache: <caches directory>/images (the folder is made on first use), kSharedMemoryCostLimit of memory.
  // Its folder is that of the data directory in use at each call, so that a process which moves to another data
  // directory (a test) never writes into the one it left.
  static ImageCache& shared();
  // 8 MiB: two screens wholly covered with pictures at 750 × 1334 pixels (4 MiB each). A picture on screen, or on
  // a row a list keeps its card for (a couple of screens around its view), is held by its view whatever the bound;
  // the cache brings back at once the pictures of rows coming back from a little beyond that, and any other comes
  // back from the disk. Closing a screen empties it (ViewController::releaseMemoryOfClosedScreens).
  static constexpr std::int64_t kSharedMemoryCostLimit = 8LL * 1024 * 1024;

  explicit ImageCache(std::string directory, std::int64_t memoryCostLimit = kSharedMemoryCostLimit);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  std::string directory() const;

  // Stores the image in memory (at the file's own size class) and, with `toDisk`, as a lossless file (replacing
  // what the key held; every other size class of the key leaves memory). False when the key is empty, the image is
  // null or the file cannot be written (the memory entry is kept then).
  bool store(const Image& image, const std::string& key, bool toDisk = true);
  // Stores encoded image data as it is on disk (a downloaded file keeps its encoding) and `image`, decoded at
  // `size`, in memory.
  bool storeData(const foundation::Bytes& data, const Image& image, const std::string& key,
                 const DecodeSize& size = {});

  // Memory only, the picture decoded at `size`; null when absent.
  Image memoryImage(const std::string& key, const DecodeSize& size = {}) const;
  // The file decoded at `size` (a hit is also kept in memory); null when absent, undecodable or too large
  // (kMaxDecodePixels).
  Image diskImage(const std::string& key, const DecodeSize& size = {}) const;
  // Memory first, then disk.
  Image image(const std::string& key, const DecodeSize& size = {}) const;
  bool diskContains(const std::string& key) const;
  // The file that holds, or would hold, the key.
  std::string pathForKey(const std::string& key) const;

  // Every size class of the key leaves memory.
  void remove(const std::string& key, bool fromDisk = true);
  void clearMemory();
  void clearDisk();

  // Memory accounting: the cost of an image is its pixel count × 4, the bytes of its decoded bitmap.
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
