/*
 * Turns folders and files on disk into albums and assets, and answers requests about them through
 * callbacks. A request is recorded on the caller's thread, then queued on one serial queue, where
 * the authorization is checked before files are looked up. URLs are the only handles callers keep:
 * they are parsed back into folder and file names, and the disk is read afresh for each request,
 * with no cache to go stale. Saving relies on the same queue, because the next free number is
 * found by listing the folder and must be used before another save looks.
 */
#include "platform/device/PhotoLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/device/DeviceInfo.h"
#include "platform/device/MainThread.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace device {

namespace fs = std::filesystem;
using foundation::Bytes;
using foundation::Error;
using foundation::Json;

namespace {

constexpr char kScheme[] = "photos-library";
constexpr int kThumbnailSide = 150;

// Lower case and without the dot, to match what extensionOf returns. The set decides both which
// files are listed as photos and which formats a save stores unconverted, so a new entry changes
// both.
const std::set<std::string>& photoExtensions() {
  static const std::set<std::string> s{"jpg", "jpeg", "png", "gif", "bmp", "webp"};
  return s;
}

const std::set<std::string>& videoExtensions() {
  static const std::set<std::string> s{"mp4", "mov", "m4v"};
  return s;
}

// "Photo.JPG" gives "jpg", and a name without an extension gives an empty string. The cast to
// unsigned char is needed because std::tolower is undefined for negative values, which bytes of
// UTF-8 names can be.
std::string extensionOf(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A name that stands for exactly one entry of a folder: no separators, not "." or "..", not hidden.
bool isSingleComponent(const std::string& name) {
  // Names taken from URLs are joined to the root folder after this test, so "a/b" or ".." must
  // fail here or the path would leave its album. The leading-dot test covers ".", ".." and hidden
  // names at once. A NUL would cut the path short in C file calls.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Error accessDenied() { return Error(kPhotoLibraryErrorDomain, kPhotoErrorAccessDenied, "access to photos is denied"); }

int orientationFrom(QImageIOHandler::Transformations t) {
  // The value is a set of bits, and whole combinations are matched: a half turn is mirror and flip
  // together, so testing single bits would mistake it for a mirror. No transformation ends in the
  // default.
  switch (static_cast<int>(t)) {
    case QImageIOHandler::TransformationRotate180: return kImageOrientationDown;
    case QImageIOHandler::TransformationRotate270: return kImageOrientationLeft;
    case QImageIOHandler::TransformationRotate90: return kImageOrientationRight;
    case QImageIOHandler::TransformationMirror: return kImageOrientationUpMirrored;
    case QImageIOHandler::TransformationFlip: return kImageOrientationDownMirrored;
    case QImageIOHandler::TransformationMirrorAndRotate90: return kImageOrientationLeftMirrored;
    case QImageIOHandler::TransformationFlipAndRotate90: return kImageOrientationRightMirrored;
    default: return kImageOrientationUp;
  }
}

// Gives 0 when the file cannot be examined, which sorts it before dated files. For example, 12 s
// and 345,678,901 ns become 12345; the rest of the nanoseconds is dropped.
std::int64_t modifiedMs(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// Builds the asset from the file as it is now, and gives nothing for folders, hidden names and
// extensions in neither list. Listing an album and looking up a URL both come through here, so
// they agree on what an asset is.
std::optional<PhotoAsset> assetAt(const std::string& album, const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const std::string name = file.filename().string();
  if (!isSingleComponent(name)) return std::nullopt;
  const std::string ext = extensionOf(file);
  PhotoAsset a;
  if (photoExtensions().count(ext)) {
    a.type = AssetType::Photo;
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    // The extension alone makes a file a photo. When its size cannot be read the asset is still
    // listed, with 0 by 0 pixels, and the failure shows only when its image is requested.
    if (size.isValid()) {
      a.pixelWidth = size.width();
      a.pixelHeight = size.height();
    }
    a.orientation = orientationFrom(reader.transformation());
  } else if (videoExtensions().count(ext)) {
    a.type = AssetType::Video;
  } else {
    return std::nullopt;
  }
  a.url = PhotoLibrary::assetURL(album, name);
  a.path = file.string();
  a.dateMs = modifiedMs(file);
  return a;
}

std::vector<PhotoAsset> assetsIn(const std::string& album, bool photosOnly) {
  std::vector<PhotoAsset> out;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened yields an empty range instead of
  // an exception, so the result is then an empty list.
  for (const auto& entry : fs::directory_iterator(fs::path(PhotoLibrary::rootDirectory()) / album, ec)) {
    auto a = assetAt(album, entry.path());
    if (a && (!photosOnly || a->type == AssetType::Photo)) out.push_back(std::move(*a));
  }
  std::sort(out.begin(), out.end(), [](const PhotoAsset& x, const PhotoAsset& y) {
    // The path breaks ties to keep the order stable between calls, since directory iteration has
    // no fixed order. All files here share one folder, so comparing paths compares file names.
    return x.dateMs != y.dateMs ? x.dateMs < y.dateMs : x.path < y.path;
  });
  return out;
}

std::optional<PhotoGroup> groupNamed(const std::string& album) {
  if (!isSingleComponent(album)) return std::nullopt;
  const fs::path dir = fs::path(PhotoLibrary::rootDirectory()) / album;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  PhotoGroup g;
  const bool savedPhotos = album == kSavedPhotosAlbumName;
  g.name = savedPhotos ? kSavedPhotosAlbumTitle : album;
  g.type = savedPhotos ? kPhotoGroupSavedPhotos : kPhotoGroupAlbum;
  g.url = PhotoLibrary::groupURL(album);
  g.path = dir.string();
  // Counting builds every asset of the album, which opens each photo to read its size, so the cost
  // of describing a group grows with its number of files. The conditional selects which counter is
  // incremented.
  for (const auto& a : assetsIn(album, false)) ++(a.type == AssetType::Photo ? g.photoCount : g.videoCount);
  return g;
}

// The album and file named by an asset URL, when the URL is well formed.
std::optional<std::pair<std::string, std::string>> parseAssetURL(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  if (u.scheme() != kScheme || u.host() != "asset") return std::nullopt;
  const QUrlQuery q(u);
  const std::string album = q.queryItemValue("album", QUrl::FullyDecoded).toStdString();
  const std::string file = q.queryItemValue("file", QUrl::FullyDecoded).toStdString();
  // Checked after decoding, so a slash written as "%2F" is seen and refused. A missing query item
  // decodes to an empty string and is refused as well.
  if (!isSingleComponent(album) || !isSingleComponent(file)) return std::nullopt;
  return std::make_pair(album, file);
}

std::optional<std::string> parseGroupURL(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  if (u.scheme() != kScheme || u.host() != "group") return std::nullopt;
  const std::string album = QUrlQuery(u).queryItemValue("name", QUrl::FullyDecoded).toStdString();
  if (!isSingleComponent(album)) return std::nullopt;
  return album;
}

std::optional<PhotoAsset> assetForURLNow(const std::string& url) {
  auto parts = parseAssetURL(url);
  if (!parts) return std::nullopt;
  // The URL proves only that the names are well formed; assetAt then finds out whether the file
  // exists and is of a listed type.
  return assetAt(parts->first, fs::path(PhotoLibrary::rootDirectory()) / parts->first / parts->second);
}

// Encodes `image` as JPEG, or PNG when it has transparency.
PhotoImage encode(const QImage& image, const std::string& path) {
  // The orientation stays at its default, up, so callers must pass pixels that are already
  // upright. JPEG cannot hold transparency, hence the PNG branch; 90 is the JPEG quality.
  PhotoImage out;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.hasAlphaChannel()) {
    image.save(&buffer, "PNG");
    out.mimeType = "image/png";
  } else {
    image.save(&buffer, "JPEG", 90);
    out.mimeType = "image/jpeg";
  }
  out.data.assign(bytes.begin(), bytes.end());
  out.pixelWidth = image.width();
  out.pixelHeight = image.height();
  out.path = path;
  return out;
}

// The reader applies the stored orientation while decoding, so width and height may be swapped
// against the asset's: a photo stored as 4000 by 3000 with a quarter turn comes out as 3000 by
// 4000. Callers must measure the returned image, not the asset.
std::optional<QImage> readUpright(const PhotoAsset& asset) {
  QImageReader reader(QString::fromStdString(asset.path));
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

std::string mimeTypeOf(const QByteArray& format) {
  const std::string f = format.toLower().toStdString();
  if (f == "jpg" || f == "jpeg") return "image/jpeg";
  return f.empty() ? "application/octet-stream" : "image/" + f;
}

// The first free "IMG_NNNN.<ext>" of the saved-photos album.
fs::path nextSavedPhotoPath(const std::string& ext) {
  // Takes one past the highest number in use, whatever the extension: with IMG_0001.jpg and
  // IMG_0007.png present the result is number 8, and gaps are not filled. Nothing is reserved, so
  // the caller must write the file before the next call on the queue.
  const fs::path dir = PhotoLibrary::savedPhotosDirectory();
  int highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().stem().string();
    if (name.rfind("IMG_", 0) != 0) continue;
    // std::stoi throws when no digits follow the prefix or the number does not fit an int; such
    // names are simply passed over.
    try {
      std::size_t used = 0;
      const int n = std::stoi(name.substr(4), &used);
      // Counts only names that are a number to the end. "IMG_12 copy" parses as 12 but uses 2 of
      // the 7 characters after the prefix, so it is ignored.
      if (used == name.size() - 4) highest = std::max(highest, n);
    } catch (...) {
    }
  }
  char name[32];
  // Four digits is a minimum width: after 9999 comes IMG_10000. The buffer holds the longest int
  // and the short extensions passed in.
  std::snprintf(name, sizeof name, "IMG_%04d.%s", highest + 1, ext.c_str());
  return dir / name;
}

}  // namespace

// Queued blocks hold this through a shared pointer instead of the library object, so it lives
// until the last of them has run. The mutex guards the status, which callers may change from their
// own threads while the queue works.
struct PhotoLibrary::State {
  mutable std::mutex mutex;
  int status = kPhotoAuthorized;
  dispatch::QueuePtr queue = dispatch::makeSerialQueue("device.photo-library");
  Recorder recorder;

  // Whether an access may go on; a not-determined status is granted by this first access.
  bool grant() {
    // Testing and upgrading under one lock keeps a status set in between from being overwritten.
    // It is called when a request runs, not when it is made, so a status changed while the request
    // waits in the queue still counts.
    std::lock_guard lock(mutex);
    if (status == kPhotoNotDetermined) status = kPhotoAuthorized;
    return status == kPhotoAuthorized;
  }
};

PhotoLibrary::PhotoLibrary() : state_(std::make_shared<State>()) {}

PhotoLibrary& PhotoLibrary::shared() {
  static PhotoLibrary library;
  return library;
}

std::string PhotoLibrary::rootDirectory() {
  const std::string root = foundation::Paths::join(foundation::Paths::dataDirectory(), "Photos");
  foundation::Paths::ensureDirectory(root);
  return root;
}

std::string PhotoLibrary::savedPhotosDirectory() {
  const std::string dir = foundation::Paths::join(rootDirectory(), kSavedPhotosAlbumName);
  foundation::Paths::ensureDirectory(dir);
  return dir;
}

std::string PhotoLibrary::groupURL(const std::string& albumName) {
  QUrl u;
  u.setScheme(kScheme);
  u.setHost("group");
  QUrlQuery q;
  // The name is percent-encoded before it joins the query, so "&", "=" or "#" in a folder name
  // cannot be taken for URL syntax: "A & B" becomes "A%20%26%20B". parseGroupURL reverses this.
  q.addQueryItem("name", QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(albumName))));
  u.setQuery(q);
  return u.toString(QUrl::FullyEncoded).toStdString();
}

