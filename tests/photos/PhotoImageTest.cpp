// The picture record: sized server addresses, the answers of each kind, saving for sending, and the chosen list.
#include <gtest/gtest.h>

#include <regex>

#include "PhotosFixture.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/Clock.h"

namespace photoimagetest {

using namespace photostest;

class PhotoImageTest : public PhotosTest {
 protected:
  // The answers one request gives, waited for.
  std::vector<views::Image> answersOf(const std::function<void(KPPhotoImage::ImageBlock)>& request) {
    auto answers = std::make_shared<std::vector<views::Image>>();
    auto mutex = std::make_shared<std::mutex>();
    request([answers, mutex](const views::Image& image) {
      std::lock_guard lock(*mutex);
      answers->push_back(image);
    });
    waitUntil([&] {
      std::lock_guard lock(*mutex);
      return !answers->empty();
    });
    std::lock_guard lock(*mutex);
    return *answers;
  }
};

TEST(PhotoAddressTest, ThumbAndFullScreenSuffixesFollowTheScreenAndTheRatio) {
  struct Case {
    double screenWidth;
    std::optional<std::string> url;
    Json info;
    std::optional<std::string> thumb, full;
  };
  const Case cases[] = {
      {320, "http://p.example/a.jpg", Json{{"width", 1000}, {"height", 500}},
       "http://p.example/a.jpg?imageView2/0/w/225/q/80", "http://p.example/a.jpg?imageView2/0/w/960/q/80"},
      {375, "http://p.example/a.jpg", Json{{"width", 1600}, {"height", 900}},
       "http://p.example/a.jpg?imageView2/0/w/280/q/80", "http://p.example/a.jpg?imageView2/0/h/640/q/80"},
      // Texts count as numbers; a missing size is 0: both 0 is the height form, one side 0 the width form.
      {375, "http://p.example/a.jpg", Json{{"width", "500"}, {"height", "1200"}}, std::nullopt,
       "http://p.example/a.jpg?imageView2/0/w/960/q/80"},
      {375, "http://p.example/a.jpg", Json::object(), std::nullopt, "http://p.example/a.jpg?imageView2/0/h/640/q/80"},
      {375, "http://p.example/a.jpg", Json{{"width", 800}, {"height", nullptr}}, std::nullopt,
       "http://p.example/a.jpg?imageView2/0/w/960/q/80"},
      // A space is escaped; an escape already there stays as it is.
      {320, "http://p.example/my photo.jpg", Json::object(), "http://p.example/my%20photo.jpg?imageView2/0/w/225/q/80",
       "http://p.example/my%20photo.jpg?imageView2/0/h/640/q/80"},
      {320, "http://p.example/my%20photo.jpg", Json::object(),
       "http://p.example/my%20photo.jpg?imageView2/0/w/225/q/80",
       "http://p.example/my%20photo.jpg?imageView2/0/h/640/q/80"},
      {375, std::nullopt, Json{{"width", 1000}, {"height", 500}}, std::nullopt, std::nullopt},
      {375, "", Json::object(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)") + " " + c.info.dump());
    views::Screen::main().configure({c.screenWidth, 568}, 2);
    auto record = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, c.url);
    record->setImageInfo(c.info);
    if (c.thumb || !c.url || c.url->empty()) {
      EXPECT_EQ(record->urlThumb(), c.thumb);
    }
    EXPECT_EQ(record->urlFullScreen(), c.full);
  }
  views::Screen::main().configure({375, 667}, 2);
}

TEST_F(PhotoImageTest, EachKindAnswersEveryRequestOnce) {
  auto& cache = views::ImageCache::shared();
  const auto red = views::Image::solid(views::Color::rgb(255, 0, 0), {30, 20});
  const auto blue = views::Image::solid(views::Color::rgb(0, 0, 255), {12, 12});

  // A library asset: the thumbnail comes from the library and is held afterwards.
  auto asset = libraryRecord(addPhoto(device::kSavedPhotosAlbumName, "a.jpg"));
  auto answers = answersOf([&](auto block) { asset->imageThumb(block); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0]);
  EXPECT_TRUE(asset->heldThumb().sameAs(answers[0]));
  // A full-screen image is handed out but not kept.
  answers = answersOf([&](auto block) { asset->imageFullScreen(block); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0]);
  EXPECT_FALSE(asset->heldFullResolution());

  // An asset the library does not know answers nothing, once, for every size.
  auto gone = libraryRecord(device::PhotoLibrary::assetURL(device::kSavedPhotosAlbumName, "gone.jpg"));
  for (auto request : {&KPPhotoImage::imageThumb, &KPPhotoImage::imageFullScreen, &KPPhotoImage::imageFullResolution}) {
    answers = answersOf([&](auto block) { ((*gone).*request)(block); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
  }

  // A server picture: cache hit for the thumbnail and the full image; a miss answers nothing, with and without URL.
  cache.store(red, "__image__hit", true);
  cache.store(blue, "__image__hit_thumb", true);
  auto hit = KPPhotoImage::createPhotoImageIdentifer("__image__hit");
  answers = answersOf([&](auto block) { hit->imageThumb(block); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].size(), (views::Size{12, 12}));
  answers = answersOf([&](auto block) { hit->imageFullScreen(block); });
  EXPECT_EQ(answers.at(0).size(), (views::Size{30, 20}));
  auto missWithURL = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p.example/x.jpg");
  missWithURL->setIdentifer("__image__none");
  auto missWithout = KPPhotoImage::createPhotoImageIdentifer("__image__none");
  for (const auto& miss : {missWithURL, missWithout}) {
    answers = answersOf([&](auto block) { miss->imageThumb(block); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
  }

  // The key's "_thumb" entry replaces a thumbnail held before.
  answers = answersOf([&](auto block) { hit->imageThumb(block); });
  cache.store(red, "__image__hit_thumb", true);
  cache.clearMemory();
  answers = answersOf([&](auto block) { hit->imageThumb(block); });
  EXPECT_EQ(answers.at(0).size(), (views::Size{30, 20}));

  // Tiles hold a grey 1×1; a shot its own picture.
  for (auto kind : {KPPhotoImageKindCamera, KPPhotoImageKindVideo, KPPhotoImageKindAdd}) {
    auto tile = KPPhotoImage::createPhotoImage(kind, std::nullopt);
    answers = answersOf([&](auto block) { tile->imageThumb(block); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].size(), (views::Size{1, 1}));
    const auto grey = answers[0].colorAt({0.5, 0.5});
    const std::vector<long> rgb{std::lround(grey.r() * 255), std::lround(grey.g() * 255),
                                std::lround(grey.b() * 255)};
    EXPECT_EQ(rgb, (std::vector<long>{249, 248, 247}));
  }
  auto shot = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt, red);
  answers = answersOf([&](auto block) { shot->imageFullResolution(block); });
  EXPECT_TRUE(answers.at(0).sameAs(red));

  // Recycling drops held images only when they can be loaded again.
  shot->imageRecycle();
  EXPECT_TRUE(shot->heldFullResolution());
  auto net = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p.example/y.jpg", red);
  net->imageRecycle();
  EXPECT_FALSE(net->heldFullResolution());
  asset->imageRecycle();
  EXPECT_FALSE(asset->heldThumb());
}

TEST_F(PhotoImageTest, SavingTurnsAShotUprightReducesItAndGivesTheLocalAttachment) {
  // Stored 1600 × 900 and turned right: upright it is 900 wide and 1600 tall, red on its right half.
  const auto stored = twoColourImage({1600, 900}, views::Color::rgb(255, 0, 0), views::Color::rgb(0, 0, 255));
  auto shot = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt,
                                             stored.withScale(1, views::ImageOrientation::Right));
  std::optional<Json> attachment;
  shot->saveInDisk([&](const std::optional<Json>& a) { attachment = a; });
  ASSERT_TRUE(attachment);
  const std::string key = (*attachment)["data"]["key"].get<std::string>();
  // "__image__", the moment of saving in milliseconds (or a later one, where this process gave that one out
  // before), and random digits that no other device shares.
  const std::regex keyForm("__image__([0-9]+)-[0-9a-f]{16}");
  const auto momentOf = [&keyForm](const std::string& k) -> std::int64_t {
    std::smatch m;
    return std::regex_match(k, m, keyForm) ? std::stoll(m[1].str()) : -1;
  };
  EXPECT_GE(momentOf(key), foundation::Clock::nowMs()) << key;
  EXPECT_EQ(*attachment, (Json{{"type", "img"},
                              {"data", {{"format", "jpeg"}, {"width", 720}, {"height", 1280}, {"key", key}}},
                              {"local", true}}));

  auto& cache = views::ImageCache::shared();
  cache.clearMemory();
  auto saved = cache.diskImage(key);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.size(), (views::Size{720, 1280}));
  EXPECT_EQ(saved.orientation(), views::ImageOrientation::Up);
  EXPECT_GT(saved.colorAt({700, 640}).r(), 0.8);   // right: red
  EXPECT_GT(saved.colorAt({20, 640}).b(), 0.8);   // left: blue
  auto thumb = cache.diskImage(key + "_thumb");
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb.size(), (views::Size{180, 320}));

  // A second save in the same (virtual) millisecond takes the next one, so one device's keys keep the order of
  // saving; another device saving at that moment differs by the random part. The first picture is not overwritten.
  auto other = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt,
                                              views::Image::solid(views::Color::rgb(0, 255, 0), {100, 100}));
  std::optional<Json> second;
  other->saveInDisk([&](const std::optional<Json>& a) { second = a; });
  ASSERT_TRUE(second);
  const std::string secondKey = (*second)["data"]["key"].get<std::string>();
  EXPECT_NE(secondKey, key);
  EXPECT_EQ(momentOf(secondKey), momentOf(key) + 1) << secondKey;
  cache.clearMemory();
  EXPECT_EQ(cache.diskImage(key).size(), (views::Size{720, 1280}));

