/*
 * Builds and lays out the message writer's small views by hand, with frames computed in
 * layoutSubviews from the current bounds. Constructors create the subviews and wire their buttons;
 * taps leave through optional callbacks, and the keyboard strip also posts a notification. Buttons
 * are identified by integer tags, which in the two card panels equal the choice's position in its
 * vector. Several setters only store a value, so the button panel needs updateUI after its items
 * are added, and the head needs updateLayout after its notice is closed or reopened.
 */
#include "composer/KLTWriterPanels.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Layer.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

using KLTScreen::pixel;

// The tap handler captures no panel: it asks the shared prompt service to hide its pop-up, so the
// close button works only for a card shown through that service.
std::shared_ptr<views::Button> closeButtonWithImage() {
  auto button = std::make_shared<views::Button>(views::Button::Type::Custom);
  button->setImage(views::Image::named("msg_writer_panel_close_icon"));
  button->setImageContentMode(views::ContentMode::ScaleToFill);
  button->addTarget([] { KPPromptUtil::prompt()->hidePopView(); }, views::ControlEvent::TouchUpInside);
  return button;
}

void roundWhiteCard(views::View& view) {
  view.layer().setCornerRadius(4);
  // Clips subviews to the rounded corners; without it their square edges could show past the
  // radius.
  view.layer().setMasksToBounds(true);
  view.setBackgroundColor(views::Color::white());
}

}  // namespace

// ---- title button ----

KLTTitleButton::KLTTitleButton(const views::Image& image, const std::string& title) {
  setBackgroundColor(views::Color::clear());
  iconImage_ = std::make_shared<views::ImageView>(image);
  addSubview(iconImage_);
  titleLabel_ = std::make_shared<views::Label>();
  titleLabel_->setFont(views::Font(13));
  titleLabel_->setTextColor(KLTColor::blueColor01());
  titleLabel_->setTextAlignment(views::TextAlignment::Center);
  titleLabel_->setText(title);
  addSubview(titleLabel_);
  // Added last, so that it lies over the icon and the title: the whole view is one tap target.
  button_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  addSubview(button_);
}

// The title takes its own text width, capped at the view's, and is centred. In an 80 × 80 view the
// icon sits at x = 24, y = 14, and the title starts at y = 54 and is at least 16 high, ending at
// 70 or lower.
void KLTTitleButton::layoutSubviews() {
  const Rect b = bounds();
  iconImage_->setFrame({(b.width() - 32) / 2, 14, 32, 32});
  const double width = std::min(b.width(), titleLabel_->intrinsicContentSize().width);
  const double height = std::max(16.0, titleLabel_->intrinsicContentSize().height);
  titleLabel_->setFrame({(b.width() - width) / 2, 14 + 32 + 8, width, height});
  button_->setFrame(b);
}

// ---- button title panel ----

KLTButtonTitlePanel::KLTButtonTitlePanel() {
  roundWhiteCard(*this);
  closeButton_ = closeButtonWithImage();
  addSubview(closeButton_);
  buttonContainer_ = std::make_shared<views::View>();
  addSubview(buttonContainer_);
}

// Only adds the choice; it has no frame until updateUI runs.
void KLTButtonTitlePanel::addItem(const views::Image& image, const std::string& title) {
  auto item = std::make_shared<KLTTitleButton>(image, title);
  // Taken before the push below, so the first choice gets 0 and the tag equals its index in
  // buttonItems_. That index is what selectedPanel receives.
  item->button()->setTag(static_cast<std::int64_t>(buttonItems_.size()));
  // The button stores this handler, so a strong pointer to itself would keep it alive for good.
  // The raw this also requires the panel to outlive any tap.
  std::weak_ptr<views::Button> weakButton = item->button();
  item->button()->addTarget(
      [this, weakButton] {
        if (auto b = weakButton.lock()) tapButton(*b);
      },
      views::ControlEvent::TouchUpInside);
  buttonContainer_->addSubview(item);
  buttonItems_.push_back(item);
}

void KLTButtonTitlePanel::tapButton(const views::Button& button) {
  if (selectedPanel) selectedPanel(button.tag());
}

void KLTButtonTitlePanel::updateUI() {
  // Fixes how many choices layoutSubviews may place. Choices added later stay unplaced until
  // updateUI is called again, even if the panel is laid out in between.
  laidOut_ = static_cast<std::int64_t>(buttonItems_.size());
  setNeedsLayout();
  layoutIfNeeded();
}

