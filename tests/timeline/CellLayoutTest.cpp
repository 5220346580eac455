// The older card layout's comment container: opening and closing it sets the rules of its separators and comment
// views, leaves other views alone, and lays the cell out at once.
#include <gtest/gtest.h>

#include "platform/views/Layout.h"
#include "timeline/KLTMessageCellLayout.h"
#include "ui/KPSeperatorView.h"

namespace celllayouttest {

using views::LayoutAttribute;

// Stands for the comment view of the comment cards, known to the layout by its class name.
struct CommentView : views::View {
  std::string className() const override { return "KLTCommentView"; }
};

// A cell's content that places its container and the container's children by one layout.
struct Content : views::View {
  views::Layout layout;
  void layoutSubviews() override { layout.apply(); }
};

double constantOf(views::Layout& layout, const views::View& view, LayoutAttribute attribute) {
  for (auto* rule : layout.constraintsOf(view))
    if (rule->attribute() == attribute) return rule->constant();
  ADD_FAILURE() << "no rule";
  return -1;
}

TEST(CellLayout, TheCommentContainerOpensAndClosesItsSeparatorsAndCommentViews) {
  auto content = std::make_shared<Content>();
  content->setFrame(views::Rect(0, 0, 375, 300));
  auto container = std::make_shared<views::View>();
  auto line = std::make_shared<KPSeperatorView>();
  auto comments = std::make_shared<CommentView>();
  auto other = std::make_shared<views::View>();
  content->addSubview(container);
  for (const auto& child : std::vector<std::shared_ptr<views::View>>{line, comments, other}) container->addSubview(child);
  auto& layout = content->layout;
  layout.make(container, LayoutAttribute::Top).equalToSuperview();
  layout.make(container, LayoutAttribute::Left).equalToSuperview();
  layout.make(container, LayoutAttribute::Width).equalToSuperview();
  layout.make(container, LayoutAttribute::Height).equalTo(0.0);
  layout.make(other, LayoutAttribute::Height).equalTo(7.0);

  struct Case {
    double height, line, inset;
  };
  for (const auto& c : {Case{80, 1, 10}, Case{0, 0, 0}, Case{-5, 0, 0}}) {
    SCOPED_TRACE(c.height);
    KLTMessageCellLayout::changeCommentContainerLayout(layout, container, c.height);
    EXPECT_EQ(constantOf(layout, *container, LayoutAttribute::Height), c.height);
    EXPECT_EQ(constantOf(layout, *line, LayoutAttribute::Height), c.line);
    EXPECT_EQ(constantOf(layout, *comments, LayoutAttribute::Top), c.inset);
    EXPECT_EQ(constantOf(layout, *comments, LayoutAttribute::Bottom), -c.inset);
    EXPECT_EQ(constantOf(layout, *other, LayoutAttribute::Height), 7);
    EXPECT_EQ(layout.constraintsOf(*other).size(), 1u);
    // Laid out at once, not at the next display.
    EXPECT_EQ(container->frame().height(), std::max(c.height, 0.0));
  }
  KLTMessageCellLayout::layoutView(layout, other, 12);
  EXPECT_EQ(constantOf(layout, *other, LayoutAttribute::Height), 12);
}

}  // namespace celllayouttest
