/*
 * Shows a box centred over a host view, with a spinner, a label and a detail text, and fades it in
 * and out. State moves from Hidden to Shown, then through Hiding back to Hidden; an unanimated
 * hide passes through Hiding at once. Each show or immediate hide raises generation_, and delayed
 * hides and fade completions carry the number they saw, so one overtaken by a later call does
 * nothing. Both kinds of hide end in finishHiding, which stops the spinner, may detach the view
 * and runs the waiting completions.
 */
#include "platform/views/ProgressIndicator.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Animation.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"

namespace views {

namespace {

constexpr double kSpinnerSize = 37;
constexpr double kContentSpacing = 4;  // between the spinner, the label and the detail text
const char kSpinKey[] = "spin";

// Twelve spokes fading round the circle; the whole view turns while the indicator is shown.
class SpinnerView : public View {
 public:
  SpinnerView() : View(Rect(0, 0, kSpinnerSize, kSpinnerSize)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  std::string className() const override { return "ProgressSpinner"; }
  void drawRect(Painter& p, const Rect&) override {
    const Point c{kSpinnerSize / 2, kSpinnerSize / 2};
    p.setLineWidth(3);
    p.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; ++i) {
      const double a = i * std::numbers::pi / 6;
      // Opacity climbs from 0.25 at spoke 0 to 1 at spoke 11, multiplied by the colour's own alpha
      // so that a translucent colour stays translucent.
      p.setStrokeColor(color_.withAlpha(color_.alpha() * (0.25 + 0.75 * i / 11.0)));
      p.drawLine({c.x + std::cos(a) * 9, c.y + std::sin(a) * 9}, {c.x + std::cos(a) * 16, c.y + std::sin(a) * 16});
    }
  }
  void setColor(const Color& c) {
    color_ = c;
    setNeedsDisplay();
  }
  void spin(bool on) {
    if (!on) {
      layer().removeAnimation(kSpinKey);
      return;
    }
    // An animation already running is left alone, so repeated calls to show or setMode do not make
    // the spinner jump back to its starting angle.
    if (layer().animationForKey(kSpinKey)) return;
    auto a = BasicAnimation::make("transform.rotation.z", AnimationValue(0.0), AnimationValue(2 * std::numbers::pi), 1);
    a->repeatCount = kRepeatForever;
    layer().addAnimation(a, kSpinKey);
  }

