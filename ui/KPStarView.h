#pragma once
// Star ratings. KPStarView: a row of image stars set by a tap or a drag in half-star steps, reporting a score between
// a minimum and a maximum to its delegate. StarLevelView: a display mode that paints five stars for a level in half
// steps, and an edit mode that uncovers a row of selected stars over unselected ones as the finger moves, keeping
// the level as text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace views {
class GestureRecognizer;
class ImageView;
}  // namespace views

class KPStarView;

class KPStarViewDelegate {
 public:
  virtual ~KPStarViewDelegate() = default;
  virtual void starViewDidChangeScore(KPStarView& /*view*/, double /*score*/) {}
};

class KPStarView : public views::View {
 public:
  // `numberOfStar` 0 gives 5 stars; `padding` is the gap between stars.
  KPStarView(const views::Rect& frame, const views::Image& defaultImage, const views::Image& highlightImage,
             std::uint64_t numberOfStar, double padding);
  ~KPStarView() override;
  std::string className() const override { return "KPStarView"; }

  // Setting the score (or its range) only stores it: the stars change with the next gesture.
  double score() const { return score_; }
  void setScore(double s) { score_ = s; }
  double minScore() const { return minScore_; }
  void setMinScore(double s) { minScore_ = s; }
  double maxScore() const { return maxScore_; }
  void setMaxScore(double s) { maxScore_ = s; }
  bool isEditable() const { return isEditable_; }
  void setIsEditable(bool e) { isEditable_ = e; }
  std::uint64_t numberOfStar() const { return numberOfStar_; }
  std::shared_ptr<KPStarViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KPStarViewDelegate>& d) { delegate_ = d; }
  const views::Image& defaultImage() const { return defaultImage_; }
  const views::Image& hightlightImage() const { return hightlightImage_; }
  // The unlit star with the left half of the lit one over it.
  const views::Image& halfImage() const { return halfImage_; }
  const std::vector<std::shared_ptr<views::ImageView>>& stars() const { return stars_; }

  void handleTouch(views::GestureRecognizer& tap);
  void handlePan(views::GestureRecognizer& pan);

 private:
  void initView();
  void createHalfImage();
  double step() const { return (maxScore_ - minScore_) / static_cast<double>(numberOfStar_); }
  void tellDelegate();

  double score_ = 0, minScore_ = 0, maxScore_ = 5;
  bool isEditable_ = false;
  std::uint64_t numberOfStar_;
  double padding_;
  std::weak_ptr<KPStarViewDelegate> delegate_;
  views::Image defaultImage_, hightlightImage_, halfImage_;
  std::vector<std::shared_ptr<views::ImageView>> stars_;
};

class StarLevelView : public views::View {
 public:
  // Neither mode.
  explicit StarLevelView(const views::Rect& frame);
  // Display mode: five stars of the named images side by side; the frame keeps only the given x.
  StarLevelView(const std::string& selectedImage, const std::string& halfSelectedImage,
                const std::string& disableImage, const views::Rect& frame, double padding);
  // Edit mode: `numberOfStar` stars, each centred in an equal slot of the width.
  StarLevelView(const views::Rect& frame, int numberOfStar, const std::string& selectedImage,
                const std::string& unselectedImage);
  std::string className() const override { return "StarLevelView"; }

  // Display mode: full stars up to the level, a half star for a fractional part, disabled stars after.
  void setLevel(double level);
  // Edit mode: the selected row is uncovered over level / numberOfStar of the width.
  void setEditLevel(double level);

  bool editEnable() const { return editEnable_; }
  void setEditEnable(bool e) { editEnable_ = e; }
  const std::optional<std::string>& levelString() const { return levelString_; }
  const std::shared_ptr<views::View>& starBackgroundView() const { return starBackgroundView_; }
  const std::shared_ptr<views::View>& starForegroundView() const { return starForegroundView_; }
  const std::vector<std::shared_ptr<views::ImageView>>& starViews() const { return starViews_; }

  void touchesMoved(const std::vector<std::shared_ptr<views::Touch>>& touches, const views::TouchEvent& event) override;
  void touchesEnded(const std::vector<std::shared_ptr<views::Touch>>& touches, const views::TouchEvent& event) override;
  // Applies a touch point: the level rounds the touched fraction of the width up to the next half star.
  void changeStarForegroundViewWithPoint(views::Point p);

 private:
  std::shared_ptr<views::View> buidlStarViewWithImageName(const std::string& name);

  bool editEnable_ = false;
  std::optional<std::string> levelString_;
  std::shared_ptr<views::View> starBackgroundView_, starForegroundView_;
  std::vector<std::shared_ptr<views::ImageView>> starViews_;
  std::string selectedImage_, halfSelectedImage_, disableImage_;
  int numberOfStar_ = 0;
};