  // Nothing to save: the block hears nothing, once.
  int calls = 0;
  KPPhotoImage::createPhotoImageIdentifer("__image__absent")->saveInDisk([&](const std::optional<Json>& a) {
    ++calls;
    EXPECT_FALSE(a);
  });
  EXPECT_EQ(calls, 1);
}

TEST(PhotoListTest, ListOperationsCompareByURLText) {
  auto a = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p/a.jpg");
  auto aAgain = KPPhotoImage::createPhotoImage(KPPhotoImageKindNet, "http://p/a.jpg");
  auto b = KPPhotoImage::createPhotoImage(KPPhotoImageKindLibrary, "photos-library://asset?album=x&file=b.jpg");
  auto shot1 = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt);
  auto shot2 = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt);
  auto camera = KPPhotoImage::createPhotoImage(KPPhotoImageKindCamera, std::nullopt);
  auto add = KPPhotoImage::createPhotoImage(KPPhotoImageKindAdd, std::nullopt);

  struct Case {
    const char* name;
    std::function<void(KPPhotoList&)> act;
    std::vector<KPPhotoImagePtr> expected;
  };
  std::int32_t answer = 99;
  const Case cases[] = {
      {"same URL text is added once", [&](KPPhotoList& l) { l.addPhotoImage(a); l.addPhotoImage(aAgain); }, {a}},
      {"two without URL are both added", [&](KPPhotoList& l) { l.addPhotoImage(shot1); l.addPhotoImage(shot2); },
       {shot1, shot2}},
      {"insert refuses a known URL", [&](KPPhotoList& l) { l.addPhotoImage(b); l.insertPhotoImage(aAgain, 0);
                                                          l.insertPhotoImage(a, 0); }, {aAgain, b}},
      {"tiles go, order stays", [&](KPPhotoList& l) { l.addObject(camera); l.addObject(a); l.addObject(add);
                                                     l.addObject(b); l.removeSystemPhotoImage(); }, {a, b}},
      {"remove by URL gives the position", [&](KPPhotoList& l) { l.addObject(b); l.addObject(a);
                                                                answer = l.removePhotoImage(aAgain); }, {b}},
      {"remove of the record itself", [&](KPPhotoList& l) { l.addObject(a); l.addObject(shot1);
                                                           answer = l.removePhotoImage(shot1); }, {a}},
  };
  const std::int32_t answers[] = {99, 99, 99, 99, 1, -1};
  std::size_t i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = 99;
    KPPhotoList list;
    c.act(list);
    EXPECT_EQ(list.items(), c.expected);
    EXPECT_EQ(answer, answers[i++]);
  }

  KPPhotoList list({camera, a, shot1, add});
  EXPECT_EQ(list.indexOfPhotoImage(a), 1);
  EXPECT_EQ(list.indexOfPhotoImage(aAgain), -1);
  EXPECT_TRUE(list.containsPhotoImage(aAgain));
  EXPECT_FALSE(list.containsPhotoImage(shot2));
  EXPECT_EQ(list.photoImages(), (std::vector<KPPhotoImagePtr>{a, shot1}));

  // Appends and removals are announced.
  int added = 0, removed = 0;
  auto d1 = list.didAddSignal().subscribe([&](const KPPhotoImagePtr&) { ++added; });
  auto d2 = list.didRemoveSignal().subscribe([&](const KPPhotoImagePtr&) { ++removed; });
  list.addPhotoImage(b);
  list.addPhotoImage(aAgain);
  list.removePhotoImage(b);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removed, 1);
}

}  // namespace photoimagetest
