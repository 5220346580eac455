#include "timeline/KLTMessageCellLayout.h"

#include "ui/KPSeperatorView.h"

namespace KLTMessageCellLayout {
namespace {

// The view's equality rule on `attribute`, made (against the container where it needs a target) when missing.
views::LayoutConstraint& ruleOf(views::Layout& layout, const std::shared_ptr<views::View>& view,
                                views::LayoutAttribute attribute) {
  for (auto* rule : layout.constraintsOf(*view))
    if (rule->attribute() == attribute && rule->relation() == views::LayoutRelation::Equal && rule->isActive())
      return *rule;
  auto& rule = layout.make(view, attribute);
  if (attribute == views::LayoutAttribute::Height) return rule.equalTo(0.0);
  return rule.equalToSuperview();
}

}  // namespace

void layoutView(views::Layout& layout, const std::shared_ptr<views::View>& view, double height) {
  if (view) ruleOf(layout, view, views::LayoutAttribute::Height).setConstant(height);
}

void changeCommentContainerLayout(views::Layout& layout, const std::shared_ptr<views::View>& container, double height) {
  if (!container) return;
  layoutView(layout, container, height);
  const bool open = height > 0;
  for (const auto& subview : container->subviews()) {
    if (std::dynamic_pointer_cast<KPSeperatorView>(subview)) {
      layoutView(layout, subview, open ? 1 : 0);
    } else if (subview->className() == "KLTCommentView") {
      // The comment view lives with the comment cards; it is known here by its class name only.
      ruleOf(layout, subview, views::LayoutAttribute::Top).setConstant(open ? 10 : 0);
      ruleOf(layout, subview, views::LayoutAttribute::Bottom).setConstant(open ? -10 : 0);
    }
  }
  if (auto superview = container->superview()) superview->layoutIfNeeded();
}

}  // namespace KLTMessageCellLayout
