// The library gateway: the permission dialog, album summaries, photo lists, one asset's images and saving.
#include <gtest/gtest.h>

#include <mutex>

#include "PhotosFixture.h"
#include "photos/KPPhotoLibraryUtil.h"

namespace photolibraryutiltest {

using namespace photostest;

// Adds nothing to PhotosTest. Each test gets its own set-up from there, so the albums it names are
// the ones it wrote itself.
class PhotoLibraryUtilTest : public PhotosTest {};

// Goes through the four permission states in one test. A refusal holds the answer back until the
// dialog's button is tapped, so the answers are checked both before and after the tap.
TEST_F(PhotoLibraryUtilTest, PermissionRefusedIsExplainedAndAnsweredOnlyAfterTheButton) {
  struct Case {
    int status;
    bool dialog;
  };
  // The undetermined state counts as a yes here, like the authorized one: both answer true at once
  // and show no dialog.
  for (const auto& c : {Case{device::kPhotoNotDetermined, false}, Case{device::kPhotoRestricted, true},
                        Case{device::kPhotoDenied, true}, Case{device::kPhotoAuthorized, false}}) {
    SCOPED_TRACE(c.status);
    device::PhotoLibrary::shared().setAuthorizationStatus(c.status);
    EXPECT_EQ(KPPhotoLibraryUtil::photoAuthorization(), c.status);
    std::vector<bool> answers;
    KPPhotoLibraryUtil::photoAuthor([&](bool granted) { answers.push_back(granted); });
    screen->advance(0.5);
    if (!c.dialog) {
      EXPECT_EQ(answers, std::vector<bool>{true});
      EXPECT_FALSE(shownAlert());
      continue;
    }
    // Has to come before the tap, since it shows that the caller is still waiting while the dialog
    // is up.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->content(), KPPhotoText("ALERT_CONTENT_LIBRARYPHOTO_DENY"));
    EXPECT_EQ(shownAlert()->contentColor, views::Color::rgb(68, 68, 68));
    // tapAlertButton also moves the clock on by half a second, so the dialog has had time to go
    // when its absence is checked below.
    ASSERT_TRUE(tapAlertButton(0));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(shownAlert());
  }
}

TEST_F(PhotoLibraryUtilTest, AlbumsAndTheirSummariesLeaveOutEmptyAndVideoOnlyAlbums) {
  addPhoto("Autumn", "leaf.jpg", 1);
  addPhoto("Autumn", "tree.jpg", 2);
  addVideo("Autumn", "walk.mp4");
  addPhoto(device::kSavedPhotosAlbumName, "me.jpg");
  addVideo("Films", "only.mov");
  // Made by hand because addPhoto and addVideo would both leave a file in the folder.
  std::filesystem::create_directories(std::filesystem::path(device::PhotoLibrary::rootDirectory()) / "Empty");

  std::mutex mutex;
  std::vector<device::PhotoGroup> groups;
  std::vector<KPPhotoGroupSummaryPtr> summaries;
  KPPhotoLibraryUtil::groupsInPhotoLibrary(
      [&](const device::PhotoGroup& g) {
        // Still held while groupInfo is called, and the inner block takes the same non-recursive
        // mutex. The test therefore relies on the summary arriving after this block has returned;
        // an answer given inside the call would deadlock.
        std::lock_guard lock(mutex);
        groups.push_back(g);
        KPAdditional::groupInfo(g, [&](const KPPhotoGroupSummaryPtr& s) {
          std::lock_guard lock(mutex);
          summaries.push_back(s);
        });
      },
      {});
  // Waits for two summaries, not four: only Autumn and the camera roll hold photos, so waiting for
  // one per group would run into the timeout.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return summaries.size() == 2;
  }));
  dispatch::drain();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].type, device::kPhotoGroupSavedPhotos);
  ASSERT_EQ(summaries.size(), 2u);  // "Films" and "Empty" never answer
  // Keyed by name so that the checks do not depend on which summary arrived first.
  std::map<std::string, KPPhotoGroupSummaryPtr> byName;
  for (const auto& s : summaries) byName[s->info[KPALAssetsGroupName].get<std::string>()] = s;
  ASSERT_TRUE(byName.count("Autumn"));
  // leaf.jpg and tree.jpg make 2; walk.mp4 is in the same album but is not counted.
  EXPECT_EQ(byName["Autumn"]->info[KPALAssetsGroupCount], 2);
  EXPECT_EQ(byName["Autumn"]->info[KPALAssetsGroupType], device::kPhotoGroupAlbum);
  EXPECT_EQ(byName["Autumn"]->info[KPALAssetsGroupURL], device::PhotoLibrary::groupURL("Autumn"));
  EXPECT_TRUE(byName["Autumn"]->first);
  // The photo was written under kSavedPhotosAlbumName, the folder, while the summary carries the
  // title.
  ASSERT_TRUE(byName.count(device::kSavedPhotosAlbumTitle));
  EXPECT_EQ(byName[device::kSavedPhotosAlbumTitle]->info[KPALAssetsGroupType], 16);

  // An album without a name has no name key.
  device::PhotoGroup unnamed = groups[0];
  // Only the name is cleared in this copy of the first group, so the missing key below can come
  // from nothing else.
  unnamed.name.clear();
  KPPhotoGroupSummaryPtr summary;
  KPAdditional::groupInfo(unnamed, [&](const KPPhotoGroupSummaryPtr& s) { summary = s; });
  ASSERT_TRUE(waitUntil([&] { return summary != nullptr; }));
  EXPECT_FALSE(summary->info.contains(KPALAssetsGroupName));

  // The camera roll alone.
  std::vector<std::string> rolls;
  KPPhotoLibraryUtil::groupSavePhotosInPhotoLibrary([&](const device::PhotoGroup& g) { rolls.push_back(g.name); },
                                                    {});
  dispatch::drain();
  EXPECT_EQ(rolls, std::vector<std::string>{device::kSavedPhotosAlbumTitle});
}

