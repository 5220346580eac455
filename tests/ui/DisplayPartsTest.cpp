/*
 * Tests small display parts one by one in the fixture's window: star ratings, a QR code view, a
 * date sheet, a banner and a loading button. Input goes in as taps, pans or raw touches, and
 * timers and animations move only when a test advances the virtual clock, so positions can be
 * checked at exact moments. Recorder delegates collect the callbacks in order. Images and sounds
 * are written to a temporary folder, which also feeds the simulated camera. The camera, the image
 * cache and the audio recorder are shared between tests and have to be reset or cleared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/AudioPlayer.h"
#include "platform/device/Camera.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/views/Button.h"
#include "platform/views/DatePicker.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"
#include "platform/views/PageControl.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TestDriver.h"
#include "tests/ui/KitWindowTest.h"
#include "ui/AdView.h"
#include "ui/GPLoadingButton.h"
#include "ui/KPDatePicker.h"
#include "ui/KPQRCodeView.h"
#include "ui/KPStarView.h"

namespace displaypartstest {

using namespace views;
namespace fs = std::filesystem;

class DisplayPartsTest : public KitWindowTest {
 protected:
  void SetUp() override {
    KitWindowTest::SetUp();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir = fs::temp_directory_path() / ("kolumta_ui_parts_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  // The camera set-up, the resource directory and the image cache belong to the process, not to
  // the fixture. Left alone, they would carry pictures from the removed folder into the next test.
  void TearDown() override {
    device::Camera::shared().reset();
    Image::setResourceDirectory("");
    Image::clearNamedCache();
    fs::remove_all(dir);
  }
  std::string writePng(const std::string& name, const Image& image) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(image.writePNG(path));
    return path;
  }

  // Replaces real waiting: a scan of 2.2 seconds or a banner interval passes as soon as the driver
  // advances.
  dispatch::ScopedVirtualTime clock;
  fs::path dir;
};

// ---- star ratings ----

class ScoreRecorder : public KPStarViewDelegate {
 public:
  std::vector<double> scores;
  void starViewDidChangeScore(KPStarView&, double score) override { scores.push_back(score); }
};

TEST_F(DisplayPartsTest, StarScoresFromTapsAndPans) {
  const Image off = Image::solid(Color::gray(), {20, 20});
  const Image on = Image::solid(Color::yellow(), {20, 20});
  auto stars = std::make_shared<KPStarView>(Rect{10, 10, 200, 40}, off, on, 0, 5);
  auto recorder = std::make_shared<ScoreRecorder>();
  stars->setDelegate(recorder);
  window->addSubview(stars);
  ASSERT_EQ(stars->numberOfStar(), 5u);
  // The star keeps its image's size of 20 and is centred vertically in the 40-point view: (40 -
  // 20) / 2 = 10.
  EXPECT_EQ(stars->stars()[2]->frame(), (Rect{50, 10, 20, 20}));

  auto shows = [&](std::vector<const Image*> expected) {
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(stars->stars()[i]->image().sameAs(*expected[i])) << "star " << i;
  };
  const Image& half = stars->halfImage();
  // The half star is the unlit one with the lit left half over it.
  EXPECT_EQ(half.colorAt({5, 10}).argb(), Color::yellow().argb());
  EXPECT_EQ(half.colorAt({15, 10}).argb(), Color::gray().argb());

  // The view starts at x 10 and star 2 at 50 within it, so this tap is 5 points into a 20-point
  // star. The left half counts as a half: 2.5. The next tap, 15 points in, gives the full 3.
  driver->tap(Point{10 + 50 + 5, 30});
  driver->advance(1);
  EXPECT_DOUBLE_EQ(stars->score(), 2.5);
  shows({&on, &on, &half, &off, &off});
  driver->tap(Point{10 + 50 + 15, 30});
  driver->advance(1);
  EXPECT_DOUBLE_EQ(stars->score(), 3);

  driver->pan({{15, 30}, {80, 30}, {10 + 100 + 15, 30}});
  EXPECT_DOUBLE_EQ(stars->score(), 5);
  shows({&on, &on, &on, &on, &on});
  // Only the first and last reports are pinned, because a pan may report scores in between.
  EXPECT_EQ(recorder->scores.front(), 2.5);
  EXPECT_EQ(recorder->scores.back(), 5);
}

TEST_F(DisplayPartsTest, StarLevelDisplayAndEditModes) {
  writePng("star_on.png", Image::solid(Color::red(), {10, 10}));
  writePng("star_half.png", Image::solid(Color::green(), {10, 10}));
  writePng("star_off.png", Image::solid(Color::blue(), {10, 10}));
  Image::setResourceDirectory(dir.string());
  // Named images are cached, so entries from before the directory change must go or an earlier
  // picture could be found under the same name.
  Image::clearNamedCache();

  StarLevelView display("star_on", "star_half", "star_off", {7, 30, 0, 0}, 2);
  // Of the frame passed in, only x survives here: y 30 becomes 0, and the size comes from five
  // 10-point images with four gaps of 2, so 58 by 10.
  EXPECT_EQ(display.frame(), (Rect{7, 0, 4 * 2 + 5 * 10, 10}));
  // Reads the state of each star from its first pixel: red is full (F), green is half (H) and blue
  // is dark (D).
  auto colours = [&] {
    std::string s;
    for (const auto& star : display.starViews()) {
      const Color c = star->image().pixel(0, 0);
      s += c.r() > 0.5 ? 'F' : c.g() > 0.5 ? 'H' : 'D';
    }
    return s;
  };
  EXPECT_EQ(colours(), "DDDDD");
  struct Case {
    double level;
    const char* shown;
  } levels[] = {{2.5, "FFHDD"}, {0, "DDDDD"}, {5, "FFFFF"}, {7, "FFFFF"}, {1, "FDDDD"}};
  // Level 7 shows the same as 5, so values above the number of stars are capped. Going from 5
  // stars back to 1 also checks that lit stars are turned off again.
  for (const auto& c : levels) {
    display.setLevel(c.level);
    EXPECT_EQ(colours(), c.shown) << c.level;
  }

  auto edit = std::make_shared<StarLevelView>(Rect{0, 100, 100, 20}, 5, "star_on", "star_off");
  window->addSubview(edit);
  // The foreground covers the full width before a level is set, yet levelString() has no value, so
  // the width alone does not tell whether a rating was given.
  EXPECT_EQ(edit->starForegroundView()->frame().width(), 100);
  EXPECT_FALSE(edit->levelString());
  driver->pan({{23, 110}, {23, 110}});  // editing is off: nothing changes
  EXPECT_FALSE(edit->levelString());

  edit->setEditEnable(true);
  // Each star is 100 / 5 = 20 wide and the position is rounded up to the next half: 23 / 20 = 1.15
  // gives 1.5 and a width of 30. Exactly 60 stays at 3.0, and points outside the view are clamped
  // to 0 and 5.
  struct Lift {
    double x;
    const char* level;
    double width;
  } lifts[] = {{23, "1.5", 30}, {60, "3.0", 60}, {-20, "0.0", 0}, {150, "5.0", 100}};
  // Each touch starts at 50 but lifts elsewhere, which shows that the lift point decides the
  // level.
  for (const auto& l : lifts) {
    window->sendTouch(TouchPhase::Began, {50, 110});
    window->sendTouch(TouchPhase::Ended, {l.x, 110});
    driver->advance(0.3);
    EXPECT_EQ(edit->levelString(), l.level) << l.x;
    EXPECT_NEAR(edit->starForegroundView()->frame().width(), l.width, 1e-9) << l.x;
  }
}

// ---- QR code view ----

class ScanRecorder : public KPQRCodeViewDelegate {
 public:
  std::vector<std::string> values;
  void kpQRCodeViewScanFinishedWithValue(KPQRCodeView&, const std::string& value) override {
    values.push_back(value);
  }
};

TEST_F(DisplayPartsTest, GeneratedCodeIsSharpColouredAndDecodesBack) {
  const auto code = KPQRCodeView::createQRForString("hello");
  // QR symbols are 21, 25, 29 and so on modules wide, so 23 is the smallest symbol plus two more
  // modules of margin.
  ASSERT_EQ(code.size, 23);
  const Image image = KPQRCodeView::createQRImageWithContent("hello", 230, 200, 0, 0);
  ASSERT_EQ(image.pixelWidth(), 230);
  ASSERT_EQ(image.pixelHeight(), 230);
  // 230 pixels over 23 modules make 10 pixels each. An inner pixel and two opposite corners of
  // every module must match exactly; a smoothed enlargement would blend the edges and fail. Light
  // modules are fully transparent, with all four channels 0.
  for (int my = 0; my < 23; ++my)
    for (int mx = 0; mx < 23; ++mx) {
      const Color c = image.pixel(mx * 10 + 3, my * 10 + 7);
      ASSERT_EQ(image.pixel(mx * 10, my * 10).argb(), c.argb());
      ASSERT_EQ(image.pixel(mx * 10 + 9, my * 10 + 9).argb(), c.argb());
      ASSERT_EQ(c.argb(), code.at(mx, my) ? Color::rgb(200, 0, 0).argb() : 0u);
    }
  EXPECT_EQ(QRCode::decode(image), "hello");

  // Light pixels from grey 0x99 up become transparent; darker ones take the colour.
  const Image greys = Image::draw({3, 1}, 1, true, [](Painter& p) {
    p.setFillColor(Color::hex(0xffffff));
    p.fillRect({0, 0, 1, 1});
    p.setFillColor(Color::hex(0x999999));
    p.fillRect({1, 0, 1, 1});
    p.setFillColor(Color::hex(0x989898));
    p.fillRect({2, 0, 1, 1});
  });
  const Image out = KPQRCodeView::imageBlackToTransparent(greys, 0, 0, 255);
  EXPECT_EQ(out.pixel(0, 0).alpha(), 0);
  EXPECT_EQ(out.pixel(1, 0).alpha(), 0);
  EXPECT_EQ(out.pixel(2, 0).argb(), Color::blue().argb());
}

TEST_F(DisplayPartsTest, ScanFindsTheCodeInTheSquareAndStops) {
  const Image code = KPQRCodeView::createQRImageWithContent("kolumta://class/42", 150, 0, 0, 0);
  // An offset of 125 centres a 150-point code in the 400-point picture: (400 - 150) / 2.
  const Image picture = Image::draw({400, 400}, 1, true, [&](Painter& p) { p.drawImage(code, Point{125, 125}); });
  // The camera gets its picture before startScan(), which opens it.
  device::Camera::shared().configure(writePng("picture.png", picture));

  std::ofstream(dir / "found.wav") << "RIFF....WAVE";
  // The recorder is shared, so earlier sounds are dropped before the exact list of names is
  // compared.
  device::AudioPlayer::recorder().clear();

  auto view = std::make_shared<KPQRCodeView>(Rect{0, 0, 320, 480});
  auto recorder = std::make_shared<ScanRecorder>();
  view->setDelegate(recorder);
  view->setSoundUrl("file://" + (dir / "found.wav").string());
  window->addSubview(view);
  ASSERT_TRUE(view->startScan());
  // The 220-point square is centred in the view: (320 - 220) / 2 = 50 and (480 - 220) / 2 = 130.
  // The line starts on its top edge.
  EXPECT_EQ(view->lineImage()->frame(), (Rect{50, 130, 220, 2}));
  driver->advance(0.5);
  // One find must do all of this: report the value once, play the sound, end the scan, and release
  // both line and timer.
  EXPECT_EQ(recorder->values, std::vector<std::string>{"kolumta://class/42"});
  EXPECT_EQ(device::AudioPlayer::recorder().names(), (std::vector<std::string>{"prepare", "play"}));
  EXPECT_FALSE(view->isScanning());
  EXPECT_FALSE(view->lineImage());
  EXPECT_FALSE(view->timer());
  // Only the scan square stays.
  ASSERT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(view->subviews()[0]->frame(), (Rect{50, 130, 220, 220}));
  // A second stop after the scan has ended by itself is harmless and still answers yes.
  EXPECT_TRUE(view->stopScan());
}

TEST_F(DisplayPartsTest, ScanLineSweepsTheSquareAndOnlyAQRCodeCounts) {
  device::Camera::shared().configure(writePng("blank.png", Image::solid(Color::white(), {400, 400})));
  device::AudioPlayer::recorder().clear();
  auto view = std::make_shared<KPQRCodeView>(Rect{0, 0, 320, 480});
  auto recorder = std::make_shared<ScanRecorder>();
  view->setDelegate(recorder);
  view->setSoundUrl((dir / "no-such.wav").string());  // no player: the find is silent
  ASSERT_TRUE(view->startScan());
  // The line covers the square's 220 points in 2.2 seconds, 100 points a second, and so stands at
  // the bottom edge, 130 + 220 = 350. The next hundredth of a second sends it back to the top.
  driver->advance(2.2);
  EXPECT_EQ(view->lineImage()->frame().y(), 350);
  driver->advance(0.01);
  EXPECT_EQ(view->lineImage()->frame().y(), 130);
  EXPECT_TRUE(recorder->values.empty());

  // Only the first object of a batch is looked at: a QR code behind another kind of code does not
  // count and the scan goes on. With two QR codes, the first value is reported and the second
  // dropped.
  view->captureOutput({{"org.iso.Code128", "x"}, {kMetadataObjectTypeQRCode, "y"}});
  EXPECT_TRUE(view->isScanning());
  view->captureOutput({{kMetadataObjectTypeQRCode, "a"}, {kMetadataObjectTypeQRCode, "b"}});
  EXPECT_EQ(recorder->values, std::vector<std::string>{"a"});
  EXPECT_EQ(device::AudioPlayer::recorder().count("play"), 0u);
  EXPECT_FALSE(view->isScanning());
}

// A failed start must leave nothing behind, neither a half-built square nor a running timer.
TEST_F(DisplayPartsTest, ScanWithoutACameraAnswersNo) {
  device::Camera::shared().configureUnavailable();
  auto view = std::make_shared<KPQRCodeView>(Rect{0, 0, 320, 480});
  EXPECT_FALSE(view->startScan());
  EXPECT_TRUE(view->subviews().empty());
  EXPECT_FALSE(view->timer());
  // Stopping what never started answers yes and shows nothing new.
  EXPECT_TRUE(view->stopScan());
  EXPECT_TRUE(view->subviews().empty());
}

// ---- date picker sheet ----

class DateRecorder : public KPDatePickerDelegate {
 public:
  std::vector<std::int64_t> dates;
  int cancels = 0;
  void datePickerDidSelectDate(KPDatePicker&, std::int64_t date) override { dates.push_back(date); }
  void datePickerDidCancel(KPDatePicker&) override { ++cancels; }
};

TEST_F(DisplayPartsTest, DateSheetConfirmsTheWheelsDateOrCancels) {
  auto screen = Window::make(Window::Surface::Offscreen);
  screen->makeKeyAndVisible();
  TestDriver d(screen);
  const double h = Screen::main().size().height;
  auto recorder = std::make_shared<DateRecorder>();
  // Dates are in milliseconds, as the check two days later shows by adding 2 * 86'400'000.
  const std::int64_t start = 1'767'225'600'000;

  auto picker = std::make_shared<KPDatePicker>(start, recorder);
  EXPECT_EQ(picker->datePicker()->date(), start);
  // The sheet is built just below the bottom edge of the screen, and show() slides it up by its
  // 260 points.
  EXPECT_EQ(picker->containerView()->frame().y(), h);
  picker->show();
  d.advance(0.3);
  EXPECT_EQ(picker->superview(), screen);
  EXPECT_EQ(picker->containerView()->frame().y(), h - 260);
  EXPECT_NEAR(picker->backgroundColor().alpha(), 0.7, 1e-9);

  picker->datePicker()->step(DatePicker::Column::Day, 2);
  d.tap(picker->submitButton());
  ASSERT_EQ(recorder->dates.size(), 1u);
  // The date comes from the wheels at the moment of the tap, not from the start value passed to
  // the constructor.
  EXPECT_EQ(recorder->dates[0], start + 2 * 86'400'000);
  // The sheet leaves its parent only after the closing slide, so the clock has to move before the
  // check.
  d.advance(0.3);
  EXPECT_FALSE(picker->superview());

  // A tap above the sheet cancels like the cancel button.
  auto second = std::make_shared<KPDatePicker>(std::nullopt, recorder);
  second->show();
  d.advance(0.3);
  d.tap(Point{100, 100});
  EXPECT_EQ(recorder->cancels, 1);
  d.advance(0.3);
  EXPECT_FALSE(second->superview());
  // The count is still the one from the first sheet, so cancelling reports no date.
  EXPECT_EQ(recorder->dates.size(), 1u);
}

// ---- banner ----

class PageRecorder : public AdViewDelegate {
 public:
  std::vector<std::uint64_t> pages;
  void adViewDidSelectedIndex(AdView&, std::uint64_t index) override { pages.push_back(index); }
};

TEST_F(DisplayPartsTest, BannerWrapsAroundOnItsTimerAndReportsTaps) {
  auto banner = std::make_shared<AdView>(Rect{0, 0, 300, 150});
  auto recorder = std::make_shared<PageRecorder>();
  banner->setDelegate(recorder);
  window->addSubview(banner);
  std::vector<std::shared_ptr<View>> pages;
  // The labels are smaller than the banner and all start at the origin; addAds() has to place them
  // itself. Page 1 ends up centred in the second 300-point page: 300 + 150 = 450.
  for (int i = 0; i < 3; ++i) {
    auto page = std::make_shared<Label>(Rect{0, 0, 200, 100});
    page->setText("page " + std::to_string(i));
    page->setUserInteractionEnabled(true);
    pages.push_back(page);
  }
  banner->addAds(pages);
  EXPECT_EQ(banner->count(), 3u);
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
  EXPECT_EQ(pages[1]->center(), (Point{450, 75}));

  banner->startAutoScrollWithTime(2);
  banner->startAutoScrollWithTime(5);  // the first timer and its interval stay
  std::vector<std::uint64_t> seen;
  // Each step is one interval of the first timer. The third tick wraps from page 2 to page 0; had
  // the interval become 5 seconds, the list would differ from its first entry on.
  for (int tick = 0; tick < 5; ++tick) {
    driver->advance(2);
    seen.push_back(banner->index());
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 0, 1, 2}));
  banner->stopAutoScroll();
  EXPECT_FALSE(banner->timer());
  // Stopping ends the timer, not the slide already under way. After half a second the last page is
  // in place at 2 * 300 = 600.
  driver->advance(0.5);
  EXPECT_EQ(banner->scrollView()->contentOffset().x, 600);

  driver->tap(pages[2]);
  driver->advance(1);
  EXPECT_EQ(recorder->pages, std::vector<std::uint64_t>{2});
  // Ten seconds would be five more ticks if the timer were still alive.
  driver->advance(10);
  EXPECT_EQ(banner->index(), 2u);
}

// ---- loading button ----

TEST_F(DisplayPartsTest, LoadingButtonIgnoresTouchesUntilStopActivity) {
  auto button = std::make_shared<GPLoadingButton>(Rect{100, 100, 60, 60});
  button->setTitle(std::string("Go"));
  int taps = 0;
  button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
  window->addSubview(button);
  // A radius of half the 60-point side makes the button a circle, the same circle that the dots
  // run along.
  EXPECT_EQ(button->layer().cornerRadius(), 30);

  driver->tap(button);
  ASSERT_EQ(button->activityViewArray().size(), 899u);
  EXPECT_FALSE(button->isUserInteractionEnabled());
  // Dots fade along the tail: dot i has alpha 1 / (i + 1.5), so the first has about 0.67 and the
  // second 0.4.
  EXPECT_NEAR(button->activityViewArray()[0]->alpha(), 1 / 1.5, 1e-9);
  EXPECT_NEAR(button->activityViewArray()[1]->alpha(), 1 / 2.5, 1e-9);
  // The head dot starts at the top of the circle and runs along it.
  const auto headDot = button->activityViewArray()[0];
  auto& head = headDot->layer();
  ASSERT_TRUE(head.animationForKey(GPLoadingButton::kAnimationKey));
  EXPECT_NEAR(head.presentation().position.x, 30, 1e-6);
  EXPECT_NEAR(head.presentation().position.y, 0, 1e-6);
  driver->advance(7.3);
  const Point p = head.presentation().position;
  // At an arbitrary moment the dot must still be 30 points from the centre (30, 30), so it follows
  // the circle itself.
  EXPECT_NEAR(std::hypot(p.x - 30, p.y - 30), 30, 1e-6);

  driver->tap(button);  // busy: the tap goes nowhere
  EXPECT_EQ(taps, 1);

  button->stopActivity();
  EXPECT_TRUE(button->activityViewArray().empty());
  EXPECT_TRUE(button->isUserInteractionEnabled());
  EXPECT_FALSE(head.hasAnimations());
  driver->tap(button);
  EXPECT_EQ(taps, 2);
  // The dots are built again for each activity; the earlier set is not kept.
  EXPECT_EQ(button->activityViewArray().size(), 899u);
  button->stopActivity();

  // A press dragged out of the button leaves the title dimmed.
  window->sendTouch(TouchPhase::Began, {130, 130});
  EXPECT_EQ(button->titleLabel()->alpha(), 0.25);
  window->sendTouch(TouchPhase::Moved, {300, 400});
  window->sendTouch(TouchPhase::Ended, {300, 400});
  EXPECT_EQ(button->titleLabel()->alpha(), 0.25);
  EXPECT_TRUE(button->activityViewArray().empty());
}

}  // namespace displaypartstest
