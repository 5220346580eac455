/*
 * The add button opens a panel laid over the screen, and the chosen row becomes a number that
 * selectedEditType turns into an add-by-phone callback, a help page or the invitation flow. The
 * invitation flow shows a second panel, asks the server for a text and passes it to the share
 * manager. Searching runs apart from this: search() lays a bar over the navigation bar and flips
 * isSearch for its subscribers. The SMS sender keeps one end block at a time and calls it from the
 * main queue. Callbacks that outlive a call hold their object weakly.
 */
#include "members/KLTMemberNavigationViewModel.h"

#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTConfigService.h"
#include "classes/KLTInviteListView.h"
#include "frame/ScreenRoutes.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberListViews.h"
#include "platform/device/Analytics.h"
#include "platform/device/MessageComposer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTColor.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPShareManager.h"
#include "ui/ViewPop.h"

using foundation::Json;
using views::Rect;

// ---- the navigation model ------------------------------------------------------------------------------------------

KLTClassEntityPtr KLTMemberNavigationViewModel::classEntity() const {
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so screen data
  // of another type reads as no class.
  const auto* entity = std::any_cast<KLTClassEntityPtr>(&data());
  return entity ? *entity : nullptr;
}

void KLTMemberNavigationViewModel::viewDidLoad() { isSearch.set(false); }

// The search bar sits in the navigation controller's bar, not in this screen's view, so it has to
// be taken down when the screen leaves.
void KLTMemberNavigationViewModel::pop() { hideSearchBar(); }

std::vector<std::shared_ptr<views::BarButtonItem>> KLTMemberNavigationViewModel::navigationRightCustomerItems() {
  // Built on the first call and then reused, so that the button in the bar is the same one whose
  // selected state showPanel() and the panel's hide block change.
  if (!addButton_) addButton_ = makeAddBtn();
  return {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(addButton_)};
}

std::shared_ptr<views::Button> KLTMemberNavigationViewModel::makeAddBtn() {
  auto button = std::make_shared<views::Button>(Rect(36, 0, 20, 40), views::Button::Type::Custom);
  KPButton::setFitImageSize(*button);
  button->setImage(views::Image::named("contact_v301_4"));
  button->setImage(views::Image::named("contact_v301_20"), views::ControlState::Selected);
  // This object owns the button, so a strong capture in the button's handler would keep both alive
  // for ever.
  std::weak_ptr<KLTMemberNavigationViewModel> weak = weak_from_this();
  button->addTarget(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        // A tap that closed the creator's tip does nothing more.
        if (auto screen = std::dynamic_pointer_cast<KLTClassMemberControllerV3>(self->controller()))
          if (screen->disMissPopover()) return;
        self->showPanel();
      },
      views::ControlEvent::TouchUpInside);
  return button;
}

std::shared_ptr<views::Button> KLTMemberNavigationViewModel::makeSearchBar() {
  auto button = std::make_shared<views::Button>(Rect(0, 0, 36, 44), views::Button::Type::Custom);
  button->setImageEdgeInsets({12, 8, 12, 8});
  KPButton::setFitImageSize(*button);
  button->setImage(views::Image::named("common_search"));
  button->setImage(views::Image::named("common_search_h"), views::ControlState::Highlighted);
  std::weak_ptr<KLTMemberNavigationViewModel> weak = weak_from_this();
  button->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->search();
      },
      views::ControlEvent::TouchUpInside);
  return button;
}

// The bar is put up or taken down before isSearch changes, so a subscriber to isSearch finds the
// bar already in its new state.
void KLTMemberNavigationViewModel::search() {
  if (!isSearch.get()) {
    showSearchBar();
  } else {
    hideSearchBar();
  }
  isSearch.set(!isSearch.get());
}

void KLTMemberNavigationViewModel::showSearchBar() {
  const double width = views::Screen::main().size().width;
  searchBar_ = std::make_shared<KLTSearchBar>();
  searchBar_->setBackgroundColor(views::Color::white());
  // Leaves 65 points free on the left and 80 on the right: on a screen 375 wide the bar is 230
  // wide and runs from 65 to 295.
  searchBar_->setFrame(Rect(65, 0, width - 80 - 65, 44));
  searchBar_->setPlaceholder(foundation::Bundle::main().localizedString("TEXT_MEMBER_SEARCH_PLACEHOLDER"));
  // The handlers are copied at this moment. They have to be set before the search opens; one
  // assigned later reaches the next bar, not the one on show.
  searchBar_->onSearchEndHandler = onSearchEndHandler;
  searchBar_->onSearchBeginHandler = onSearchBeginHandler;
  searchBar_->onSearchHandler = onSearchHandler;
  auto screen = controller();
  if (auto nav = screen ? screen->navigationController() : nullptr) {
    nav->navigationBar().addSubview(searchBar_);
  }
}

