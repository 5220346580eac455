/*
 * Draws an on-screen keyboard and moves it in and out of the window of the text input being
 * edited. inputDidBegin() records the input and calls show(); inputDidEnd() forgets it and queues
 * hide(), which a following inputDidBegin() calls off. Key touches in the keyboard's view go back
 * to whichever input activeInput() returns at that moment. Both show() and hide() post will-*
 * notifications, start the slide and queue the did-* ones. Queued work checks the counters in
 * State before acting, so a newer show, hide or reset overrides it.
 */
#include "platform/views/Keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <chrono>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"
#include "platform/views/TextInput.h"
#include "platform/views/Window.h"

namespace views {

// Named, not anonymous: Keyboard::State, a class with external linkage, holds the keyboard view.
namespace keyboard_detail {

// The drawn keys. A key is a label and what it does; rows are laid out evenly in the keys area.
struct KeyCap {
  // Drawn on the key; for a Character key it is also the text inserted.
  std::string label;
  enum Kind { Character, Delete, Return, Space } kind = Character;
  // The painted area, already shrunk by the gaps between keys; keyAt() adds them back.
  Rect frame;
};

// configure() stores what to show, layoutSubviews() turns it into keys_, and drawing and touch
// handling both work from that list.
class KeyboardView : public View {
 public:
  std::string className() const override { return "KeyboardView"; }

  void configure(const std::shared_ptr<View>& accessory, double keysHeight, bool digits, ReturnKeyType returnType) {
    if (accessory_ != accessory) {
      // The old accessory is removed only while it is still in this view, so one that has since
      // been placed elsewhere stays there.
      if (accessory_ && accessory_->superview().get() == this) accessory_->removeFromSuperview();
      accessory_ = accessory;
      if (accessory_) addSubview(accessory_);
    }
    keysHeight_ = keysHeight;
    digits_ = digits;
    returnType_ = returnType;
    setNeedsLayout();
    setNeedsDisplay();
  }

  // The keys take the bottom keysHeight_ points and the accessory what is left above. At a height
  // of 260 with keysHeight_ 216, the accessory gets 44 and each of the four rows 54.
  void layoutSubviews() override {
    const double w = bounds().width();
    const double accH = bounds().height() - keysHeight_;
    if (accessory_) accessory_->setFrame({0, 0, w, std::max(0.0, accH)});
    keys_.clear();
    const double top = std::max(0.0, accH);
    std::vector<std::vector<KeyCap>> rows;
    // Makes one key per byte, so the strings must be ASCII; the delete symbol takes several bytes
    // in UTF-8 and is added as a whole label.
    auto chars = [](const std::string& s) {
      std::vector<KeyCap> row;
      for (char c : s) row.push_back({std::string(1, c), KeyCap::Character, {}});
      return row;
    };
    if (digits_) {
      rows = {chars("123"), chars("456"), chars("789"), {{".", KeyCap::Character, {}}, {"0", KeyCap::Character, {}},
                                                         {"\u232B", KeyCap::Delete, {}}}};
    } else {
      auto third = chars("zxcvbnm");
      third.push_back({"\u232B", KeyCap::Delete, {}});
      rows = {chars("qwertyuiop"), chars("asdfghjkl"), third,
              {{"space", KeyCap::Space, {}}, {returnLabel(), KeyCap::Return, {}}}};
    }
    const double rowH = keysHeight_ / static_cast<double>(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      auto& row = rows[r];
      // The space and return row is split three quarters to one quarter instead of in equal units.
      const bool bottomLetters = !digits_ && r + 1 == rows.size();
      const double unit = w / (digits_ ? 3.0 : 10.0);
      double x = 0;
      double totalW = 0;
      std::vector<double> widths;
      for (const auto& k : row) {
        double kw = unit;
        if (bottomLetters) kw = k.kind == KeyCap::Space ? w * 0.75 : w * 0.25;
        widths.push_back(kw);
        totalW += kw;
      }
      // Centres rows that do not fill the width. At 320 points a letter unit is 32: the nine keys
      // of the second row take 288 and start at 16, and the eight of the third take 256 and start
      // at 32.
      x = (w - totalW) / 2;
      for (std::size_t i = 0; i < row.size(); ++i) {
        row[i].frame = Rect(x, top + r * rowH, widths[i], rowH).insetBy(3, 5);
        x += widths[i];
        keys_.push_back(row[i]);
      }
    }
  }

