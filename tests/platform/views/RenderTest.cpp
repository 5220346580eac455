#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numbers>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/Internal.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace rendertest {

using namespace views;

// Compares colours to the byte.
::testing::AssertionResult sameColor(const Color& got, const Color& want) {
  if (got.argb() == want.argb()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

class DrawnView : public View {
 public:
  using View::View;
  int draws = 0;
  void drawRect(Painter& p, const Rect&) override {
    ++draws;
    p.setFillColor(Color::blue());
    p.fillRect(Rect(0, 0, 10, 10));
    p.setStrokeColor(Color::red());
    p.setLineWidth(4);
    p.setLineCap(LineCap::Butt);
    p.drawLine({0, 30}, {40, 30});
    Path tri;
    tri.addPolygon({{20, 0}, {40, 0}, {40, 20}});
    p.setFillColor(Color::green());
    p.fillPath(tri);
  }
};

TEST(Render, WindowPixelsShowBackgroundBorderCornerAndClipping) {
  auto window = Window::make(Size{100, 100}, 2, Window::Surface::Offscreen);
  auto root = std::make_shared<View>();
  root->setBackgroundColor(Color::white());
  window->setRootView(root);

  auto card = std::make_shared<View>(Rect(10, 10, 60, 40));
  card->setBackgroundColor(Color::rgb(0, 128, 255));
  card->layer().setCornerRadius(10);
  card->layer().setBorderWidth(2);
  card->layer().setBorderColor(Color::red());
  card->setClipsToBounds(true);
  auto overflow = std::make_shared<View>(Rect(50, 30, 40, 40));  // reaches out of the card
  overflow->setBackgroundColor(Color::green());
  card->addSubview(overflow);
  root->addSubview(card);

  auto drawn = std::make_shared<DrawnView>(Rect(0, 55, 45, 45));
  root->addSubview(drawn);

  const Image shot = window->snapshot();
  ASSERT_EQ(shot.pixelWidth(), 200);
  EXPECT_TRUE(sameColor(shot.colorAt({5, 5}), Color::white()));             // root background
  EXPECT_TRUE(sameColor(shot.colorAt({40, 30}), Color::rgb(0, 128, 255)));  // card fill
  EXPECT_TRUE(sameColor(shot.colorAt({40, 10.5}), Color::red()));          // top border
  EXPECT_TRUE(sameColor(shot.colorAt({10.5, 10.5}), Color::white()));      // rounded-off corner
  EXPECT_TRUE(sameColor(shot.colorAt({65, 45}), Color::green()));          // subview inside the card
  EXPECT_TRUE(sameColor(shot.colorAt({80, 45}), Color::white()));          // clipped outside it
  EXPECT_TRUE(sameColor(shot.colorAt({5, 60}), Color::blue()));            // drawRect fill
  EXPECT_TRUE(sameColor(shot.colorAt({20, 85}), Color::red()));            // stroked line
  EXPECT_TRUE(sameColor(shot.colorAt({38, 58}), Color::green()));          // polygon
  EXPECT_TRUE(sameColor(shot.colorAt({22, 72}), Color::white()));          // outside the polygon

  // The PNG written to disk decodes to the same pixels.
  const auto path = std::filesystem::temp_directory_path() / "kolumta-views-render.png";
  ASSERT_TRUE(window->saveSnapshot(path.string()));
  const Image back = Image::fromFile(path.string(), 2);
  EXPECT_TRUE(sameColor(back.colorAt({10.5, 10.5}), Color::white()));
  EXPECT_TRUE(sameColor(back.colorAt({40, 30}), Color::rgb(0, 128, 255)));
  std::filesystem::remove(path);
}

TEST(Render, AlphaTransformsAndHiddenViews) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto half = std::make_shared<View>(Rect(0, 0, 50, 50));
  half->setBackgroundColor(Color::black());
  half->setAlpha(0.5);
  auto hidden = std::make_shared<View>(Rect(0, 0, 50, 50));
  hidden->setBackgroundColor(Color::red());
  hidden->setHidden(true);
  auto scaled = std::make_shared<View>(Rect(60, 60, 20, 20));  // centre (70, 70)
  scaled->setBackgroundColor(Color::blue());
  scaled->setTransform(AffineTransform::scale(2));  // covers 50…90
  window->addSubview(half);
  window->addSubview(hidden);
  window->addSubview(scaled);
  // A half-transparent view with an opaque child: the child does not let its parent show through (the group is
  // blended once).
  auto child = std::make_shared<View>(Rect(0, 0, 50, 25));
  child->setBackgroundColor(Color::white());
  half->addSubview(child);
  const Image shot = window->snapshot();
  const Color grey = shot.colorAt({25, 40});
  EXPECT_NEAR(grey.r(), 0.5, 0.01);
  EXPECT_TRUE(sameColor(shot.colorAt({25, 10}), Color::white()));
  EXPECT_TRUE(sameColor(shot.colorAt({52, 52}), Color::blue()));
  EXPECT_TRUE(sameColor(shot.colorAt({88, 88}), Color::blue()));
  EXPECT_TRUE(sameColor(shot.colorAt({95, 95}), Color::white()));
}

// Translucent groups are composed in buffers kept from frame to frame, one per nesting depth: groups painted after
// larger ones that filled those buffers show only their own picture.
TEST(Render, TranslucentGroupsShowOnlyTheirOwnPictureInKeptBuffers) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  // Two nested groups of red over the whole window.
  auto translucent = [](const Rect& frame, const Color& background) {
    auto view = std::make_shared<View>(frame);
    view->setBackgroundColor(background);
    view->setAlpha(0.5);
    return view;
  };
  auto big = translucent({0, 0, 100, 100}, Color::red());
  auto mid = translucent({0, 0, 100, 100}, Color::red());
  auto spot = std::make_shared<View>(Rect(0, 0, 10, 10));
  spot->setBackgroundColor(Color::red());
  big->addSubview(mid);
  mid->addSubview(spot);
  window->addSubview(big);
  window->snapshot();
  big->removeFromSuperview();

  // Smaller nested groups with clear backgrounds around one black square.
  auto outer = translucent({10, 10, 40, 40}, Color::clear());
  auto inner = translucent({0, 0, 20, 20}, Color::clear());
  auto dot = std::make_shared<View>(Rect(0, 0, 10, 10));
  dot->setBackgroundColor(Color::black());
  inner->addSubview(dot);
  outer->addSubview(inner);
  window->addSubview(outer);
  const Image shot = window->snapshot();
  const Color square = shot.colorAt({15, 15});
  EXPECT_NEAR(square.r(), 0.75, 0.01);
  EXPECT_NEAR(square.g(), 0.75, 0.01);
  for (Point p : {Point{25, 25}, Point{45, 45}, Point{80, 80}}) EXPECT_TRUE(sameColor(shot.colorAt(p), Color::white())) << p;
}