TEST_F(PhotoLibraryUtilTest, PhotoListsAndEnumerationEndWithTheLastFlag) {
  const auto first = addPhoto("Trip", "1.jpg", 1);
  const auto second = addPhoto("Trip", "2.jpg", 2);
  addVideo("Trip", "3.mp4");
  addVideo("Films", "only.mov");

  std::vector<KPPhotoImagePtr> list;
  KPPhotoLibraryUtil::photosInPhotoLibrary(device::PhotoLibrary::groupURL("Trip"),
                                           [&](const std::vector<KPPhotoImagePtr>& l) { list = l; }, {});
  std::vector<std::pair<std::string, bool>> walked;
  KPPhotoLibraryUtil::photosEnumerateInPhotoLibrary(
      device::PhotoLibrary::groupURL("Trip"),
      [&](const KPPhotoImagePtr& p, bool last) { walked.emplace_back(*p->url(), last); }, {});
  // Unknown, video-only and empty albums answer nothing.
  int others = 0;
  for (const char* album : {"Nowhere", "Films"}) {
    KPPhotoLibraryUtil::photosInPhotoLibrary(device::PhotoLibrary::groupURL(album),
                                             [&](const std::vector<KPPhotoImagePtr>&) { ++others; }, {});
  }
  // One drain serves all the requests above. They write into locals by reference, and the zero in
  // `others` means something only once every request has had its chance to answer.
  dispatch::drain();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[0]->url(), first);
  EXPECT_EQ(list[0]->type(), KPPhotoImageKindLibrary);
  EXPECT_EQ(list[0]->photoInfo()[KPALAssetsURL], first);
  EXPECT_EQ(list[0]->photoInfo()[KPALAssetsType], KPALAssetTypePhoto);
  EXPECT_TRUE(list[0]->photoInfo()[KPALAssetsDate].is_number());
  // The flag belongs to the last photo, not the last file: 3.mp4 follows by name and by date, yet
  // 2.jpg carries true.
  EXPECT_EQ(walked, (std::vector<std::pair<std::string, bool>>{{first, false}, {second, true}}));
  EXPECT_EQ(others, 0);
}

TEST_F(PhotoLibraryUtilTest, AnUnknownAssetFailsWithAnErrorOfOurOwn) {
  const auto url = addPhoto(device::kSavedPhotosAlbumName, "a.jpg", 0, {300, 200});
  views::Image thumb, full;
  KPPhotoLibraryUtil::photoThumbInPhotoLibrary(url, [&](const views::Image& i) { thumb = i; }, {});
  KPPhotoLibraryUtil::photoFullScreenInPhotoLibrary(url, [&](const views::Image& i) { full = i; }, {});
  std::optional<foundation::Error> error;
  KPPhotoLibraryUtil::photoFullResolutionInPhotoLibrary(
      device::PhotoLibrary::assetURL(device::kSavedPhotosAlbumName, "gone.jpg"), [](const views::Image&) {
        ADD_FAILURE() << "no image for an unknown asset";
      },
      [&](const foundation::Error& e) { error = e; });
  dispatch::drain();
  EXPECT_TRUE(thumb);
  ASSERT_TRUE(full);
  // The file is 300 × 200 pixels, and at scale 0.5 each pixel covers two points: 300 / 0.5 = 600
  // and 200 / 0.5 = 400.
  EXPECT_EQ(full.scale(), 0.5);
  EXPECT_EQ(full.size(), (views::Size{600, 400}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kKPPhotoLibraryErrorDomain);
  EXPECT_EQ(error->code, kKPPhotoLibraryErrorNoAsset);
}

TEST_F(PhotoLibraryUtilTest, SavingToastsItsOutcome) {
  KPPhotoLibraryUtil::saveInPhotoLibrary(views::Image::solid(views::Color::rgb(10, 200, 10), {40, 40}));
  ASSERT_TRUE(waitUntil([&] { return showsText("保存图片成功"); }));
  EXPECT_EQ(device::PhotoLibrary::shared().recorder().count("saveImageToSavedPhotos"), 1u);
  screen->advance(2);
  // A default-made image holds no picture, which brings about the failure without touching the
  // library's state.
  KPPhotoLibraryUtil::saveInPhotoLibrary(views::Image());
  ASSERT_TRUE(waitUntil([&] { return showsText("保存图片失败"); }));
}

}  // namespace photolibraryutiltest