  void drawRect(Painter& p, const Rect&) override {
    const double accH = bounds().height() - keysHeight_;
    p.setFillColor(Color::rgb(209, 212, 217));
    p.fillRect({0, std::max(0.0, accH), bounds().width(), keysHeight_});
    for (const auto& k : keys_) {
      const bool special = k.kind != KeyCap::Character;
      // The address difference is the key's index in keys_, so the loop has to go by reference; a
      // copy would not lie in the array.
      p.setFillColor(pressed_ == &k - keys_.data() ? Color::white(0.7)
                                                   : special ? Color::rgb(172, 179, 188) : Color::white());
      p.fillRoundedRect(k.frame, 5);
      const Font font(k.kind == KeyCap::Character || k.kind == KeyCap::Delete ? 18 : 14);
      const double lineH = font.lineHeight();
      p.drawText(k.label, {k.frame.x(), k.frame.midY() - lineH / 2, k.frame.width(), lineH}, font, Color::black(),
                 TextAlignment::Center, 1);
    }
  }

  // Follows the first touch alone. Nothing is typed yet: touchesEnded() decides that.
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) override {
    pressed_ = ts.empty() ? -1 : keyAt(ts.front()->locationInView(this));
    setNeedsDisplay();
  }
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {
    pressed_ = -1;
    setNeedsDisplay();
  }
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) override {
    const int key = ts.empty() ? -1 : keyAt(ts.front()->locationInView(this));
    // A key acts when the touch ends on the key where it began; sliding to another key or off the
    // keys types nothing.
    const bool same = key >= 0 && key == pressed_;
    pressed_ = -1;
    setNeedsDisplay();
    if (!same) return;
    // Copied because a reference would dangle if handling the key led to a new layout, which
    // rebuilds keys_.
    const KeyCap k = keys_[static_cast<std::size_t>(key)];
    TextInput* input = Keyboard::shared().activeInput();
    if (!input) return;
    switch (k.kind) {
      case KeyCap::Character: input->insertText(k.label); break;
      case KeyCap::Space: input->insertText(" "); break;
      case KeyCap::Delete: input->deleteBackward(); break;
      // Return goes to the window as a key press rather than into the input as text, and does
      // nothing when the input is in no window.
      case KeyCap::Return:
        if (Window* w = input->textInputView().window()) w->sendKey(Key::Return);
        break;
    }
  }

 private:
  // Growing each frame by 3 and 5 undoes the inset made in layout, so a touch in the gap between
  // two keys still hits one. Gives -1 over the accessory or beside a short row.
  int keyAt(Point p) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i].frame.insetBy(-3, -5).contains(p)) return static_cast<int>(i);
    return -1;
  }
  // A type without a word of its own here is labelled "return".
  std::string returnLabel() const {
    switch (returnType_) {
      case ReturnKeyType::Go: return "go";
      case ReturnKeyType::Join: return "join";
      case ReturnKeyType::Next: return "next";
      case ReturnKeyType::Route: return "route";
      case ReturnKeyType::Search: return "search";
      case ReturnKeyType::Send: return "send";
      case ReturnKeyType::Done: return "done";
      case ReturnKeyType::Continue: return "continue";
      default: return "return";
    }
  }

  std::shared_ptr<View> accessory_;
  std::vector<KeyCap> keys_;
  double keysHeight_ = 216;
  bool digits_ = false;
  ReturnKeyType returnType_ = ReturnKeyType::Default;
  // Index into keys_ of the key held down, or -1 for none.
  int pressed_ = -1;
};

