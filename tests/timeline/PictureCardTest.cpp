// The picture card: the single picture's box (also without a usable size), the grid, the thumbnail from the cache
// or downloaded from the picture's address (also for a picture that names a cache key this device lacks), decoded
// at the tile's size, let go off screen and taken back from the caches, a picture too large to decode, and the
// gallery opened at the tapped tile after the input bar was told to close.
#include <gtest/gtest.h>

#include <cmath>

#include "CardsFixture.h"
#include "cards/KLTMessageImageCard.h"
#include "contract/Contract.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Image.h"
#include "platform/views/ImageCache.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/NavigationController.h"
#include "ui/KLTColor.h"

namespace picturecardtest {

using namespace cardstest;
using views::Rect;

// A size passed as nullopt leaves its field out altogether, so a picture without a size and one of
// size 0 are different inputs. The entries of extra, such as url or key, land in the same data
// object, and a width or height given here replaces one of the same name in it.
Json picture(std::optional<int> width, std::optional<int> height, Json extra = Json::object()) {
  Json data = std::move(extra);
  if (width) data["width"] = *width;
  if (height) data["height"] = *height;
  return Json{{"type", "img"}, {"data", data}};
}

class PictureCardTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    signIn();
  }
  // Goes through the row's parts and takes the first card that is a picture card. The result is
  // null when no part has one at the moment, and a row can get a new card after scrolling, so ask
  // again instead of keeping the pointer.
  std::shared_ptr<KLTMessageImageCard> cardOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    for (const auto& part : row->subItems())
      if (auto card = std::dynamic_pointer_cast<KLTMessageImageCard>(part->subCard())) return card;
    return nullptr;
  }
  // Empties the section first, so the new row is the only one and lies at the top. The content is
  // empty to leave the pictures as the only body. The result may be null, so callers check it
  // before they use the buttons.
  std::shared_ptr<KLTMessageImageCard> showPictures(const Json& pictures) {
    section->removeAllItems();
    auto row = addRow(storeMessage({{"content", ""}, {"attachment", pictures}}));
    show();
    return cardOf(row);
  }
};

