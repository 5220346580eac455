/*
 * Tests the simulated photo library and camera with real image files made on the spot. The library
 * is the Photos folder of the data directory: its subfolders are albums, and assets are named by
 * URLs that lead back to files. Library requests answer later through callbacks, so the tests
 * collect results in locals and drain before looking at them. Camera tests share the same fixture
 * and set up the picture to be taken through camera.json or configure().
 */
#include <gmock/gmock.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <mutex>
#include <utime.h>

#include "DeviceFixture.h"
#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/foundation/FileUtil.h"

namespace device::testing {
namespace photocameratest {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Encoded image bytes of a solid colour. `rotate90` (JPEG only) adds an EXIF block whose orientation says
// "turn 90° clockwise to view", as a phone camera writes it.
std::string imageBytes(int w, int h, const char* format, bool rotate90 = false) {
  // Red throughout, as the tests look only at sizes, formats and bytes, never at the picture
  // itself.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image));
  std::string out = bytes.toStdString();
  if (rotate90) {
    // The stated length counts itself but not the two marker bytes: 2 + 6 for "Exif" with its
    // zeros + 8 for the header + 2 for the count + 12 for the entry + 4 for the end = 34. A change
    // to the table has to keep this sum right.
    static const unsigned char exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,         // APP1, length 34, "Exif\0\0"
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,             // big-endian TIFF header, IFD at 8
        0x00, 0x01,                                               // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,  // orientation = 6
        0x00, 0x00, 0x00, 0x00};                                  // no next IFD
    // A JPEG starts with a two-byte marker; the block goes right behind it, ahead of all other
    // segments.
    out.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
  }
  return out;
}

class PhotoLibraryTest : public DeviceTest {
 protected:
  // A file under Photos/ with a given modification time (seconds).
  std::string photo(const std::string& relative, const std::string& bytes, long mtime) {
    const std::string path = write("Photos/" + relative, bytes);
    // Access and modification time, set after writing because writing would set the modification
    // time to now.
    utimbuf times{mtime, mtime};
    ::utime(path.c_str(), &times);
    return path;
  }
  // Everything a library callback saw, guarded because it runs on the library's thread.
  std::mutex mutex;
  bool offMain = true;
  // Once a callback has run on the main thread the flag stays false. It begins as true, so a test
  // must also make sure that callbacks came at all.
  void noteThread() {
    std::lock_guard lock(mutex);
    offMain = offMain && !dispatch::isMainThread();
  }
};

TEST_F(PhotoLibraryTest, AlbumsAreTheFoldersWithTheSavedPhotosAlbumFirst) {
  photo("Trip/b.jpg", imageBytes(8, 8, "jpeg"), 2000);
  photo("Trip/a.png", imageBytes(8, 8, "png"), 1000);
  // Counted as a video below although it holds plain text, so listing goes by the file name. The
  // text file and the hidden image must not be counted.
  photo("Trip/clip.mov", "not really a video", 1500);
  photo("Trip/notes.txt", "text", 1500);
  photo("Trip/.hidden.jpg", imageBytes(8, 8, "jpeg"), 1500);
  fs::create_directories(dataDir() + "/Photos/Empty");
  // A folder whose name starts with a dot is no album, while the empty one beside it is.
  fs::create_directories(dataDir() + "/Photos/.thumbs");

  std::vector<PhotoGroup> groups;
  bool done = false;
  PhotoLibrary::shared().enumerateGroups(
      kPhotoGroupAll,
      [&](const PhotoGroup& g) {
        noteThread();
        groups.push_back(g);
      },
      [&] { done = true; }, [](const foundation::Error& e) { ADD_FAILURE() << e.description; });
  dispatch::drain();

  ASSERT_TRUE(done);
  EXPECT_TRUE(offMain);
  // Empty, Trip and the saved photos album, which is there although this test never put a file in
  // it.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "相机胶卷");  // as the grid's title names it; the folder keeps its name
  EXPECT_EQ(groups[0].url, PhotoLibrary::groupURL("Camera Roll"));
  EXPECT_EQ(groups[0].type, kPhotoGroupSavedPhotos);
  EXPECT_EQ(groups[0].path, PhotoLibrary::savedPhotosDirectory());
  EXPECT_EQ(groups[1].name, "Empty");
  EXPECT_EQ(groups[1].photoCount, 0);
  EXPECT_EQ(groups[2].name, "Trip");
  EXPECT_EQ(groups[2].type, kPhotoGroupAlbum);
  // a.png and b.jpg; the clip is counted separately.
  EXPECT_EQ(groups[2].photoCount, 2);
  EXPECT_EQ(groups[2].videoCount, 1);

  std::vector<std::string> savedOnly;
  // The type narrows the listing to one kind of album. The callbacks for the end and for failure
  // may be left empty.
  PhotoLibrary::shared().enumerateGroups(
      kPhotoGroupSavedPhotos, [&](const PhotoGroup& g) { savedOnly.push_back(g.name); }, {}, {});
  dispatch::drain();
  EXPECT_THAT(savedOnly, ElementsAre("相机胶卷"));

  // Assets in the library's order (date, then name), photos only or all; URLs lead back to the files.
  std::vector<PhotoAsset> photos, all;
  PhotoLibrary::shared().assets(groups[2].url, true, [&](const auto& a) { photos = a.value(); }, {});
  PhotoLibrary::shared().assets(groups[2].url, false, [&](const auto& a) { all = a.value(); }, {});
  dispatch::drain();
  ASSERT_EQ(photos.size(), 2u);
  // Written second but dated earlier (1000 against 2000), so it comes first.
  EXPECT_EQ(fs::path(photos[0].path).filename(), "a.png");
  // File times are in seconds and asset dates in milliseconds: 1000 becomes 1,000,000.
  EXPECT_EQ(photos[0].dateMs, 1'000'000);
  EXPECT_EQ(photos[0].pixelWidth, 8);
  ASSERT_EQ(all.size(), 3u);
  // Its date, 1500, puts the clip between the two photos.
  EXPECT_EQ(all[1].type, AssetType::Video);

  std::optional<PhotoAsset> again;
  std::optional<PhotoGroup> group;
  // An asset or group is found again from its URL alone.
  PhotoLibrary::shared().assetForURL(photos[1].url, [&](const auto& a) { again = a; }, {});
  PhotoLibrary::shared().groupForURL(groups[2].url, [&](const auto& g) { group = g; }, {});
  dispatch::drain();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, photos[1].path);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Trip");
}

