// The gallery: its recycling pages, picture sizes, a server picture decoded to the screen, the select button and
// its limit, closing in view mode, a failed download, and saving a picture with a long press.
#include <gtest/gtest.h>

#include "PhotosFixture.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoGalleryContoller.h"

namespace gallerytest {

using namespace photostest;

class GalleryTest : public PhotosTest {
 protected:
  // Server pictures whose full images are in the image cache, each `size` points.
  std::vector<KPPhotoImagePtr> pictures(int n, views::Size size = {300, 200}) {
    std::vector<KPPhotoImagePtr> out;
    for (int i = 0; i < n; ++i) {
      const std::string key = "__image__gallery" + std::to_string(i);
      views::ImageCache::shared().store(
          views::Image::solid(views::Color::rgb(40 * i % 255, 120, 200), size), key, true);
      auto p = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p.example/g" + std::to_string(i));
      p->setIdentifer(key);
      out.push_back(p);
    }
    return out;
  }
  std::shared_ptr<KPPhotoGalleryContoller> open(const std::vector<KPPhotoImagePtr>& shown, std::uint64_t index,
                                                std::uint64_t mode = KPPhotoLibraryModeSelect,
                                                std::uint64_t maxNum = 3, KPPhotoListPtr chosen = nullptr) {
    auto gallery = KPPhotoLibrary::createPhotoGalleryController();
    gallery->setType(KPPhotoLibraryTypeGallery, mode, maxNum, shown, chosen);
    gallery->setIndex(index);
    gallery->onGalleryDismissHandler = [this](const KPPhotoListPtr& list) { dismissed.push_back(list); };
    gallery->showInController(home);
    screen->advance(1);
    return gallery;
  }
  // The pages made, as their indexes, and those that hold an image.
  static std::vector<std::int64_t> pages(const KPPhotoGalleryContoller& g, bool withImage) {
    std::vector<std::int64_t> out;
    for (const auto& cell : g.scroll->cells())
      if (!withImage || cell->ivPhoto->image()) out.push_back(cell->tag() - KPGalleryScroll::kPageTagBase);
    return out;
  }
  // A person swipes one page towards the next (or the previous) picture and lets it settle.
  void swipe(bool next) {
    const double y = 330;
    if (next) {
      screen->driver->pan({{300, y}, {200, y}, {80, y}}, 0.2);
    } else {
      screen->driver->pan({{80, y}, {200, y}, {300, y}}, 0.2);
    }
    screen->advance(2);
  }