TEST(Render, ShadowAndSublayersBelowAndAboveContent) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto v = std::make_shared<View>(Rect(20, 20, 40, 40));
  v->setBackgroundColor(Color::blue());
  v->layer().setShadowColor(Color::black());
  v->layer().setShadowOpacity(1);
  v->layer().setShadowOffset({10, 10});
  v->layer().setShadowRadius(0);
  auto top = std::make_shared<Layer>();
  top->setFrame(Rect(0, 0, 10, 10));
  top->setBackgroundColor(Color::red());
  v->layer().addSublayer(top);
  auto sub = std::make_shared<View>(Rect(0, 0, 20, 20));
  sub->setBackgroundColor(Color::green());
  v->addSubview(sub);  // added after the layer: above it
  auto bottom = std::make_shared<Layer>();
  bottom->setFrame(Rect(30, 30, 10, 10));
  bottom->setBackgroundColor(Color::yellow());
  v->layer().insertSublayer(bottom, 0);
  window->addSubview(v);
  const Image shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({65, 65}), Color::black()));   // shadow below and right
  EXPECT_TRUE(sameColor(shot.colorAt({15, 15}), Color::white()));   // no shadow above left
  EXPECT_TRUE(sameColor(shot.colorAt({25, 25}), Color::green()));   // subview over the earlier sublayer
  EXPECT_TRUE(sameColor(shot.colorAt({55, 55}), Color::yellow()));  // sublayer at index 0 over the background
}

TEST(Render, OnlyDirtyAreasArePainted) {
  auto window = Window::make(Size{200, 200}, 1, Window::Surface::Offscreen);
  auto a = std::make_shared<DrawnView>(Rect(0, 0, 50, 50));
  auto b = std::make_shared<DrawnView>(Rect(100, 100, 50, 50));
  window->addSubview(a);
  window->addSubview(b);
  EXPECT_TRUE(window->display());
  const int frames = window->framesPainted();
  EXPECT_FALSE(window->display());  // nothing changed: no frame
  EXPECT_EQ(window->framesPainted(), frames);
  const int drawsA = a->draws, drawsB = b->draws;
  b->setNeedsDisplay();
  EXPECT_TRUE(window->display());
  EXPECT_EQ(b->draws, drawsB + 1);
  EXPECT_EQ(a->draws, drawsA);  // outside the dirty area: not redrawn
  EXPECT_TRUE(window->lastPaintedRect().contains(Rect(100, 100, 50, 50)));
  EXPECT_LT(window->lastPaintedRect().width(), 60);
  // Moving a view repaints where it was and where it is, as two areas when they are apart.
  b->setCenter({30, 180});
  EXPECT_TRUE(window->display());
  const auto& areas = window->lastPaintedRects();
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_TRUE(areas[0].contains(Rect(100, 100, 50, 50)) || areas[1].contains(Rect(100, 100, 50, 50)));
  EXPECT_TRUE(areas[0].contains(Rect(5, 155, 50, 45)) || areas[1].contains(Rect(5, 155, 50, 45)));
  EXPECT_EQ(a->draws, drawsA);
  EXPECT_EQ(window->snapshot().colorAt({105, 105}).argb(), Color::black().argb());  // the old place is cleared
  // Overlapping areas merge into one.
  a->setNeedsDisplay();
  a->setNeedsDisplayInRect(Rect(40, 40, 30, 30));
  EXPECT_TRUE(window->display());
  EXPECT_EQ(window->lastPaintedRects().size(), 1u);
  // A visible window paints from the main queue after a change, without being asked.
  window->makeKeyAndVisible();
  dispatch::drain();
  const int before = window->framesPainted();
  a->setBackgroundColor(Color::red());
  dispatch::drain();
  EXPECT_EQ(window->framesPainted(), before + 1);
  dispatch::drain();
  EXPECT_EQ(window->framesPainted(), before + 1);
}

