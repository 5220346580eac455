#pragma once
// Pull-to-refresh for any scroll view (and so for tables and collection views): a header above the content that
// refreshes when it is pulled down far enough and let go, and a load-more footer that follows the end of the
// content and starts loading when the user scrolls it fully into view or taps it. Each has per-state titles and
// calls a block and/or a target's action when it begins refreshing (on a later turn of the main queue, and only if
// it is still refreshing then). A scroll view runs at most one refresh at a time: while its header refreshes its
// footer does not begin, and the other way round.
//
// While the header refreshes it stays in view because the scroll view's top content inset grows by the header's
// height; ending gives that height back (changes others made to the inset meanwhile are kept). The footer adds its
// height to the bottom inset for as long as it is attached, so that the content can be scrolled past its end far
// enough to show it. Attaching either makes the scroll view bounce vertically even when its content fits, so that a
// short list can still be pulled.
//
// The header shows when it was last refreshed: the time an ending refresh finished is kept in the standard user
// defaults under the header's last-updated time key (seconds since 1970), so that lists with their own keys show
// their own times.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/ScrollView.h"

namespace views {

class Label;
class ActivityIndicator;
class TapGestureRecognizer;

enum class RefreshHeaderState { Idle = 1, Pulling = 2, Refreshing = 3 };
enum class RefreshFooterState { Idle = 1, Refreshing = 2, NoMoreData = 3 };

// What a header and a footer share: the scroll view they ride on, the state text and the trigger.
class RefreshComponent : public View, public ScrollViewObserver {
 public:
  ~RefreshComponent() override;

  // Called when refreshing begins (block first, then the target's action). Either may be unset.
  void setRefreshingBlock(std::function<void()> block) { block_ = std::move(block); }
  // The action runs on the target only while the target is alive; a null action clears it.
  template <class T>
  void setRefreshingTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
    if (!target || !action) {
      targetAction_ = nullptr;
      return;
    }
    std::weak_ptr<T> weak = target;
    targetAction_ = [weak, action] {
      if (auto t = weak.lock()) ((*t).*action)();
    };
  }

  virtual bool isRefreshing() const = 0;
  // Begins refreshing (shows the component and, on a later turn of the main queue, calls the block and action).
  // False, with nothing changed, when it is not on a scroll view, cannot refresh in its state, or the scroll view's
  // other component is refreshing. True when it is refreshing afterwards (also when it already was).
  virtual bool beginRefreshing() = 0;
  // Back to idle; nothing when it is not refreshing.
  virtual void endRefreshing() = 0;

  // The scroll view this component is attached to (its superview), or null.
  ScrollView* scrollView() const;

  // The state text; hiding it leaves the spinner and arrow centred.
  Label& stateLabel() const { return *stateLabel_; }
  bool isStateLabelHidden() const { return stateHidden_; }
  void setStateLabelHidden(bool hidden);

  void willMoveToSuperview(View* newSuperview) override;
  void didMoveToSuperview() override;
  void scrollViewDidChangeGeometry(ScrollView&) override { placeInScrollView(); }

 protected:
  explicit RefreshComponent(double height);
  // Whether the scroll view's other component (footer for a header, header for a footer) is refreshing.
  bool otherIsRefreshing() const;
  // Calls the block and the action on a later turn of the main queue, if this refresh is still running then.
  void scheduleRefreshingCallbacks();
  // Invalidates callbacks scheduled for a refresh that has ended.
  void cancelRefreshingCallbacks() { ++refreshGeneration_; }
  // Sets the text and lays out for the current state.
  virtual void stateDidChange() = 0;
  // The current state as its number.
  virtual int stateNumber() const = 0;
  // The state texts by state number; setting the current state's text shows it at once.
  void setStateTitle(int state, const std::string& title);
  std::string stateTitle(int state) const;
  // Sets the frame for the scroll view's current geometry.
  virtual void placeInScrollView() = 0;
  // Takes its place on the scroll view (insets and so on) / gives it back.
  virtual void didAttach() {}
  virtual void willDetach() {}
  // Centres the state label and puts `side` (arrow or spinner) left of its text; `textTop`/`textHeight` say where
  // the state label goes.
  void layoutStateRow(View& side, double textTop, double textHeight);

  std::shared_ptr<Label> stateLabel_;
  std::shared_ptr<ActivityIndicator> spinner_;
  double height_;

 private:
  // The scroll view it took its place on, only compared (a component may outlive its scroll view).
  const ScrollView* attachedTo_ = nullptr;
  std::function<void()> block_;
  std::function<void()> targetAction_;
  std::map<int, std::string> titles_;
  bool stateHidden_ = false;
  std::uint64_t refreshGeneration_ = 0;
};

class RefreshHeader : public RefreshComponent {
 public:
  static constexpr double kHeight = 54;
  // The last-updated time key used when none is set.
  static constexpr const char* kDefaultLastUpdatedTimeKey = "RefreshHeaderLastUpdatedTimeKey";

