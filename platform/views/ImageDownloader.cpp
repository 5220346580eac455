#include "platform/views/ImageDownloader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Button.h"
#include "platform/views/ImageCache.h"
#include "platform/views/ImageView.h"

namespace views {

namespace {

foundation::Error imageError(ImageDownloader::ErrorCode code, std::string description) {
  return foundation::Error{ImageDownloader::kErrorDomain, code, std::move(description), foundation::Json::object()};
}

}  // namespace

// Disk reads and decoding run on other threads and use the cache; the downloader's destructor waits for the ones
// running and stops new ones, so the cache may go right after the downloader. The tasks hold this, never the
// downloader's state, so that state always ends on the main thread.
// Named, not anonymous: ImageDownloader::State, a class with external linkage, holds one.
namespace image_downloader_detail {

struct Background {
  explicit Background(ImageCache* c) : cache(c) {}
  ImageCache* cache;
  std::mutex mutex;
  std::condition_variable idle;
  int busy = 0;
  bool closed = false;
  bool enter() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    ++busy;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--busy == 0) idle.notify_all();
  }
  void close() {
    std::unique_lock lock(mutex);
    closed = true;
    idle.wait(lock, [this] { return busy == 0; });
  }
};

}  // namespace image_downloader_detail

// Everything here is touched on the main thread only; the cache itself is thread-safe and is also used from the
// disk and decoding queues.
struct ImageDownloader::State : std::enable_shared_from_this<ImageDownloader::State> {
  struct Waiter {
    std::uint64_t id;
    ImageLoadCompletion completion;
  };
  // One download: a URL and the size its picture is decoded at. Ops are found by opKey(url, size).
  struct Op {
    std::string key;
    std::string url;
    DecodeSize size;
    std::vector<Waiter> waiters;
    bool lowPriority = true;
    bool queued = false;   // waiting for a download slot
    bool running = false;  // the HTTP request is out
    net::RequestHandle handle;
  };

  State(ImageCache& c, net::Session s, int max)
      : cache(c), session(std::move(s)), maxConcurrent(std::max(max, 1)),
        io(dispatch::makeSerialQueue("views.image.decode")),
        background(std::make_shared<image_downloader_detail::Background>(&c)) {}

  ImageCache& cache;
  net::Session session;
  int maxConcurrent;
  // Disk reads and decoding, one at a time on one thread. The C library gives every thread that allocates its own
  // heap (arena), and another thread's heap keeps its top, as much as that thread once held at once, for good: the
  // trim threshold the window sets for frames holds there too, and malloc_trim leaves it alone. Decoders on the
  // global pool so kept a picture's working memory each, some 100 MB for a screen of large pictures after it had
  // closed; one decoder keeps one picture's. Pictures come from the network far slower than one thread decodes
  // them at their drawn size.
  dispatch::QueuePtr io;
  std::shared_ptr<image_downloader_detail::Background> background;
  std::unordered_map<std::string, std::shared_ptr<Op>> ops;
  std::deque<std::shared_ptr<Op>> normalQueue, lowQueue;
  int running = 0;
  std::unordered_set<std::string> failed;
  std::uint64_t nextId = 1;

  static std::string opKey(const std::string& url, const DecodeSize& size) { return url + '\x1f' + size.key(); }

  void forget(const std::shared_ptr<Op>& op) {
    if (auto it = ops.find(op->key); it != ops.end() && it->second == op) ops.erase(it);
  }

  void finish(const std::shared_ptr<Op>& op, const Image& image, const std::optional<foundation::Error>& error,
              ImageSource source) {
    forget(op);
    const auto waiters = std::move(op->waiters);
    op->waiters.clear();
    for (const auto& w : waiters)
      if (w.completion) w.completion(image, error, source);
  }

  void enqueue(const std::shared_ptr<Op>& op) {
    op->queued = true;
    (op->lowPriority ? lowQueue : normalQueue).push_back(op);
    pump();
  }

  void pump() {
    while (running < maxConcurrent && (!normalQueue.empty() || !lowQueue.empty())) {
      auto& q = normalQueue.empty() ? lowQueue : normalQueue;
      auto op = q.front();
      q.pop_front();
      if (!op->queued) continue;  // moved to the normal queue meanwhile
      op->queued = false;
      if (op->waiters.empty()) {  // every caller cancelled while it waited
        forget(op);
        continue;
      }
      start(op);
    }
  }