TEST_F(PhotoLibraryTest, UrlsThatNameNothingOrLeaveTheLibraryFindNothing) {
  // This image really exists, one level above Photos. A URL that climbed out would find it, so an
  // empty answer comes from the library's refusal and not from a missing file.
  write("secret.jpg", imageBytes(4, 4, "jpeg"));
  photo("Trip/a.jpg", imageBytes(4, 4, "jpeg"), 1000);
  // A missing file, three ways of climbing out, a URL without a file name, a foreign scheme and
  // plain text.
  const std::string urls[] = {
      PhotoLibrary::assetURL("Trip", "missing.jpg"), PhotoLibrary::assetURL("..", "secret.jpg"),
      PhotoLibrary::assetURL("Trip", "../../secret.jpg"), PhotoLibrary::assetURL("Trip/..", "secret.jpg"),
      "photos-library://asset?album=Trip", "file:///etc/passwd", "not a url"};
  int answers = 0;
  for (const auto& url : urls) {
    PhotoLibrary::shared().assetForURL(url, [&, url](const auto& a) {
      ++answers;
      // Finding nothing is not a failure: the result callback runs without a value, and the error
      // callback must stay silent.
      EXPECT_FALSE(a) << url;
    }, [&](const foundation::Error&) { ADD_FAILURE() << url; });
    PhotoLibrary::shared().thumbnail(url, [&, url](const auto& i) {
      ++answers;
      EXPECT_FALSE(i) << url;
    }, {});
  }
  // Filled beforehand, so that it can be empty at the end only if the callback ran and gave no
  // list.
  std::optional<std::vector<PhotoAsset>> list = std::vector<PhotoAsset>{};
  PhotoLibrary::shared().assets(PhotoLibrary::groupURL("Nowhere"), true, [&](const auto& a) { list = a; }, {});
  dispatch::drain();
  // Seven URLs, each asked for an asset and for a thumbnail.
  EXPECT_EQ(answers, 14);
  EXPECT_FALSE(list);
}

