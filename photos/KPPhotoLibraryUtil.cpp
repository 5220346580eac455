/*
 * Turns the device photo library's callbacks into the picker's own records, images and album
 * summaries. Image requests go through loadImage, which maps an unknown asset to an error and
 * builds the image with the wanted scale and orientation. Photo lists go through albumPhotos,
 * which stays silent for an unknown or empty album. groupInfo chains the two: it lists an album's
 * photos, then tries their thumbnails one after another until one works. No state is kept between
 * calls, so whatever a later callback needs travels in its captures.
 */
#include "photos/KPPhotoLibraryUtil.h"

#include "photos/KPPhotoAlerts.h"
#include "platform/views/Color.h"
#include "ui/KPPromptUtil.h"

namespace {

// An image of the library's bytes at the scale, with the orientation given (or the bytes' own).
views::Image imageOf(const device::PhotoImage& photo, double scale, std::optional<int> orientation) {
  auto image = views::Image::fromBytes(photo.data, scale);
  // Bytes that give no image are passed on as an empty image and not as an error, so an ImageBlock
  // must test what it gets, as firstThumbnail does.
  if (!image) return image;
  // A given orientation wins over the stored one: the full-screen request passes Up and gets Up
  // whatever the photo says, while the thumbnail request passes nullopt and keeps
  // photo.orientation.
  return image.withScale(scale, static_cast<views::ImageOrientation>(orientation.value_or(photo.orientation)));
}

foundation::Error noAsset(const std::string& url) {
  return foundation::Error(kKPPhotoLibraryErrorDomain, kKPPhotoLibraryErrorNoAsset, "no asset at " + url);
}

using DeviceImageCall = void (device::PhotoLibrary::*)(const std::string&, device::PhotoLibrary::ImageHandler,
                                                       device::PhotoLibrary::ErrorHandler);

// The member pointer picks which library request to make, so the three image sizes share one path
// for success, unknown asset and error. Either block may be empty.
void loadImage(DeviceImageCall call, const std::string& url, double scale, std::optional<int> orientation,
               KPPhotoLibraryUtil::ImageBlock block, KPPhotoLibraryUtil::ErrorBlock fail) {
  (KPPhotoLibraryUtil::asstetsLibrary().*call)(
      url,
      [url, scale, orientation, block, fail](const std::optional<device::PhotoImage>& photo) {
        // An asset the library does not know is a failure, so a waiting caller always hears.
        if (!photo) {
          if (fail) fail(noAsset(url));
          return;
        }
        if (block) block(imageOf(*photo, scale, orientation));
      },
      [fail](const foundation::Error& error) {
        if (fail) fail(error);
      });
}

KPPhotoImagePtr recordOf(const device::PhotoAsset& asset) {
  auto record = KPPhotoImage::createPhotoImage(KPPhotoImageKindLibrary, asset.url);
  // The grid depends on this information: it sorts by the date in it and tells photos from the
  // camera and video tiles by its presence.
  record->setPhotoInfo(KPAdditional::assetInfo(asset));
  return record;
}

// The photos of an album, or nothing for an unknown album.
void albumPhotos(const std::string& groupURL,
                 std::function<void(const std::vector<device::PhotoAsset>&)> block,
                 const KPPhotoLibraryUtil::ErrorBlock& fail) {
  auto onError = [fail](const foundation::Error& error) {
    if (fail) fail(error);
  };
  KPPhotoLibraryUtil::asstetsLibrary().assets(
      groupURL, true,
      [block](const std::optional<std::vector<device::PhotoAsset>>& assets) {
        // Neither block nor fail runs for an unknown or empty album, so a caller must not wait for
        // an answer to end a loading state.
        if (assets && !assets->empty() && block) block(*assets);
      },
      onError);
}

// Walks the photos from `index` until one yields a thumbnail.
void firstThumbnail(std::shared_ptr<std::vector<device::PhotoAsset>> assets, std::size_t index,
                    std::function<void(const views::Image&)> block) {
  // Reaching the end means no photo gave a thumbnail; block is then never called.
  if (index >= assets->size()) return;
  // Holds the list by shared pointer, so it outlives each asynchronous request. One request runs
  // at a time: if photo 0 fails and photo 1 gives an image, block runs once and photo 2 is never
  // asked for.
  auto next = [assets, index, block] { firstThumbnail(assets, index + 1, block); };
  KPPhotoLibraryUtil::photoThumbInPhotoLibrary(
      (*assets)[index].url,
      [block, next](const views::Image& image) {
        if (image) {
          block(image);
        } else {
          next();
        }
      },
      [next](const foundation::Error&) { next(); });
}

}  // namespace

device::PhotoLibrary& KPPhotoLibraryUtil::asstetsLibrary() { return device::PhotoLibrary::shared(); }

std::int64_t KPPhotoLibraryUtil::photoAuthorization() { return asstetsLibrary().authorizationStatus(); }

void KPPhotoLibraryUtil::photoAuthor(std::function<void(bool)> block) {
  const auto status = photoAuthorization();
  // Only a status of restricted or denied leads to the dialog; not determined is answered like
  // authorized.
  if (status == device::kPhotoAuthorized || status == device::kPhotoNotDetermined) {
    if (block) block(true);
    return;
  }
  KPShowOKDialog(KPPhotoText("ALERT_CONTENT_LIBRARYPHOTO_DENY"), [block] {
    // False is given from the dialog's button, so a screen that closes on refusal stays until the
    // user has answered.
    if (block) block(false);
  }, views::Color::rgb(68, 68, 68));
}

