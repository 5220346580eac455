#pragma once
// The device photo library. Albums are the folders under <data>/Photos; the saved-photos album (the camera
// roll, type 16) is <data>/Photos/Camera Roll and always exists, every other folder is an album of type 2. An album
// is named by its folder, except the camera roll, which is named as the phone's own library names it in the app's
// language ("相机胶卷"); its URL still names the folder.
// Photos are the image files of a folder (jpg, jpeg, png, gif, bmp, webp), videos the video files (mp4, mov,
// m4v); other files and hidden ones are not assets. An album's order is by date (the file's modification time),
// then by file name.
//
// Albums and assets have stable URLs ("photos-library://group?name=…", "photos-library://asset?album=…&file=…").
// Images are handed out as encoded bytes with their pixel size, never as a view-layer type.
//
// Like a phone's library, answers come on the library's own thread (never the caller's, never the main thread),
// except the completion of a save, which comes on the main thread. A URL that names no album or asset answers
// std::nullopt; a library failure (access refused, unreadable file) goes to the error handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Recorder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JsonFwd.h"

namespace device {

enum PhotoAuthorization : int {
  kPhotoNotDetermined = 0,
  kPhotoRestricted = 1,
  kPhotoDenied = 2,
  kPhotoAuthorized = 3,
};

// Album type bits.
inline constexpr int kPhotoGroupLibrary = 1;
inline constexpr int kPhotoGroupAlbum = 2;
inline constexpr int kPhotoGroupSavedPhotos = 16;
inline constexpr int kPhotoGroupAll = kPhotoGroupLibrary | kPhotoGroupAlbum | kPhotoGroupSavedPhotos;

inline constexpr char kSavedPhotosAlbumName[] = "Camera Roll";  // the folder
inline constexpr char kSavedPhotosAlbumTitle[] = "相机胶卷";        // PhotoGroup::name

inline constexpr char kPhotoLibraryErrorDomain[] = "PhotoLibraryErrorDomain";
inline constexpr std::int64_t kPhotoErrorAccessDenied = 1;
inline constexpr std::int64_t kPhotoErrorUnreadable = 2;
inline constexpr std::int64_t kPhotoErrorWriteFailed = 3;
inline constexpr std::int64_t kPhotoErrorNotAnImage = 4;

// How an image's pixels are turned to be seen upright (the same values as the view layer's orientation).
enum ImageOrientation : int {
  kImageOrientationUp = 0,
  kImageOrientationDown = 1,
  kImageOrientationLeft = 2,
  kImageOrientationRight = 3,
  kImageOrientationUpMirrored = 4,
  kImageOrientationDownMirrored = 5,
  kImageOrientationLeftMirrored = 6,
  kImageOrientationRightMirrored = 7,
};

enum class AssetType { Photo, Video };

struct PhotoGroup {
  std::string name;
  int type = kPhotoGroupAlbum;
  std::string url;
  std::string path;
  std::int64_t photoCount = 0;  // photos only; videos are not counted
  std::int64_t videoCount = 0;
};

struct PhotoAsset {
  std::string url;
  std::string path;
  AssetType type = AssetType::Photo;
  std::int64_t dateMs = 0;  // modification time, ms since 1970
  int pixelWidth = 0;       // as stored, before the orientation is applied (0 for videos)
  int pixelHeight = 0;
  int orientation = kImageOrientationUp;
};

struct PhotoImage {
  foundation::Bytes data;  // encoded image
  std::string mimeType;    // "image/jpeg", "image/png", …
  int pixelWidth = 0;
  int pixelHeight = 0;
  int orientation = kImageOrientationUp;  // of `data` as it is
  std::string path;                       // the asset's file
};

class PhotoLibrary {
 public:
  using ErrorHandler = std::function<void(const foundation::Error&)>;

  static PhotoLibrary& shared();

  static std::string rootDirectory();         // <data>/Photos
  static std::string savedPhotosDirectory();  // <data>/Photos/Camera Roll

  // Authorized unless set otherwise. While not determined, the first access counts as the person agreeing:
  // the status becomes authorized. Restricted or denied: every access fails with kPhotoErrorAccessDenied.
  int authorizationStatus() const;
  void setAuthorizationStatus(int status);

  // One call per album whose type is in `types`: the saved-photos album first, then the others by name; then
  // `onDone` (when given).
  void enumerateGroups(int types, std::function<void(const PhotoGroup&)> onGroup, std::function<void()> onDone,
                       ErrorHandler onError);
  void groupForURL(const std::string& url, std::function<void(const std::optional<PhotoGroup>&)> onGroup,
                   ErrorHandler onError);
  // The album's assets in order; photos only when `photosOnly`.
  void assets(const std::string& groupURL, bool photosOnly,
              std::function<void(const std::optional<std::vector<PhotoAsset>>&)> onAssets, ErrorHandler onError);
  void assetForURL(const std::string& url, std::function<void(const std::optional<PhotoAsset>&)> onAsset,
                   ErrorHandler onError);

  using ImageHandler = std::function<void(const std::optional<PhotoImage>&)>;
  // A square thumbnail (150 × 150 pixels, filled, upright), JPEG (PNG when the photo has transparency).
  void thumbnail(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError);
  // The photo upright and scaled down to fit the screen in pixels (DeviceInfo), never enlarged.
  void fullScreenImage(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError);
  // The file's bytes as stored, with the pixel size and orientation of the stored image.
  void fullResolutionImage(const std::string& assetURL, ImageHandler onImage, ErrorHandler onError);

  using SaveCompletion =
      std::function<void(const std::optional<std::string>& assetURL, const std::optional<foundation::Error>& error)>;
  // Stores encoded image bytes as a new photo of the saved-photos album ("IMG_0001.jpg", the next free
  // number), dated now. Bytes that are no image are refused with kPhotoErrorNotAnImage. `completion` runs on
  // the main thread.
  void saveImageToSavedPhotos(const foundation::Bytes& image, SaveCompletion completion);
  void saveImageFileToSavedPhotos(const std::string& path, SaveCompletion completion);

  // The URLs of an album or an asset (no check that they exist).
  static std::string groupURL(const std::string& albumName);
  static std::string assetURL(const std::string& albumName, const std::string& fileName);

  Recorder& recorder();
  void reset();

  struct State;

 private:
  PhotoLibrary();
  std::shared_ptr<State> state_;
};

}  // namespace device