// Counts all added choices, not just those laid out, so it can be asked before updateUI. Adding 2
// before dividing rounds up: 4 choices give 2 rows and 56 + 160 + 24 = 240. An empty panel still
// gets the height of one row, 136.
double KLTButtonTitlePanel::preferredHeight() const {
  const auto n = static_cast<std::int64_t>(buttonItems_.size());
  const auto rows = std::max<std::int64_t>(1, (n + 2) / 3);
  return 2 * kInset + rows * kItem + (rows - 1) * kGap;
}

void KLTButtonTitlePanel::layoutSubviews() {
  const Rect b = bounds();
  closeButton_->setFrame({b.width() - 5 - 31, 5, 31, 31});
  // Before the first updateUI laidOut_ is 0, so the container gets zero size and no choice is
  // placed.
  const auto n = std::min<std::int64_t>(laidOut_, static_cast<std::int64_t>(buttonItems_.size()));
  const auto rows = (n + 2) / 3;
  // One row is as wide as its choices; several rows start from a full first row and keep the last row at the
  // leading edge.
  const auto columns = std::min<std::int64_t>(n, 3);
  // Two choices make a container 184 wide, centred as a pair. Four make 3 columns and 2 rows, 288
  // × 184, with the fourth choice at x = 0, y = 104 inside it. The empty case is split off because
  // the gap term would otherwise turn negative.
  const double width = columns > 0 ? columns * kItem + (columns - 1) * kGap : 0;
  const double height = rows > 0 ? rows * kItem + (rows - 1) * kGap : 0;
  buttonContainer_->setFrame({(b.width() - width) / 2, kInset, width, height});
  for (std::int64_t i = 0; i < n; ++i)
    buttonItems_[i]->setFrame({(i % 3) * (kItem + kGap), (i / 3) * (kItem + kGap), kItem, kItem});
}

// ---- send-type panel ----

KLTSendMsgTypePanel::KLTSendMsgTypePanel() {
  roundWhiteCard(*this);
  closeButton_ = closeButtonWithImage();
  addSubview(closeButton_);
  // The order here is the index given to selectedPanel, and layoutSubviews places exactly these
  // four by position. Adding, removing or reordering an entry means changing that method and the
  // callers' reading of the index as well.
  const std::pair<const char*, const char*> entries[] = {{"msg_writer_send_msg_icon", "发消息"},
                                                         {"msg_writer_choice_images_icon", "图片&拍照"},
                                                         {"msg_writer_homework_book_icon", "作业书"},
                                                         {"msg_writer_events_icon", "事项"}};
  for (const auto& [image, title] : entries) {
    auto choice = std::make_shared<KLTTitleButton>(views::Image::named(image), title);
    choice->button()->setTag(static_cast<std::int64_t>(choices_.size()));
    const std::int64_t index = choice->button()->tag();
    // Captures the index by value rather than the button, so the handler does not keep its own
    // button alive.
    choice->button()->addTarget(
        [this, index] {
          if (selectedPanel) selectedPanel(index);
        },
        views::ControlEvent::TouchUpInside);
    addSubview(choice);
    choices_.push_back(choice);
  }
}

void KLTSendMsgTypePanel::layoutSubviews() {
  const Rect b = bounds();
  closeButton_->setFrame({b.width() - 5 - 31, 5, 31, 31});
  // The second choice is centred and the others are placed around it. At a width of 320 centreX is
  // 120, so the columns start at 40, 120 and 200. Below a width of 240 the outer columns run past
  // the card's edges.
  const double centreX = (b.width() - 80) / 2;
  choices_[1]->setFrame({centreX, 24, 80, 80});
  choices_[0]->setFrame({centreX - 80, 24, 80, 80});
  choices_[2]->setFrame({centreX + 80, 24, 80, 80});
  // The second row starts at y = 104 and ends at 184, which leaves 24 below it at the minimum
  // height of 208.
  choices_[3]->setFrame({centreX - 80, 24 + 80, 80, 80});
}

// ---- keyboard accessory ----