  void start(const std::shared_ptr<Op>& op) {
    ++running;
    op->running = true;
    std::weak_ptr<State> weak = weak_from_this();
    op->handle = session.get(op->url, [weak, op](net::Response response) {
      auto self = weak.lock();
      if (!self) return;
      self->downloaded(op, std::move(response));
    });
  }

  void downloaded(const std::shared_ptr<Op>& op, net::Response response) {
    --running;
    op->running = false;
    if (response.error) {
      const bool cancelled = response.error->domain == net::kErrorDomain &&
                             response.error->code == static_cast<std::int64_t>(net::ErrorCode::Cancelled);
      if (!cancelled) failed.insert(op->url);
      if (cancelled && op->waiters.empty()) {
        forget(op);
      } else {
        finish(op, {}, response.error, ImageSource::Network);
      }
      pump();
      return;
    }
    pump();
    // Decoding and the disk write stay off the main thread, on the one thread that reads the disk (see `io`).
    std::weak_ptr<State> weak = weak_from_this();
    auto body = std::make_shared<foundation::Bytes>(std::move(response.body));
    io->async([weak, bg = background, op, body] {
      if (!bg->enter()) return;
      Image image = Image::fromBytes(*body, 1, op->size);
      if (image) bg->cache->storeData(*body, image, op->url, op->size);
      bg->leave();
      dispatch::mainQueue()->async([weak, op, image] {
        auto self = weak.lock();
        if (!self) return;
        if (image) {
          self->failed.erase(op->url);
          self->finish(op, image, std::nullopt, ImageSource::Network);
        } else {
          self->failed.insert(op->url);
          self->finish(op, {},
                       imageError(Undecodable, "the data of " + op->url + " is not an image, or too large a one"),
                       ImageSource::Network);
        }
      });
    });
  }

  void cancel(const std::string& key, std::uint64_t id) {
    auto it = ops.find(key);
    if (it == ops.end()) return;
    auto op = it->second;
    auto& ws = op->waiters;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const Waiter& w) { return w.id == id; }), ws.end());
    if (ws.empty() && op->running) {
      // A later request for the URL starts afresh instead of joining a download that reports a cancellation.
      ops.erase(it);
      op->handle.cancel();
    }
  }
};

void ImageLoadToken::cancel() {
  if (auto owner = std::static_pointer_cast<ImageDownloader::State>(owner_.lock())) owner->cancel(opKey_, id_);
  id_ = 0;
}

ImageDownloader& ImageDownloader::shared() {
  // Never destroyed: background work may still use it while the process exits.
  static ImageDownloader* downloader = new ImageDownloader(ImageCache::shared());
  return *downloader;
}

ImageDownloader::ImageDownloader(ImageCache& cache, net::Session session, int maxConcurrent)
    : s_(std::make_shared<State>(cache, std::move(session), maxConcurrent)) {}

ImageDownloader::~ImageDownloader() {
  s_->background->close();
  for (auto& [url, op] : s_->ops)
    if (op->running) op->handle.cancel();
}

ImageCache& ImageDownloader::cache() const { return s_->cache; }

bool ImageDownloader::hasFailed(const std::string& url) const { return s_->failed.count(url) > 0; }

void ImageDownloader::forgetFailures() { s_->failed.clear(); }

std::size_t ImageDownloader::pendingDownloads() const {
  std::size_t n = 0;
  for (const auto& [url, op] : s_->ops)
    if (op->running || op->queued) ++n;
  return n;
}