TEST(Render, ViewToImageIgnoresItsPosition) {
  auto v = std::make_shared<View>(Rect(500, 500, 20, 10));
  v->setBackgroundColor(Color::red());
  auto inner = std::make_shared<View>(Rect(10, 0, 10, 10));
  inner->setBackgroundColor(Color::blue());
  v->addSubview(inner);
  const Image img = v->renderToImage(2);
  EXPECT_EQ(img.pixelWidth(), 40);
  EXPECT_EQ(img.pixelHeight(), 20);
  EXPECT_TRUE(sameColor(img.colorAt({5, 5}), Color::red()));
  EXPECT_TRUE(sameColor(img.colorAt({15, 5}), Color::blue()));
}

TEST(Render, ImageViewContentModes) {
  const Size img{20, 10};
  const Rect b(0, 0, 100, 100);
  struct Case {
    ContentMode mode;
    Rect want;
  } cases[] = {
      {ContentMode::ScaleToFill, b},
      {ContentMode::ScaleAspectFit, Rect(0, 25, 100, 50)},
      {ContentMode::ScaleAspectFill, Rect(-50, 0, 200, 100)},
      {ContentMode::Center, Rect(40, 45, 20, 10)},
      {ContentMode::Top, Rect(40, 0, 20, 10)},
      {ContentMode::Bottom, Rect(40, 90, 20, 10)},
      {ContentMode::Left, Rect(0, 45, 20, 10)},
      {ContentMode::Right, Rect(80, 45, 20, 10)},
      {ContentMode::TopLeft, Rect(0, 0, 20, 10)},
      {ContentMode::TopRight, Rect(80, 0, 20, 10)},
      {ContentMode::BottomLeft, Rect(0, 90, 20, 10)},
      {ContentMode::BottomRight, Rect(80, 90, 20, 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageView::imageRect(c.mode, img, b), c.want) << static_cast<int>(c.mode);

  // Aspect fill spills out unless the view clips.
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto iv = std::make_shared<ImageView>(Rect(25, 25, 50, 50));
  iv->setImage(Image::solid(Color::red(), {20, 10}));
  iv->setContentMode(ContentMode::ScaleAspectFill);
  window->addSubview(iv);
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({10, 50}), Color::red()));
  iv->setClipsToBounds(true);
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({10, 50}), Color::white()));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({30, 50}), Color::red()));
}

TEST(Render, PatternBackgroundTilesItsImage) {
  const Image tile = Image::draw({2, 2}, 1, false, [](Painter& p) {
    p.setFillColor(Color::red());
    p.fillRect(Rect(0, 0, 1, 2));
    p.setFillColor(Color::blue());
    p.fillRect(Rect(1, 0, 1, 2));
  });
  auto window = Window::make(Size{10, 10}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::pattern(tile));
  const Image shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({4.5, 3}), Color::red()));
  EXPECT_TRUE(sameColor(shot.colorAt({5.5, 3}), Color::blue()));
}

// The largest difference of a colour channel (0–255) between two 80 × 60 point pictures, at each device pixel of a
// scale of two.
int worstDifference(const Image& drawn, const Image& expected) {
  int worst = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      for (double dx : {0.25, 0.75})
        for (double dy : {0.25, 0.75}) {
          const Color a = drawn.colorAt({x + dx, y + dy}), b = expected.colorAt({x + dx, y + dy});
          for (double d : {a.r() - b.r(), a.g() - b.g(), a.b() - b.b()})
            worst = std::max(worst, int(std::abs(d) * 255));
        }
  return worst;
}

// A rounded card that clips its subviews is drawn in bands (rectangle clips, and path clips only along the corner
// rows), and its rounded background without the path rasterizer: it must look the same as one rounded shape.
TEST(Render, RoundedClippingCardLooksLikeOneRoundedShape) {
  const Color green = Color::rgb(0, 160, 60);
  enum class Kind { ClippedSubviews, Background, Shape };
  auto shot = [&](Kind kind) {
    auto window = Window::make(Size{80, 60}, 2, Window::Surface::Offscreen);
    auto root = std::make_shared<View>();
    root->setBackgroundColor(Color::white());
    window->setRootView(root);
    const Rect frame(10, 8, 56, 40);
    if (kind != Kind::Shape) {
      auto card = std::make_shared<View>(frame);
      card->layer().setCornerRadius(9);
      if (kind == Kind::Background) {
        card->setBackgroundColor(green);
        root->addSubview(card);
        return window->snapshot();
      }
      card->setClipsToBounds(true);
      // Subviews meeting every corner and every band edge: the whole card, in four quarters and a middle strip.
      for (const Rect& part : {Rect(0, 0, 28, 20), Rect(28, 0, 28, 20), Rect(0, 20, 28, 20), Rect(28, 20, 28, 20),
                               Rect(-5, 15, 66, 10)}) {
        auto v = std::make_shared<View>(part);
        v->setBackgroundColor(green);
        card->addSubview(v);
      }
      root->addSubview(card);
    } else {
      auto shape = std::make_shared<ShapeLayer>();
      Path path;
      path.addRoundedRect(frame, 9);
      shape->setPath(path);
      shape->setFillColor(green);
      root->layer().addSublayer(shape);
    }
    return window->snapshot();
  };
  const Image card = shot(Kind::ClippedSubviews), background = shot(Kind::Background), shape = shot(Kind::Shape);
  // Antialiased corner pixels may differ by a rounding step or two; no seam, no square corner.
  EXPECT_LE(worstDifference(card, shape), 8);
  EXPECT_LE(worstDifference(background, shape), 8);
  EXPECT_TRUE(sameColor(card.colorAt({10.25, 8.25}), Color::white()));
  EXPECT_TRUE(sameColor(card.colorAt({38, 8.25}), green));
  EXPECT_TRUE(sameColor(card.colorAt({12.5, 12.25}), green));
  EXPECT_TRUE(sameColor(card.colorAt({8, 20}), Color::white()));  // the middle strip clipped at the sides
}