// These three share one pad, including its "." key; every other type gets the letters.
bool isDigitPad(KeyboardType t) {
  return t == KeyboardType::NumberPad || t == KeyboardType::PhonePad || t == KeyboardType::DecimalPad;
}

}  // namespace keyboard_detail

// Held through a shared pointer so that queued blocks can keep a weak one: once reset() swaps in a
// new State, theirs expires and they do nothing.
struct Keyboard::State {
  // Made by the first show() and kept after a hide for the next one.
  std::shared_ptr<keyboard_detail::KeyboardView> view;
  TextInput* active = nullptr;
  std::weak_ptr<View> activeView;  // guards `active`: the input is its own view
  std::uint64_t generation = 0;    // of the running show/hide; a newer one drops the older's did-* posts
  std::uint64_t hideToken = 0;     // a pending deferred hide runs only while this is unchanged
};

Keyboard& Keyboard::shared() {
  static Keyboard k;
  return k;
}

Keyboard::Keyboard() : state_(std::make_shared<State>()) {}

// Null once the input's view is gone, even if the input never reported its end; the raw pointer is
// not handed out then.
TextInput* Keyboard::activeInput() const { return state_->activeView.lock() ? state_->active : nullptr; }

std::shared_ptr<View> Keyboard::keyboardView() const { return state_->view; }