// The longer side fills the 280-point column and the other follows the ratio: 1000 × 500 gives 280
// × 280 · 500 / 1000 = 140, and 500 × 1000 gives 140 × 280. The button starts at x 14 in each
// case.
TEST_F(PictureCardTest, OnePictureIsScaledToTheColumn) {
  struct Case {
    const char* name;
    Json picture;
    Rect button;
  } cases[] = {
      {"wide", picture(1000, 500), {14, 0, 280, 140}},
      {"tall", picture(500, 1000), {14, 0, 140, 280}},
      {"square", picture(600, 600), {14, 0, 280, 280}},
      // No usable size: the column's square, never a division by zero.
      {"size 0", picture(0, 0), {14, 0, 280, 280}},
      {"height 0", picture(800, 0), {14, 0, 280, 280}},
      {"no size", picture(std::nullopt, std::nullopt), {14, 0, 280, 280}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = showPictures(Json::array({c.picture}));
    ASSERT_TRUE(card);
    ASSERT_EQ(card->btnImages().size(), 1u);
    EXPECT_EQ(card->btnImages()[0]->frame(), c.button);
    // The row reserves the height of the card, so the card has to shrink with the button: a wide
    // picture takes 140 points, not the 280 of the square.
    EXPECT_EQ(card->frame().height(), c.button.height());
  }
}

TEST_F(PictureCardTest, SeveralPicturesMakeAGridOfThree) {
  // Three tiles and two gaps of 2 points fill the 280-point column: (280 - 4) / 3 = 92.
  const double tile = (280.0 - 4) / 3;
  for (int n : {2, 4, 9}) {
    SCOPED_TRACE(n);
    Json pictures = Json::array();
    for (int i = 0; i < n; ++i) pictures.push_back(picture(100, 100, {{"url", server.url("/p/" + std::to_string(i))}}));
    auto card = showPictures(pictures);
    ASSERT_TRUE(card);
    // The division rounds up to whole rows: 2 pictures need 1 row, 4 need 3 / 3 + 1 = 2 and 9 need
    // 8 / 3 + 1 = 3. Gaps lie only between rows, so 4 pictures are 2 · 92 + 2 = 186 points high.
    const int rows = (n - 1) / 3 + 1;
    EXPECT_EQ(card->frame().height(), rows * tile + (rows - 1) * 2);
    ASSERT_EQ(card->btnImages().size(), static_cast<std::size_t>(n));
    const auto& last = card->btnImages().back();
    // The index of the last tile gives its column by remainder and its row by division. With 4
    // pictures index 3 is column 0 of row 1, at x 14 and y 94; with 9 pictures index 8 is column 2
    // of row 2, at x 202 and y 188.
    EXPECT_EQ(last->frame(), Rect(14 + ((n - 1) % 3) * (tile + 2), ((n - 1) / 3) * (tile + 2), tile, tile));
    // The tag is the tile's index from 0, in the order of the attachments.
    EXPECT_EQ(last->tag(), n - 1);
  }
}

TEST_F(PictureCardTest, ThumbnailFromTheCacheOrDownloadedFromTheAddress) {
  const std::string pid = std::to_string(::getpid());
  // The process id keeps the keys of two processes apart, so that missingKey is not found just
  // because another run stored something under the same name.
  const std::string cachedKey = "cards-cached-" + pid, missingKey = "cards-missing-" + pid;
  // The thumbnail is stored under the key with "_thumb" added. Nothing is stored under the bare
  // key, so the picture can only appear if the lookup adds the same ending.
  views::ImageCache::shared().store(views::Image::solid(views::Color::rgb(200, 0, 0), {20, 20}), cachedKey + "_thumb");
  const auto png = views::Image::solid(views::Color::rgb(0, 0, 200), {40, 20}).pngData();
  server.route("GET", "/p/1.jpg", fixture::Reply::text(std::string(png.begin(), png.end()), 200, "image/png"));

  // This picture has no address, which leaves the cache as its only source.
  auto cached = showPictures(Json::array({picture(100, 100, {{"key", cachedKey}})}));
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(cached->btnImages()[0]->imageForState(views::ControlState::Normal)); }));
  EXPECT_TRUE(requestsTo("/p/1.jpg").empty());

  // A picture known by a key that this device has not cached is downloaded from its address.
  auto missing = showPictures(Json::array({picture(100, 100, {{"key", missingKey}, {"url", server.url("/p/1.jpg")}})}));
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("/p/1.jpg").empty(); }));
  // The address itself has no query, so this one was added for the thumbnail. Slashes in a query
  // may arrive escaped or plain; turning "%2F" back makes both forms compare equal.
  EXPECT_EQ(foundation::str::replaceAll(requestsTo("/p/1.jpg").front().query, "%2F", "/"),
            "imageView2/0/w/280/q/80");
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(missing->btnImages()[0]->imageForState(views::ControlState::Normal)); }));
  // The cache is shared by the whole process, so the entry is taken out again.
  views::ImageCache::shared().remove(cachedKey + "_thumb");
}