std::string PhotoLibrary::assetURL(const std::string& albumName, const std::string& fileName) {
  QUrl u;
  u.setScheme(kScheme);
  u.setHost("asset");
  QUrlQuery q;
  q.addQueryItem("album", QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(albumName))));
  q.addQueryItem("file", QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(fileName))));
  u.setQuery(q);
  return u.toString(QUrl::FullyEncoded).toStdString();
}

int PhotoLibrary::authorizationStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

void PhotoLibrary::setAuthorizationStatus(int status) {
  std::lock_guard lock(state_->mutex);
  state_->status = status;
}

void PhotoLibrary::enumerateGroups(int types, std::function<void(const PhotoGroup&)> onGroup,
                                   std::function<void()> onDone, ErrorHandler onError) {
  state_->recorder.record("enumerateGroups", {{"types", types}});
  auto st = state_;
  // Everything is captured by value because the caller's arguments may be gone when the block
  // runs. On refusal only the error handler is called, so onDone does not mark the end of every
  // request.
  st->queue->async([st, types, onGroup, onDone, onError] {
    if (!st->grant()) {
      if (onError) onError(accessDenied());
      return;
    }
    savedPhotosDirectory();  // the camera roll always exists
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(rootDirectory(), ec)) {
      const std::string name = entry.path().filename().string();
      // The saved-photos folder is left out here and put in front after the sort, which gives it
      // first place whatever the other names are.
      if (entry.is_directory(ec) && isSingleComponent(name) && name != kSavedPhotosAlbumName) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), kSavedPhotosAlbumName);
    for (const auto& name : names) {
      auto g = groupNamed(name);
      // The types are a bit mask: asking for 2 skips the saved-photos album, since 16 & 2 is 0. A
      // folder removed since the listing gives no group and is skipped.
      if (g && (g->type & types) && onGroup) onGroup(*g);
    }
    if (onDone) onDone();
  });
}