TEST_F(PhotoLibraryTest, ImagesComeAsThumbnailFullScreenAndFullResolution) {
  const std::string wide = imageBytes(1600, 1000, "jpeg");
  photo("Trip/wide.jpg", wide, 1000);
  photo("Trip/turned.jpg", imageBytes(40, 20, "jpeg", true), 2000);
  photo("Trip/broken.jpg", "not an image", 3000);
  const std::string w = PhotoLibrary::assetURL("Trip", "wide.jpg");
  const std::string t = PhotoLibrary::assetURL("Trip", "turned.jpg");

  std::optional<PhotoImage> thumb, screen, full, turnedScreen, turnedFull;
  std::optional<foundation::Error> brokenError;
  auto& lib = PhotoLibrary::shared();
  lib.thumbnail(w, [&](const auto& i) { thumb = i; }, {});
  lib.fullScreenImage(w, [&](const auto& i) { screen = i; }, {});
  lib.fullResolutionImage(w, [&](const auto& i) { full = i; }, {});
  lib.fullScreenImage(t, [&](const auto& i) { turnedScreen = i; }, {});
  lib.fullResolutionImage(t, [&](const auto& i) { turnedFull = i; }, {});
  // The file exists but cannot be decoded. That is an error, unlike a URL that names nothing.
  lib.thumbnail(PhotoLibrary::assetURL("Trip", "broken.jpg"), [](const auto&) { ADD_FAILURE(); },
                [&](const foundation::Error& e) { brokenError = e; });
  dispatch::drain();

  ASSERT_TRUE(thumb && screen && full && turnedScreen && turnedFull);
  // Both sides are 150 although the source is 1600 × 1000, so a thumbnail is square whatever the
  // shape of the photo.
  EXPECT_EQ(thumb->pixelWidth, 150);
  EXPECT_EQ(thumb->pixelHeight, 150);
  EXPECT_EQ(thumb->mimeType, "image/jpeg");
  EXPECT_FALSE(QImage::fromData(QByteArray(reinterpret_cast<const char*>(thumb->data.data()),
                                           static_cast<qsizetype>(thumb->data.size())))
                   .isNull());
  // The box is 750 × 1334 pixels, and the width decides: 1600 shrinks to 750, and 1000 × 750 /
  // 1600 = 468.75 is cut to 468.
  EXPECT_EQ(screen->pixelWidth, 750);  // fits 375 × 667 points at scale 2
  EXPECT_EQ(screen->pixelHeight, 468);
  // Full resolution hands out the file's own bytes, not a newly encoded image.
  EXPECT_EQ(std::string(full->data.begin(), full->data.end()), wide);
  EXPECT_EQ(full->pixelWidth, 1600);

  EXPECT_EQ(turnedFull->orientation, kImageOrientationRight);  // stored as 40 × 20, seen turned
  EXPECT_EQ(turnedFull->pixelWidth, 40);
  EXPECT_EQ(turnedScreen->orientation, kImageOrientationUp);  // already upright, never enlarged
  // The 40 × 20 image turned by 90° is 20 × 40. That is smaller than the screen, so it keeps its
  // size.
  EXPECT_EQ(turnedScreen->pixelWidth, 20);
  EXPECT_EQ(turnedScreen->pixelHeight, 40);
  ASSERT_TRUE(brokenError);
  EXPECT_EQ(brokenError->code, kPhotoErrorUnreadable);
}