  std::vector<KPPhotoListPtr> dismissed;
};

TEST_F(GalleryTest, OnlyTheCurrentPageAndItsNeighboursHoldImages) {
  const auto shown = pictures(5);
  auto g = open(shown, 0);
  EXPECT_EQ(pages(*g, false), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(pages(*g, true), (std::vector<std::int64_t>{0, 1}));
  swipe(true);
  EXPECT_EQ(g->scroll->index(), 1u);
  swipe(true);
  swipe(true);
  EXPECT_EQ(g->scroll->index(), 3u);
  EXPECT_EQ(pages(*g, false), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pages(*g, true), (std::vector<std::int64_t>{2, 3, 4}));
  swipe(false);
  EXPECT_EQ(g->scroll->index(), 2u);
  EXPECT_EQ(pages(*g, true), (std::vector<std::int64_t>{1, 2, 3}));
  nav->dismissViewController(false);
  screen->advance(1);

  g = open(shown, 4);
  EXPECT_EQ(pages(*g, false), (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(g->scroll->contentOffset().x, 4 * 375);
}

TEST_F(GalleryTest, SmallPicturesShowAtTheirOwnSizeAndWiderOnesFitTheWidth) {
  auto small = pictures(1, {60, 40});
  auto g = open(small, 0, KPPhotoLibraryModeView);
  auto page = g->scroll->cellAtIndex(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->ivPhoto->frame().size, (views::Size{60, 40}));
  EXPECT_EQ(page->ivPhoto->center(), (views::Point{375.0 / 2, 667.0 / 2}));
  nav->dismissViewController(false);
  screen->advance(1);

  auto wide = pictures(1, {300, 150});
  g = open(wide, 0, KPPhotoLibraryModeView);
  page = g->scroll->cellAtIndex(0);
  EXPECT_EQ(page->ivPhoto->frame().size, (views::Size{375, 187.5}));
  EXPECT_EQ(page->contentSize(), (views::Size{375, 187.5}));
  screen->screenshot("gallery-view-mode");
}

TEST_F(GalleryTest, AServerPictureIsDecodedToFitTheScreen) {
  const auto photo = views::Image::solid(views::Color::rgb(0, 0, 160), {1600, 1200}).jpegData(0.8);
  server.route("GET", "/pictures/big.jpg",
               fixture::Reply::text(std::string(photo.begin(), photo.end()), 200, "image/jpeg"));
  auto big = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, server.url("/pictures/big.jpg"));
  big->setImageInfo({{"width", 1600}, {"height", 1200}});
  auto g = open({big}, 0, KPPhotoLibraryModeView);
  auto page = g->scroll->cellAtIndex(0);
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(page->ivPhoto->image()); }));
  // The screen is 375 × 667 points at scale 2: 750 pixels across, not the file's 1600.
  EXPECT_EQ(page->ivPhoto->image().pixelWidth(), 750);
  EXPECT_EQ(page->ivPhoto->image().pixelHeight(), 562);
  EXPECT_EQ(page->ivPhoto->frame().width(), 375);
  EXPECT_EQ(page->ivPhoto->frame().height(), 281.25);  // the picture's ratio, not the 562 rows' of the bitmap
  EXPECT_EQ(server.requests().back().query.find("imageView2"), 0u);  // the address it always asked for
}

TEST_F(GalleryTest, AServerPictureShowsAtItsOwnSizeNotAtTheDecodedBitmaps) {
  const views::Color blue = views::Color::rgb(0, 0, 160);
  struct Case {
    int width, height;  // the file
    Json info;          // the record's size
    views::Size shown;
  } cases[] = {
      // 375 × 187.875: the bitmap of 750 × 375 would say 187.5.
      {1000, 501, {{"width", 1000}, {"height", 501}}, {375, 187.875}},
      // Narrower than a quarter of the page: its own 90 × 4000, not the 30 × 1334 that fit the screen.
      {90, 4000, {{"width", 90}, {"height", 4000}}, {90, 4000}},
      // A record that describes another picture, or none: the bitmap.
      {1000, 501, {{"width", 100}, {"height", 100}}, {375, 187.5}},
      {1000, 501, Json::object(), {375, 187.5}},
      {1000, 501, {{"width", "1000"}, {"height", 501}}, {375, 187.5}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.info.dump());
    const auto photo = views::Image::solid(blue, {double(c.width), double(c.height)}).jpegData(0.8);
    const std::string path = "/pictures/p" + std::to_string(n++) + ".jpg";
    server.route("GET", path, fixture::Reply::text(std::string(photo.begin(), photo.end()), 200, "image/jpeg"));
    auto record = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, server.url(path));
    record->setImageInfo(c.info);
    auto g = open({record}, 0, KPPhotoLibraryModeView);
    auto page = g->scroll->cellAtIndex(0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(page->ivPhoto->image()); }));
    screen->advance(0.5);
    EXPECT_EQ(page->ivPhoto->frame().size, c.shown);
    EXPECT_EQ(page->contentSize(), c.shown);
    if (c.width == 90) {
      // Drawn 90 points wide: blue 40 points right of the middle, where a 30-point column left the page black.
      const auto shot = screen->driver->snapshot();
      const auto colour = shot.colorAt({375.0 / 2 + 40, 300});
      EXPECT_LT(colour.r(), 0.1);
      EXPECT_GT(colour.b(), 0.5);
    }
    nav->dismissViewController(false);
    screen->advance(1);
  }
}