void KLTMemberNavigationViewModel::hideSearchBar() {
  // Doing nothing without a bar lets pop() call this whether or not a search is open.
  if (!searchBar_) return;
  searchBar_->removeFromSuperview();
  searchBar_.reset();
}

bool KLTMemberNavigationViewModel::isCreator() const {
  auto entity = classEntity();
  auto user = entity ? MemberKeys::dictionary(entity->user()) : std::nullopt;
  auto creator = user ? foundation::json::identityValue(*user, "oid") : std::nullopt;
  auto mine = KLTSignedInUser::userId();
  // Both ids are tested before the comparison because two empty optionals compare equal, which
  // would make a signed-out user the creator of a class without one.
  return mine && creator && *mine == *creator;
}

void KLTMemberNavigationViewModel::showPanel() {
  // editPanel stays set after hiding, so the superview is what tells whether the panel is up. A
  // second tap on the add button therefore closes it.
  if (editPanel && editPanel->superview()) {
    Pop::hidden(*editPanel);
    return;
  }
  auto screen = controller();
  if (!screen) return;
  // The button stays selected while the panel is up; the hide block set below clears it, whichever
  // way the panel closes.
  if (addButton_) addButton_->setSelected(true);
  device::Analytics::shared().event("addcontacts2");

  auto list = std::make_shared<KLTListItemPanel>();
  list->setBackgroundColor(KLTColor::blueColor01());
  list->setItemHeight(44);
  list->setPaddingWithContent(8);
  list->setIsShowSperateLine(false);
  list->setContentEdigeInsets({16, 28, 16, 14});
  // The order of the rows is their meaning: for the creator, rows 0, 1 and 2 match the cases of
  // selectedEditType().
  if (isCreator()) {
    list->addItemWithTitle("输入手机号添加", views::Image::named("contact_v301_13"), views::Image());
    list->addItemWithTitle("联系客服录入", views::Image::named("contact_v301_14"), views::Image());
  }
  list->addItemWithTitle("邀请注册并加班", views::Image::named("contact_v301_15"), views::Image());
  std::weak_ptr<KLTMemberNavigationViewModel> weak = weak_from_this();
  list->setSelectedListHandler([weak](KLTPanelListItem&, std::int64_t index) {
    KPPromptUtil::prompt()->hidePopView();
    auto self = weak.lock();
    if (!self) return;
    // Someone who is not the creator sees a single row, whose index 0 would otherwise mean adding
    // by phone; it is mapped to choice 2, the invitation.
    self->selectedEditType(self->isCreator() ? index : 2);
  });

  auto overlay = std::make_shared<views::View>(views::Screen::main().bounds());
  editPanel = overlay;
  std::weak_ptr<views::Button> button = addButton_;
  Pop::setHiddenRunBlock(*overlay, [button] {
    if (auto b = button.lock()) b->setSelected(false);
  });
  Pop::setCanTouchCancel(*overlay, true);
  overlay->addSubview(list);
  screen->view()->addSubview(overlay);
  const auto bounds = overlay->bounds();
  Pop::setAnimationPosition(*overlay, {bounds.size.width - 30, 0}, bounds.center());
  Pop::show(*overlay);
  // The list takes six tenths of the screen's width and ends 8 points from the right edge: on a
  // view 375 wide it is 225 wide and starts at 142.
  const double width = static_cast<double>(0.6f * static_cast<float>(screen->view()->bounds().size.width));
  const auto insets = list->contentEdigeInsets();
  // Counts the rows already added, so it must follow the addItemWithTitle calls. With 16 points
  // above and below, the creator's three rows give 32 + 3 * 44 = 164, and the single row gives 76.
  const double height = insets.top + insets.bottom + list->itemHeight() * static_cast<double>(list->items().size());
  list->setFrame(Rect(bounds.size.width - 8 - width, 0, width, height));
  list->setCornerRadius(1);
  list->updateUI();
}

void KLTMemberNavigationViewModel::selectedEditType(std::int64_t choice) {
  // The panel goes before the choice is carried out, so that the next screen or pop-up does not
  // open beneath it.
  if (editPanel) Pop::hidden(*editPanel);
  auto& analytics = device::Analytics::shared();
  switch (choice) {
    case 0:
      analytics.event("addcontacts2-byself");
      invite();
      break;
    case 1:
      analytics.event("addcontacts2-service");
      feedBack();
      break;
    case 2:
      analytics.event("addcontacts2-invite");
      initInviteData();
      break;
    default:
      break;
  }
}

void KLTMemberNavigationViewModel::invite() {
  if (onInviteHandler) onInviteHandler();
}

