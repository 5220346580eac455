#include "ui/KPCoverView.h"

#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Window.h"

namespace KPCoverView {

namespace {

// The navigation bar and status bar above a page.
constexpr double kBarsHeight = 64;
const views::Color kTextColor = views::Color::rgb(201, 198, 195);

// A clear cover holding `content` centred on the cover's centre in the covered view's coordinates.
void showWithContent(views::View& view, const std::shared_ptr<views::View>& content,
                     const views::EdgeInsets& insets) {
  auto cover = createEmptyDataViewWithEdgetInsets(view, insets);
  cover->setBackgroundColor(views::Color::clear());
  if (content) {
    content->setCenter(cover->center());
    cover->addSubview(content);
  }
  view.addSubview(cover);
}

}  // namespace

std::shared_ptr<views::View> coverView(const views::View& view) {
  for (const auto& sub : view.subviews())
    if (sub->tag() == kCoverViewTag) return sub;
  return nullptr;
}

std::shared_ptr<views::View> createEmptyDataViewWithEdgetInsets(views::View& view, const views::EdgeInsets& insets) {
  hideCoverView(view);
  const views::Size screen = views::Screen::main().size();
  auto cover = std::make_shared<views::View>(views::Rect(insets.left, insets.top,
                                                         screen.width - insets.left - insets.right,
                                                         screen.height - insets.top - insets.bottom - kBarsHeight));
  cover->setBackgroundColor(views::Color::white());
  cover->setTag(kCoverViewTag);
  return cover;
}

void showCoverViewWithCustomView(views::View& view, const std::shared_ptr<views::View>& customView,
                                 const views::EdgeInsets& insets) {
  showWithContent(view, customView, insets);
}

void showCoverViewWithImage(views::View& view, const views::Image& image, const views::EdgeInsets& insets) {
  showWithContent(view, std::make_shared<views::ImageView>(image), insets);
}

void showCoverViewWithText(views::View& view, const std::string& text, const views::EdgeInsets& insets) {
  auto cover = createEmptyDataViewWithEdgetInsets(view, insets);
  auto label = std::make_shared<views::Label>(cover->bounds());
  label->setTextAlignment(views::TextAlignment::Center);
  label->setTextColor(kTextColor);
  label->setFont(views::Font::system(14));
  label->setText(text);
  label->setCenter({cover->center().x, cover->center().y - kBarsHeight});
  cover->addSubview(label);
  // The text only tells; the list beneath keeps its taps and drags.
  cover->setUserInteractionEnabled(false);
  view.addSubview(cover);
}

void hideCoverView(views::View& view) {
  // One cover per view, but remove every tagged one in case another path left a second.
  while (auto cover = coverView(view)) cover->removeFromSuperview();
}

}  // namespace KPCoverView
