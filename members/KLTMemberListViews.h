#pragma once
// Three small views of the class member screen; each only shows and reports:
// - KLTMemberListHead: the red strip telling a teacher how many students share a name, with a help button whose
//   taps are sent on helperSignal (one signal per strip, made on first request).
// - KLTSearchBar: the search field laid over the navigation bar; it reports editing begin, every text change (the
//   whole current text) and the end of editing through blocks read at the moment of the event.
// - KPIndexView: the vertical letter index. A tap on a letter, or a drag over the letters, reports the letter; a
//   drag reports each letter once as the finger enters its slot. The last letter reported is forgotten when a tap
//   or a drag ends, so the next touch reports again even on the same letter.
// Main thread only.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Hook.h"
#include "platform/views/Color.h"
#include "platform/views/Text.h"
#include "platform/views/View.h"

namespace views {
class Button;
class Label;
class PanGestureRecognizer;
}  // namespace views
class KPTextField;
class KPSeperatorView;

class KLTMemberListHead : public views::View {
 public:
  KLTMemberListHead();
  explicit KLTMemberListHead(const views::Rect& frame);
  std::string className() const override { return "KLTMemberListHead"; }

  std::shared_ptr<views::Label> noticeLabel;
  std::shared_ptr<views::Button> helperButton;

  // "通讯录中有%d位同名联系人，你可以修改其昵称。"
  void updateTheSameNameUserCount(std::int32_t count);
  // One value per tap of the help button; the same signal on every call.
  rx::Signal<rx::Unit> helperSignal();

  void layoutSubviews() override;

 private:
  void build();
  std::shared_ptr<rx::Hook<>> helper_;
};

class KLTSearchBar : public views::View {
 public:
  KLTSearchBar();
  std::string className() const override { return "KLTSearchBar"; }

  void setPlaceholder(const std::string& placeholder);
  std::function<void()> onSearchBeginHandler;
  std::function<void(const std::string& text)> onSearchHandler;
  std::function<void()> onSearchEndHandler;

  const std::shared_ptr<KPTextField>& field() const { return field_; }

  // The field asks for the keyboard once the bar is in a window.
  void didMoveToWindow() override;

 private:
  std::shared_ptr<KPTextField> field_;
  std::shared_ptr<KPSeperatorView> line_;
};

class KPIndexView;
class KPIndexViewDelegate {
 public:
  virtual ~KPIndexViewDelegate() = default;
  virtual void indexViewSelectedIndexText(KPIndexView& view, const std::string& text) { (void)view, (void)text; }
};

class KPIndexView : public views::View {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr char kDefaultLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ#";

  KPIndexView();
  explicit KPIndexView(const views::Rect& frame);
  std::string className() const override { return "KPIndexView"; }

  // Unset: the 27 default letters.
  std::optional<std::string> indexString;
  // Unset: the system font of 14.
  std::optional<views::Font> font;
  // Unset: the system blue.
  std::optional<views::Color> indexColor;
  // Space above the first and below the last letter; unset (−1) or negative means 20.
  double topEdge = -1, bottomEdge = -1;
  // For the owner's layout only; never negative.
  double rightEdge() const { return rightEdge_; }
  void setRightEdge(double e) { rightEdge_ = e < 0 ? 0 : e; }

  std::function<void(const std::string& letter)> onSelectHandler;
  std::weak_ptr<KPIndexViewDelegate> delegate;

  // Lays the letter buttons out for the current size and settings (they are rebuilt in place).
  void layoutSubviews() override;
  // The letter whose slot holds the point (top and left edges included), if any.
  std::optional<std::size_t> indexAtPoint(views::Point p) const;
  std::size_t touchedIndex() const { return touched_; }
  const std::vector<std::shared_ptr<views::Button>>& buttons() const { return buttons_; }

 private:
  void build();
  void select(std::size_t index);
  void onPan(views::PanGestureRecognizer& pan);

  double rightEdge_ = 0;
  std::size_t touched_ = kNone;
  std::string builtShape_;
  std::vector<std::shared_ptr<views::Button>> buttons_;
  std::shared_ptr<views::PanGestureRecognizer> pan_;
};
