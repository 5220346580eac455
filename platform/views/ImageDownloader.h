#pragma once
// Downloads images by URL through the HTTP client and keeps them in an ImageCache under the URL: the file as
// downloaded on disk, the picture decoded at scale 1 and at the caller's DecodeSize in memory. A URL is looked up in
// memory (at that size), then on disk, then downloaded; requests for a URL at a size already on their way join
// that download. A URL that
// failed is remembered and fails again at once unless the caller asks to retry failed URLs. At most a few downloads
// run together; low-priority requests wait behind the others. Disk reads and decoding run one at a time on a thread
// of the downloader's own. Call from the main thread; completions run there.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/Http.h"
#include "platform/views/Image.h"

namespace views {

class Button;
class ImageCache;
class ImageView;
class View;
enum class ControlState : std::uint32_t;

struct ImageLoadOptions {
  bool retryFailed = false;  // download again a URL that failed before
  bool lowPriority = false;  // start after the downloads of normal priority
  bool refreshCached = false;  // skip the caches and download again
  // The size to decode to: the frame it is drawn in, at the screen's scale. The default decodes at the file's size.
  DecodeSize decodeSize{};
};

enum class ImageSource { None, Memory, Disk, Network };

// The image, or the error when there is none. Cancelled loads are not completed.
using ImageLoadCompletion =
    std::function<void(const Image& image, const std::optional<foundation::Error>& error, ImageSource source)>;

// Names one caller's request; cancelling it leaves the other callers of the same URL waiting.
class ImageLoadToken {
 public:
  ImageLoadToken() = default;
  void cancel();
  bool valid() const { return id_ != 0; }

 private:
  friend class ImageDownloader;
  ImageLoadToken(std::weak_ptr<void> owner, std::string opKey, std::uint64_t id)
      : owner_(std::move(owner)), opKey_(std::move(opKey)), id_(id) {}
  std::weak_ptr<void> owner_;
  std::string opKey_;
  std::uint64_t id_ = 0;
};

class ImageDownloader {
 public:
  inline static constexpr char kErrorDomain[] = "views.image";
  // Undecodable also names a picture whose header claims more than kMaxDecodePixels.
  enum ErrorCode : std::int64_t { BadURL = 1, Undecodable = 2, FailedBefore = 3 };

  // Over ImageCache::shared() with a plain session.
  static ImageDownloader& shared();
  explicit ImageDownloader(ImageCache& cache, net::Session session = net::Session(), int maxConcurrent = 6);
  ~ImageDownloader();
  ImageDownloader(const ImageDownloader&) = delete;
  ImageDownloader& operator=(const ImageDownloader&) = delete;

  // A memory hit completes before load() returns; everything else completes later on the main thread.
  ImageLoadToken load(const std::string& url, const ImageLoadOptions& options, ImageLoadCompletion completion);

  bool hasFailed(const std::string& url) const;
  void forgetFailures();
  // Downloads running or waiting for a slot.
  std::size_t pendingDownloads() const;
  ImageCache& cache() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// Loads `url` into a view: `apply` receives the image on success (the view is held weakly; nothing happens once it
// is gone). A newer load into the same view cancels the older one, so a reused cell never shows a stale picture. No
// placeholder is shown meanwhile; an empty URL only cancels.
void loadImageInto(const std::shared_ptr<View>& view, const std::string& url, const ImageLoadOptions& options,
                   std::function<void(View& view, const Image& image)> apply, ImageLoadCompletion completion = {},
                   ImageDownloader* downloader = nullptr);
// The image view form: the image becomes the view's image.
void setImageURL(const std::shared_ptr<ImageView>& view, const std::string& url, const ImageLoadOptions& options = {},
                 ImageLoadCompletion completion = {}, ImageDownloader* downloader = nullptr);
// The button form: the image becomes the button's image for `state`.
void setImageURL(const std::shared_ptr<Button>& button, const std::string& url, ControlState state,
                 const ImageLoadOptions& options = {}, ImageLoadCompletion completion = {},
                 ImageDownloader* downloader = nullptr);
// Cancels the load running into the view, if any.
void cancelImageLoad(const View& view);

}  // namespace views