TEST_F(GalleryTest, TheSelectButtonFollowsThePageAndKeepsTheLimit) {
  const auto shown = pictures(4);
  auto chosen = KPPhotoList::make({shown[0], shown[1], shown[2]});
  for (const auto& p : chosen->items()) p->setSelected(true);
  auto g = open(shown, 3, KPPhotoLibraryModeSelect, 3, chosen);
  ASSERT_TRUE(g->btnSelect);
  EXPECT_FALSE(g->btnSelect->isSelected());
  screen->screenshot("gallery-select-mode");
  // A fourth picture at the limit: the dialog, nothing changes.
  ASSERT_TRUE(screen->driver->tap(g->btnSelect));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "最多只能选择3张图片");
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_FALSE(g->btnSelect->isSelected());
  EXPECT_EQ(chosen->size(), 3u);
  // Back one page: that picture is chosen, the button says so; taking it out is allowed.
  swipe(false);
  EXPECT_EQ(g->scroll->index(), 2u);
  EXPECT_TRUE(g->btnSelect->isSelected());
  ASSERT_TRUE(screen->driver->tap(g->btnSelect));
  EXPECT_FALSE(g->btnSelect->isSelected());
  EXPECT_EQ(chosen->items(), (std::vector<KPPhotoImagePtr>{shown[0], shown[1]}));
  EXPECT_FALSE(shown[2]->selected());
  nav->dismissViewController(false);
  screen->advance(1);

  // At most 0: every attempt to choose shows the dialog.
  for (const auto& p : shown) p->setSelected(false);
  g = open(shown, 0, KPPhotoLibraryModeSelect, 0);
  ASSERT_TRUE(screen->driver->tap(g->btnSelect));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "最多只能选择0张图片");
  ASSERT_TRUE(tapAlertButton(0));
  EXPECT_TRUE(g->selectImages()->empty());
}

TEST_F(GalleryTest, ViewModeClosesOnATapThroughTheHandler) {
  auto g = open(pictures(2), 1, KPPhotoLibraryModeView);
  EXPECT_TRUE(g->navigationController()->isNavigationBarHidden());
  screen->driver->tap(views::Point{180, 330});
  screen->advance(1);
  EXPECT_FALSE(nav->presentedViewController());
  ASSERT_EQ(dismissed.size(), 1u);
  ASSERT_TRUE(dismissed[0]);
  EXPECT_TRUE(dismissed[0]->empty());
}

TEST_F(GalleryTest, AFailedDownloadToastsAndOffersNoSaving) {
  auto missing = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, server.url("/pictures/missing.jpg"));
  auto g = open({missing}, 0, KPPhotoLibraryModeView);
  ASSERT_TRUE(waitUntil([&] { return showsText("获取图片失败"); }));
  auto page = g->scroll->cellAtIndex(0);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->hasLongPress());
  EXPECT_FALSE(page->ivPhoto->image());
}

TEST_F(GalleryTest, ALongPressSavesThePictureIntoTheCameraRoll) {
  auto g = open(pictures(1, {300, 200}), 0, KPPhotoLibraryModeView);
  auto page = g->scroll->cellAtIndex(0);
  ASSERT_TRUE(page && page->hasLongPress());
  screen->driver->longPress(views::Point{187, 333}, 0.8);
  screen->advance(0.5);
  ASSERT_TRUE(showsText("保存到手机"));
  ASSERT_TRUE(screen->driver->tapText("保存到手机"));
  ASSERT_TRUE(waitUntil([&] { return showsText("保存图片成功"); }));
  EXPECT_TRUE(nav->presentedViewController());  // the long press did not close the gallery
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(device::PhotoLibrary::savedPhotosDirectory()))
    files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"IMG_0001.jpg"});
}

}  // namespace gallerytest
