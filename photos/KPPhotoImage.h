#pragma once
// The one picture record every screen shares: an asset of the device photo library, a picture on the server (or
// one of this device known only by its image-cache key), a photo just taken, or a tile of the picker grid. It
// holds the images it was given or loaded from the library and hands out the others through blocks (a picture of
// the image cache is answered from the shared cache, memory first, and not held); it gives the image server's sized
// addresses of a server picture; and it saves a picture for sending as a reduced copy in the image cache plus the
// image attachment of a message.
//
// Threads: screens use records on the main thread; saving runs on any thread. An image block runs on the thread
// that has the answer: at once on the calling thread for held images and cache look-ups, on the photo library's
// thread for library loads. Every image request answers exactly once, with a null image when there is none. The
// held images are guarded, since library answers write them off the main thread.
//
// KPPhotoList is the chosen list that the picker screens share by object: appends and removals are observable
// calls, so a screen can follow the count.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/rx/Hook.h"
#include "platform/views/Image.h"

enum KPPhotoImageKind : std::uint64_t {
  KPPhotoImageKindLibrary = 0,  // asset of the device library, loaded by its URL
  KPPhotoImageKindNet = 1,      // server picture or local picture: the image cache only
  KPPhotoImageKindCamera = 2,   // camera tile of the grid
  KPPhotoImageKindVideo = 3,    // video tile
  KPPhotoImageKindAdd = 4,      // add tile of the upload sheet
  KPPhotoImageKindCapture = 5,  // photo just taken
};

class KPPhotoImage;
using KPPhotoImagePtr = std::shared_ptr<KPPhotoImage>;

class KPPhotoImage : public std::enable_shared_from_this<KPPhotoImage> {
 public:
  // The image, or a null image for nothing.
  using ImageBlock = std::function<void(const views::Image& image)>;
  using SaveBlock = std::function<void(const std::optional<foundation::Json>& attachment)>;

  // A record of the kind with the URL; the image becomes the held full-resolution image. Tiles (kinds 2, 3, 4)
  // made without an image hold a 1×1 grey of RGB(249, 248, 247).
  static KPPhotoImagePtr createPhotoImage(std::int32_t type, std::optional<std::string> url,
                                          views::Image image = {});
  // A kind-1 record known by its image-cache key, without URL.
  static KPPhotoImagePtr createPhotoImageIdentifer(std::optional<std::string> identifer, views::Image image = {});

  // An empty text counts as absent.
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
  // The server's sized addresses, computed on every read; none without URL.
  std::optional<std::string> urlThumb() const;
  std::optional<std::string> urlFullScreen() const;

  const std::optional<std::string>& identifer() const { return identifer_; }
  void setIdentifer(std::optional<std::string> key) { identifer_ = std::move(key); }
  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t type) { type_ = type; }
  bool isTile() const;
  bool selected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  // The "data" of the picture's image attachment; only "width" and "height" are read.
  const foundation::Json& imageInfo() const { return imageInfo_; }
  void setImageInfo(foundation::Json info) { imageInfo_ = std::move(info); }
  // The asset information of a library picture (KPALAssetsType, KPALAssetsURL, KPALAssetsDate).
  const foundation::Json& photoInfo() const { return photoInfo_; }
  void setPhotoInfo(foundation::Json info) { photoInfo_ = std::move(info); }

  // The public requests. A call without a block does nothing.
  void imageThumb(ImageBlock block);
  void imageFullScreen(ImageBlock block);
  void imageFullResolution(ImageBlock block);
  // Loads of a library asset; failures answer a null image.
  void imageThumbFromLibrary(ImageBlock block);
  void imageFullScreenFromLibrary(ImageBlock block);
  void imageFullResolutionFromLibrary(ImageBlock block);
  // Image-cache look-ups of a kind-1 record.
  void imageThumbFromNet(ImageBlock block);
  void imageFullScreenFromNet(ImageBlock block);
  void imageFullResolutionFromNet(ImageBlock block);
  // The cache's "<key>_thumb" (thumb) or "<key>" entry; a null image when neither is found (a record with a URL
  // is then loaded by its caller through the image downloader).
  void imageNetBlock(ImageBlock block, bool thumb);
  // The thumbnail when it is at hand without reading a file or waiting: an image the record holds, else the shared
  // cache's memory entry of the key's "_thumb" or of the thumbnail address decoded at `size`. Null otherwise.
  views::Image memoryThumb(const views::DecodeSize& size) const;
  // Drops the held images of a record that has a URL (they can be obtained again).
  void imageRecycle();

  // Stores the picture for sending (upright, shorter side at most 720 under a new key, at most 180 under key +
  // "_thumb") and gives the block the image attachment with "local": true; nothing when there is no image.
  void saveInDisk(SaveBlock block);

  // What is held now (tests and the gallery).
  views::Image heldThumb() const;
  views::Image heldFullResolution() const;

  // A new key that the image cache does not hold: "__image__", the time in milliseconds (moved on past the last one
  // this process gave out, so one device's keys keep their order), "-" and 16 random hex digits, so that pictures
  // saved on two devices at the same moment never share a key on the cloud store.
  static std::string newImageKey();

 private:
  void setHeldThumb(const views::Image& image);
  void setHeldFullResolution(const views::Image& image);
  bool hasURL() const { return url_ && !url_->empty(); }
  bool hasIdentifer() const { return identifer_ && !identifer_->empty(); }

  std::optional<std::string> url_;
  std::optional<std::string> identifer_;
  std::uint64_t type_ = KPPhotoImageKindLibrary;
  bool selected_ = false;
  foundation::Json imageInfo_;
  foundation::Json photoInfo_;
  mutable std::mutex mutex_;
  views::Image thumb_;
  views::Image fullResolution_;
};