// Fills `shape` with `tint` as its picture: a plain or rounded rectangle through the painter.
class TintedShapeView : public View {
 public:
  TintedShapeView(const Rect& shape, double radius, const Color& tint)
      : View(Rect(0, 0, 80, 60)), shape_(shape), radius_(radius), tint_(tint) {}
  void drawRect(Painter& p, const Rect&) override {
    p.setFillColor(tint_);
    if (radius_ > 0) {
      p.fillRoundedRect(shape_, radius_);
    } else {
      p.fillRect(shape_);
    }
  }

 private:
  Rect shape_;
  double radius_;
  Color tint_;
};

// A fill that blends (a view's translucent background, a shape drawn by its view or its layer, a soft shadow) is made
// a few device rows at a time: the bands meet without a seam, and every pixel is that of the same fill made at once,
// on whole points and between device pixels alike. The three ways of filling one outline round antialiased edge
// pixels differently, by a step or two.
TEST(Render, ATranslucentFillMadeInBandsHasThePixelsOfOneFill) {
  const Color tint = Color::rgb(0, 160, 60, 0.5);
  enum class Kind { Background, Drawn, Shape, Shadow };
  auto shot = [&](const Rect& frame, double radius, Kind kind) {
    auto window = Window::make(Size{80, 60}, 2, Window::Surface::Offscreen);
    auto root = std::make_shared<View>();
    root->setBackgroundColor(Color::white());
    window->setRootView(root);
    if (kind == Kind::Drawn) {
      root->addSubview(std::make_shared<TintedShapeView>(frame, radius, tint));
    } else if (kind == Kind::Shape) {
      auto shape = std::make_shared<ShapeLayer>();
      Path path;
      if (radius > 0) {
        path.addRoundedRect(frame, radius);
      } else {
        path.addRect(frame);
      }
      shape->setPath(path);
      shape->setFillColor(tint);
      root->layer().addSublayer(shape);
    } else {
      auto view = std::make_shared<View>(frame);
      view->layer().setCornerRadius(radius);
      if (kind == Kind::Background) {
        view->setBackgroundColor(tint);
      } else {
        view->layer().setShadowColor(tint);
        view->layer().setShadowOpacity(1);
        view->layer().setShadowRadius(3);
      }
      root->addSubview(view);
    }
    return window->snapshot();
  };
  auto atOnce = [&](const Rect& frame, double radius, Kind kind) {
    detail::ScopedWholeFills whole;
    return shot(frame, radius, kind);
  };
  for (const Rect& frame : {Rect(10, 8, 56, 40), Rect(10.3, 8.3, 55.9, 40.2)}) {
    for (double radius : {0.0, 9.0}) {
      SCOPED_TRACE(testing::Message() << "at y " << frame.y() << ", corner radius " << radius);
      const Image shape = shot(frame, radius, Kind::Shape);
      for (Kind kind : {Kind::Background, Kind::Drawn, Kind::Shape, Kind::Shadow}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Image banded = kind == Kind::Shape ? shape : shot(frame, radius, kind);
        EXPECT_EQ(worstDifference(banded, atOnce(frame, radius, kind)), 0);
        EXPECT_FALSE(sameColor(banded.colorAt({38, 28}), Color::white()));
        // A row blended twice or left out would differ by a quarter of the range or more.
        if (kind != Kind::Shadow) {
          EXPECT_LE(worstDifference(banded, shape), 8);
        }
      }
    }
  }
}

// A pattern background is drawn from a kept tiled picture: it starts at the view's own origin, follows the view
// when it moves, and shows a new pattern at once.
TEST(Render, PatternBackgroundStartsAtItsViewAndFollowsChanges) {
  auto halves = [](const Color& left, const Color& right) {
    return Image::draw({4, 4}, 2, false, [&](Painter& p) {
      p.setFillColor(left);
      p.fillRect(Rect(0, 0, 2, 4));
      p.setFillColor(right);
      p.fillRect(Rect(2, 0, 2, 4));
    });
  };
  auto window = Window::make(Size{40, 40}, 2, Window::Surface::Offscreen);
  auto root = std::make_shared<View>();
  root->setBackgroundColor(Color::white());
  window->setRootView(root);
  auto view = std::make_shared<View>(Rect(3, 5, 20, 20));
  view->setBackgroundColor(Color::pattern(halves(Color::red(), Color::blue())));
  root->addSubview(view);
  auto at = [&](double x, double y) { return window->snapshot().colorAt({x, y}); };
  EXPECT_TRUE(sameColor(at(3 + 0.5, 6), Color::red()));
  EXPECT_TRUE(sameColor(at(3 + 2.5, 6), Color::blue()));
  EXPECT_TRUE(sameColor(at(3 + 4.5, 6), Color::red()));
  EXPECT_TRUE(sameColor(at(2.5, 6), Color::white()));
  view->setFrame(Rect(4, 5, 20, 20));
  EXPECT_TRUE(sameColor(at(4 + 0.5, 6), Color::red()));
  EXPECT_TRUE(sameColor(at(4 + 2.5, 6), Color::blue()));
  view->setBackgroundColor(Color::pattern(halves(Color::green(), Color::black())));
  EXPECT_TRUE(sameColor(at(4 + 0.5, 6), Color::green()));
  EXPECT_TRUE(sameColor(at(4 + 2.5, 6), Color::black()));
}

