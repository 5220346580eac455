/*
 * Draws star ratings and turns touches into scores. In the gesture-driven view, construction
 * composes a half-lit image and lays out image views tagged by index; a tap or drag then repaints
 * the stars, works out the score from the tag and the score range, and tells the delegate. The
 * second view works in a mode fixed by its constructor: one swaps the images of five stars, the
 * other narrows or widens a clipped lit row lying over an unlit one. Each mode's setter returns
 * early when that mode's views were not built.
 */
#include "ui/KPStarView.h"

#include <cmath>
#include <cstdio>
#include <algorithm>

#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/Painter.h"

using views::Point;
using views::Rect;

// ---- KPStarView ----

KPStarView::KPStarView(const Rect& frame, const views::Image& defaultImage, const views::Image& highlightImage,
                       std::uint64_t numberOfStar, double padding)
    : View(frame),
      numberOfStar_(numberOfStar == 0 ? 5 : numberOfStar),
      padding_(padding),
      defaultImage_(defaultImage),
      hightlightImage_(highlightImage) {
  // A count of zero has already become five here, which keeps step() from dividing by zero.
  createHalfImage();
  initView();
}

KPStarView::~KPStarView() {
  // The recognizers' handlers hold a raw pointer to this view, while the stars are shared and may
  // outlive it, so the gestures are detached first. Each loop walks a copy of the list because it
  // removes entries from the original.
  for (const auto& star : stars_)
    for (const auto& r : std::vector(star->gestureRecognizers())) star->removeGestureRecognizer(r.get());
  for (const auto& r : std::vector(gestureRecognizers())) removeGestureRecognizer(r.get());
}

void KPStarView::createHalfImage() {
  const views::Size size = defaultImage_.size();
  const views::Size lit = hightlightImage_.size();
  const views::Image leftHalf = hightlightImage_.cropped({0, 0, lit.width / 2, lit.height});
  // The canvas has the unlit image's size, so any part of the lit half beyond it is cut off. An
  // empty unlit image has no scale to offer, hence the fallback of 1.
  halfImage_ = views::Image::draw(size, defaultImage_ ? defaultImage_.scale() : 1, false, [&](views::Painter& p) {
    if (defaultImage_) p.drawImage(defaultImage_, Point{0, 0});
    if (leftHalf) p.drawImage(leftHalf, Point{0, 0});
  });
}

void KPStarView::initView() {
  const views::Size s = defaultImage_.size();
  // Centres the stars vertically in the height rounded up: a height of 30.5 with images 20 high
  // gives (31 - 20) / 2 = 5.5.
  const double y = (std::ceil(frame().height()) - s.height) / 2;
  for (std::uint64_t i = 0; i < numberOfStar_; ++i) {
    auto star = std::make_shared<views::ImageView>(defaultImage_);
    star->setFrame({static_cast<double>(i) * (s.width + padding_), y, s.width, s.height});
    // The tag is the star's index from the left; both gesture handlers compute the score from it.
    star->setTag(static_cast<std::int64_t>(i));
    star->setUserInteractionEnabled(true);
    star->addGestureRecognizer(
        std::make_shared<views::TapGestureRecognizer>([this](views::GestureRecognizer& g) { handleTouch(g); }));
    addSubview(star);
    stars_.push_back(star);
  }
  // The drag belongs to the whole row rather than to one star, so a single movement can cross
  // several stars.
  addGestureRecognizer(
      std::make_shared<views::PanGestureRecognizer>([this](views::GestureRecognizer& g) { handlePan(g); }));
  setUserInteractionEnabled(true);
}

void KPStarView::handleTouch(views::GestureRecognizer& tap) {
  if (tap.state() != views::kGestureRecognized || !tap.view()) return;
  const std::int64_t t = tap.view()->tag();
  const double x = tap.locationInView(tap.view()).x;
  // The touch is measured inside the tapped star, with the middle rounded up. With five stars and
  // a range of 0 to 5, a tap on the left half of the star tagged 2 scores 0 + 1 * 2.5 = 2.5, and
  // one on its right half scores 3.
  for (const auto& s : stars_) {
    const std::int64_t tag = s->tag();
    if (t > tag) {
      s->setImage(hightlightImage_);
    } else if (t == tag && x < std::ceil(s->frame().width() / 2)) {
      s->setImage(halfImage_);
      score_ = minScore_ + step() * (static_cast<double>(t) + 0.5);
    } else if (t == tag) {
      s->setImage(hightlightImage_);
      score_ = minScore_ + step() * (static_cast<double>(t) + 1);
    } else {
      s->setImage(defaultImage_);
    }
  }
  tellDelegate();
}

void KPStarView::handlePan(views::GestureRecognizer& pan) {
  const double x = pan.locationInView(this).x;
  // Each star is judged on its own against the finger, and the stars run left to right, so the
  // last one reached sets the score. With stars 20 wide, gaps of 5 and a range of 0 to 5, x = 57
  // lights two stars and half of the third: 2.5. In the gap at x = 47 the score is 2.
  for (const auto& s : stars_) {
    const double left = s->frame().minX();
    const double mid = left + std::ceil(s->frame().width() / 2);
    const auto tag = static_cast<double>(s->tag());
    if (left < x && x < mid) {
      s->setImage(halfImage_);
      score_ = minScore_ + step() * (tag + 0.5);
    } else if (x > mid) {
      s->setImage(hightlightImage_);
      score_ = minScore_ + step() * (tag + 1);
    } else {
      s->setImage(defaultImage_);
    }
  }
  tellDelegate();
}

