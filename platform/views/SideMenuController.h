#pragma once
// A centre controller with a side controller that slides in from one edge: the centre moves aside and stays visible
// by `offset` points. While the side is open a clear cover lies over the centre; a tap on it closes the side (unless
// switched off). A pan on the cover towards the centre's place closes it and, with a side controller preloaded for
// a direction, a pan on the centre away from that edge opens it; pans can be switched off. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/views/ViewController.h"

namespace views {

class SideMenuController;

// The edge a side controller comes in from.
enum class SideDirection : unsigned { Right = 1, Left = 2, Top = 4, Bottom = 8 };

class SideMenuControllerDelegate {
 public:
  virtual ~SideMenuControllerDelegate() = default;
  virtual void willOpen(SideMenuController&, ViewController& /*side*/, SideDirection) {}
  virtual void didOpen(SideMenuController&, ViewController& /*side*/, SideDirection) {}
  virtual void willClose(SideMenuController&, ViewController& /*side*/, SideDirection) {}
  virtual void didClose(SideMenuController&, ViewController& /*side*/, SideDirection) {}
};

class SideMenuController : public ViewController {
 public:
  static constexpr double kDuration = 0.3;

  explicit SideMenuController(std::shared_ptr<ViewController> center = nullptr);

  std::shared_ptr<ViewController> centerViewController() const { return center_; }
  void setCenterViewController(std::shared_ptr<ViewController> center);

  // Opens `side` from `direction`, leaving `offset` points of the centre visible (a side already open closes
  // first, without animation). `completion` runs once it is open.
  void pushViewController(const std::shared_ptr<ViewController>& side, SideDirection direction, double offset,
                          bool animated, std::function<void()> completion = {});
  // Closes the open side; `completion` runs once it is closed (at once when nothing is open).
  void popViewController(bool animated, std::function<void()> completion = {});
  // A side controller that a pan on the centre towards `direction`'s opposite edge opens.
  void preloadViewController(const std::shared_ptr<ViewController>& side, SideDirection direction, double offset);

  bool isOpen() const { return side_ != nullptr; }
  std::shared_ptr<ViewController> sideViewController() const { return side_; }
  SideDirection sideDirection() const { return direction_; }
  double offset() const { return offset_; }
  // The clear view over the centre while the side is open (null when closed).
  std::shared_ptr<View> coverView() const { return cover_; }

  bool closesOnCenterTap() const { return tapCloses_; }
  void setClosesOnCenterTap(bool c) { tapCloses_ = c; }
  bool panGesturesEnabled() const { return panEnabled_; }
  void setPanGesturesEnabled(bool e);

  std::shared_ptr<SideMenuControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SideMenuControllerDelegate>& d) { delegate_ = d; }

  void loadView() override;
  std::shared_ptr<ViewController> shownChildViewController() const override { return center_; }

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  class ContainerView;
  void layoutContainer();
  Rect sideFrame(SideDirection d, double offset);
  Point centerShift(SideDirection d, double offset);
  void open(const std::shared_ptr<ViewController>& side, SideDirection direction, double offset, bool animated,
            std::function<void()> completion);
  void close(bool animated, std::function<void()> completion);
  void handlePan(GestureRecognizer& g, bool onCover);
  void finishTransition();

  std::shared_ptr<ViewController> center_;
  std::shared_ptr<ViewController> side_;
  SideDirection direction_ = SideDirection::Left;
  double offset_ = 0;
  std::shared_ptr<View> cover_;
  bool tapCloses_ = true;
  bool panEnabled_ = true;
  std::shared_ptr<PanGestureRecognizer> centerPan_;
  std::map<SideDirection, std::pair<std::shared_ptr<ViewController>, double>> preloaded_;
  std::weak_ptr<SideMenuControllerDelegate> delegate_;
  std::function<void()> pendingDone_;
  std::vector<std::shared_ptr<View>> movingViews_;
  std::uint64_t token_ = 0;
};

}  // namespace views