TEST(Render, ImageViewPlaysFramesOnTheDispatchClock) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{10, 10}, 1, Window::Surface::Offscreen);
  auto iv = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
  iv->setImage(Image::solid(Color::white(), {1, 1}));
  iv->setAnimationImages({Image::solid(Color::red(), {1, 1}), Image::solid(Color::green(), {1, 1}),
                          Image::solid(Color::blue(), {1, 1})});
  iv->setAnimationDuration(0.3);
  iv->setAnimationRepeatCount(2);
  window->addSubview(iv);
  auto shown = [&] { return window->snapshot().colorAt({5, 5}).argb(); };
  EXPECT_EQ(shown(), Color::white().argb());
  iv->startAnimating();
  EXPECT_EQ(shown(), Color::red().argb());
  dispatch::VirtualTime::advance(std::chrono::milliseconds(150));
  EXPECT_EQ(iv->currentFrame(), 1);
  EXPECT_EQ(shown(), Color::green().argb());
  dispatch::VirtualTime::advance(std::chrono::milliseconds(300));  // 0.45 s: second cycle, second frame
  EXPECT_EQ(iv->currentFrame(), 1);
  dispatch::VirtualTime::advance(std::chrono::milliseconds(200));  // past two cycles: back to the still image
  EXPECT_FALSE(iv->isAnimating());
  EXPECT_EQ(shown(), Color::white().argb());
}

TEST(Render, MovingAParentRepaintsWhereItsOverflowingChildrenWere) {
  auto window = Window::make(Size{200, 200}, 1, Window::Surface::Offscreen);
  auto parent = std::make_shared<View>(Rect(0, 0, 50, 50));
  auto child = std::make_shared<View>(Rect(100, 100, 20, 20));  // outside its parent, not clipped
  child->setBackgroundColor(Color::red());
  parent->addSubview(child);
  window->addSubview(parent);
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({110, 110}), Color::red()));
  parent->setCenter({25, 75});  // the child moves to (100, 150)
  Image shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({110, 110}), Color::black()));
  EXPECT_TRUE(sameColor(shot.colorAt({110, 160}), Color::red()));
  // A child that was hidden while its parent moved shows up in the right place, and goes away when hidden.
  child->setHidden(true);
  window->display();
  parent->setCenter({75, 75});
  window->display();
  child->setHidden(false);
  shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({160, 160}), Color::red()));
  child->setFrame(Rect(0, 0, 20, 20));
  child->setHidden(true);
  shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({160, 160}), Color::black()));
  EXPECT_TRUE(sameColor(shot.colorAt({60, 60}), Color::black()));
}

TEST(Render, ShapeLayerFillsStrokesAndAnimatesItsStrokeEnd) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  // A ring from the top, clockwise, like a progress arc.
  auto ring = std::make_shared<ShapeLayer>();
  ring->setFrame(Rect(0, 0, 100, 100));
  Path circle;
  circle.addArc({50, 50}, 40, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
  ring->setPath(circle);
  ring->setFillColor(Color::clear());
  ring->setStrokeColor(Color::red());
  ring->setLineWidth(6);
  ring->setStrokeEnd(0.5);  // the right half only
  window->layer().addSublayer(ring);
  Image shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({90, 50}), Color::red()));    // right
  EXPECT_TRUE(sameColor(shot.colorAt({10, 50}), Color::white()));  // left: not yet
  EXPECT_TRUE(sameColor(shot.colorAt({50, 50}), Color::white()));  // not filled
  auto grow = BasicAnimation::make("strokeEnd", 0.5, 1.0, 1.0);
  ring->addAnimation(grow);
  ring->setStrokeEnd(1.0);
  dispatch::VirtualTime::advance(std::chrono::milliseconds(500));
  shot = window->snapshot();
  EXPECT_TRUE(sameColor(shot.colorAt({50, 90}), Color::red()));   // bottom: reached (0.5 → 0.75 passes it)
  EXPECT_TRUE(sameColor(shot.colorAt({13, 35}), Color::white()));  // upper left: beyond 0.75, not reached
  dispatch::VirtualTime::advance(std::chrono::milliseconds(600));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({13, 35}), Color::red()));
  // A filled triangle.
  auto tri = std::make_shared<ShapeLayer>();
  tri->setFrame(Rect(0, 0, 100, 100));
  Path p;
  p.addPolygon({{45, 40}, {55, 40}, {50, 60}});
  tri->setPath(p);
  tri->setFillColor(Color::blue());
  window->layer().addSublayer(tri);
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({50, 45}), Color::blue()));
}

