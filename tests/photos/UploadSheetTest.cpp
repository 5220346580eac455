// The picture upload sheet, opened by its observer from the picker's results: its tiles and add tile, the delete
// and close dialogs, the text limit, the send button, and sending a message of the class.
#include <gtest/gtest.h>

#include "PhotosFixture.h"
#include "msgservice/KLTSenderPool.h"
#include "photos/KLTImageController.h"
#include "photos/KLTUploadImage.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "platform/rx/Await.h"
#include "store/KLTMessageEntity.h"

namespace uploadsheettest {

using namespace photostest;

class UploadSheetTest : public PhotosTest {
 protected:
  void SetUp() override {
    PhotosTest::SetUp();
    observer = KLTViewModel::viewModel<KLTUploadImageObserverViewModel>(Json{{"oid", "c1"}});
    observer->addToViewController(home);
    observer->viewDidLoad();
  }
  void TearDown() override {
    observer->viewDealloc();
    observer.reset();
    PhotosTest::TearDown();
  }

  // Pictures with their thumbnail and full image in the image cache: the gallery shows them without a download
  // (their addresses lead nowhere, and a failed download would toast over the sheet whenever it came).
  std::vector<KPPhotoImagePtr> pictures(int n, const std::string& prefix = "u") {
    std::vector<KPPhotoImagePtr> out;
    for (int i = 0; i < n; ++i) {
      const std::string key = "__image__" + prefix + std::to_string(i);
      const auto image = views::Image::solid(views::Color::rgb(60 + 50 * i, 140, 90), {90, 90});
      views::ImageCache::shared().store(image, key + "_thumb", true);
      views::ImageCache::shared().store(image, key, true);
      auto p = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p.example/" + prefix + std::to_string(i));
      p->setIdentifer(key);
      out.push_back(p);
    }
    return out;
  }
  void choose(const std::vector<KPPhotoImagePtr>& chosen) {
    KPPhotoLibrary::finishSelectInPhotoLibrary(KPPhotoList::make(chosen));
    screen->advance(1);
  }
  std::shared_ptr<KLTUploadImageView> sheetView() const {
    return observer->imageController ? observer->imageController->uploadModel->uploadView : nullptr;
  }
  // The kinds of the tiles in order: 'p' a picture, '+' the add tile.
  std::string tiles() const {
    std::string out;
    for (const auto& p : sheetView()->uploadImages.items()) out += p->type() == KPPhotoImageKindAdd ? '+' : 'p';
    return out;
  }
  std::shared_ptr<KLTUploadImageCell> tile(std::int64_t item) const {
    return std::dynamic_pointer_cast<KLTUploadImageCell>(sheetView()->collection->cellForItem({0, item}));
  }
  bool sendEnabled() const { return observer->imageController->uploadModel->btnConfirm->isEnabled(); }

  // Signs in through the server, as the app does, so that a new message has its sender.
  void signIn() {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", 75}, {"name", "王老师"}, {"user_status", 1}});
    server.route("*", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::minimalFor("api_v2_config_after_login_config"));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    dispatch::drain();
  }

  std::shared_ptr<KLTUploadImageObserverViewModel> observer;
};

TEST_F(UploadSheetTest, TheAddTileMakesRoomForUpToThreePictures) {
  const auto chosen = pictures(4);
  choose({chosen[0], chosen[1]});
  ASSERT_TRUE(observer->imageController);
  EXPECT_EQ(tiles(), "pp+");
  EXPECT_EQ(sheetView()->images(), (std::vector<KPPhotoImagePtr>{chosen[0], chosen[1]}));
  EXPECT_TRUE(sendEnabled());
  EXPECT_TRUE(showsText("发送"));
  EXPECT_TRUE(showsText("图片会发送给班级里的全部家长"));
  // Four tiles to a row on a 375-point screen.
  EXPECT_EQ(tile(0)->frame().size, (views::Size{87.75, 87.75}));
  screen->screenshot("upload-sheet");

  // A new choice replaces the pictures; three leave no room.
  choose({chosen[2], chosen[0], chosen[1]});
  EXPECT_EQ(tiles(), "ppp");
  EXPECT_EQ(sheetView()->images().front(), chosen[2]);
  // A shot is added in front; the add tile stays away.
  auto shot = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt,
                                             views::Image::solid(views::Color::rgb(10, 10, 10), {20, 20}));
  foundation::NotificationCenter::defaultCenter().post(KPPhotoLibraryCapturePhotoNotification,
                                                       KPPhotoList::make({shot}));
  screen->advance(0.5);
  EXPECT_EQ(tiles(), "pppp");
  EXPECT_EQ(sheetView()->images().front(), shot);
}