 private:
  Color color_ = Color::white();
};

std::shared_ptr<Label> makeLabel(const Font& font, int lines) {
  auto l = std::make_shared<Label>();
  l->setFont(font);
  l->setTextColor(Color::white());
  l->setTextAlignment(TextAlignment::Center);
  l->setNumberOfLines(lines);
  // The main label passes 1 and is cut with an ellipsis; the detail label passes 0 and wraps at
  // words.
  l->setLineBreakMode(lines == 1 ? LineBreakMode::TruncateTail : LineBreakMode::WordWrap);
  return l;
}

}  // namespace

ProgressIndicator::ProgressIndicator() {
  setOpaque(false);
  setBackgroundColor(Color::clear());
  setAlpha(0);
  setHidden(true);
  box_ = std::make_shared<View>();
  box_->setBackgroundColor(Color::black().withAlpha(0.8));
  box_->layer().setCornerRadius(10);
  box_->setUserInteractionEnabled(false);
  addSubview(box_);
  spinner_ = std::make_shared<SpinnerView>();
  box_->addSubview(spinner_);
  label_ = makeLabel(Font::bold(16), 1);
  detail_ = makeLabel(Font::bold(12), 0);
  box_->addSubview(label_);
  box_->addSubview(detail_);
}

std::shared_ptr<ProgressIndicator> ProgressIndicator::make(const std::shared_ptr<View>& host) {
  auto p = std::make_shared<ProgressIndicator>();
  // Without a host the indicator is still returned, unattached, for the caller to add.
  if (host) host->addSubview(p);
  return p;
}

std::shared_ptr<ProgressIndicator> ProgressIndicator::showIn(const std::shared_ptr<View>& host, bool animated) {
  auto p = make(host);
  p->show(animated);
  return p;
}

// Looks at direct subviews only, and includes indicators that are hidden but still attached.
std::vector<std::shared_ptr<ProgressIndicator>> ProgressIndicator::allIn(const View& host) {
  std::vector<std::shared_ptr<ProgressIndicator>> out;
  for (const auto& v : host.subviews())
    if (auto p = std::dynamic_pointer_cast<ProgressIndicator>(v)) out.push_back(p);
  return out;
}

void ProgressIndicator::setMode(Mode m) {
  mode_ = m;
  spinner_->setHidden(m != Mode::Spinner);
  // A box that is fading out still counts as visible, so its spinner keeps turning until
  // finishHiding.
  static_cast<SpinnerView&>(*spinner_).spin(m == Mode::Spinner && state_ != State::Hidden);
  setNeedsLayout();
}

const std::string& ProgressIndicator::labelText() const { return label_->text(); }
void ProgressIndicator::setLabelText(const std::string& text) {
  label_->setText(text);
  setNeedsLayout();
}
const std::string& ProgressIndicator::detailText() const { return detail_->text(); }
void ProgressIndicator::setDetailText(const std::string& text) {
  detail_->setText(text);
  setNeedsLayout();
}
void ProgressIndicator::setOffset(Point offset) {
  offset_ = offset;
  setNeedsLayout();
}
void ProgressIndicator::setBoxColor(const Color& c) { box_->setBackgroundColor(c); }
void ProgressIndicator::setTextColor(const Color& c) {
  label_->setTextColor(c);
  detail_->setTextColor(c);
  static_cast<SpinnerView&>(*spinner_).setColor(c);
}
void ProgressIndicator::setLabelFont(const Font& f) {
  label_->setFont(f);
  setNeedsLayout();
}
void ProgressIndicator::setDetailFont(const Font& f) {
  detail_->setFont(f);
  setNeedsLayout();
}
void ProgressIndicator::setMargin(double m) {
  margin_ = std::max(m, 0.0);
  setNeedsLayout();
}
void ProgressIndicator::setCornerRadius(double r) { box_->layer().setCornerRadius(r); }

void ProgressIndicator::didMoveToSuperview() {
  if (auto s = superview()) setFrame(s->bounds());
}

Rect ProgressIndicator::boxFrame() const { return box_->frame(); }

void ProgressIndicator::layoutSubviews() {
  // didMoveToSuperview takes the host's bounds once; this follows a host that has changed size
  // since.
  if (auto s = superview(); s && frame() != s->bounds()) setFrame(s->bounds());
  const Rect b = bounds();
  // The box may take the host's width less two margins on each side; its text wraps inside its own margins.
  const double textWidth = std::max(b.width() - 4 * margin_, 0.0);
  double width = 0, height = 0;
  // Measures the column of contents: the widest item sets the width, and heights add up with a gap
  // before every item but the first. A spinner and a label 20 high give 37 + 4 + 20 = 61.
  auto stack = [&](Size s) {
    if (height > 0) height += kContentSpacing;
    width = std::max(width, s.width);
    height += s.height;
  };
  const bool spinner = mode_ == Mode::Spinner;
  if (spinner) stack({kSpinnerSize, kSpinnerSize});
  Size labelSize, detailSize;
  if (!label_->text().empty()) {
    labelSize = label_->sizeThatFits({textWidth, 1e9});
    // Rounded up so that a fractional width does not cost the text its last character, then held
    // to textWidth, since rounding could pass it.
    labelSize = {std::min(std::ceil(labelSize.width), textWidth), std::ceil(labelSize.height)};
    stack(labelSize);
  }
  if (!detail_->text().empty()) {
    detailSize = detail_->sizeThatFits({textWidth, 1e9});
    detailSize = {std::min(std::ceil(detailSize.width), textWidth), std::ceil(detailSize.height)};
    stack(detailSize);
  }
  // With a host 320 wide and a margin of 20, text takes at most 240 and the box 280, leaving 20
  // free on each side.
  const Size box{std::round(width + 2 * margin_), std::round(height + 2 * margin_)};
  box_->setFrame(Rect(std::round(b.x() + (b.width() - box.width) / 2 + offset_.x),
                      std::round(b.y() + (b.height() - box.height) / 2 + offset_.y), box.width, box.height));
  double y = margin_;
  // Must run in the same order and with the same gap as stack above, or the items will not fill
  // the height the box was given.
  auto place = [&](View& v, Size s) {
    v.setFrame(Rect(std::round((box.width - s.width) / 2), y, s.width, s.height));
    y += s.height + kContentSpacing;
  };
  if (spinner) place(*spinner_, {kSpinnerSize, kSpinnerSize});
  label_->setHidden(label_->text().empty());
  detail_->setHidden(detail_->text().empty());
  if (!label_->text().empty()) place(*label_, labelSize);
  if (!detail_->text().empty()) place(*detail_, detailSize);
}

void ProgressIndicator::show(bool animated) {
  // Makes earlier delayed hides and a fade-out still in progress stale, so neither can hide the
  // indicator shown now.
  ++generation_;
  state_ = State::Shown;
  setHidden(false);
  static_cast<SpinnerView&>(*spinner_).spin(mode_ == Mode::Spinner);
  // Places the box before the fade begins, so that only the opacity is left to animate.
  layoutIfNeeded();
  if (animated && alpha() < 1) {
    View::animate(kFadeDuration, [this] { setAlpha(1); });
  } else {
    View::performWithoutAnimation([this] { setAlpha(1); });
  }
}

void ProgressIndicator::hide(bool animated) {
  // Raised even when already hidden, which also cancels any delayed hide still waiting.
  ++generation_;
  if (state_ == State::Hidden) return;
  state_ = State::Hiding;
  if (!animated) {
    View::performWithoutAnimation([this] { setAlpha(0); });
    finishHiding();
    return;
  }
  // The fade's completion holds the indicator, so it finishes even when nothing else keeps it.
  auto self = foundation::shared_this(this);
  const std::uint64_t generation = generation_;
  View::animate(kFadeDuration, [this] { setAlpha(0); },
                [self, generation](bool) {
                  // If show ran during the fade, the generation has moved on and the state is
                  // Shown, so the indicator stays. A second hide likewise leaves the finish to its
                  // own completion.
                  if (self->generation_ == generation && self->state_ == State::Hiding) self->finishHiding();
                });
}

void ProgressIndicator::hide(bool animated, double afterDelaySeconds) {
  auto weak = foundation::weak_this(this);
  // Read without raising it: a hide scheduled at generation 3 is dropped if a show makes it 4
  // before the delay ends. Of several delayed hides waiting together, the first to fire makes the
  // others stale.
  const std::uint64_t generation = generation_;
  dispatch::mainQueue()->after(
      std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(std::max(afterDelaySeconds, 0.0))),
      [weak, generation, animated] {
        // The timer holds only a weak reference, so waiting does not keep a discarded indicator
        // alive.
        auto self = weak.lock();
        if (self && self->generation_ == generation) self->hide(animated);
      });
}