TEST_F(PhotoLibraryTest, SavingAddsNumberedPhotosToTheSavedPhotosAlbum) {
  // Fixes the clock, so that the date of a saved photo can be compared exactly.
  dispatch::ScopedVirtualTime time(1'767'225'600'000);
  std::vector<std::string> urls;
  std::vector<std::int64_t> errors;
  bool onMain = true;
  // One callback serves all three saves; a URL means success and an error failure, each kept in
  // its own list.
  auto done = [&](const std::optional<std::string>& url, const std::optional<foundation::Error>& e) {
    onMain = onMain && dispatch::isMainThread();
    if (url) urls.push_back(*url);
    if (e) errors.push_back(e->code);
  };
  const std::string png = imageBytes(10, 6, "png");
  auto& lib = PhotoLibrary::shared();
  lib.saveImageToSavedPhotos(foundation::Bytes(png.begin(), png.end()), done);
  // These four bytes are no image. The failed save uses up no number, so the next photo is
  // IMG_0002.
  lib.saveImageToSavedPhotos(foundation::Bytes{'n', 'o', 'p', 'e'}, done);
  lib.saveImageFileToSavedPhotos(write("in.jpg", imageBytes(4, 4, "jpeg")), done);
  dispatch::drain();

  EXPECT_TRUE(onMain);
  EXPECT_THAT(errors, ElementsAre(kPhotoErrorNotAnImage));
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0], PhotoLibrary::assetURL("Camera Roll", "IMG_0001.png"));
  // The extension follows the kind of image, .png above and .jpg here, whatever the source file
  // was called.
  EXPECT_EQ(urls[1], PhotoLibrary::assetURL("Camera Roll", "IMG_0002.jpg"));
  std::string stored;
  ASSERT_TRUE(foundation::file::readAll(PhotoLibrary::savedPhotosDirectory() + "/IMG_0001.png", stored));
  // The image is stored byte for byte as it was given.
  EXPECT_EQ(stored, png);

  std::optional<PhotoAsset> asset;
  lib.assetForURL(urls[0], [&](const auto& a) { asset = a; }, {});
  dispatch::drain();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->dateMs, 1'767'225'600'000);  // dated by the app's clock
  // Saving from a file is recorded under the same name as saving from bytes, and the failed
  // attempt counts too.
  EXPECT_EQ(lib.recorder().count("saveImageToSavedPhotos"), 3u);
}

TEST_F(PhotoLibraryTest, RefusedAccessFailsEveryRequestAndNotDeterminedIsGrantedByUse) {
  auto& lib = PhotoLibrary::shared();
  for (int status : {kPhotoDenied, kPhotoRestricted}) {
    lib.setAuthorizationStatus(status);
    std::vector<std::int64_t> codes;
    // It refers to a vector that lives for one round of the loop, so each round has to drain
    // before it ends.
    auto fail = [&](const foundation::Error& e) { codes.push_back(e.code); };
    lib.enumerateGroups(kPhotoGroupAll, [](const auto&) { ADD_FAILURE(); }, [] { ADD_FAILURE(); }, fail);
    lib.thumbnail(PhotoLibrary::assetURL("a", "b.jpg"), [](const auto&) { ADD_FAILURE(); }, fail);
    // Saving has a single callback, so the refusal arrives there as an error without a URL, even
    // though the bytes are no image either.
    lib.saveImageToSavedPhotos({1, 2}, [&](const auto& url, const auto& e) {
      EXPECT_FALSE(url);
      if (e) codes.push_back(e->code);
    });
    dispatch::drain();
    EXPECT_THAT(codes, ElementsAre(kPhotoErrorAccessDenied, kPhotoErrorAccessDenied, kPhotoErrorAccessDenied));
  }
  lib.setAuthorizationStatus(kPhotoNotDetermined);
  // Merely using the library settles the open permission as granted. All three callbacks may be
  // empty.
  lib.enumerateGroups(kPhotoGroupAll, {}, {}, {});
  dispatch::drain();
  EXPECT_EQ(lib.authorizationStatus(), kPhotoAuthorized);
}

using CameraTest = PhotoLibraryTest;

