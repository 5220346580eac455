// The picker: what each type opens, the grid's confirm title and limits, going back to the album list, and the
// camera with its permission and results.
#include <gtest/gtest.h>

#include "PhotosFixture.h"
#include "photos/KPPhotoCamera.h"
#include "photos/KPPhotoCameraController.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "photos/KPPhotoGroupController.h"
#include "photos/KPPhotosController.h"

namespace pickertest {

using namespace photostest;

// Plays the person using the picker on a simulated screen and checks what becomes visible and what
// is announced. A test puts photos in the device library, opens the picker over home, taps tiles
// and bar items, then reads the presented controllers, the confirm title and the notifications
// gathered in posted. The helpers find the picker from what nav presents at that moment, so screen
// time has to pass between an action and the lookup. Whatever a test opens must be closed before
// the next picker is shown over the same nav.
class PickerTest : public PhotosTest {
 protected:
  // Server pictures the caller has already chosen.
  static std::vector<KPPhotoImagePtr> chosen(int n) {
    // The records get distinct addresses ending in 0 to n-1 and match no photo of the camera roll,
    // so counts simply add up: chosen(3) plus one marked roll photo makes 4.
    std::vector<KPPhotoImagePtr> out;
    for (int i = 0; i < n; ++i)
      out.push_back(KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p.example/" + std::to_string(i)));
    return out;
  }
  // The index also goes in as addPhoto's third argument, and the grid puts the highest first: with
  // n = 4, p3.jpg comes directly after the camera tile.
  void addRollPhotos(int n) {
    for (int i = 0; i < n; ++i) addPhoto(device::kSavedPhotosAlbumName, "p" + std::to_string(i) + ".jpg", i);
  }
  // Null when nothing is presented, and also when the camera is shown by itself, because that
  // controller is not inside a navigation controller.
  std::shared_ptr<views::NavigationController> picker() const {
    return std::dynamic_pointer_cast<views::NavigationController>(nav->presentedViewController());
  }
  // Null while the album list or another screen is on top, so comparing the result with an earlier
  // grid also proves that the grid is still the front screen.
  std::shared_ptr<KPPhotosController> grid() const {
    auto p = picker();
    return p ? std::dynamic_pointer_cast<KPPhotosController>(p->topViewController()) : nullptr;
  }
  // Opens the writer's picker and waits for the grid's tiles.
  std::shared_ptr<KPPhotosController> openGrid(int photos, const std::vector<KPPhotoImagePtr>& selected,
                                               std::uint64_t maxNum = 9, std::uint64_t type = 23) {
    KPPhotoLibrary::showPhotoLibrary(type, KPPhotoLibraryModeSelect, maxNum, {}, selected, home);
    screen->advance(1);
    auto g = grid();
    if (!g) return nullptr;
    // With the default type the camera tile counts as well: 4 photos give 5 data sources. A type
    // without the camera bit gives exactly the number of photos.
    const std::size_t tiles = photos + ((type & KPPhotoLibraryTypeCamera) ? 1 : 0);
    // The photos arrive after the grid is already on screen, so its presence alone does not mean
    // that its tiles can be tapped.
    waitUntil([&] { return g->datasources.size() == tiles; });
    screen->advance(0.5);
    return g;
  }
  // Item numbers match positions in datasources: with the camera tile at 0, the first photo is
  // item 1. Callers look the cell up again for each use instead of relying on one from before an
  // update.
  std::shared_ptr<KPPhotosCell> tile(const std::shared_ptr<KPPhotosController>& g, std::int64_t item) {
    return std::dynamic_pointer_cast<KPPhotosCell>(g->collection->cellForItem({0, item}));
  }
  // The picture the camera stand-in takes: 80 × 60 as stored, red above blue.
  std::string writeShot() {
    const auto path = (dataDir / "shot.jpg").string();
    auto bytes = twoColourImage({80, 60}, views::Color::rgb(255, 0, 0), views::Color::rgb(0, 0, 255)).jpegData(0.9);
    // Opening with "wb" empties an existing file, so repeated calls in one test rewrite the same
    // path.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // A missing button or unset title becomes an empty string, which fails the comparison with a
  // readable message instead of dereferencing null.
  std::string confirmTitle(const std::shared_ptr<KPPhotosController>& g) {
    return g->btnSelect ? g->btnSelect->titleForState(views::ControlState::Normal).value_or("") : "";
  }
};

// Opens the picker once per type and compares the resulting screens from bottom to top. With 23
// the album list lies beneath the grid, which is why going back from the grid leads to it. Adding
// 16 to 1 changes nothing here; the difference appears once an album row is tapped.
TEST_F(PickerTest, EachTypeOpensItsScreens) {
  addRollPhotos(2);
  struct Case {
    std::uint64_t type;
    std::vector<std::string> stack;  // the picker's screens, or {"camera"}, or nothing
  };
  const Case cases[] = {
      {23, {"KPPhotoGroupController", "KPPhotosController"}},
      {4, {"KPPhotoCameraController"}},
      {12, {"KPPhotoCameraController"}},
      {16, {}},
      {1 | 16, {"KPPhotoGroupController"}},
      {1, {"KPPhotoGroupController"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    KPPhotoLibrary::showPhotoLibrary(c.type, KPPhotoLibraryModeSelect, 9, {}, {}, home);
    screen->advance(1);
    auto presented = nav->presentedViewController();
    // Flattens the three possible outcomes into one list: a navigation controller gives the names
    // of its stack, a bare controller gives one name, and nothing presented leaves the list empty,
    // as expected for 16.
    std::vector<std::string> stack;
    if (auto navigation = std::dynamic_pointer_cast<views::NavigationController>(presented)) {
      for (const auto& controller : navigation->viewControllers()) stack.push_back(controller->className());
    } else if (presented) {
      stack.push_back(presented->className());
    }
    EXPECT_EQ(stack, c.stack);
    // The next case presents over the same nav, so this one has to be gone first. Type 16 has
    // nothing to dismiss.
    if (presented) nav->dismissViewController(false);
    screen->advance(1);
  }
  EXPECT_TRUE(posted.empty());
}

TEST_F(PickerTest, ConfirmTitleFollowsEveryMarkAndTheCallersListStays) {
  addRollPhotos(4);
  const auto callers = chosen(3);
  auto g = openGrid(4, callers);
  ASSERT_TRUE(g);
  EXPECT_EQ(confirmTitle(g), "确定<3/9>");
  EXPECT_TRUE(showsText("确定<3/9>"));
  // Newest first, after the camera tile.
  EXPECT_EQ(g->datasources[0]->type(), KPPhotoImageKindCamera);
  EXPECT_EQ(*g->datasources[1]->url(), device::PhotoLibrary::assetURL(device::kSavedPhotosAlbumName, "p3.jpg"));

  struct Step {
    std::int64_t item;
    const char* title;
  };
  // Tapping a mark toggles it, starting from the caller's 3: item 1 makes 4, item 2 makes 5, then
  // taking them off again in the same order gives 4 and 3.
  for (const auto& step : {Step{1, "确定<4/9>"}, Step{2, "确定<5/9>"}, Step{1, "确定<4/9>"}, Step{2, "确定<3/9>"}}) {
    SCOPED_TRACE(step.title);
    auto cell = tile(g, step.item);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(screen->driver->tap(cell->btnSelection));
    EXPECT_EQ(confirmTitle(g), step.title);
  }
  // One mark is left on before closing, so the grid holds 4 pictures while the caller has 3;
  // otherwise a change leaking into the caller's list would go unnoticed.
  ASSERT_TRUE(screen->driver->tap(tile(g, 1)->btnSelection));
  EXPECT_EQ(g->selectImages()->size(), 4u);
  screen->screenshot("grid-with-chosen-photos");
  // Closing without confirming leaves the caller's list as it was and posts nothing.
  ASSERT_TRUE(tapLeftItem(*g));
  auto group = std::dynamic_pointer_cast<KPPhotoGroupController>(picker()->topViewController());
  ASSERT_TRUE(group);
  ASSERT_TRUE(tapLeftItem(*group));
  EXPECT_EQ(callers.size(), 3u);
  EXPECT_FALSE(nav->presentedViewController());
  // Checks this one name rather than the whole of posted, because going back from the grid posts
  // KLTPhotosControllerPopNotification.
  EXPECT_TRUE(postedNamed(KPPhotoLibrarySelectImagesNotification).empty());
}

TEST_F(PickerTest, LimitAndEmptyConfirmShowTheirDialogsAndKeepThePicker) {
  addRollPhotos(2);
  // Nine server pictures fill the limit of 9 before any roll photo is marked, so the very first
  // tap must be refused.
  auto g = openGrid(2, chosen(9));
  ASSERT_TRUE(g);
  EXPECT_EQ(confirmTitle(g), "确定<9/9>");
  ASSERT_TRUE(screen->driver->tap(tile(g, 1)->btnSelection));
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "最多只能选择9张图片");
  EXPECT_FALSE(tile(g, 1)->btnSelection->isSelected());
  EXPECT_EQ(confirmTitle(g), "确定<9/9>");
  // The dialog is answered before the next tap, and its absence also lets the later shownAlert
  // check prove that a new dialog came up.
  ASSERT_TRUE(tapAlertButton(0));
  // The camera tile at the limit: the same dialog, the picker stays.
  ASSERT_TRUE(screen->driver->tap(tile(g, 0)));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_EQ(grid(), g);
  nav->dismissViewController(false);
  screen->advance(1);

  // A fresh picker with an empty list, needed because the one before was full and could not show
  // the empty confirm.
  g = openGrid(2, {});
  ASSERT_TRUE(g);
  EXPECT_EQ(confirmTitle(g), "确定<0/9>");
  ASSERT_TRUE(screen->driver->tap(g->btnSelect));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "请至少选择一张图片");
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_EQ(grid(), g);
  // One mark and confirm: the picker closes, then the chosen list is posted.
  ASSERT_TRUE(screen->driver->tap(tile(g, 2)->btnSelection));
  ASSERT_TRUE(screen->driver->tap(g->btnSelect));
  screen->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  auto posts = postedNamed(KPPhotoLibrarySelectImagesNotification);
  // Stops the test here if the count is wrong, since the next lines index posts[0].
  ASSERT_EQ(posts.size(), 1u);
  ASSERT_TRUE(listOf(posts[0]));
  EXPECT_EQ(listOf(posts[0])->size(), 1u);
}

TEST_F(PickerTest, APhotoOpensTheGalleryAtItsIndexPastTheCameraTile) {
  addRollPhotos(3);
  auto g = openGrid(3, {});
  ASSERT_TRUE(g);
  ASSERT_TRUE(screen->driver->tap(tile(g, 1)));
  screen->advance(1);
  // The gallery sits in a navigation controller of its own, presented by the picker rather than by
  // nav, so the grid stays alive underneath and can receive the choice.
  auto galleryNav = std::dynamic_pointer_cast<views::NavigationController>(picker()->presentedViewController());
  ASSERT_TRUE(galleryNav);
  auto gallery = std::dynamic_pointer_cast<KPPhotoGalleryContoller>(galleryNav->topViewController());
  ASSERT_TRUE(gallery);
  EXPECT_EQ(gallery->index(), 0u);
  // Three and not four: the camera tile is a data source of the grid but not a picture of the
  // gallery. Tile 1 therefore maps to gallery index 0.
  EXPECT_EQ(gallery->images().size(), 3u);
  // Opened with nothing chosen, the gallery chooses into a list of its own; closing hands it to the grid, whose
  // title and marks follow it.
  ASSERT_TRUE(gallery->btnSelect);
  ASSERT_TRUE(screen->driver->tap(gallery->btnSelect));
  ASSERT_TRUE(tapLeftItem(*gallery));
  EXPECT_FALSE(picker()->presentedViewController());
  ASSERT_EQ(g->selectImages()->size(), 1u);
  EXPECT_EQ(confirmTitle(g), "确定<1/9>");
  screen->advance(0.5);
  EXPECT_TRUE(tile(g, 1)->btnSelection->isSelected());
  // Marking a second photo shows that the grid goes on working with the list it was handed: 1 from
  // the gallery plus this one makes 2.
  ASSERT_TRUE(screen->driver->tap(tile(g, 2)->btnSelection));
  EXPECT_EQ(confirmTitle(g), "确定<2/9>");
}

TEST_F(PickerTest, GoingBackPostsTheChosenListAndTheAlbumListTakesOnlyANonEmptyOne) {
  addRollPhotos(2);
  addPhoto("Autumn", "leaf.jpg", 5, {80, 60}, views::Color::rgb(230, 150, 40));
  auto g = openGrid(2, {});
  ASSERT_TRUE(g);
  auto group = std::dynamic_pointer_cast<KPPhotoGroupController>(picker()->viewControllers().front());
  // Kept as a pointer so that the later comparison tests whether it is the same list object, not
  // whether the contents are equal.
  const auto groupList = group->selectImages();
  EXPECT_NE(groupList, g->selectImages());  // opened without chosen pictures: each screen has its own
  // Back with nothing chosen: the album list keeps its list.
  ASSERT_TRUE(tapLeftItem(*g));
  ASSERT_EQ(postedNamed(KLTPhotosControllerPopNotification).size(), 1u);
  EXPECT_EQ(group->selectImages(), groupList);
  // Into the camera roll again, mark one, back: the album list takes a copy.
  waitUntil([&] { return group->section()->items().size() == 2; });
  screen->advance(0.5);
  // The camera roll leads even though the library named "Autumn" first, named as the grid the picker opened on was
  // titled.
  EXPECT_EQ(screen->driver->visibleTexts()[1], "相机胶卷");
  screen->screenshot("album-list");
  ASSERT_TRUE(screen->driver->tapText(device::kSavedPhotosAlbumTitle));
  screen->advance(1);
  // Tapping the row brings up a grid that must be fetched again; the earlier g went off the stack
  // with the back tap.
  g = grid();
  ASSERT_TRUE(g);
  waitUntil([&] { return g->datasources.size() == 3; });
  screen->advance(0.5);
  ASSERT_TRUE(screen->driver->tap(tile(g, 1)->btnSelection));
  ASSERT_TRUE(tapLeftItem(*g));
  // The count runs over the whole test: one from the first time back, one from this.
  ASSERT_EQ(postedNamed(KLTPhotosControllerPopNotification).size(), 2u);
  ASSERT_EQ(group->selectImages()->size(), 1u);
  EXPECT_NE(group->selectImages(), g->selectImages());
}

TEST_F(PickerTest, CameraPermissionAndItsResults) {
  const auto shotPath = writeShot();
  auto& camera = device::Camera::shared();
  struct Case {
    const char* name;
    int status;
    bool requestAnswer;
    bool shown;
  };
  // The request answer matters just for the undetermined status. Denied and restricted carry true
  // on purpose, to show that a stored refusal is not overridden by it.
  for (const auto& c : {Case{"authorized", device::kCameraAuthorized, true, true},
                        Case{"denied", device::kCameraDenied, true, false},
                        Case{"restricted", device::kCameraRestricted, true, false},
                        Case{"first request granted", device::kCameraNotDetermined, true, true},
                        Case{"first request refused", device::kCameraNotDetermined, false, false}}) {
    SCOPED_TRACE(c.name);
    // The camera is shared by the whole process, so settings of the previous case would carry
    // over. The reset comes first because it would otherwise undo the configuration below.
    camera.reset();
    camera.configure(shotPath, device::kImageOrientationRight);
    camera.setAuthorizationStatus(c.status);
    camera.setRequestAnswer(c.requestAnswer);
    KPPhotoLibrary::showPhotoLibrary(KPPhotoLibraryTypeCamera, KPPhotoLibraryModeSelect, 9, {}, {}, home);
    // Either outcome ends the wait, so a wrong one fails in the checks below instead of running
    // into the timeout.
    waitUntil([&] { return nav->presentedViewController() != nullptr || shownAlert() != nullptr; });
    screen->advance(1);
    auto shown = std::dynamic_pointer_cast<KPPhotoCameraController>(nav->presentedViewController());
    EXPECT_EQ(shown != nullptr, c.shown);
    if (!c.shown) {
      ASSERT_TRUE(shownAlert());
      EXPECT_EQ(shownAlert()->content(), KPPhotoText("ALERT_CONTENT_CAMERA_DENY"));
      if (std::string(c.name) == "denied") screen->screenshot("camera-denied-dialog");
      ASSERT_TRUE(tapAlertButton(0));
      continue;
    }
    EXPECT_FALSE(shownAlert());
    nav->dismissViewController(false);
    screen->advance(1);
  }
  EXPECT_TRUE(posted.empty());
}

TEST_F(PickerTest, AShotFromTheGridPostsTheChosenPicturesAndTheShotLast) {
  const auto shotPath = writeShot();
  device::Camera::shared().configure(shotPath, device::kImageOrientationRight);
  addRollPhotos(1);
  auto g = openGrid(1, chosen(3));
  ASSERT_TRUE(g);
  ASSERT_TRUE(screen->driver->tap(tile(g, 0)));
  screen->advance(2);
  // The camera is found on nav itself and not on the picker, so it has taken the picker's place by
  // now.
  auto camera = std::dynamic_pointer_cast<KPPhotoCameraController>(nav->presentedViewController());
  ASSERT_TRUE(camera);
  ASSERT_TRUE(screen->driver->tap(camera->btnShutter));
  screen->advance(2);
  EXPECT_FALSE(nav->presentedViewController());
  auto posts = postedNamed(KPPhotoLibrarySelectImagesNotification);
  ASSERT_EQ(posts.size(), 1u);
  auto list = listOf(posts[0]);
  ASSERT_TRUE(list);
  // The 3 pictures chosen earlier plus the shot make 4, which puts the shot at index 3.
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ(list->at(3)->type(), KPPhotoImageKindCapture);
  // The stand-in's picture comes turned as a phone's; the record holds it upright (60 wide, 80 tall).
  EXPECT_EQ(list->at(3)->heldFullResolution().size(), (views::Size{60, 80}));
  EXPECT_EQ(list->at(3)->heldFullResolution().orientation(), views::ImageOrientation::Up);

  // Cancelling posts only the cancel notification.
  posted.clear();
  KPPhotoLibrary::showPhotoLibrary(KPPhotoLibraryTypeCamera, KPPhotoLibraryModeSelect, 9, {}, {}, home);
  screen->advance(1);
  camera = std::dynamic_pointer_cast<KPPhotoCameraController>(nav->presentedViewController());
  ASSERT_TRUE(camera);
  ASSERT_TRUE(screen->driver->tap(camera->btnCancel));
  screen->advance(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "KPPhotoLibraryCancelNotification");
  // The person cancelling the capture closes the camera; a camera without a picture says so first.
  for (bool unavailable : {false, true}) {
    posted.clear();
    if (unavailable) {
      device::Camera::shared().configureUnavailable();
    } else {
      device::Camera::shared().cancelNextCapture();
    }
    KPPhotoLibrary::showPhotoLibrary(KPPhotoLibraryTypeCamera, KPPhotoLibraryModeSelect, 9, {}, {}, home);
    screen->advance(1);
    camera = std::dynamic_pointer_cast<KPPhotoCameraController>(nav->presentedViewController());
    ASSERT_TRUE(camera);
    ASSERT_TRUE(screen->driver->tap(camera->btnShutter));
    screen->advance(1);
    if (unavailable) {
      // No picture: the person is told, and the camera closes once the dialog is answered.
      ASSERT_TRUE(shownAlert());
      EXPECT_EQ(shownAlert()->content(), "没有可用的相机，可以从相册中选择照片");
      // Checked before the dialog is answered: the camera must still be up and nothing posted, so
      // the cancel notification belongs to the closing and not to the failure.
      EXPECT_EQ(nav->presentedViewController(), camera);
      EXPECT_TRUE(posted.empty());
      screen->screenshot("camera-unavailable-dialog");
      ASSERT_TRUE(tapAlertButton(0));
      screen->advance(1);
    }
    EXPECT_FALSE(nav->presentedViewController());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "KPPhotoLibraryCancelNotification");
  }
}

TEST_F(PickerTest, WithoutAGridAnAlbumRowOpensTheGalleryOrNothing) {
  addRollPhotos(2);
  for (std::uint64_t type : {std::uint64_t{1 | 16}, std::uint64_t{1}}) {
    SCOPED_TRACE(type);
    KPPhotoLibrary::showPhotoLibrary(type, KPPhotoLibraryModeSelect, 9, {}, {}, home);
    screen->advance(1);
    auto group = std::dynamic_pointer_cast<KPPhotoGroupController>(picker()->topViewController());
    ASSERT_TRUE(group);
    // One row, because the roll is the only album with photos here.
    waitUntil([&] { return group->section()->items().size() == 1; });
    screen->advance(0.5);
    ASSERT_TRUE(screen->driver->tapText(device::kSavedPhotosAlbumTitle));
    screen->advance(1);
    auto gallery = std::dynamic_pointer_cast<KPPhotoGalleryContoller>(picker()->topViewController());
    // With 1 | 16, which is 17, the row pushes the gallery onto the picker's own stack; with 1 the
    // album list stays on top and the cast gives null.
    EXPECT_EQ(gallery != nullptr, type == (1 | 16));
    if (gallery) {
      EXPECT_TRUE(gallery->images().empty());  // the default images, none here
    }
    nav->dismissViewController(false);
    screen->advance(1);
  }
}

TEST_F(PickerTest, TheFirstCameraPermissionAnswerIsHandledOnTheMainThread) {
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted);
    auto& camera = device::Camera::shared();
    camera.reset();
    camera.configure(writeShot());
    camera.setAuthorizationStatus(device::kCameraNotDetermined);
    camera.setRequestAnswer(granted);
    // Starts empty so that a callback that has not come yet can be told apart from one that ran
    // off the main thread.
    std::optional<bool> onMain;
    KPPhotoCameraUtil::cameraAuthorization([&](bool, const std::shared_ptr<KPPhotoCameraController>&) {
      onMain = dispatch::isMainThread();
    });
    ASSERT_TRUE(waitUntil([&] { return onMain.has_value(); }));
    EXPECT_TRUE(*onMain);
    if (!granted) {
      // A refusal raises the dialog even when the permission is asked for directly, without
      // opening the picker.
      ASSERT_TRUE(tapAlertButton(0));
    }
  }
}