foundation::Json Keyboard::frameToJson(const Rect& r) {
  return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

// The reverse of frameToJson(). A missing key gives an empty rect and a missing or non-numeric
// field gives 0, so the caller cannot tell these from a real zero.
Rect Keyboard::frameFromUserInfo(const foundation::Json& userInfo, const std::string& key) {
  if (!userInfo.is_object() || !userInfo.contains(key)) return {};
  const auto& f = userInfo[key];
  auto num = [&](const char* k) { return f.is_object() && f.contains(k) && f[k].is_number() ? f[k].get<double>() : 0.0; };
  return {num("x"), num("y"), num("width"), num("height")};
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  foundation::Json info = {{KeyboardFrameBeginUserInfoKey, frameToJson(begin)},
                           {KeyboardFrameEndUserInfoKey, frameToJson(end)},
                           {KeyboardAnimationDurationUserInfoKey, kAnimationDuration},
                           {KeyboardAnimationCurveUserInfoKey, static_cast<int>(AnimationCurve::EaseInOut)}};
  foundation::NotificationCenter::defaultCenter().post(name, {}, std::move(info), this);
}

namespace {
// Lets the platform's input method know that text input started or stopped (so it composes for us).
void updateInputMethod() {
  // The cast fails when there is no application object or it is not a GUI one; the input method is
  // then left alone.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}
}  // namespace

void Keyboard::inputDidBegin(TextInput& input) {
  updateInputMethod();
  ++state_->hideToken;  // another input took over: no hide
  state_->active = &input;
  // The input's view must be owned by a shared pointer: otherwise this stays empty and
  // activeInput() returns null.
  state_->activeView = input.textInputView().weak_from_this();
  show(input);
}

void Keyboard::inputDidEnd(TextInput& input) {
  // When the next input begins before the old one ends, the late end must not clear the new input.
  if (state_->active != &input) return;
  state_->active = nullptr;
  state_->activeView.reset();
  updateInputMethod();
  // Hide on the next turn of the main queue unless another input begins editing first (moving between fields).
  const std::uint64_t token = ++state_->hideToken;
  std::weak_ptr<State> weak = state_;
  dispatch::mainQueue()->async([this, weak, token] {
    auto s = weak.lock();
    // Skips the hide after a reset(), after a later begin or end, or while an input is active.
    if (!s || s->hideToken != token || activeInput()) return;
    hide();
  });
}

void Keyboard::show(TextInput& input) {
  Window* w = input.textInputView().window();
  // Without a window there is nowhere to show the keys, yet the input stays recorded as active.
  if (!w) return;
  const Size ws = w->bounds().size;
  const auto& accessory = input.inputAccessoryView();
  const double accH = accessory ? std::max(0.0, accessory->frame().height()) : 0;
  const double total = height_ + accH;
  // Flush with the window's bottom: with height_ 216 and an accessory 44 high, a window 600 high
  // gives y 340 and height 260.
  const Rect end{0, ws.height - total, ws.width, total};
  if (!state_->view) state_->view = std::make_shared<keyboard_detail::KeyboardView>();
  auto kv = state_->view;
  // Up in this window: it moves from where it is; otherwise (hidden, or its window went away) from below the edge.
  const bool upHere = visible_ && kv->superview().get() == w;
  const Rect begin = upHere ? frame_ : Rect{0, ws.height, ws.width, total};
  kv->configure(accessory, height_, keyboard_detail::isDigitPad(input.keyboardType()), input.returnKeyType());
  if (kv->superview().get() != w) {
    // Put at its starting place without animation, so that the slide below begins there and not at
    // an older frame.
    View::performWithoutAnimation([&] { kv->setFrame(begin); });
    w->addSubview(kv);
  } else {
    w->bringSubviewToFront(kv);
  }

  // Set before the posts, so an observer that calls back into the keyboard meets the new state.
  visible_ = true;
  frame_ = end;
  // Also calls off the end of a hide still under way, which would otherwise take the view out of
  // the window again.
  const std::uint64_t gen = ++state_->generation;
  post(KeyboardWillChangeFrameNotification, begin, end);
  post(KeyboardWillShowNotification, begin, end);
  View::animate(kAnimationDuration, [&] { kv->setFrame(end); });
  std::weak_ptr<State> weak = state_;
  // Runs on its own 250 ms timer, not on the animation's completion, so a change to
  // kAnimationDuration does not move it.
  dispatch::mainQueue()->after(std::chrono::milliseconds(250), [this, weak, gen, begin, end] {
    auto s = weak.lock();
    if (!s || s->generation != gen) return;
    post(KeyboardDidChangeFrameNotification, begin, end);
    post(KeyboardDidShowNotification, begin, end);
  });
}

void Keyboard::hide() {
  if (!visible_) return;
  auto kv = state_->view;
  const Rect begin = frame_;
  // Slides to the bottom edge of the view that holds it: from y 340 to y 600 in one 600 high.
  // Outside any superview, its own lower edge gives the same kind of end.
  double bottom = begin.maxY();
  if (kv) {
    if (auto sv = kv->superview()) bottom = sv->bounds().height();
  }
  const Rect end{begin.x(), bottom, begin.width(), begin.height()};
  visible_ = false;
  frame_ = end;
  const std::uint64_t gen = ++state_->generation;
  post(KeyboardWillChangeFrameNotification, begin, end);
  post(KeyboardWillHideNotification, begin, end);
  if (kv) View::animate(kAnimationDuration, [&] { kv->setFrame(end); });
  std::weak_ptr<State> weak = state_;
  dispatch::mainQueue()->after(std::chrono::milliseconds(250), [this, weak, gen, begin, end] {
    auto s = weak.lock();
    // The view leaves its window only if nothing was shown or hidden in the meantime; a show()
    // within the delay keeps it there.
    if (!s || s->generation != gen) return;
    if (s->view) {
      // Down and out of the window; the accessory view goes back to its owner.
      s->view->removeFromSuperview();
      s->view->configure(nullptr, height_, false, ReturnKeyType::Default);
    }
    post(KeyboardDidChangeFrameNotification, begin, end);
    post(KeyboardDidHideNotification, begin, end);
  });
}

// With an active input this ends its editing instead of hiding directly; inputDidEnd() is what
// queues the hide.
void Keyboard::dismiss() {
  if (TextInput* input = activeInput()) {
    input->textInputView().resignFirstResponder();
    return;
  }
  hide();
}

// Takes the keyboard down at once, with no slide and no notifications. Replacing State also drops
// the active input and whatever blocks are still queued.
void Keyboard::reset() {
  if (state_->view) state_->view->removeFromSuperview();
  state_ = std::make_shared<State>();
  visible_ = false;
  frame_ = {};
}

}  // namespace views