TEST(Render, AnAnimationRepaintsOnlyWhereItsLayerIsShown) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{200, 200}, 1, Window::Surface::Offscreen);
  auto box = std::make_shared<View>(Rect(10, 10, 20, 20));
  box->setBackgroundColor(Color::red());
  auto still = std::make_shared<DrawnView>(Rect(100, 100, 50, 50));
  auto cover = std::make_shared<View>(Rect(0, 160, 200, 40));
  auto spinner = std::make_shared<View>(Rect(10, 10, 16, 16));
  spinner->setBackgroundColor(Color::green());
  cover->addSubview(spinner);
  cover->setHidden(true);
  for (const auto& v : std::vector<std::shared_ptr<View>>{box, still, cover}) window->addSubview(v);
  window->display();
  // A spinner under a hidden view turns without a frame.
  spinner->layer().addAnimation(BasicAnimation::make("transform.rotation.z", 0.0, 2 * std::numbers::pi, 1.0), "spin");
  window->display();
  dispatch::VirtualTime::advance(std::chrono::milliseconds(100));
  EXPECT_FALSE(window->display());
  // A moving box repaints where it is and where it was drawn last, and nothing else.
  const int stillDraws = still->draws;
  box->layer().addAnimation(BasicAnimation::make("position", Point{20, 20}, Point{60, 60}, 1.0), "move");
  window->display();
  dispatch::VirtualTime::advance(std::chrono::milliseconds(500));
  EXPECT_TRUE(window->display());
  EXPECT_TRUE(window->lastPaintedRect().contains(Rect(30, 30, 20, 20)));
  EXPECT_LT(window->lastPaintedRect().width(), 60);
  EXPECT_EQ(still->draws, stillDraws);
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({40, 40}), Color::red()));
  // Once it ends, the box is back at its model place and its last animated place is cleared.
  dispatch::VirtualTime::advance(std::chrono::milliseconds(400));
  window->display();
  dispatch::VirtualTime::advance(std::chrono::milliseconds(200));
  window->display();
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({20, 20}), Color::red()));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({55, 55}), Color::black()));
  EXPECT_EQ(still->draws, stillDraws);
}

TEST(Render, RemovingAHeldAnimationRepaintsWhereItWasShown) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  auto v = std::make_shared<View>(Rect(0, 0, 20, 20));
  v->setBackgroundColor(Color::red());
  window->addSubview(v);
  auto move = BasicAnimation::make("position", Point{10, 10}, Point{80, 80}, 0.1);
  move->removedOnCompletion = false;
  move->fillMode = FillMode::Forwards;
  v->layer().addAnimation(move, "move");
  dispatch::VirtualTime::advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({80, 80}), Color::red()));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({10, 10}), Color::black()));
  v->layer().removeAllAnimations();
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({80, 80}), Color::black()));
  EXPECT_TRUE(sameColor(window->snapshot().colorAt({10, 10}), Color::red()));
  // A layer cannot be put inside itself.
  auto inner = std::make_shared<Layer>();
  v->layer().addSublayer(inner);
  inner->addSublayer(v->layerPtr());
  EXPECT_EQ(v->layer().superlayer(), &window->layer());
}