void PhotoLibrary::groupForURL(const std::string& url, std::function<void(const std::optional<PhotoGroup>&)> onGroup,
                               ErrorHandler onError) {
  state_->recorder.record("groupForURL", {{"url", url}});
  auto st = state_;
  st->queue->async([st, url, onGroup, onError] {
    if (!st->grant()) {
      if (onError) onError(accessDenied());
      return;
    }
    auto album = parseGroupURL(url);
    if (onGroup) onGroup(album ? groupNamed(*album) : std::nullopt);
  });
}

void PhotoLibrary::assets(const std::string& groupURL, bool photosOnly,
                          std::function<void(const std::optional<std::vector<PhotoAsset>>&)> onAssets,
                          ErrorHandler onError) {
  state_->recorder.record("assets", {{"url", groupURL}, {"photosOnly", photosOnly}});
  auto st = state_;
  st->queue->async([st, groupURL, photosOnly, onAssets, onError] {
    if (!st->grant()) {
      if (onError) onError(accessDenied());
      return;
    }
    auto album = parseGroupURL(groupURL);
    if (!onAssets) return;
    // assetsIn returns an empty list for a missing folder too, so the group is looked up first to
    // tell an unknown album, answered with nullopt, from an album that is merely empty.
    if (!album || !groupNamed(*album)) {
      onAssets(std::nullopt);
    } else {
      onAssets(assetsIn(*album, photosOnly));
    }
  });
}