void KLTMemberNavigationViewModel::feedBack() {
  auto screen = controller();
  // Without a navigation controller there is nowhere to push the help page, and the choice ends
  // here.
  if (!screen || !screen->navigationController()) return;
  auto help = routes::screen(routes::HelpPage{KLTHelpPageTypeMemberNavigation});
  screen->navigationController()->pushViewController(help, true);
}

// The class's invitation panel as a pop-up that a tap outside closes: invite through another class, or share the
// invitation text to one of the channels.
void KLTMemberNavigationViewModel::initInviteData() {
  auto panel = views::Nib::load<KLTInviteListView>("KLTInviteListView");
  // The nib's own height is kept, rounded up to whole points; the width is the screen's less 28.
  panel->setFrame(views::Rect(0, 0, views::Screen::main().bounds().width() - 28,
                              std::ceil(static_cast<float>(panel->frame().height()))));
  panel->setClassObj(classEntity());
  std::weak_ptr<KLTMemberNavigationViewModel> weak = weak_from_this();
  panel->onInviteClickHandler = [weak](std::int64_t index) {
    KPPromptUtil::prompt()->hidePopView();
    auto self = weak.lock();
    if (!self) return;
    // Row 0 invites through another class. The later rows are sharing channels, shifted down by
    // one to give the kind: row 3 becomes kind 2, which is SMS with sharing code 19.
    if (index == 0)
      self->showInvite();
    else
      self->loadInviteContent(index - 1);
  };
  KPPromptUtil::prompt()->showPopView(panel, true);
}

void KLTMemberNavigationViewModel::showInvite() {
  device::Analytics::shared().event("Invite_members_as_teacher");
  if (onPushControllerHandler) onPushControllerHandler();
}

void KLTMemberNavigationViewModel::loadInviteContent(std::int64_t kind) {
  auto util = di::getBeanFromDIContainer<KLTUtilService>();
  if (!util) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  auto entity = classEntity();
  std::weak_ptr<KLTMemberNavigationViewModel> weak = weak_from_this();
  util->get_app_url_message(
      entity ? entity->oid() : std::nullopt, static_cast<std::int32_t>(kind),
      [weak, kind](const Json& reply) {
        // Comes before the check on self, so that the indicator goes down even when this object
        // has gone while the request ran.
        KPPromptUtil::prompt()->stopProgress();
        auto self = weak.lock();
        if (!self) return;
        // Stays empty when the reply is not an object or has no "message"; shareMessage() then
        // returns without sharing.
        std::optional<Json> message;
        if (reply.is_object() && reply.contains("message")) message = reply["message"];
        self->shareMessage(message, kind);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTMemberNavigationViewModel::shareMessage(const std::optional<Json>& text, std::int64_t kind) {
  const auto shared = foundation::json::textValue(text);
  if (!shared || shared->empty()) return;
  // Keeps the index inside the four entries of kShareCodes; kind 4 would read past the end.
  if (kind < 0 || kind > 3) return;
  KPShareManager::defaultManager()->shareContent(*shared, std::nullopt, std::nullopt, views::Image(),
                                                 kShareCodes[kind]);
}

// ---- the SMS sender ------------------------------------------------------------------------------------------------

std::shared_ptr<KLTMessageSender> KLTMessageSender::shared() { return di::getBeanFromDIContainer<KLTMessageSender>(); }

void KLTMessageSender::sendSMS(const std::vector<std::string>& recipients, const std::optional<std::string>& message,
                               const std::shared_ptr<views::ViewController>& target,
                               std::function<void()> showCompleteBlock,
                               std::function<void(std::int64_t result)> endBlock) {
  auto& composer = device::MessageComposer::shared();
  // Checked before anything is stored, so a refused send leaves the end block of an earlier one in
  // place.
  if (!composer.canSendText()) {
    KPPromptUtil::prompt()->showToast("此设备不支持短信功能");
    return;
  }
  // There is one slot for all callers: a second send before the first has reported replaces its
  // block, and the first caller then hears nothing.
  endblock = std::move(endBlock);
  presenter_ = target;
  std::weak_ptr<KLTMessageSender> weak = weak_from_this();
  composer.compose(recipients, message.value_or(""), [weak](device::ComposeResult result) {
    if (auto self = weak.lock()) self->messageComposeDidFinishWithResult(static_cast<std::int64_t>(result));
  });
  // Runs as soon as compose() has returned; how the message ended is told separately through
  // endBlock.
  if (showCompleteBlock) showCompleteBlock();
}

void KLTMessageSender::messageComposeDidFinishWithResult(std::int64_t result) {
  // The sheet goes away first; the end report follows its dismissal, with the block the sender holds then.
  std::weak_ptr<KLTMessageSender> weak = weak_from_this();
  dispatch::mainQueue()->async([weak, result] {
    auto self = weak.lock();
    if (self && self->endblock) self->endblock(result);
  });
}