void KPStarView::tellDelegate() {
  // The delegate is held weakly, so a listener that has gone away is skipped.
  if (auto d = delegate()) d->starViewDidChangeScore(*this, score_);
}

// ---- StarLevelView ----

StarLevelView::StarLevelView(const Rect& frame) : View(frame) {}

StarLevelView::StarLevelView(const std::string& selectedImage, const std::string& halfSelectedImage,
                             const std::string& disableImage, const Rect& frame, double padding)
    : View(frame), selectedImage_(selectedImage), halfSelectedImage_(halfSelectedImage), disableImage_(disableImage) {
  const views::Image disabled = views::Image::named(disableImage_);
  const double w = std::ceil(disabled.size().width);
  const double h = std::ceil(disabled.size().height);
  for (int i = 0; i < 5; ++i) {
    auto star = std::make_shared<views::ImageView>(disabled);
    star->setFrame({i * (w + padding), 0, w, h});
    starViews_.push_back(star);
    addSubview(star);
  }
  // With stars 24 wide and a padding of 6, the width becomes 4 * 6 + 5 * 24 = 144.
  setFrame({frame.x(), 0, 4 * padding + 5 * w, h});
}

StarLevelView::StarLevelView(const Rect& frame, int numberOfStar, const std::string& selectedImage,
                             const std::string& unselectedImage)
    : View(frame), numberOfStar_(numberOfStar) {
  starBackgroundView_ = buidlStarViewWithImageName(unselectedImage);
  starForegroundView_ = buidlStarViewWithImageName(selectedImage);
  addSubview(starBackgroundView_);
  // Added last so that the lit row covers the unlit one.
  addSubview(starForegroundView_);
}

std::shared_ptr<views::View> StarLevelView::buidlStarViewWithImageName(const std::string& name) {
  auto row = std::make_shared<views::View>(bounds());
  // Clipping is what makes setEditLevel work: the stars keep their frames, and narrowing the row
  // hides those past its edge.
  row->setClipsToBounds(true);
  const views::Image image = views::Image::named(name);
  const double width = bounds().width();
  const double count = numberOfStar_;
  const double w = std::ceil(image.size().width);
  for (int i = 0; i < numberOfStar_; ++i) {
    auto star = std::make_shared<views::ImageView>(image);
    // For a width of 200, five stars and images 24 wide, each slot is 40 and the second star
    // starts at 40 + 8 = 48.
    star->setFrame({width * i / count + (width / count - w) / 2, 0, w, bounds().height()});
    row->addSubview(star);
  }
  return row;
}

void StarLevelView::setLevel(double level) {
  if (starViews_.empty()) return;
  for (std::size_t i = 0; i < starViews_.size(); ++i) {
    const double n = static_cast<double>(i);
    // At level 3.5 the first three stars are full, the fourth is half and the fifth disabled. Any
    // fraction shows as a half, so 3.1 looks the same.
    const std::string& name = level >= n + 1 ? selectedImage_ : level > n ? halfSelectedImage_ : disableImage_;
    starViews_[i]->setImage(views::Image::named(name));
  }
}

void StarLevelView::setEditLevel(double level) {
  if (!starForegroundView_ || numberOfStar_ <= 0) return;
  // Level 3.5 of five stars over a width of 200 uncovers 140. The level is not clamped here, and
  // levelString_ is left as it was.
  starForegroundView_->setFrame({0, 0, bounds().width() * level / numberOfStar_, bounds().height()});
}

void StarLevelView::touchesMoved(const std::vector<std::shared_ptr<views::Touch>>& touches, const views::TouchEvent&) {
  if (touches.empty()) return;
  const Point p = touches.front()->locationInView(this);
  // Moves outside the bounds are ignored, so the last level set inside them stays.
  if (bounds().contains(p) && editEnable_) changeStarForegroundViewWithPoint(p);
}

void StarLevelView::touchesEnded(const std::vector<std::shared_ptr<views::Touch>>& touches, const views::TouchEvent&) {
  if (touches.empty() || !editEnable_) return;
  // Unlike a move, the lift may lie outside the bounds; the clamp on x then turns it into the
  // nearest end of the row.
  const Point p = touches.front()->locationInView(this);
  View::animate(0.2, [&] { changeStarForegroundViewWithPoint(p); });
}

void StarLevelView::changeStarForegroundViewWithPoint(Point p) {
  if (!starForegroundView_ || numberOfStar_ <= 0) return;
  const double width = bounds().width();
  const double x = std::clamp(p.x, 0.0, width);
  // The touched fraction, kept to two decimals, in hundredths; the level is rounded up to whole halves in integers
  // so that 0.6 of five stars is exactly 3.
  const long hundredths = width > 0 ? std::lround(x / width * 100) : 0;
  // Adding 99 makes the integer division round up. A touch at 130 of 200 is 65 hundredths; with
  // five stars, (650 + 99) / 100 = 7 halves, so the level is 3.5.
  const long halves = (hundredths * numberOfStar_ * 2 + 99) / 100;
  const double level = static_cast<double>(halves) / 2;
  char text[32];
  std::snprintf(text, sizeof text, "%0.1f", level);
  levelString_ = text;
  setEditLevel(level);
}