TEST_F(PickerTest, ALateThumbnailDoesNotLandOnAReusedTile) {
  const auto slow = libraryRecord(addPhoto(device::kSavedPhotosAlbumName, "slow.jpg"));
  const auto held = views::Image::solid(views::Color::rgb(0, 200, 0), {10, 10});
  // This record already holds its image, so the tile can show it without asking the library.
  const auto fast = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt, held);
  auto cell = std::make_shared<KPPhotosCell>();
  // The library answers the first record later, after the tile already shows another one.
  cell->setDatasource(slow);
  cell->setDatasource(fast);
  // Waits until the slow thumbnail has really arrived; without this the final check could pass
  // simply because the late answer was still on its way.
  ASSERT_TRUE(waitUntil([&] { return !slow->heldThumb().isNull(); }));
  screen->advance(0.1);
  EXPECT_TRUE(cell->btnThumb->imageForState(views::ControlState::Normal).sameAs(held));
}

class SmallScreenPickerTest : public PickerTest {
 protected:
  views::Size screenSize() const override { return {320, 568}; }
};

TEST_F(SmallScreenPickerTest, TilesAreAHundredPointsSquareAndTheAlbumListShowsItsRows) {
  addRollPhotos(4);
  addPhoto("Autumn", "leaf.jpg");
  auto g = openGrid(4, {});
  ASSERT_TRUE(g);
  auto cell = tile(g, 1);
  ASSERT_TRUE(cell);
  // Three such tiles take 300 of the 320 points of width; a fourth would not fit.
  EXPECT_EQ(cell->frame().size, (views::Size{100, 100}));
  ASSERT_TRUE(tapLeftItem(*g));
  auto group = std::dynamic_pointer_cast<KPPhotoGroupController>(picker()->topViewController());
  ASSERT_TRUE(group);
  waitUntil([&] { return group->section()->items().size() == 2; });
  screen->advance(0.5);
  EXPECT_TRUE(showsText(device::kSavedPhotosAlbumTitle));
  EXPECT_TRUE(showsText("Autumn"));
  EXPECT_TRUE(showsText("4"));
}

}  // namespace pickertest