TEST_F(CameraTest, WithoutAnImageTheCameraIsUnavailable) {
  auto& camera = Camera::shared();
  EXPECT_FALSE(camera.isAvailable());
  std::optional<CaptureOutcome> outcome;
  camera.takePicture([&](CaptureOutcome o, const std::optional<PhotoImage>& p) {
    outcome = o;
    EXPECT_FALSE(p);
  });
  dispatch::drain();
  // Compares an optional, so the test also fails if the callback never came.
  EXPECT_EQ(outcome, CaptureOutcome::Unavailable);
}

TEST_F(CameraTest, ConfiguredImageIsTakenWithItsOrientationOrCancelled) {
  const std::string bytes = imageBytes(12, 9, "jpeg");
  write("shots/shot.jpg", bytes);
  // The image path is taken relative to the data directory, and the orientation 3 is the value
  // checked as kImageOrientationRight below.
  write("camera.json", R"({"image": "shots/shot.jpg", "orientation": 3})");
  auto& camera = Camera::shared();
  ASSERT_TRUE(camera.isAvailable());
  std::vector<CaptureOutcome> outcomes;
  std::optional<PhotoImage> photo;
  auto take = [&](CaptureOutcome o, const std::optional<PhotoImage>& p) {
    EXPECT_TRUE(dispatch::isMainThread());
    outcomes.push_back(o);
    // A cancelled capture brings no picture, so the one from the first capture is kept.
    if (p) photo = p;
  };
  camera.takePicture(take);
  // Affects only the capture that follows. The first one was requested earlier and is still taken,
  // though neither has been answered yet.
  camera.cancelNextCapture();
  camera.takePicture(take);
  dispatch::drain();
  EXPECT_THAT(outcomes, ElementsAre(CaptureOutcome::Taken, CaptureOutcome::Cancelled));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->orientation, kImageOrientationRight);
  // The orientation is only a label: width and bytes stay as they are in the file, and turning is
  // left to whoever shows the picture.
  EXPECT_EQ(photo->pixelWidth, 12);
  EXPECT_EQ(photo->mimeType, "image/jpeg");
  EXPECT_EQ(std::string(photo->data.begin(), photo->data.end()), bytes);
  EXPECT_EQ(camera.recorder().count("takePicture"), 2u);
}

TEST_F(CameraTest, AccessRequestAnswersOffTheMainThreadAndSettlesTheStatus) {
  auto& camera = Camera::shared();
  camera.configure(write("shot.png", imageBytes(4, 4, "png")));
  // The scripted answer matters only while the status is undetermined, and it then becomes the
  // status. In the other rows it is set to the opposite of the expected result, to show that it is
  // ignored.
  struct Case {
    int status;
    bool requestAnswer;
    bool granted;
    int after;
  } cases[] = {{kCameraNotDetermined, true, true, kCameraAuthorized},
               {kCameraNotDetermined, false, false, kCameraDenied},
               {kCameraDenied, true, false, kCameraDenied},
               {kCameraRestricted, true, false, kCameraRestricted},
               {kCameraAuthorized, false, true, kCameraAuthorized}};
  for (const auto& c : cases) {
    camera.setAuthorizationStatus(c.status);
    camera.setRequestAnswer(c.requestAnswer);
    std::optional<bool> granted;
    // Begins as true, so the check below also fails if the callback never ran.
    bool onMain = true;
    camera.requestAccess([&](bool g) {
      onMain = dispatch::isMainThread();
      granted = g;
    });
    dispatch::drain();
    EXPECT_EQ(granted, c.granted) << c.status;
    EXPECT_FALSE(onMain);
    EXPECT_EQ(camera.authorizationStatus(), c.after);
  }
  // An image is still configured here, so it is the refused permission alone that makes the camera
  // unavailable.
  camera.setAuthorizationStatus(kCameraDenied);
  std::optional<CaptureOutcome> outcome;
  camera.takePicture([&](CaptureOutcome o, const auto&) { outcome = o; });
  dispatch::drain();
  EXPECT_EQ(outcome, CaptureOutcome::Unavailable);
}

}  // namespace photocameratest
}  // namespace device::testing