void KPPhotoLibraryUtil::groupsInPhotoLibrary(GroupBlock block, ErrorBlock fail) {
  asstetsLibrary().enumerateGroups(
      device::kPhotoGroupAll,
      [block](const device::PhotoGroup& group) {
        if (block) block(group);
      },
      {},
      [fail](const foundation::Error& error) {
        if (fail) fail(error);
      });
}

void KPPhotoLibraryUtil::groupSavePhotosInPhotoLibrary(GroupBlock block, ErrorBlock fail) {
  // Shared, because the handler may be copied and is called once per album; every copy must see
  // the same flag. It is set before block runs, so a second album is ignored even if it arrives
  // during that call.
  auto called = std::make_shared<bool>(false);
  asstetsLibrary().enumerateGroups(
      device::kPhotoGroupSavedPhotos,
      [block, called](const device::PhotoGroup& group) {
        if (*called) return;
        *called = true;
        if (block) block(group);
      },
      {},
      [fail](const foundation::Error& error) {
        if (fail) fail(error);
      });
}

void KPPhotoLibraryUtil::photosInPhotoLibrary(const std::string& groupURL,
                                              std::function<void(const std::vector<KPPhotoImagePtr>&)> block,
                                              ErrorBlock fail) {
  albumPhotos(
      groupURL,
      [block](const std::vector<device::PhotoAsset>& assets) {
        // Built in full before the one call to block, which therefore gets at least one record.
        std::vector<KPPhotoImagePtr> records;
        records.reserve(assets.size());
        for (const auto& asset : assets) records.push_back(recordOf(asset));
        if (block) block(records);
      },
      fail);
}

void KPPhotoLibraryUtil::photosEnumerateInPhotoLibrary(const std::string& groupURL,
                                                       std::function<void(const KPPhotoImagePtr&, bool)> block,
                                                       ErrorBlock fail) {
  albumPhotos(
      groupURL,
      [block](const std::vector<device::PhotoAsset>& assets) {
        for (std::size_t i = 0; i < assets.size(); ++i) {
          // With three photos the flag is false, false, true. An empty album makes no call, so no
          // last record is reported for it.
          if (block) block(recordOf(assets[i]), i + 1 == assets.size());
        }
      },
      fail);
}

void KPPhotoLibraryUtil::photoThumbInPhotoLibrary(const std::string& assetURL, ImageBlock block, ErrorBlock fail) {
  loadImage(&device::PhotoLibrary::thumbnail, assetURL, 1, std::nullopt, std::move(block), std::move(fail));
}

void KPPhotoLibraryUtil::photoFullScreenInPhotoLibrary(const std::string& assetURL, ImageBlock block,
                                                       ErrorBlock fail) {
  // The orientation is fixed to Up here, which makes imageOf ignore the one stored with the photo.
  loadImage(&device::PhotoLibrary::fullScreenImage, assetURL, 0.5, device::kImageOrientationUp, std::move(block),
            std::move(fail));
}

void KPPhotoLibraryUtil::photoFullResolutionInPhotoLibrary(const std::string& assetURL, ImageBlock block,
                                                           ErrorBlock fail) {
  loadImage(&device::PhotoLibrary::fullResolutionImage, assetURL, 0.5, std::nullopt, std::move(block),
            std::move(fail));
}

void KPPhotoLibraryUtil::saveInPhotoLibrary(const views::Image& image) {
  asstetsLibrary().saveImageToSavedPhotos(
      image.jpegData(0.9), [](const std::optional<std::string>&, const std::optional<foundation::Error>& error) {
        // The saved asset's URL is not used; the presence of an error alone chooses the toast.
        imageDidFinishSaving(error);
      });
}

void KPPhotoLibraryUtil::imageDidFinishSaving(const std::optional<foundation::Error>& error) {
  KPPromptUtil::prompt()->showToast(error ? "保存图片失败" : "保存图片成功");
}

namespace KPAdditional {

void groupInfo(const device::PhotoGroup& group, std::function<void(const KPPhotoGroupSummaryPtr&)> block) {
  auto summary = std::make_shared<KPPhotoGroupSummary>();
  // The name key is missing for an unnamed album, so readers must check for it before using it.
  if (!group.name.empty()) summary->info[KPALAssetsGroupName] = group.name;
  summary->info[KPALAssetsGroupType] = group.type;
  summary->info[KPALAssetsGroupURL] = group.url;
  summary->info[KPALAssetsGroupCount] = group.photoCount;
  albumPhotos(
      group.url,
      [summary, block](const std::vector<device::PhotoAsset>& assets) {
        firstThumbnail(std::make_shared<std::vector<device::PhotoAsset>>(assets), 0,
                       [summary, block](const views::Image& first) {
                         // The thumbnail is stored before the summary is handed out, because
                         // receivers get it through a pointer to const and cannot complete it.
                         summary->first = first;
                         if (block) block(summary);
                       });
      },
      {});
}

foundation::Json assetInfo(const device::PhotoAsset& asset) {
  foundation::Json info = foundation::Json::object();
  // Anything that is not a photo is recorded as a video.
  info[KPALAssetsType] = asset.type == device::AssetType::Photo ? KPALAssetTypePhoto : KPALAssetTypeVideo;
  if (!asset.url.empty()) info[KPALAssetsURL] = asset.url;
  // Set for every asset, so the object is never empty, which is what the grid's hasAssetInfo test
  // relies on.
  info[KPALAssetsDate] = asset.dateMs;
  return info;
}

}  // namespace KPAdditional