KLTMsgWriterKeyboardAccessoryView::KLTMsgWriterKeyboardAccessoryView(const views::Rect& frame,
                                                                     std::uint64_t writerType)
    : views::View(frame), writerType_(writerType) {
  // Gives the three buttons their common look and adds each to the strip. Every tap goes to tapped
  // with the tag fixed here, so the tags are the strip's contract with its listeners.
  auto make = [this](std::int64_t tag) {
    auto button = std::make_shared<views::Button>(views::Button::Type::Custom);
    button->setTag(tag);
    button->layer().setBorderWidth(pixel());
    button->layer().setBorderColor(KLTColor::grayColor02());
    // Half of the 36 left when layoutSubviews takes 16 off the 52-high strip: the two square
    // buttons become circles and the wide one gets round ends.
    button->layer().setCornerRadius(18);
    button->setImageContentMode(views::ContentMode::ScaleAspectFit);
    button->addTarget([this, tag] { tapped(tag); }, views::ControlEvent::TouchUpInside);
    addSubview(button);
    return button;
  };
  canConfirmButton_ = make(2);
  canConfirmButton_->setBackgroundColor(views::Color::white());
  canConfirmButton_->setTitleFont(views::Font(13));
  canConfirmButton_->setTitleColor(KLTColor::blueColor01(), views::ControlState::Normal);
  canConfirmButton_->setTitleColor(KLTColor::blueColor01(), views::ControlState::Selected);
  canConfirmButton_->setContentEdgeInsets({0, 14, 0, 14});
  addButton_ = make(1);
  addButton_->setBackgroundColor(views::Color::white());
  addButton_->setImage(views::Image::named("msg_writer_add_attachement"), views::ControlState::Normal);
  addButton_->setImage(views::Image::named("msg_writer_add_attachement_dis"), views::ControlState::Disabled);
  eventsButton_ = make(0);
  eventsButton_->setImage(views::Image::named("msg_writer_change_event"), views::ControlState::Normal);
  eventsButton_->setImage(views::Image::named("msg_writer_change_event_dis_able"), views::ControlState::Selected);
  // The setters have not run yet, so the feedback and event looks are applied here from the
  // starting values.
  updateConfimButton(needFeedBack_);
  updateEventIcon(writerType_);
}

void KLTMsgWriterKeyboardAccessoryView::setNeedFeedBack(bool on) {
  needFeedBack_ = on;
  updateConfimButton(on);
}

void KLTMsgWriterKeyboardAccessoryView::setAttachementEnable(bool enable) {
  attachementEnable_ = enable;
  updateAddAtachementButton(enable);
}

void KLTMsgWriterKeyboardAccessoryView::setWriterType(std::uint64_t type) {
  writerType_ = type;
  updateEventIcon(type);
}

void KLTMsgWriterKeyboardAccessoryView::updateConfimButton(bool on) {
  canConfirmButton_->setImage(views::Image::named(on ? "msg_writer_signure_feedback_enable" : "msg_writer_has_no_confirm"),
                              views::ControlState::Normal);
  canConfirmButton_->setTitle(on ? " 签字反馈" : " 无需反馈", views::ControlState::Normal);
  canConfirmButton_->setSelected(on);
  // The two titles can differ in width, and layoutSubviews sizes this button from its content and
  // positions the other two from it.
  setNeedsLayout();
}

void KLTMsgWriterKeyboardAccessoryView::updateAddAtachementButton(bool enable) { addButton_->setEnabled(enable); }

// Type 2 shows the events look: selected icon, blue fill and no border. Any other value gives a
// white button with a thin border.
void KLTMsgWriterKeyboardAccessoryView::updateEventIcon(std::uint64_t type) {
  const bool events = type == 2;
  eventsButton_->setSelected(events);
  eventsButton_->layer().setBorderWidth(events ? 0 : pixel());
  eventsButton_->setBackgroundColor(events ? KLTColor::blueColor01() : views::Color::white());
}

// Observers of the notification hear of the tap before the direct handler does. Nothing in the
// strip changes here; a new look appears only when the host calls a setter.
void KLTMsgWriterKeyboardAccessoryView::tapped(std::int64_t tag) {
  foundation::NotificationCenter::defaultCenter().post(KLTMsgWriterKeyboardAccessoryViewNotification, tag);
  if (acessorySelectedHandler) acessorySelectedHandler(tag);
}

void KLTMsgWriterKeyboardAccessoryView::layoutSubviews() {
  const Rect b = bounds();
  const double height = b.height() - 16;
  // Works from right to left, each button reading the frame just set for its neighbour, so the
  // order matters. In a 320 × 52 strip with a 90-wide feedback button the x values are 216, 176
  // and 136. The floor of 50 keeps a short title easy to tap.
  const double width = std::max(50.0, canConfirmButton_->intrinsicContentSize().width);
  canConfirmButton_->setFrame({b.width() - 14 - width, 8, width, height});
  addButton_->setFrame({canConfirmButton_->frame().x() - 4 - height, 8, height, height});
  eventsButton_->setFrame({addButton_->frame().x() - 4 - height, 8, height, height});
}

