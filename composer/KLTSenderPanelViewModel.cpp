/*
 * Leads from a tap on the button to a message writer on the navigation stack. The button shows the
 * card, the card reports an index, and the index picks one of four send methods. Each path ends in
 * newWriter, which configures the writer, and push, which shows it; only the homework path waits
 * for a chooser's callback in between. Callbacks hold this object weakly, so one that arrives
 * after it is gone does nothing.
 */
#include "composer/KLTSenderPanelViewModel.h"

#include "composer/KLTMsgWriterController.h"
#include "composer/KLTWriterPanels.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/views/Image.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/KPPromptUtil.h"

// With a null controller the button is still made and set as the view, but it is added to no
// parent. The origin stays at 0, 0 because only the size is decided here.
void KLTSenderPanelViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  button_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  button_->setFrame(views::Rect(0, 0, kButtonSize, kButtonSize));
  button_->setImageContentMode(views::ContentMode::ScaleAspectFit);
  button_->setImage(views::Image::named("msg_writer_write_icon"), views::ControlState::Normal);
  // The button belongs to this object, so a strong capture would form a cycle. This object has to
  // be owned by a shared_ptr already, or the weak pointer is empty and taps do nothing.
  std::weak_ptr<KLTSenderPanelViewModel> weak = weak_from_this();
  button_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onSendClick();
      },
      views::ControlEvent::TouchUpInside);
  setView(button_);
  if (controller) controller->view()->addSubview(button_);
}

void KLTSenderPanelViewModel::onSendClick() {
  device::Analytics::shared().event("clickeditM");
  showSendMsgTypePanel();
}

void KLTSenderPanelViewModel::showSendMsgTypePanel() {
  auto panel = std::make_shared<KLTSendMsgTypePanel>();
  std::weak_ptr<KLTSenderPanelViewModel> weak = weak_from_this();
  panel->selectedPanel = [weak](std::int64_t index) {
    if (auto self = weak.lock()) self->sendTypePanelTapIndex(index);
  };
  // Leaves 14 at each side and centres the card vertically: a screen 375 wide gives a card 347
  // wide.
  const auto screen = views::Screen::main().size();
  const double height = KLTSendMsgTypePanel::kMinHeight;
  panel->setFrame(views::Rect(14, (screen.height - height) / 2, screen.width - 28, height));
  KPPromptUtil::prompt()->showPopView(panel, true);
}

// The card is hidden before the index is checked, so an index out of range still closes it.
void KLTSenderPanelViewModel::sendTypePanelTapIndex(std::int64_t index) {
  KPPromptUtil::prompt()->hidePopView();
  static const char* const kEvents[] = {"choose-sentM", "choose-sentP", "choose-sentB", "choose-sentL"};
  // Keeps the read of kEvents inside its four entries and leaves index 3 as the only value that
  // reaches default. The array and the switch have to keep the same order.
  if (index < 0 || index > 3) return;
  device::Analytics::shared().event(kEvents[index]);
  switch (index) {
    case 0: sendNormalMsgWithPanel(); break;
    case 1: choicePhotoWithSendPanel(); break;
    case 2: choiceHomeworkWithSendPanel(); break;
    default: sendEventsMsgWithPanel(); break;
  }
}

std::shared_ptr<KLTMsgWriterController> KLTSenderPanelViewModel::newWriter(std::uint64_t writerType,
                                                                           std::uint64_t attachementType) const {
  auto writer = std::make_shared<KLTMsgWriterController>();
  writer->classEntity = classEntity();
  writer->setWriterType(writerType);
  if (attachementType != KLTMsgAttachementTypeNone) writer->setAttachementType(attachementType);
  return writer;
}

// Without a navigation controller it returns before onPushControllerHandler, so the handler runs
// only when a push follows, and runs ahead of it.
void KLTSenderPanelViewModel::push(const std::shared_ptr<KLTMsgWriterController>& writer) {
  auto screen = controller();
  auto nav = screen ? screen->navigationController() : nullptr;
  if (!nav) return;
  if (onPushControllerHandler) onPushControllerHandler();
  nav->pushViewController(writer, true);
}

void KLTSenderPanelViewModel::sendNormalMsgWithPanel() {
  push(newWriter(KLTMsgWriterTypeNormal, KLTMsgAttachementTypeNone));
}

void KLTSenderPanelViewModel::choicePhotoWithSendPanel() {
  push(newWriter(KLTMsgWriterTypeNormal, KLTMsgAttachementTypeImages));
}

void KLTSenderPanelViewModel::sendEventsMsgWithPanel() {
  push(newWriter(KLTMsgWriterTypeEvents, KLTMsgAttachementTypeNone));
}

void KLTSenderPanelViewModel::choiceHomeworkWithSendPanel() {
  auto screen = controller();
  if (!screen) return;
  std::weak_ptr<KLTSenderPanelViewModel> weak = weak_from_this();
  auto chooser = routes::screen(routes::ExerciseBookChooser{
      classEntity(), [weak](const std::shared_ptr<views::ViewController>& c, const foundation::Json& attachement) {
        if (auto self = weak.lock()) self->sendMsgWithHomeworkAttachements(attachement, c);
      }});
  if (!chooser) return;
  screen->presentViewController(std::make_shared<views::NavigationController>(chooser), true);
}

// The homework goes into the writer before the writer is shown. It is copied into a shared object
// of its own, so the record does not depend on the callback's reference; a null value opens the
// homework writer with no record added. The chooser is dismissed first, because the push goes to
// the navigation controller of the screen beneath it.
void KLTSenderPanelViewModel::sendMsgWithHomeworkAttachements(
    const foundation::Json& attachement, const std::shared_ptr<views::ViewController>& chooser) {
  auto writer = newWriter(KLTMsgWriterTypeNormal, KLTMsgAttachementTypeHomework);
  if (!attachement.is_null())
    writer->attachements()->push_back(views::DataRecord(std::make_shared<foundation::Json>(attachement)));
  if (chooser) chooser->dismissViewController(true);
  push(writer);
}
