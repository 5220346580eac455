#pragma once
// The picker's one gateway to the device photo library: the permission check with its explaining dialog, the
// albums with a summary of each, the photos of an album as kind-0 records, the images of one asset by its URL,
// and saving a picture into the camera roll with a toast.
//
// Threads: called from the main thread (a picture being saved for sending may ask from a background queue).
// Library answers come on the library's own thread, never the main thread; screens hop to the main queue before
// touching views. Save completions and the permission dialog are on the main thread. An asset URL that the
// library does not know goes to the failure block with kKPPhotoLibraryErrorNoAsset.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "photos/KPPhotoImage.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/views/Image.h"

// Album summary keys (values equal their names).
inline constexpr char KPALAssetsGroupName[] = "KPALAssetsGroupName";
inline constexpr char KPALAssetsGroupType[] = "KPALAssetsGroupType";
inline constexpr char KPALAssetsGroupURL[] = "KPALAssetsGroupURL";
inline constexpr char KPALAssetsGroupCount[] = "KPALAssetsGroupCount";
inline constexpr char KPALAssetsGroupFirst[] = "KPALAssetsGroupFirst";
// Asset information keys.
inline constexpr char KPALAssetsType[] = "KPALAssetsType";
inline constexpr char KPALAssetsURL[] = "KPALAssetsURL";
inline constexpr char KPALAssetsDate[] = "KPALAssetsDate";

// The asset types under KPALAssetsType.
inline constexpr char KPALAssetTypePhoto[] = "ALAssetTypePhoto";
inline constexpr char KPALAssetTypeVideo[] = "ALAssetTypeVideo";

inline constexpr char kKPPhotoLibraryErrorDomain[] = "KPPhotoLibraryUtil";
inline constexpr std::int64_t kKPPhotoLibraryErrorNoAsset = 1;

// An album summary: the JSON values under the keys above, and the first photo's thumbnail (KPALAssetsGroupFirst)
// beside them. The album list's items carry it as their record.
struct KPPhotoGroupSummary {
  foundation::Json info = foundation::Json::object();
  views::Image first;
};
using KPPhotoGroupSummaryPtr = std::shared_ptr<const KPPhotoGroupSummary>;

class KPPhotoLibraryUtil {
 public:
  using GroupBlock = std::function<void(const device::PhotoGroup& group)>;
  using ErrorBlock = std::function<void(const foundation::Error& error)>;
  using ImageBlock = std::function<void(const views::Image& image)>;

  static device::PhotoLibrary& asstetsLibrary();

  // Authorized or not determined: the block gets true at once. Restricted or denied: the dialog with
  // "ALERT_CONTENT_LIBRARYPHOTO_DENY" and one "ALERT_BUTTON_OK" button; its button gives the block false.
  static void photoAuthor(std::function<void(bool granted)> block);
  // 0 not determined, 1 restricted, 2 denied, 3 authorized; no dialog.
  static std::int64_t photoAuthorization();

  // Every album (library, albums, camera roll), one call each in the library's order; the end is not reported.
  static void groupsInPhotoLibrary(GroupBlock block, ErrorBlock fail);
  // The camera roll, once.
  static void groupSavePhotosInPhotoLibrary(GroupBlock block, ErrorBlock fail);
  // The album's photos as kind-0 records in the library's order. An unknown album or one without photos answers
  // nothing.
  static void photosInPhotoLibrary(const std::string& groupURL,
                                   std::function<void(const std::vector<KPPhotoImagePtr>&)> block, ErrorBlock fail);
  // The same one record at a time, `last` true for the last one.
  static void photosEnumerateInPhotoLibrary(const std::string& groupURL,
                                            std::function<void(const KPPhotoImagePtr&, bool last)> block,
                                            ErrorBlock fail);
  // One image of one asset: the library's thumbnail; the full-screen image (upright, scale 0.5); the stored image
  // (scale 0.5, its own orientation).
  static void photoThumbInPhotoLibrary(const std::string& assetURL, ImageBlock block, ErrorBlock fail);
  static void photoFullScreenInPhotoLibrary(const std::string& assetURL, ImageBlock block, ErrorBlock fail);
  static void photoFullResolutionInPhotoLibrary(const std::string& assetURL, ImageBlock block, ErrorBlock fail);

  // Saves the image into the camera roll; the completion toasts "保存图片成功" or "保存图片失败".
  static void saveInPhotoLibrary(const views::Image& image);
  static void imageDidFinishSaving(const std::optional<foundation::Error>& error);
};

namespace KPAdditional {
// The album summary; only an album with a photo that yields a thumbnail answers (on the library's thread).
void groupInfo(const device::PhotoGroup& group, std::function<void(const KPPhotoGroupSummaryPtr&)> block);
// The asset information, at once.
foundation::Json assetInfo(const device::PhotoAsset& asset);
}  // namespace KPAdditional