TEST_F(UploadSheetTest, DeletingAsksFirstAndKeepsASingleAddTile) {
  const auto chosen = pictures(3);
  choose({chosen[0], chosen[1]});
  ASSERT_TRUE(observer->imageController);
  ASSERT_EQ(tiles(), "pp+");
  // The first button keeps the picture.
  ASSERT_TRUE(screen->driver->tap(tile(0)->btnDelete));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "确定删除这张图片吗？");
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_EQ(tiles(), "pp+");
  // Deleting from [picture, picture, add] leaves one add tile.
  ASSERT_TRUE(screen->driver->tap(tile(0)->btnDelete));
  screen->advance(0.5);
  ASSERT_TRUE(tapAlertButton(1));
  EXPECT_EQ(tiles(), "p+");
  EXPECT_EQ(sheetView()->images(), std::vector<KPPhotoImagePtr>{chosen[1]});
  EXPECT_TRUE(sendEnabled());
  ASSERT_TRUE(screen->driver->tap(tile(0)->btnDelete));
  screen->advance(0.5);
  ASSERT_TRUE(tapAlertButton(1));
  EXPECT_EQ(tiles(), "+");
  EXPECT_FALSE(sendEnabled());
  // With three pictures, deleting one brings the add tile back.
  choose(chosen);
  ASSERT_EQ(tiles(), "ppp");
  ASSERT_TRUE(screen->driver->tap(tile(2)->btnDelete));
  screen->advance(0.5);
  ASSERT_TRUE(tapAlertButton(1));
  EXPECT_EQ(tiles(), "pp+");
}

TEST_F(UploadSheetTest, TilesOpenThePickerOrTheGalleryAndCloseAsksFirst) {
  const auto chosen = pictures(2);
  choose(chosen);
  auto sheet = observer->imageController;
  ASSERT_TRUE(sheet);
  auto sheetNav = sheet->navigationController();
  ASSERT_TRUE(sheetNav);
  // The add tile: the picker in select mode with the sheet's pictures chosen.
  ASSERT_TRUE(screen->driver->tap(tile(2)->btnImage));
  screen->advance(1);
  auto picker = std::dynamic_pointer_cast<views::NavigationController>(sheetNav->presentedViewController());
  ASSERT_TRUE(picker);
  auto top = std::dynamic_pointer_cast<KPPhotoController>(picker->topViewController());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->type(), 23u);
  EXPECT_EQ(top->maxNum(), 3u);
  EXPECT_EQ(top->selectImages()->items(), chosen);
  sheetNav->dismissViewController(false);
  screen->advance(1);
  // A picture: the gallery in view mode at that picture.
  ASSERT_TRUE(screen->driver->tap(tile(1)->btnImage));
  screen->advance(1);
  auto galleryNav = std::dynamic_pointer_cast<views::NavigationController>(sheetNav->presentedViewController());
  ASSERT_TRUE(galleryNav);
  auto gallery = std::dynamic_pointer_cast<KPPhotoGalleryContoller>(galleryNav->topViewController());
  ASSERT_TRUE(gallery);
  EXPECT_EQ(gallery->mode(), KPPhotoLibraryModeView);
  EXPECT_EQ(gallery->index(), 1u);
  sheetNav->dismissViewController(false);
  screen->advance(1);

  // The close button never closes by itself; "cancel" keeps the sheet, "exit" closes it.
  ASSERT_TRUE(tapLeftItem(*sheet));
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "退出后已选的图片和文字不会保存，确定退出吗？");
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_EQ(nav->presentedViewController(), sheetNav);
  ASSERT_TRUE(tapLeftItem(*sheet));
  ASSERT_TRUE(tapAlertButton(1));
  screen->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_FALSE(observer->imageController);
}

TEST_F(UploadSheetTest, TheTextTakesAtMostTwoHundredCharacters) {
  choose(pictures(1));
  auto view = sheetView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(screen->driver->tap(view->tvInput));
  screen->driver->type(std::string(190, 'a'));
  screen->driver->type("一二三四五六七八九十十一");
  EXPECT_EQ(view->text(), std::string(190, 'a') + "一二三四五六七八九十");
}

TEST_F(UploadSheetTest, SendingStoresAQueuedMessageOfTheClassAndCloses) {
  signIn();
  choose(pictures(1));
  auto model = observer->imageController->uploadModel;
  ASSERT_TRUE(screen->driver->tap(sheetView()->tvInput));
  screen->driver->type("今天的手工课");
  const Json attachment = Json::array({Json{{"type", "img"},
                                            {"data", {{"format", "jpeg"}, {"width", 720}, {"height", 540},
                                                      {"key", "__image__1"}}},
                                            {"local", true}}});
  model->sendMessage(attachment);
  dispatch::drain();
  std::shared_ptr<KLTSenderPoolOption> queued;
  for (const auto& option : KLTSenderPool::pool()->poolOptions())
    if (option->message && option->message->clazz_id() == "c1") queued = option;
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->message->state(), -1);
  EXPECT_EQ(queued->message->content(), "今天的手工课");
  EXPECT_EQ(queued->message->attachment(), attachment);
  KLTSenderPool::pool()->removeFromPool(queued);
  screen->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_FALSE(observer->imageController);
}

}  // namespace uploadsheettest
