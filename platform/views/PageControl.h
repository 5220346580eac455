#pragma once
// A row of dots, one per page, the current one highlighted. A tap right of the current dot moves to the next page,
// left of it to the previous one, and sends ValueChanged. Setting currentPage in code sends nothing.
#include "platform/views/Control.h"

namespace views {

class PageControl : public Control {
 public:
  PageControl();
  explicit PageControl(const Rect& frame);
  std::string className() const override { return "PageControl"; }

  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  // Clamped to 0 … numberOfPages − 1.
  int currentPage() const { return current_; }
  void setCurrentPage(int p);
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool h);
  const Color& pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(const Color& c);
  const Color& currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(const Color& c);

  // Dots of 7 points 9 points apart, 37 points high.
  static Size sizeForNumberOfPages(int n);
  // The centre of a page's dot in bounds coordinates.
  Point dotCenter(int page) const;

  Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
  Size intrinsicContentSize() const override { return sizeForNumberOfPages(pages_); }
  void drawRect(Painter& painter, const Rect& rect) override;

 protected:
  void endTracking(const Touch& touch) override;

 private:
  void updateHidden();

  int pages_ = 0;
  int current_ = 0;
  bool hidesForSingle_ = false;
  Color tint_ = Color::white(1, 0.35);
  Color currentTint_ = Color::white();
};

}  // namespace views