void ProgressIndicator::finishHiding() {
  // Keeps the indicator alive to the end of this method, as removeFromSuperview or a callback may
  // release its last other owner.
  auto self = foundation::shared_this(this);
  state_ = State::Hidden;
  setHidden(true);
  static_cast<SpinnerView&>(*spinner_).spin(false);
  if (removeOnHide_) removeFromSuperview();
  // Taken out of the member before any is called, so a completion that starts new work adds to a
  // fresh list instead of the one being walked. The state is already Hidden, so a callback may
  // show the indicator again.
  auto pending = std::move(pendingCompletions_);
  pendingCompletions_.clear();
  for (auto& c : pending)
    if (c) c();
  if (onHidden) onHidden();
}

void ProgressIndicator::showWhileExecuting(std::function<void()> block, std::function<void()> completion,
                                           bool animated, dispatch::QueuePtr queue) {
  auto self = foundation::shared_this(this);
  // Held until finishHiding, so it runs after the fade and before onHidden, not as soon as the
  // block returns.
  if (completion) pendingCompletions_.push_back(std::move(completion));
  show(animated);
  if (!queue) queue = dispatch::globalQueue(dispatch::Priority::Default);
  // The strong reference keeps the indicator alive while the block runs, even if the host lets go
  // of it.
  queue->async([self, block = std::move(block), animated] {
    // Exceptions stop here so that the hide below is still queued; the block's completion
    // therefore runs after a failure too.
    try {
      if (block) block();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ProgressIndicator: the block shown with the indicator threw: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "ProgressIndicator: the block shown with the indicator threw\n");
    }
    // Back to the main queue, because hiding touches views.
    dispatch::mainQueue()->async([self, animated] { self->hide(animated); });
  });
}

}  // namespace views