// ---- head ----

KLTMsgWriterHead::KLTMsgWriterHead(const views::Rect& frame, std::int64_t parentCount) : views::View(frame) {
  setBackgroundColor(views::Color::white());
  bottomLine_ = std::make_shared<views::View>();
  bottomLine_->setBackgroundColor(KLTColor::grayColor02());
  addSubview(bottomLine_);

  noticeView_ = std::make_shared<views::View>();
  noticeView_->setBackgroundColor(KLTColor::greenColor02());
  addSubview(noticeView_);
  closeButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  closeButton_->setImage(views::Image::named("msg_writer_panel_close_icon"));
  closeButton_->setImageContentMode(views::ContentMode::ScaleToFill);
  closeButton_->addTarget([this] { closeShowAction(); }, views::ControlEvent::TouchUpInside);
  // The close button and the notice text live inside the strip, so hiding noticeView_ in
  // updateLayout removes all three together.
  noticeView_->addSubview(closeButton_);
  noticeLabel_ = std::make_shared<views::Label>();
  noticeLabel_->setFont(views::Font(12));
  noticeLabel_->setTextColor(views::Color::white());
  noticeLabel_->setText(foundation::Bundle::main().localizedString("MSG_WRITER_SEND_SMS_NOTICE"));
  noticeView_->addSubview(noticeLabel_);

  sendUserContentView_ = std::make_shared<views::View>();
  addSubview(sendUserContentView_);
  sendUserContentLabel_ = std::make_shared<views::Label>();
  sendUserContentLabel_->setFont(views::Font(13));
  sendUserContentLabel_->setTextColor(KLTColor::grayColor03());
  sendUserContentView_->addSubview(sendUserContentLabel_);
  // Comes last because it writes to sendUserContentLabel_, which must exist by then.
  updateUIWithData(parentCount);
}

// Changes only the text. The label's frame does not depend on its content, so no layout is
// requested.
void KLTMsgWriterHead::updateUIWithData(std::int64_t parentCount) {
  sendUserContentLabel_->setText(foundation::str::format(
      foundation::Bundle::main().localizedString("MSG_WRITER_SEND_USER_CONTENT_NOTICE"), {parentCount}));
}

// Records the choice and tells the host, but hides nothing itself: the strip goes away when
// updateLayout runs. Closing also suits a smaller head, which is for the host to resize.
void KLTMsgWriterHead::closeShowAction() {
  isClosedNotice_ = true;
  if (closeHandler) closeHandler();
}

// Reads the flag both ways, so the strip comes back after setIsClosedNotice(false). That setter
// only stores the flag and needs this call to take effect.
void KLTMsgWriterHead::updateLayout() {
  noticeView_->setHidden(isClosedNotice_);
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTMsgWriterHead::layoutSubviews() {
  const Rect b = bounds();
  const double line = pixel();
  bottomLine_->setFrame({14, b.height() - line, b.width() - 14, line});
  noticeView_->setFrame({0, 0, b.width(), kStripHeight});
  // The close button is as tall as the head, centred on the strip.
  closeButton_->setFrame({b.width() - 9 - 23, (kStripHeight - b.height()) / 2, 23, b.height()});
  // Uses the close button's frame, so it must follow it. At a width of 320 that button starts at
  // 288 and the text runs from 14 to 272, leaving a gap of 16.
  noticeLabel_->setFrame({14, (kStripHeight - 15) / 2, closeButton_->frame().x() - 16 - 14, 15});
  // Without the strip the receivers' line moves up to the top. Its height is the same at both
  // intended sizes: 81 - 36 when open and 45 when closed, each less the bottom line.
  const double top = isClosedNotice_ ? 0 : kStripHeight;
  sendUserContentView_->setFrame({14, top, b.width() - 28, b.height() - line - top});
  // Read after the frame above is set, so the label is centred in the container's new height and
  // not in the previous one.
  const Rect c = sendUserContentView_->bounds();
  sendUserContentLabel_->setFrame({0, (c.height() - 16) / 2, c.width(), 16});
}