// Copies by range and not as a C string, because image data contains zero bytes that would cut the
// body short.
std::string bodyOf(const foundation::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(PictureCardTest, APictureIsDecodedAtItsTileAndLetGoOffScreenThenComesBackFromTheCaches) {
  // Two photos of 1600 × 1200 in a grid, then enough text messages to scroll the grid out of view.
  const auto photo = views::Image::solid(views::Color::rgb(0, 160, 0), {1600, 1200}).jpegData(0.8);
  server.route("GET", "/p/a.jpg", fixture::Reply::text(bodyOf(photo), 200, "image/jpeg"));
  server.route("GET", "/p/b.jpg", fixture::Reply::text(bodyOf(photo), 200, "image/jpeg"));
  section->removeAllItems();
  auto row = addRow(storeMessage({{"content", ""},
                                  {"attachment", Json::array({picture(1600, 1200, {{"url", server.url("/p/a.jpg")}}),
                                                              picture(1600, 1200, {{"url", server.url("/p/b.jpg")}})})}}));
  // The rows below the grid make the content taller than the table. Without them the largest
  // offset would leave the grid in view and nothing would be let go.
  for (int i = 0; i < 8; ++i) addRow(storeMessage({}));
  show();
  const auto pictureRequests = [&] { return requestsTo("/p/a.jpg").size() + requestsTo("/p/b.jpg").size(); };
  // Looks the card up on each call, because the row may have made a new one since the last. It is
  // true only when both tiles have their picture; a missing card counts as not shown.
  const auto shows = [&] {
    auto card = cardOf(row);
    if (!card || card->btnImages().size() != 2) return false;
    for (const auto& button : card->btnImages())
      if (!button->imageForState(views::ControlState::Normal)) return false;
    return true;
  };
  ASSERT_TRUE(waitUntil(shows));
  EXPECT_EQ(pictureRequests(), 2u);
  // A tile is 92 points at scale 2: the photo covers 184 × 184 pixels, not 1600 × 1200.
  for (const auto& button : cardOf(row)->btnImages()) {
    const auto image = button->imageForState(views::ControlState::Normal);
    // To cover 184 × 184 the shorter side, 1200, becomes 184, and the longer one becomes 1600 ·
    // 184 / 1200 = 245.3, rounded up to 246.
    EXPECT_EQ(image.pixelWidth(), 246);
    EXPECT_EQ(image.pixelHeight(), 184);
  }

  const auto scrollAway = [&] {
    // Content height less the table's height is the offset at which the last row touches the
    // bottom edge. The jump is not animated; advancing the screen gives the table a frame in which
    // to take the cells away.
    table->setContentOffset({0, table->contentSize().height - table->bounds().height()}, false);
    screen->advance(0.1);
  };
  const auto scrollBack = [&] {
    table->setContentOffset({0, 0}, false);
    screen->advance(0.1);
  };
  struct Case {
    const char* name;
    bool clearMemory;  // the memory cache lost the pictures meanwhile: they come from the disk
  } cases[] = {{"from memory", false}, {"from the disk", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A weak pointer, so that the check does not itself keep the card alive while it is off
    // screen.
    std::weak_ptr<KLTMessageImageCard> left = cardOf(row);
    scrollAway();
    // The row must really have lost its cell, or the checks that follow would be looking at a card
    // still on screen.
    ASSERT_FALSE(cellOf(row));
    // Off screen the card, if it is still kept, shows nothing and holds no bitmap.
    if (auto card = left.lock()) {
      for (const auto& button : card->btnImages()) EXPECT_FALSE(button->imageForState(views::ControlState::Normal));
    }
    for (const auto& part : row->subItems()) {
      if (auto pictures = std::dynamic_pointer_cast<KLTMessageImageItem>(part)) {
        // The part's photo images outlive the card's time on screen. A thumbnail or full picture
        // held here would keep the bitmap in memory even with the buttons emptied.
        for (const auto& p : pictures->photoImages()) EXPECT_FALSE(p->heldThumb() || p->heldFullResolution());
      }
    }
    // Cleared only after the row has left, so the pictures have to be read and decoded again on
    // the way back.
    if (c.clearMemory) views::ImageCache::shared().clearMemory();
    scrollBack();
    ASSERT_TRUE(cellOf(row));
    if (!c.clearMemory) {
      // From memory the pictures are there in the first frame back, before any queue ran.
      EXPECT_TRUE(shows());
    }
    ASSERT_TRUE(waitUntil(shows));
    // The count covers the first showing and each return so far: 2 means that no return downloaded
    // anything.
    EXPECT_EQ(pictureRequests(), 2u);
    EXPECT_EQ(cardOf(row)->btnImages()[0]->imageForState(views::ControlState::Normal).pixelHeight(), 184);
  }
}

TEST_F(PictureCardTest, APictureClaimingTooManyPixelsLeavesItsButtonGrey) {
  // A header that claims 20000 × 20000 pixels, in the few hundred bytes of a small JPEG.
  auto huge = views::Image::solid(views::Color::white(), {16, 16}).jpegData(0.9);
  for (std::size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // In a JPEG the marker FF C0 is followed by two bytes of length, one of precision, then
      // height and width as two bytes each, high byte first. So i + 5 and i + 6 are the height, i
      // + 7 and i + 8 the width; 20000 is 78 · 256 + 32. The loop's bound keeps i + 8 inside the
      // data.
      huge[i + 5] = huge[i + 7] = 20000 >> 8;
      huge[i + 6] = huge[i + 8] = 20000 & 0xFF;
      break;
    }
  server.route("GET", "/p/huge.jpg", fixture::Reply::text(bodyOf(huge), 200, "image/jpeg"));
  const std::string url = server.url("/p/huge.jpg");
  auto card = showPictures(Json::array({picture(20000, 20000, {{"url", url}})}));
  ASSERT_TRUE(card);
  // The failure is recorded under the thumbnail's address, not the plain one, so the same photo
  // image is built here to get that address.
  const std::string thumb = *KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, url)->urlThumb();
  // Wait for the failure before looking at the button: an empty button earlier could simply mean
  // that the picture had not arrived yet.
  ASSERT_TRUE(waitUntil([&] { return views::ImageDownloader::shared().hasFailed(thumb); }));
  screen->advance(0.1);
  const auto& button = card->btnImages().at(0);
  EXPECT_FALSE(button->imageForState(views::ControlState::Normal));
  EXPECT_EQ(button->backgroundColor(), KLTColor::grayColor01());
  EXPECT_EQ(requestsTo("/p/huge.jpg").size(), 1u);
}

TEST_F(PictureCardTest, ATileOpensTheGalleryAtItsPictureAfterThePanelCloses) {
  Json pictures = Json::array();
  for (int i = 0; i < 9; ++i) pictures.push_back(picture(100, 100, {{"url", server.url("/p/" + std::to_string(i))}}));
  auto card = showPictures(pictures);
  std::vector<std::string> order;
  // The observer notes two things at the moment of the notification: whether its object is a bool
  // that is true, and whether something is already presented. The pointer form of any_cast gives
  // null for another type instead of throwing.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTRequireMessagePanelCloseNotification, [&](const foundation::Notification& n) {
        auto flag = std::any_cast<bool>(&n.object);
        order.push_back(flag && *flag ? "close panel" : "close panel without true");
        if (home->presentedViewController()) order.push_back("gallery already open");
      });
  ASSERT_TRUE(screen->driver->tap(card->btnImages()[4]));
  screen->advance(1);
  EXPECT_EQ(order, std::vector<std::string>{"close panel"});
  // The gallery is not presented directly but as the top of a navigation controller, so it is
  // reached in two steps.
  auto nav = std::dynamic_pointer_cast<views::NavigationController>(home->presentedViewController());
  ASSERT_TRUE(nav);
  auto gallery = std::dynamic_pointer_cast<KPPhotoGalleryContoller>(nav->topViewController());
  ASSERT_TRUE(gallery);
  EXPECT_EQ(gallery->index(), 4u);
  EXPECT_EQ(gallery->images().size(), 9u);
  EXPECT_EQ(gallery->type(), 16u);
}