ImageLoadToken ImageDownloader::load(const std::string& url, const ImageLoadOptions& options,
                                     ImageLoadCompletion completion) {
  auto later = [](ImageLoadCompletion c, foundation::Error e) {
    if (c) dispatch::mainQueue()->async([c = std::move(c), e = std::move(e)] { c({}, e, ImageSource::None); });
  };
  if (url.empty() || url.find("://") == std::string::npos) {
    later(std::move(completion), imageError(BadURL, "not an image URL: " + url));
    return {};
  }
  if (!options.retryFailed && s_->failed.count(url)) {
    later(std::move(completion), imageError(FailedBefore, "the download of " + url + " failed before"));
    return {};
  }
  if (!options.refreshCached) {
    if (Image m = s_->cache.memoryImage(url, options.decodeSize)) {
      if (completion) completion(m, std::nullopt, ImageSource::Memory);
      return {};
    }
  }
  const std::uint64_t id = s_->nextId++;
  const std::string key = State::opKey(url, options.decodeSize);
  ImageLoadToken token(std::weak_ptr<void>(s_), key, id);
  if (auto it = s_->ops.find(key); it != s_->ops.end()) {
    auto& op = it->second;
    op->waiters.push_back({id, std::move(completion)});
    // A normal request lifts a waiting low-priority download.
    if (!options.lowPriority && op->lowPriority) {
      op->lowPriority = false;
      if (op->queued) {
        op->queued = false;  // its entry in the low queue is skipped
        s_->enqueue(op);
      }
    }
    return token;
  }
  auto op = std::make_shared<State::Op>();
  op->key = key;
  op->url = url;
  op->size = options.decodeSize;
  op->lowPriority = options.lowPriority;
  op->waiters.push_back({id, std::move(completion)});
  s_->ops[key] = op;
  if (options.refreshCached) {
    s_->enqueue(op);
    return token;
  }
  std::weak_ptr<State> weak = s_;
  s_->io->async([weak, bg = s_->background, op] {
    if (!bg->enter()) return;
    Image image = bg->cache->diskImage(op->url, op->size);
    bg->leave();
    dispatch::mainQueue()->async([weak, op, image] {
      auto self = weak.lock();
      if (!self) return;
      if (image) {
        self->finish(op, image, std::nullopt, ImageSource::Disk);
      } else if (op->waiters.empty()) {
        self->forget(op);
      } else {
        self->enqueue(op);
      }
    });
  });
  return token;
}

// --- loading into views ---

namespace {

struct ViewLoad {
  std::weak_ptr<View> view;
  ImageLoadToken token;
  std::uint64_t generation = 0;
};

// Main thread only.
std::unordered_map<const View*, ViewLoad>& viewLoads() {
  static std::unordered_map<const View*, ViewLoad> loads;
  return loads;
}

std::uint64_t nextGeneration = 1;

}  // namespace

void cancelImageLoad(const View& view) {
  auto& loads = viewLoads();
  if (auto it = loads.find(&view); it != loads.end()) {
    it->second.token.cancel();
    loads.erase(it);
  }
}

void loadImageInto(const std::shared_ptr<View>& view, const std::string& url, const ImageLoadOptions& options,
                   std::function<void(View& view, const Image& image)> apply, ImageLoadCompletion completion,
                   ImageDownloader* downloader) {
  if (!view) return;
  cancelImageLoad(*view);
  if (url.empty()) return;
  // Entries of views that went away are dropped here, so the table does not grow with dead views.
  auto& loads = viewLoads();
  for (auto it = loads.begin(); it != loads.end();) it = it->second.view.expired() ? loads.erase(it) : std::next(it);

  const std::uint64_t generation = nextGeneration++;
  const View* key = view.get();
  std::weak_ptr<View> weak = view;
  auto done = [weak, key, generation, apply = std::move(apply), completion = std::move(completion)](
                  const Image& image, const std::optional<foundation::Error>& error, ImageSource source) {
    auto& table = viewLoads();
    if (auto it = table.find(key); it != table.end() && it->second.generation == generation) table.erase(it);
    auto v = weak.lock();
    if (!v) return;
    if (image && apply) apply(*v, image);
    if (completion) completion(image, error, source);
  };
  ImageDownloader& d = downloader ? *downloader : ImageDownloader::shared();
  ImageLoadToken token = d.load(url, options, std::move(done));
  if (token.valid()) loads[key] = ViewLoad{weak, token, generation};
}

void setImageURL(const std::shared_ptr<ImageView>& view, const std::string& url, const ImageLoadOptions& options,
                 ImageLoadCompletion completion, ImageDownloader* downloader) {
  loadImageInto(
      view, url, options, [](View& v, const Image& image) { static_cast<ImageView&>(v).setImage(image); },
      std::move(completion), downloader);
}

void setImageURL(const std::shared_ptr<Button>& button, const std::string& url, ControlState state,
                 const ImageLoadOptions& options, ImageLoadCompletion completion, ImageDownloader* downloader) {
  loadImageInto(
      button, url, options,
      [state](View& v, const Image& image) { static_cast<Button&>(v).setImage(image, state); },
      std::move(completion), downloader);
}

}  // namespace views