  RefreshHeader();
  ~RefreshHeader() override;
  std::string className() const override { return "RefreshHeader"; }

  RefreshHeaderState state() const { return state_; }
  bool isRefreshing() const override { return state_ == RefreshHeaderState::Refreshing; }
  bool beginRefreshing() override;
  void endRefreshing() override;

  // The state text per state (empty for a state without a title).
  void setTitle(const std::string& title, RefreshHeaderState state) { setStateTitle(int(state), title); }
  std::string title(RefreshHeaderState state) const { return stateTitle(int(state)); }

  // --- last-updated time ---
  Label& lastUpdatedTimeLabel() const { return *timeLabel_; }
  bool isLastUpdatedTimeLabelHidden() const { return timeHidden_; }
  void setLastUpdatedTimeLabelHidden(bool hidden);
  const std::string& lastUpdatedTimeKey() const { return timeKey_; }
  // An empty key means the default key.
  void setLastUpdatedTimeKey(const std::string& key);
  // When this header's key last finished a refresh (seconds since 1970), if ever.
  std::optional<double> lastUpdatedTime() const;
  // Turns the stored time into the text shown; the default reads "Last updated: Today 09:05" (or the date), with
  // its words from the bundle's string table (keys "RefreshHeaderLastTimeText", "RefreshHeaderDateTodayText",
  // "RefreshHeaderNoneLastDateText") so an app can localise them.
  void setLastUpdatedTimeText(std::function<std::string(std::optional<double>)> format);
  static std::string defaultLastUpdatedTimeText(std::optional<double> seconds);

  // Where the pull turns into "let go to refresh": this far above the resting top (points).
  double pullingThreshold() const { return kHeight; }

  void scrollViewDidScroll(ScrollView&) override;
  void scrollViewWillEndDragging(ScrollView&, Point velocity, Point& target) override;
  void layoutSubviews() override;

 protected:
  void stateDidChange() override;
  int stateNumber() const override { return int(state_); }
  void placeInScrollView() override;
  void didAttach() override;
  void willDetach() override;

 private:
  class Arrow;
  void setState(RefreshHeaderState s);
  // The top inset without the height this header added.
  double restingTopInset() const;
  void giveBackInset();
  void refreshTimeText();

  RefreshHeaderState state_ = RefreshHeaderState::Idle;
  std::shared_ptr<Label> timeLabel_;
  std::shared_ptr<Arrow> arrow_;
  bool timeHidden_ = false;
  std::string timeKey_ = kDefaultLastUpdatedTimeKey;
  std::function<std::string(std::optional<double>)> timeText_;
  double addedTopInset_ = 0;
};

class RefreshFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;

  RefreshFooter();
  ~RefreshFooter() override;
  std::string className() const override { return "RefreshFooter"; }

  RefreshFooterState state() const { return state_; }
  bool isRefreshing() const override { return state_ == RefreshFooterState::Refreshing; }
  // Only from idle: a footer with no more data does not begin.
  bool beginRefreshing() override;
  void endRefreshing() override;
  // Ends refreshing (if it was) and shows that everything is loaded; it no longer triggers until reset.
  void endRefreshingWithNoMoreData();
  // From no more data back to idle.
  void resetNoMoreData();

  void setTitle(const std::string& title, RefreshFooterState state) { setStateTitle(int(state), title); }
  std::string title(RefreshFooterState state) const { return stateTitle(int(state)); }

  void scrollViewDidScroll(ScrollView&) override;
  void scrollViewWillEndDragging(ScrollView&, Point velocity, Point& target) override;
  void layoutSubviews() override;

 protected:
  void stateDidChange() override;
  int stateNumber() const override { return int(state_); }
  void placeInScrollView() override;
  void didAttach() override;
  void willDetach() override;

 private:
  void setState(RefreshFooterState s);
  // Whether the whole footer (and the bottom inset below it) is in view.
  bool isFullyInView() const;
  // Whether the content (with the top inset) is taller than the scroll view.
  bool contentFillsView() const;

  RefreshFooterState state_ = RefreshFooterState::Idle;
  std::shared_ptr<TapGestureRecognizer> tap_;
  double addedBottomInset_ = 0;
};

// The header and footer of a scroll view (they are its subviews). Setting one replaces the previous one, which
// stops refreshing (without calling back or recording an update) and gives back what it added to the insets; null
// removes it. Adding a component to a scroll view with addSubview attaches it the same way.
std::shared_ptr<RefreshHeader> refreshHeader(const ScrollView& scrollView);
void setRefreshHeader(ScrollView& scrollView, const std::shared_ptr<RefreshHeader>& header);
std::shared_ptr<RefreshFooter> refreshFooter(const ScrollView& scrollView);
void setRefreshFooter(ScrollView& scrollView, const std::shared_ptr<RefreshFooter>& footer);

}  // namespace views