// A layer that keeps its picture looks, after every kind of change, like the same layer drawn directly; moving it
// by whole device pixels copies the picture without drawing it again, and a change below it draws again only the
// part of the picture it touches.
TEST(Render, KeptPictureLooksLikeTheDrawnOneAfterEveryChange) {
  dispatch::ScopedVirtualTime vt;
  struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> card, inner, badge, corner;
    std::shared_ptr<DrawnView> drawn;
  };
  auto make = [](bool keep) {
    Scene s;
    s.window = Window::make(Size{100, 100}, 2, Window::Surface::Offscreen);
    auto root = std::make_shared<View>();
    root->setBackgroundColor(Color::white());
    s.window->setRootView(root);
    s.card = std::make_shared<View>(Rect(10, 10, 60, 50));
    s.card->setBackgroundColor(Color::rgb(230, 230, 250));
    s.card->layer().setCornerRadius(6);
    s.card->setClipsToBounds(true);
    s.card->layer().setShouldRasterize(keep);
    s.drawn = std::make_shared<DrawnView>(Rect(2, 2, 45, 45));
    s.inner = std::make_shared<View>(Rect(30, 20, 40, 20));  // reaches past the card's edge: clipped
    s.inner->setBackgroundColor(Color::rgb(255, 160, 0));
    s.badge = std::make_shared<View>(Rect(4, 4, 10, 10));
    s.badge->setBackgroundColor(Color::rgb(200, 0, 120));
    s.inner->addSubview(s.badge);
    s.corner = std::make_shared<View>(Rect(50, 2, 8, 8));  // away from the drawn view
    s.corner->setBackgroundColor(Color::rgb(0, 0, 200));
    s.card->addSubview(s.drawn);
    s.card->addSubview(s.inner);
    s.card->addSubview(s.corner);
    root->addSubview(s.card);
    return s;
  };
  Scene kept = make(true), direct = make(false);
  auto worstDifference = [](const Image& a, const Image& b) {
    int worst = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
      for (int x = 0; x < a.pixelWidth(); ++x) {
        const Color p = a.pixel(x, y), q = b.pixel(x, y);
        for (double d : {p.r() - q.r(), p.g() - q.g(), p.b() - q.b()}) worst = std::max(worst, int(std::abs(d) * 255));
      }
    return worst;
  };
  struct Step {
    std::string name;
    std::function<void(Scene&)> change;
    int thenMs = 0;  // the clock moves on after both scenes changed
  };
  const std::vector<Step> steps = {
      {"first frame", [](Scene&) {}},
      {"moved by whole pixels", [](Scene& s) { s.card->setFrame(Rect(20, 30, 60, 50)); }},
      {"a subview's subview changes colour", [](Scene& s) { s.badge->setBackgroundColor(Color::rgb(0, 90, 0)); }},
      {"a subview moves", [](Scene& s) { s.inner->setFrame(Rect(10, 25, 40, 20)); }},
      {"a subview away from the drawn one changes colour",
       [](Scene& s) { s.corner->setBackgroundColor(Color::rgb(250, 250, 0)); }},
      {"a subview away from the drawn one moves and is hidden",
       [](Scene& s) {
         s.corner->setFrame(Rect(50, 4, 8, 8));
         s.window->display();
         s.corner->setHidden(true);
       }},
      {"a subview is hidden", [](Scene& s) { s.drawn->setHidden(true); }},
      {"a subview draws again",
       [](Scene& s) {
         s.drawn->setHidden(false);
         s.drawn->setNeedsDisplay();
       }},
      {"moved by a quarter point", [](Scene& s) { s.card->setFrame(Rect(20.25, 30.25, 60, 50)); }},
      {"resized", [](Scene& s) { s.card->setFrame(Rect(20, 30, 50, 40)); }},
      {"translucent", [](Scene& s) { s.card->setAlpha(0.5); }},
      {"a subview fades (half way)",
       [](Scene& s) {
         s.card->setAlpha(1);
         s.badge->layer().addAnimation(BasicAnimation::make("opacity", 1.0, 0.0, 1.0), "fade");
         s.badge->setAlpha(0);
       },
       500},
      {"the fade ended", [](Scene&) {}, 600},
      {"taken out and put back",
       [](Scene& s) {
         auto root = s.card->superview()->shared_from_this();
         s.card->removeFromSuperview();
         s.window->display();
         s.inner->setBackgroundColor(Color::rgb(0, 120, 255));
         root->addSubview(s.card);
       }},
  };
  for (const auto& [name, change, thenMs] : steps) {
    SCOPED_TRACE(name);
    const int drawsBefore = kept.drawn->draws;
    change(kept);
    change(direct);
    dispatch::VirtualTime::advance(std::chrono::milliseconds(thenMs));
    const Image a = kept.window->snapshot(), b = direct.window->snapshot();
    // The bitmap is composed onto the window afterwards: an antialiased edge may differ by a rounding step.
    EXPECT_LE(worstDifference(a, b), 2);
    if (name == "moved by whole pixels" || name.find("away from the drawn one") != std::string::npos) {
      EXPECT_EQ(kept.drawn->draws, drawsBefore);
    }
    if (name == "a subview's subview changes colour") {
      EXPECT_GT(kept.drawn->draws, drawsBefore);
    }
  }
}

// A change made to the views, and the colour a point of the window then shows.
struct ColourAfterChange {
  const char* name;
  std::function<void()> change;
  Point at;
  Color want;
};

// Each channel within 2/255.
void expectColourNear(const Color& got, const Color& want) {
  for (double d : {got.r() - want.r(), got.g() - want.g(), got.b() - want.b()}) EXPECT_LE(std::abs(d), 2 / 255.0) << got;
}

// Makes each change after a drawn frame, and compares the point in the next frame.
void expectColoursAfterEach(Window& window, const std::vector<ColourAfterChange>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.snapshot();
    c.change();
    expectColourNear(window.snapshot().colorAt(c.at), c.want);
  }
}

// Under an opaque view the window's black ground is not painted; wherever the views let it through it still shows,
// not the pixels of an earlier frame.
TEST(Render, TheWindowsGroundShowsWhereNoOpaqueViewCoversIt) {
  auto window = Window::make(Size{40, 40}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::clear());
  auto root = std::make_shared<View>();
  window->setRootView(root);
  auto screen = std::make_shared<View>(Rect(0, 0, 40, 40));
  root->addSubview(screen);
  const std::vector<ColourAfterChange> cases = {
      {"opaque", [&] { screen->setBackgroundColor(Color::red()); }, {20, 20}, Color::red()},
      {"translucent", [&] { screen->setBackgroundColor(Color::rgb(255, 255, 255, 0.5)); }, {20, 20},
       Color::rgb(128, 128, 128)},
      {"rounded", [&] {
         screen->setBackgroundColor(Color::red());
         screen->layer().setCornerRadius(10);
       }, {0.5, 0.5}, Color::black()},
      {"moved aside", [&] {
         screen->layer().setCornerRadius(0);
         screen->setFrame(Rect(20, 0, 40, 40));
       }, {10, 20}, Color::black()},
      {"faded", [&] {
         screen->setFrame(Rect(0, 0, 40, 40));
         screen->setAlpha(0.5);
       }, {20, 20}, Color::rgb(128, 0, 0)},
  };
  expectColoursAfterEach(*window, cases);
}