void PhotoLibrary::assetForURL(const std::string& url, std::function<void(const std::optional<PhotoAsset>&)> onAsset,
                               ErrorHandler onError) {
  state_->recorder.record("assetForURL", {{"url", url}});
  auto st = state_;
  st->queue->async([st, url, onAsset, onError] {
    if (!st->grant()) {
      if (onError) onError(accessDenied());
      return;
    }
    if (onAsset) onAsset(assetForURLNow(url));
  });
}

namespace {

// Runs `make` on the asset of `url` on the library queue and reports its image, nothing, or an error.
void imageRequest(const std::shared_ptr<PhotoLibrary::State>& st, const std::string& url,
                  PhotoLibrary::ImageHandler onImage, PhotoLibrary::ErrorHandler onError,
                  std::function<std::optional<PhotoImage>(const PhotoAsset&)> make) {
  // An unknown URL is an ordinary answer and goes to the image handler as nullopt, while a file
  // that is there but gives no image goes to the error handler. One request therefore reaches one
  // of the two handlers.
  st->queue->async([st, url, onImage, onError, make] {
    if (!st->grant()) {
      if (onError) onError(accessDenied());
      return;
    }
    auto asset = assetForURLNow(url);
    if (!asset) {
      if (onImage) onImage(std::nullopt);
      return;
    }
    // A video never reaches `make`; its empty result is reported as an unreadable photo.
    auto image = asset->type == AssetType::Photo ? make(*asset) : std::nullopt;
    if (!image) {
      if (onError) onError(Error(kPhotoLibraryErrorDomain, kPhotoErrorUnreadable, "the photo cannot be read"));
      return;
    }
    if (onImage) onImage(image);
  });
}

}  // namespace