// Escapes what a URL may not hold (a space becomes "%20"); escapes already in the text stay as they are.
std::string KPEscapedURLText(const std::string& text);

// The chosen list of the picker screens, shared by object. Two records are the same picture when their URL texts
// are equal (records without URL are never the same). Main thread only.
class KPPhotoList {
 public:
  KPPhotoList() = default;
  explicit KPPhotoList(std::vector<KPPhotoImagePtr> items) : items_(std::move(items)) {}
  static std::shared_ptr<KPPhotoList> make(std::vector<KPPhotoImagePtr> items = {}) {
    return std::make_shared<KPPhotoList>(std::move(items));
  }
  // A new list of the same records.
  std::shared_ptr<KPPhotoList> copy() const { return make(items_); }

  const std::vector<KPPhotoImagePtr>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const KPPhotoImagePtr& at(std::size_t index) const { return items_.at(index); }

  // The plain operations; every append and removal is announced after it happened.
  void addObject(const KPPhotoImagePtr& image);
  void insertObject(const KPPhotoImagePtr& image, std::size_t index);
  // Removes every occurrence of that very record.
  void removeObject(const KPPhotoImagePtr& image);
  void removeObjectAt(std::size_t index);
  void removeAllObjects();
  rx::Signal<KPPhotoImagePtr> didAddSignal() const { return addHook_.signal(); }
  rx::Signal<KPPhotoImagePtr> didRemoveSignal() const { return removeHook_.signal(); }

  // The picture operations.
  bool containsPhotoImage(const KPPhotoImagePtr& image) const;
  void addPhotoImage(const KPPhotoImagePtr& image);
  void insertPhotoImage(const KPPhotoImagePtr& image, std::size_t index);
  // Removes the record itself, then the first other record with its URL text; that record's position or −1.
  std::int32_t removePhotoImage(const KPPhotoImagePtr& image);
  // The position of that very record, −1 when it is not in the list.
  std::int32_t indexOfPhotoImage(const KPPhotoImagePtr& image) const;
  // The pictures (kinds 0, 1 and 5) in order.
  std::vector<KPPhotoImagePtr> photoImages() const;
  // Removes the tiles (kinds 2, 3 and 4).
  void removeSystemPhotoImage();

 private:
  std::vector<KPPhotoImagePtr> items_;
  rx::Hook<KPPhotoImagePtr> addHook_;
  rx::Hook<KPPhotoImagePtr> removeHook_;
};
using KPPhotoListPtr = std::shared_ptr<KPPhotoList>;

// The pictures of a list (kinds 0, 1 and 5).
std::vector<KPPhotoImagePtr> KPPhotoImagesWithoutTiles(const std::vector<KPPhotoImagePtr>& images);
