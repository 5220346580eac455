/*
 * Draws the chapter and topic rows and turns a tap on the selection button into a change of the
 * chapter tree. cellDidLoad builds the subviews once, cellWillAppear fills them from the current
 * item's node, and layoutSubviews places them from indent(). The selection lives in the node, not
 * in the row, so a reused cell shows the right state as soon as it is filled again. Subclasses
 * adjust visibility, indent, colours and the usage event through small overrides.
 */
#include "homework/KLTBookCharpterRows.h"

#include <numbers>

#include "platform/device/Analytics.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

std::string KLTBookCharpterRow::selectionImageName(std::uint16_t status) {
  if (status == KLTCharpterSelectionAll) return "homework_charpter_allselection";
  if (status == KLTCharpterSelectionPart) return "homework_charpter_partselection";
  return "homework_charpter_noselection";
}

KLTBookCharpterModelPtr KLTBookCharpterRow::node() const {
  auto charpter = itemAs<KLTBookCharpterItem>();
  return charpter ? charpter->node() : nullptr;
}

void KLTBookCharpterRow::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  btnSelection = std::make_shared<views::Button>();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(15));
  labPage = std::make_shared<views::Label>();
  labPage->setFont(views::Font::system(11));
  labPage->setTextColor(KLTColor::grayColor03());
  labPage->setTextAlignment(views::TextAlignment::Right);
  ivExpand = std::make_shared<views::ImageView>(views::Image::named("homework_charpter_expand"));
  vSp = std::make_shared<KPSeperatorView>();
  vSp->setSpColor(KLTColor::grayColor04());
  vSp->setSpWidth(1 / views::Screen::main().scale());
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{btnSelection, labTitle, labPage, ivExpand, vSp})
    contentView().addSubview(v);
  auto weak = foundation::weak_this(this);
  btnSelection->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        if (auto self = weak.lock()) self->onSelectionClick();
      },
      views::ControlEvent::TouchUpInside);
}

// The base sets white backgrounds, so the grey ones have to be set after its call.
void KLTBookCharpterLevelLast::cellDidLoad() {
  KLTBookCharpterRow::cellDidLoad();
  setBackgroundColor(KLTColor::grayColor01());
  setNormalBackgroundColor(KLTColor::grayColor01());
  setSelectionBackgroundColor(KLTColor::grayColor01());
}

// Each property that depends on the node is written in both its states, hidden or shown, rotated
// or not, so nothing remains from the row's previous item.
void KLTBookCharpterRow::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  auto c = node();
  if (!c) return;
  btnSelection->setHidden(!showsSelection(*c));
  btnSelection->setImage(views::Image::named(selectionImageName(c->selectionStatus())));
  labTitle->setText(c->title.value_or(""));
  labTitle->setTextColor(titleActive(*c) ? KLTColor::blackColor01() : KLTColor::grayColor03());
  labPage->setText(c->page && !c->page->empty() ? "p" + *c->page : "");
  ivExpand->setHidden(!showsExpand() || !c->hasSub);
  ivExpand->setTransform(c->isExpanded ? views::AffineTransform::rotation(std::numbers::pi)
                                       : views::AffineTransform::identity());
  setNeedsLayout();
}

void KLTBookCharpterRow::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double x = indent();
  // With indent 14 the button spans 4 to 48 and the title starts at 48. The title ends at w - 80,
  // where the 40 wide page label begins; the arrow starts at w - 30.
  btnSelection->setFrame(Rect(x - 10, 0, 44, h));
  labTitle->setFrame(Rect(x + 34, 0, w - x - 34 - 80, h));
  labPage->setFrame(Rect(w - 80, 0, 40, h));
  ivExpand->setFrame(Rect(w - 30, (h - 16) / 2, 16, 16));
  vSp->setFrame(Rect(0, h - 1, w, 1));
}

void KLTBookCharpterRow::onSelectionClick() {
  auto charpter = itemAs<KLTBookCharpterItem>();
  auto c = charpter ? charpter->node() : nullptr;
  if (!c) return;
  const std::uint16_t status = c->selectionStatus();
  // The old status decides: a tap on a full or partial selection clears it and is counted, while a
  // tap that selects is not. The image is not changed here; it follows at the next cellWillAppear.
  if (status != KLTCharpterSelectionNone) device::Analytics::shared().event(clearEvent());
  c->setSelectionStatus(KLTBookCharpterModel::toggled(status));
  if (charpter->charpterHandler) charpter->charpterHandler(charpter);
}