void PhotoLibrary::thumbnail(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError) {
  state_->recorder.record("thumbnail", {{"url", assetURL}});
  imageRequest(state_, assetURL, std::move(onImage), std::move(onError),
               [](const PhotoAsset& asset) -> std::optional<PhotoImage> {
                 auto image = readUpright(asset);
                 if (!image) return std::nullopt;
                 // Scales until the shorter side is 150, then cuts the middle out of the longer
                 // one: 4000 by 3000 becomes 200 by 150, and the copy starts at x = 25, y = 0.
                 // Smaller photos are enlarged the same way, so the square is always filled.
                 const QImage filled = image->scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatioByExpanding,
                                                     Qt::SmoothTransformation);
                 const QImage square = filled.copy((filled.width() - kThumbnailSide) / 2,
                                                   (filled.height() - kThumbnailSide) / 2, kThumbnailSide,
                                                   kThumbnailSide);
                 return encode(square, asset.path);
               });
}

void PhotoLibrary::fullScreenImage(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError) {
  state_->recorder.record("fullScreenImage", {{"url", assetURL}});
  imageRequest(state_, assetURL, std::move(onImage), std::move(onError),
               [](const PhotoAsset& asset) -> std::optional<PhotoImage> {
                 auto image = readUpright(asset);
                 if (!image) return std::nullopt;
                 const ScreenSize screen = DeviceInfo::screenSize();
                 const double scale = DeviceInfo::screenScale();
                 // Screen size times scale gives the limit in pixels: 375 by 667 at scale 2 allows
                 // 750 by 1334, and an upright photo of 3000 by 4000 then becomes 750 by 1000. The
                 // floor of 1 keeps a tiny or zero screen size from asking for an empty image.
                 const int maxW = std::max(1, static_cast<int>(screen.width * scale));
                 const int maxH = std::max(1, static_cast<int>(screen.height * scale));
                 if (image->width() > maxW || image->height() > maxH) {
                   *image = image->scaled(maxW, maxH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                 }
                 return encode(*image, asset.path);
               });
}

void PhotoLibrary::fullResolutionImage(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError) {
  state_->recorder.record("fullResolutionImage", {{"url", assetURL}});
  imageRequest(state_, assetURL, std::move(onImage), std::move(onError),
               [](const PhotoAsset& asset) -> std::optional<PhotoImage> {
                 PhotoImage out;
                 // The bytes go out without being decoded or turned, so the stored pixel size and
                 // orientation go with them and the receiver has to apply the turn. The reader
                 // serves only to confirm an image and name its format.
                 if (!foundation::file::readAll(asset.path, out.data)) return std::nullopt;
                 QImageReader reader(QString::fromStdString(asset.path));
                 if (!reader.canRead()) return std::nullopt;
                 out.mimeType = mimeTypeOf(reader.format());
                 out.pixelWidth = asset.pixelWidth;
                 out.pixelHeight = asset.pixelHeight;
                 out.orientation = asset.orientation;
                 out.path = asset.path;
                 return out;
               });
}

void PhotoLibrary::saveImageToSavedPhotos(const Bytes& image, SaveCompletion completion) {
  state_->recorder.record("saveImageToSavedPhotos", {{"size", image.size()}});
  auto st = state_;
  st->queue->async([st, image, completion] {
    std::optional<std::string> url;
    std::optional<Error> error;
    // The reader works on this buffer, so both must outlive it. The format is found from the data
    // itself, as no file name comes with it.
    QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const std::string format = reader.format().toLower().toStdString();
    if (!st->grant()) {
      error = accessDenied();
    } else if (image.empty() || format.empty() || !reader.size().isValid()) {
      error = Error(kPhotoLibraryErrorDomain, kPhotoErrorNotAnImage, "the data is not an image");
    } else {
      // Bytes of a format the library lists are stored as they are; any other image is stored as PNG.
      const std::string ext = format == "jpeg" ? "jpg" : format;
      // "jpeg" is stored under "jpg"; a format outside the list, such as "tiff", is decoded and
      // written as PNG, because a file with its own extension would not be listed as an asset.
      const bool keep = photoExtensions().count(ext) > 0;
      const fs::path path = nextSavedPhotoPath(keep ? ext : "png");
      std::string reason;
      bool written;
      if (keep) {
        written = foundation::file::writeAtomically(
            path.string(), std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), &reason);
      } else {
        const QImage decoded = QImage::fromData(bytes);
        written = !decoded.isNull() && decoded.save(QString::fromStdString(path.string()), "PNG");
        if (!written) reason = "cannot convert the image";
      }
      if (written) {
        // Dated by the app's clock, so the library's order follows it (also under a test's virtual time).
        const std::int64_t ms = foundation::Clock::nowMs();
        // Sets access and modification time alike. For 12345 ms this is 12 s and 345,000,000 ns,
        // which modifiedMs reads back as 12345.
        const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        url = assetURL(kSavedPhotosAlbumName, path.filename().string());
      } else {
        error = Error(kPhotoLibraryErrorDomain, kPhotoErrorWriteFailed, reason);
      }
    }
    // A second entry, besides the one made at the call, holds the outcome; code 0 means success.
    // It is recorded before the completion is posted, so the completion can already find it.
    st->recorder.record("saved", {{"url", url ? Json(*url) : Json(nullptr)}, {"error", error ? error->code : 0}});
    if (completion) detail::laterOnMain([completion, url, error] { completion(url, error); });
  });
}

void PhotoLibrary::saveImageFileToSavedPhotos(const std::string& path, SaveCompletion completion) {
  // The file is read on the caller's thread, before any authorization check, so an unreadable file
  // is reported as such even when access is denied. This branch records under the name the other
  // save uses, so either path leaves one such entry.
  Bytes data;
  if (!foundation::file::readAll(path, data)) {
    state_->recorder.record("saveImageToSavedPhotos", {{"path", path}, {"size", 0}});
    if (completion) {
      detail::laterOnMain([completion] {
        completion(std::nullopt, Error(kPhotoLibraryErrorDomain, kPhotoErrorUnreadable, "the file cannot be read"));
      });
    }
    return;
  }
  saveImageToSavedPhotos(data, std::move(completion));
}

Recorder& PhotoLibrary::recorder() { return state_->recorder; }

void PhotoLibrary::reset() {
  // Draining the queue first keeps a save in progress from recording its outcome after the clear
  // below. Stored photos stay on disk, and completions already posted to the main thread still
  // run.
  state_->queue->sync([] {});  // lets running requests finish first
  {
    std::lock_guard lock(state_->mutex);
    state_->status = kPhotoAuthorized;
  }
  state_->recorder.clear();
}

}  // namespace device