TEST_F(PictureCardTest, APictureNamedByItsKeyOrItsAddressAloneIsReadByWhatItHas) {
  const std::string pid = std::to_string(::getpid());
  const std::string key = "cards-key-alone-" + pid;
  views::ImageCache::shared().store(views::Image::solid(views::Color::rgb(200, 0, 0), {20, 20}), key + "_thumb");
  const auto png = views::Image::solid(views::Color::rgb(0, 0, 200), {40, 20}).pngData();
  server.route("GET", "/p/alone.jpg", fixture::Reply::text(std::string(png.begin(), png.end()), 200, "image/png"));
  const std::string url = server.url("/p/alone.jpg");
  struct Case {
    const char* name;
    Json fields;
    // A field the attachment lacks has to stay nullopt, which differs from an empty string in the
    // comparison below.
    std::optional<std::string> identifer, url;
    bool downloads;
  };
  const Case cases[] = {
      // The sending device: the picture is in its cache under the key.
      {"key alone", {{"key", key}}, key, std::nullopt, false},
      // Any other device: the address.
      {"address alone", {{"url", url}}, std::nullopt, url, true},
      {"both", {{"key", key}, {"url", url}}, key, url, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json attachment = picture(100, 100, c.fields);
    // As a delivered message carries it.
    EXPECT_EQ(contract::Contract::shared().checkType("attachment", attachment), std::vector<std::string>());
    const auto image = KLTMessageImageItem::photoImageWithAttach(attachment);
    EXPECT_EQ(image->identifer(), c.identifer);
    EXPECT_EQ(image->url(), c.url);
    // Requests are counted for each case alone, so those of the case before are dropped first.
    server.clearRequests();
    auto card = showPictures(Json::array({attachment}));
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(card->btnImages()[0]->imageForState(views::ControlState::Normal)); }));
    EXPECT_EQ(requestsTo("/p/alone.jpg").size(), c.downloads ? 1u : 0u);
  }
  views::ImageCache::shared().remove(key + "_thumb");
}

}  // namespace picturecardtest