// A colour that tiles an image is opaque only when every pixel of the image is.
TEST(Render, APatternIsOpaqueOnlyWhenEveryPixelOfItsImageIs) {
  const auto tile = [](int clearPixels) {
    return Image::draw(Size{4, 4}, 1, false, [&](Painter& p) {
      p.setFillColor(Color::red());
      p.fillRect(Rect(0, 0, 4, 4));
      for (int i = 0; i < clearPixels; ++i) p.clearRect(Rect(i, 3, 1, 1));
    });
  };
  EXPECT_TRUE(tile(0).isOpaque());
  EXPECT_FALSE(tile(1).isOpaque());
  EXPECT_TRUE(Image::draw(Size{4, 4}, 1, true, [](Painter&) {}).isOpaque()) << "a bitmap without alpha";
  EXPECT_FALSE(Image().isOpaque());
  EXPECT_TRUE(Color::pattern(tile(0)).isOpaque());
  EXPECT_FALSE(Color::pattern(tile(1)).isOpaque());
  EXPECT_FALSE(Color::pattern(Image()).isOpaque());
}

// A large view's background is left unfilled under a screen with an opaque pattern; wherever the screen lets it
// through (a translucent pattern, a rounded corner, a screen moved aside) it still shows.
TEST(Render, ALargeBackgroundShowsWhereTheViewsOverItLetItThrough) {
  auto window = Window::make(Size{300, 300}, 1, Window::Surface::Offscreen);
  auto root = std::make_shared<View>();
  root->setBackgroundColor(Color::blue());
  window->setRootView(root);
  auto screen = std::make_shared<View>(Rect(0, 0, 300, 300));
  root->addSubview(screen);
  const auto tile = [](bool translucent) {
    return Image::draw(Size{4, 4}, 1, false, [&](Painter& p) {
      p.setFillColor(translucent ? Color::rgb(255, 0, 0, 0.5) : Color::red());
      p.fillRect(Rect(0, 0, 4, 4));
    });
  };
  const std::vector<ColourAfterChange> cases = {
      {"opaque pattern", [&] { screen->setBackgroundColor(Color::pattern(tile(false))); }, {150, 150}, Color::red()},
      {"translucent pattern", [&] { screen->setBackgroundColor(Color::pattern(tile(true))); }, {150, 150},
       Color::rgb(128, 0, 127)},
      {"rounded", [&] {
         screen->setBackgroundColor(Color::pattern(tile(false)));
         screen->layer().setCornerRadius(20);
       }, {0.5, 0.5}, Color::blue()},
      {"moved aside", [&] {
         screen->layer().setCornerRadius(0);
         screen->setFrame(Rect(150, 0, 300, 300));
       }, {10, 150}, Color::blue()},
  };
  expectColoursAfterEach(*window, cases);
}

// A frame that repaints only part of a screen under a bar leaves the background below them unfilled where the bar
// and the screen cover that part, alone or together; where the screen lets it through, the background still shows,
// not the picture of before.
TEST(Render, APartlyRepaintedScreenUnderABarShowsTheBackgroundOnlyWhereItLetsItThrough) {
  // The marks are large enough for the background to look whether it is covered.
  auto window = Window::make(Size{600, 600}, 1, Window::Surface::Offscreen);
  auto root = std::make_shared<View>();
  root->setBackgroundColor(Color::blue());
  window->setRootView(root);
  auto bar = std::make_shared<View>(Rect(0, 0, 600, 100));
  bar->setBackgroundColor(Color::white());
  auto screen = std::make_shared<View>(Rect(0, 100, 600, 500));
  auto inScreen = std::make_shared<View>(Rect(100, 100, 300, 300));  // at (100, 200) to (400, 500) in the window
  screen->addSubview(inScreen);
  auto acrossTheSeam = std::make_shared<View>(Rect(100, 0, 300, 300));
  root->addSubview(bar);
  root->addSubview(screen);
  root->addSubview(acrossTheSeam);
  const Color halfRedOverBlue = Color::rgb(128, 0, 127);
  const struct {
    const char* name;
    std::shared_ptr<View> mark;
    Point at;
    bool translucent;
    Color want;
  } cases[] = {
      {"in the opaque screen", inScreen, {250, 350}, false, Color::red()},
      {"in the translucent screen", inScreen, {250, 350}, true, halfRedOverBlue},
      {"across the seam, the bar's side", acrossTheSeam, {250, 50}, true, Color::white()},
      {"across the seam, the opaque screen's side", acrossTheSeam, {250, 200}, false, Color::red()},
      {"across the seam, the translucent screen's side", acrossTheSeam, {250, 200}, true, halfRedOverBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->setBackgroundColor(c.translucent ? Color::rgb(255, 0, 0, 0.5) : Color::red());
    c.mark->setBackgroundColor(Color::green());
    c.mark->setHidden(false);
    window->snapshot();
    c.mark->setHidden(true);
    expectColourNear(window->snapshot().colorAt(c.at), c.want);
    EXPECT_LT(window->lastPaintedRect().height(), 400) << "only the mark's area is repainted";
  }
}

}  // namespace rendertest
