/*
 * Tests the path of a picture from a URL to a view: a cache with a bounded memory part and a
 * folder on disk, a downloader that fills it, and setImageURL, which ties a load to a view or
 * button. A load looks in memory first, then on disk, then asks the network, and its completion
 * names the source that answered. The tests read that source together with the request count of a
 * local server to prove which step was taken. Replies marked as held let a test fix the order in
 * which overlapping loads finish.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileUtil.h"
#include "platform/views/Button.h"
#include "platform/views/ImageCache.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/ImageView.h"
#include "tests/support/FixtureServer.h"

namespace imagecachetest {

using namespace views;

// Builds the body from a byte range, since PNG data contains zero bytes that would cut short a
// string made from a plain char pointer.
std::string pngOf(const Color& c, Size s) {
  const auto bytes = Image::solid(c, s).pngData();
  return std::string(bytes.begin(), bytes.end());
}

class ImageCacheTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so tests running side by side do not
  // share files. Clearing it first removes what an interrupted run with the same id may have left.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("kolumta-image-cache-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ImageCacheTest, StoresInMemoryAndOnDiskByKey) {
  ImageCache cache(dir.string());
  const Image red = Image::solid(Color::red(), {4, 3});
  // The last key has slashes, a space, a question mark and non-ASCII letters, so a key has to be
  // turned into a usable file name before it reaches the disk.
  for (const std::string key : {"__image__1767225600000", "__image__1767225600000_thumb", "http://x/a b/图.png?w=1"})
    ASSERT_TRUE(cache.store(red, key)) << key;
  EXPECT_TRUE(cache.memoryImage("__image__1767225600000").sameAs(red));
  EXPECT_TRUE(cache.diskContains("http://x/a b/图.png?w=1"));
  EXPECT_EQ(cache.memoryCount(), 3u);

  // Another cache over the same folder (a restart) finds the pictures on disk, losslessly.
  ImageCache again(dir.string());
  // memoryImage looks in memory alone, and a new cache starts with none; diskImage then reads the
  // file and puts the result in memory.
  EXPECT_FALSE(again.memoryImage("__image__1767225600000"));
  const Image back = again.diskImage("__image__1767225600000");
  ASSERT_TRUE(back);
  EXPECT_EQ(back.pixelWidth(), 4);
  EXPECT_EQ(back.pixel(2, 2).argb(), Color::red().argb());
  EXPECT_TRUE(again.memoryImage("__image__1767225600000"));  // a disk hit is kept in memory

  // Memory-only store, removal, and refusal of empty keys and null images.
  ASSERT_TRUE(cache.store(red, "mem", false));
  EXPECT_FALSE(cache.diskContains("mem"));
  cache.remove("__image__1767225600000");
  // image falls back to the disk when memory has nothing, so a null result shows that remove took
  // both copies.
  EXPECT_FALSE(cache.image("__image__1767225600000"));
  EXPECT_FALSE(cache.store(red, ""));
  EXPECT_FALSE(cache.store(Image(), "k"));
  EXPECT_FALSE(cache.image("missing"));
  cache.clearDisk();
  cache.clearMemory();
  EXPECT_FALSE(cache.image("__image__1767225600000_thumb"));
  EXPECT_EQ(cache.memoryCost(), 0);
}

// Each picture costs 10 × 10 × 4 = 400 bytes, so a limit of 1000 holds two of them. A third would
// make 1200, and one has to leave.
TEST_F(ImageCacheTest, MemoryIsBoundedByCostAndEvictsTheLeastRecentlyUsed) {
  const Image img = Image::solid(Color::blue(), {10, 10});  // 400 bytes
  ImageCache cache(dir.string(), 1000);
  cache.store(img, "a", false);
  cache.store(img, "b", false);
  EXPECT_TRUE(cache.memoryImage("a"));  // a is now the most recent
  cache.store(img, "c", false);
  EXPECT_TRUE(cache.memoryImage("a"));
  // The lookup of a above made b the least recently used, so storing c pushes out b and not a,
  // which was stored first.
  EXPECT_FALSE(cache.memoryImage("b"));
  EXPECT_TRUE(cache.memoryImage("c"));
  EXPECT_EQ(cache.memoryCost(), 800);
  // Replacing a key does not count it twice; an image above the whole limit is not kept in memory.
  cache.store(img, "c", false);
  EXPECT_EQ(cache.memoryCost(), 800);
  // 20 × 20 × 4 = 1600 bytes exceed the limit of 1000. The store still succeeds because the
  // picture goes to disk.
  ASSERT_TRUE(cache.store(Image::solid(Color::red(), {20, 20}), "huge"));
  EXPECT_FALSE(cache.memoryImage("huge"));
  EXPECT_TRUE(cache.image("huge"));  // still on disk
  // Lowering the limit evicts at once, without waiting for the next store: two pictures take 800
  // bytes, and one leaves 400.
  cache.setMemoryCostLimit(500);
  EXPECT_EQ(cache.memoryCount(), 1u);
  EXPECT_LE(cache.memoryCost(), 500);
}

TEST_F(ImageCacheTest, APictureIsKeptPerSizeClassAndCountedInDecodedBytes) {
  // The file is kept as it was given; memory holds one bitmap per size it was asked at, each counted by its bytes.
  const Image picture = Image::solid(Color::green(), {400, 300});
  const foundation::Bytes jpeg = picture.jpegData(0.8);
  // Fill scales until both sides cover the box: 300 to 100 takes 400 to 133.3, rounded up to 134.
  // Fit scales until both sides are inside it: 400 to 200 takes 300 to 150.
  const DecodeSize tile{100, 100, DecodeSize::Mode::Fill}, page{200, 200, DecodeSize::Mode::Fit};
  ImageCache cache(dir.string(), 10'000'000);
  // With a null image beside the bytes, only the file is written; bitmaps are decoded later, when
  // a size is asked for.
  ASSERT_TRUE(cache.storeData(jpeg, Image(), "http://x/p.jpg"));
  EXPECT_EQ(cache.memoryCount(), 0u);
  foundation::Bytes onDisk;
  ASSERT_TRUE(foundation::file::readAll(cache.pathForKey("http://x/p.jpg"), onDisk));
  EXPECT_EQ(onDisk, jpeg);

  const Image small = cache.image("http://x/p.jpg", tile);
  ASSERT_TRUE(small);
  EXPECT_EQ(small.pixelWidth(), 134);
  EXPECT_EQ(cache.memoryCost(), 134 * 100 * 4);
  EXPECT_FALSE(cache.memoryImage("http://x/p.jpg", page));  // another size class is another bitmap
  // Asking without a size is a class of its own, so a scaled-down bitmap is never passed off as
  // the full picture.
  EXPECT_FALSE(cache.memoryImage("http://x/p.jpg"));
  const Image large = cache.image("http://x/p.jpg", page);
  EXPECT_EQ(large.pixelWidth(), 200);
  EXPECT_EQ(cache.memoryCount(), 2u);
  EXPECT_EQ(cache.memoryCost(), (134 * 100 + 200 * 150) * 4);
  EXPECT_TRUE(cache.memoryImage("http://x/p.jpg", tile).sameAs(small));

  // Over the bound, the bitmap used least recently goes first, whatever its size class.
  cache.memoryImage("http://x/p.jpg", tile);
  // The two bitmaps take 53600 + 120000 = 173600 bytes, and the limit is set one byte below that.
  // Dropping the page, used before the tile, leaves 53600.
  cache.setMemoryCostLimit((134 * 100 + 200 * 150) * 4 - 1);
  EXPECT_TRUE(cache.memoryImage("http://x/p.jpg", tile));
  EXPECT_FALSE(cache.memoryImage("http://x/p.jpg", page));
  EXPECT_EQ(cache.memoryCost(), 134 * 100 * 4);

  // A new file under the key, or its removal, takes every size class of it out of memory.
  cache.setMemoryCostLimit(10'000'000);
  cache.image("http://x/p.jpg", page);
  ASSERT_TRUE(cache.storeData(jpeg, Image(), "http://x/p.jpg"));
  EXPECT_EQ(cache.memoryCount(), 0u);
  cache.image("http://x/p.jpg", page);
  cache.image("http://x/p.jpg", tile);
  // The false keeps the file: both sizes leave memory, yet the picture can still be decoded again
  // from disk.
  cache.remove("http://x/p.jpg", false);
  EXPECT_EQ(cache.memoryCount(), 0u);
  EXPECT_EQ(cache.memoryCost(), 0);
  EXPECT_TRUE(cache.diskContains("http://x/p.jpg"));
}

// What a completion delivered. A calls value of 0 means it has not run, which is how the tests
// check that a cancelled or outdated load stays silent.
struct Result {
  Image image;
  std::optional<foundation::Error> error;
  ImageSource source = ImageSource::None;
  int calls = 0;
};

// The returned closure holds a reference to the Result, so the Result must stay alive until the
// load has completed or been cancelled.
ImageLoadCompletion recordInto(Result& r) {
  return [&r](const Image& image, const std::optional<foundation::Error>& error, ImageSource source) {
    r.image = image;
    r.error = error;
    r.source = source;
    ++r.calls;
  };
}

// Completions that do not run inside load itself arrive through the main queue, so the test has to
// run that queue while it waits. The outcome says whether the wanted number of calls was reached.
bool waitFor(const Result& r, int calls = 1) {
  return dispatch::runMainUntil([&] { return r.calls >= calls; });
}

TEST_F(ImageCacheTest, DownloadsOnceThenServesFromMemoryAndDisk) {
  fixture::FixtureServer server;
  server.route("GET", "/a.png", fixture::Reply::text(pngOf(Color::green(), {6, 6}), 200, "image/png"));
  ImageCache cache(dir.string());
  ImageDownloader downloader(cache);
  const std::string url = server.url("/a.png");

  // Three callers for the same URL share one download.
  Result r1, r2, r3;
  // All three loads are issued before the main queue runs again, so the later two join the first
  // even though one has a different priority.
  downloader.load(url, {}, recordInto(r1));
  downloader.load(url, {.lowPriority = true}, recordInto(r2));
  downloader.load(url, {}, recordInto(r3));
  ASSERT_TRUE(waitFor(r1) && waitFor(r2) && waitFor(r3));
  EXPECT_EQ(server.requestCount(), 1u);
  for (const Result* r : {&r1, &r2, &r3}) {
    EXPECT_EQ(r->source, ImageSource::Network);
    ASSERT_TRUE(r->image);
    EXPECT_EQ(r->image.pixelWidth(), 6);
    EXPECT_FALSE(r->error);
  }
  EXPECT_EQ(downloader.pendingDownloads(), 0u);

  // A memory hit completes at once.
  Result mem;
  downloader.load(url, {}, recordInto(mem));
  // There is no wait before this check: on a memory hit the completion has already run when load
  // returns.
  EXPECT_EQ(mem.calls, 1);
  EXPECT_EQ(mem.source, ImageSource::Memory);

  // Out of memory, the downloaded file is found on disk (as downloaded), without a request.
  cache.clearMemory();
  Result disk;
  downloader.load(url, {}, recordInto(disk));
  ASSERT_TRUE(waitFor(disk));
  EXPECT_EQ(disk.source, ImageSource::Disk);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(cache.diskContains(url));

  // refreshCached downloads again.
  Result fresh;
  // The picture is in memory again after the disk hit, yet this option passes over both copies and
  // goes to the server.
  downloader.load(url, {.refreshCached = true}, recordInto(fresh));
  ASSERT_TRUE(waitFor(fresh));
  EXPECT_EQ(fresh.source, ImageSource::Network);
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(ImageCacheTest, DownloadsAreDecodedAtTheCallersSizeAndTooLargeOnesRefused) {
  fixture::FixtureServer server;
  const auto jpeg = Image::solid(Color::green(), {400, 300}).jpegData(0.8);
  server.route("GET", "/photo.jpg", fixture::Reply::text(std::string(jpeg.begin(), jpeg.end()), 200, "image/jpeg"));
  // A header that claims 20000 × 20000 pixels in a few hundred bytes.
  foundation::Bytes huge = Image::solid(Color::white(), {16, 16}).jpegData(0.9);
  // Finds the baseline frame header, FF C0, of the JPEG. Two length bytes and one precision byte
  // follow the marker, then height and width as two big-endian bytes each, at offsets 5 to 8. The
  // loop bound keeps offset 8 inside the buffer.
  for (std::size_t i = 0; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // 20000 is 78 × 256 + 32, so both high bytes become 78 and both low bytes 32.
      huge[i + 5] = huge[i + 7] = 20000 >> 8;
      huge[i + 6] = huge[i + 8] = 20000 & 0xFF;
      break;
    }
  server.route("GET", "/huge.jpg", fixture::Reply::text(std::string(huge.begin(), huge.end()), 200, "image/jpeg"));
  ImageCache cache(dir.string());
  ImageDownloader downloader(cache);
  const std::string url = server.url("/photo.jpg");
  const DecodeSize tile{60, 60, DecodeSize::Mode::Fill}, page{200, 200, DecodeSize::Mode::Fit};

  Result first;
  downloader.load(url, {.decodeSize = tile}, recordInto(first));
  ASSERT_TRUE(waitFor(first));
  ASSERT_TRUE(first.image);
  // Filling 60 × 60 scales 300 down to 60, a fifth, which makes the width 400 / 5 = 80.
  EXPECT_EQ(first.image.pixelWidth(), 80);
  EXPECT_EQ(first.image.pixelHeight(), 60);
  foundation::Bytes onDisk;
  ASSERT_TRUE(foundation::file::readAll(cache.pathForKey(url), onDisk));
  EXPECT_EQ(onDisk, jpeg);  // the file as downloaded

  // Another size of the same address comes from the disk, without a request; the first size from memory.
  Result other, again;
  downloader.load(url, {.decodeSize = page}, recordInto(other));
  ASSERT_TRUE(waitFor(other));
  EXPECT_EQ(other.source, ImageSource::Disk);
  EXPECT_EQ(other.image.pixelWidth(), 200);
  downloader.load(url, {.decodeSize = tile}, recordInto(again));
  EXPECT_EQ(again.source, ImageSource::Memory);
  EXPECT_EQ(again.image.pixelWidth(), 80);
  EXPECT_EQ(server.requestCount(), 1u);

  Result refused;
  downloader.load(server.url("/huge.jpg"), {.decodeSize = tile}, recordInto(refused));
  ASSERT_TRUE(waitFor(refused));
  EXPECT_FALSE(refused.image);
  ASSERT_TRUE(refused.error);
  // The claimed dimensions are enough for a refusal even though a small size was asked for, and
  // the file is not written to disk.
  EXPECT_EQ(refused.error->code, ImageDownloader::Undecodable);
  EXPECT_FALSE(cache.diskContains(server.url("/huge.jpg")));
}

TEST_F(ImageCacheTest, FailedURLsFailAtOnceUnlessRetried) {
  fixture::FixtureServer server;
  // Queued replies are used up in order before the standing route applies: first a 404, then bytes
  // that are no picture, and from then on a real one.
  server.enqueue("GET", "/b.png", fixture::Reply::text("gone", 404));
  server.enqueue("GET", "/b.png", fixture::Reply::text("not a picture", 200, "image/png"));
  server.route("GET", "/b.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png"));
  ImageCache cache(dir.string());
  ImageDownloader downloader(cache);
  const std::string url = server.url("/b.png");

  Result first;
  downloader.load(url, {}, recordInto(first));
  ASSERT_TRUE(waitFor(first));
  EXPECT_FALSE(first.image);
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->code, static_cast<std::int64_t>(net::ErrorCode::BadStatus));
  EXPECT_TRUE(downloader.hasFailed(url));

  Result blocked;
  downloader.load(url, {}, recordInto(blocked));
  ASSERT_TRUE(waitFor(blocked));
  ASSERT_TRUE(blocked.error);
  // The second load gets its own error code and causes no request, so a broken address in a list
  // does not reach the server each time it is shown.
  EXPECT_EQ(blocked.error->code, ImageDownloader::FailedBefore);
  EXPECT_EQ(server.requestCount(), 1u);

  // Retried: the server now sends something that is not an image, which fails too and stores nothing.
  Result undecodable;
  downloader.load(url, {.retryFailed = true}, recordInto(undecodable));
  ASSERT_TRUE(waitFor(undecodable));
  ASSERT_TRUE(undecodable.error);
  EXPECT_EQ(undecodable.error->code, ImageDownloader::Undecodable);
  EXPECT_FALSE(cache.diskContains(url));

  Result retried;
  downloader.load(url, {.retryFailed = true}, recordInto(retried));
  ASSERT_TRUE(waitFor(retried));
  EXPECT_TRUE(retried.image);
  // Success removes the failure mark. Four loads made three requests, because the blocked one
  // never left the downloader.
  EXPECT_FALSE(downloader.hasFailed(url));
  EXPECT_EQ(server.requestCount(), 3u);

  Result bad;
  // An empty address still gets a completion, with a code of its own.
  downloader.load("", {}, recordInto(bad));
  ASSERT_TRUE(waitFor(bad));
  EXPECT_EQ(bad.error->code, ImageDownloader::BadURL);
}

TEST_F(ImageCacheTest, CancellingOneCallerKeepsTheOthersAndLowPriorityWaits) {
  fixture::FixtureServer server;
  server.route("GET", "/slow.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png").held());
  server.route("GET", "/low.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png"));
  server.route("GET", "/normal.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png"));
  ImageCache cache(dir.string());
  // The last argument allows one download at a time, so the held reply blocks the rest and the
  // queue order becomes visible.
  ImageDownloader downloader(cache, net::Session(), 1);

  Result kept, cancelled, low, normal;
  auto token = downloader.load(server.url("/slow.png"), {}, recordInto(cancelled));
  downloader.load(server.url("/slow.png"), {}, recordInto(kept));
  // Waits until the slow request has reached the server, so the single slot is taken before the
  // other two are queued.
  ASSERT_TRUE(server.waitForRequests(1));
  // With one slot busy, a low-priority request queued first still goes after a normal one.
  downloader.load(server.url("/low.png"), {.lowPriority = true}, recordInto(low));
  downloader.load(server.url("/normal.png"), {}, recordInto(normal));
  dispatch::drain();
  // Three downloads for four callers: the two for the slow picture share one.
  EXPECT_EQ(downloader.pendingDownloads(), 3u);
  // Cancels the caller that started the shared download; the one that joined later must still get
  // its picture.
  token.cancel();
  server.releaseHeld();
  ASSERT_TRUE(waitFor(kept) && waitFor(low) && waitFor(normal));
  EXPECT_EQ(cancelled.calls, 0);
  EXPECT_TRUE(kept.image);
  ASSERT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(server.requests()[1].path, "/normal.png");
  EXPECT_EQ(server.requests()[2].path, "/low.png");

  // Cancelling the only caller stops the download; asking again at once starts a new one, which succeeds.
  server.enqueue("GET", "/again.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png").held());
  server.route("GET", "/again.png", fixture::Reply::text(pngOf(Color::red(), {2, 2}), 200, "image/png"));
  Result dropped, again;
  auto only = downloader.load(server.url("/again.png"), {}, recordInto(dropped));
  // Three requests came before, so the fourth is the one to be cancelled.
  ASSERT_TRUE(server.waitForRequests(4));
  only.cancel();
  // This must not join the download just cancelled, or it would end with that one's cancellation
  // instead of a picture.
  downloader.load(server.url("/again.png"), {}, recordInto(again));
  ASSERT_TRUE(waitFor(again));
  EXPECT_TRUE(again.image) << (again.error ? again.error->description : "");
  EXPECT_EQ(dropped.calls, 0);
  // A cancelled download is not a failed one; if it were marked as such, later loads of the
  // address would be refused.
  EXPECT_FALSE(downloader.hasFailed(server.url("/again.png")));
  server.releaseHeld();
}

TEST_F(ImageCacheTest, ViewsLoadTheirURLAndANewerLoadWins) {
  fixture::FixtureServer server;
  // Holding the old picture makes it finish after the new one, the order in which a late result
  // could overwrite a newer image.
  server.route("GET", "/old.png", fixture::Reply::text(pngOf(Color::red(), {3, 3}), 200, "image/png").held());
  server.route("GET", "/new.png", fixture::Reply::text(pngOf(Color::blue(), {5, 5}), 200, "image/png"));
  ImageCache cache(dir.string());
  ImageDownloader downloader(cache);

  auto view = std::make_shared<ImageView>();
  Result oldLoad, newLoad;
  setImageURL(view, server.url("/old.png"), {}, recordInto(oldLoad), &downloader);
  ASSERT_TRUE(server.waitForRequests(1));
  setImageURL(view, server.url("/new.png"), {}, recordInto(newLoad), &downloader);
  ASSERT_TRUE(waitFor(newLoad));
  server.releaseHeld();
  dispatch::runMainUntil([&] { return downloader.pendingDownloads() == 0; });
  // The replaced load does not even call its completion, and the width of 5 below belongs to the
  // new picture, not the old one with 3.
  EXPECT_EQ(oldLoad.calls, 0);
  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image().pixelWidth(), 5);

  // A button takes the image for the state it names; a view that went away is left alone.
  auto button = std::make_shared<Button>();
  Result buttonLoad;
  setImageURL(button, server.url("/new.png"), ControlState::Normal, {.retryFailed = true, .lowPriority = true},
              recordInto(buttonLoad), &downloader);
  // The image view's load left this picture in memory, so the button has it as soon as setImageURL
  // returns.
  EXPECT_EQ(buttonLoad.source, ImageSource::Memory);
  EXPECT_EQ(button->imageForState(ControlState::Normal).pixelWidth(), 5);

  // Without this the load would finish from memory before the view is released, and the case would
  // not be tested.
  cache.clearMemory();
  auto gone = std::make_shared<ImageView>();
  Result goneLoad;
  setImageURL(gone, server.url("/new.png"), {}, recordInto(goneLoad), &downloader);
  // Drops the test's only handle while the load is under way; the load must not keep the view
  // alive for its own sake.
  gone.reset();
  // The load still runs to its end (from the disk or the network); only the view's part is skipped.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return downloader.pendingDownloads() == 0; }));
  // Runs what is still queued on the main queue, so that zero calls means skipped and not merely
  // late.
  dispatch::drain();
  EXPECT_EQ(goneLoad.calls, 0);
}

}  // namespace imagecachetest
