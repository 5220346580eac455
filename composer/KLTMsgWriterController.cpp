/*
 * Runs the screen on which a message is written and sent: a table of text and attachment rows
 * above a bar that follows the keyboard. The rows live in contents_ and attachements_, two lists
 * shared with the data model, changed in place and bracketed by willChange and didChange. The
 * subscriptions made in bindEditorData turn those signals into the state of the send button, the
 * bar and the attachment section. The bar, the pop-up panels, the photo library and the homework
 * chooser feed changes into these lists and types. Sending hands the data model to the formatter,
 * which answers through one of two callbacks.
 */
#include "composer/KLTMsgWriterController.h"

#include <algorithm>

#include "frame/StringHelpers.h"
#include "composer/KLTMessageEditorFormatterSender.h"
#include "composer/KLTWriterPanels.h"
#include "frame/ScreenRoutes.h"
#include "frame/StringHelpers.h"
#include "photos/KPLayoutView.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Signal.h"
#include "platform/views/Button.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTCellDataSource.h"
#include "ui/KLTColor.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

// A homework record may hold its JSON as a shared object or inline; the inline form is copied into
// a new object. Null for a record with neither, which callers must check.
std::shared_ptr<foundation::Json> homeworkObject(const views::DataRecord& record) {
  if (auto json = record.object<foundation::Json>()) return json;
  if (record.json()) return std::make_shared<foundation::Json>(*record.json());
  return nullptr;
}

// Places a pop-up card 14 from both sides of the screen, centred vertically.
void showCentredPopUp(const std::shared_ptr<views::View>& card, double height) {
  // On a screen 375 × 667 a card 120 high gets x 14, y 273.5 and width 347.
  const auto screen = views::Screen::main().size();
  card->setFrame(Rect(14, (screen.height - height) / 2, screen.width - 28, height));
  KPPromptUtil::prompt()->showPopView(card, true);
}

}  // namespace

// Registering again for each new controller changes nothing, because the first registration of a
// type wins. The two lists are created once here and later shared with the data model, so other
// methods must change them in place; assigning a new list would cut the model off.
KLTMsgWriterController::KLTMsgWriterController() {
  KLTBaseAttachementCell::registerAttachemtClass(KLTImageAttachementCell::kClassName, KLTMsgAttachementTypeImages);
  KLTBaseAttachementCell::registerAttachemtClass(KLTHomeworkAttachementCell::kClassName,
                                                 KLTMsgAttachementTypeHomework);
  attachementType_ = KLTMsgAttachementTypeNone;
  attachements_ = std::make_shared<KLTMsgAttachementList>();
  contents_ = std::make_shared<KLTMsgContentList>();
}

// Ends the subscriptions that bindEditorData added to lifetime_.
KLTMsgWriterController::~KLTMsgWriterController() { lifetime_.end(); }

std::shared_ptr<KLTMsgWriterController> KLTMsgWriterController::self() {
  return foundation::shared_this(this);
}

// May be called before viewDidLoad: then just the field is set, and viewDidLoad passes it on to
// the model, the bar and the view model. It converts no rows and leaves the bar alone;
// exchangeWriterType does both.
void KLTMsgWriterController::setWriterType(std::uint64_t type) {
  writerType_ = type;
  if (dataModel_) dataModel_->writerType = type;
  if (writerViewModel_) writerViewModel_->setWriterType(type);
}

// Sets the kind without touching the list or signalling a change, so callers that also change the
// list set the kind first.
void KLTMsgWriterController::setAttachementType(std::uint64_t type) {
  attachementType_ = type;
  if (dataModel_) dataModel_->attachementType = type;
  if (writerViewModel_) writerViewModel_->setAttachementType(type);
}

void KLTMsgWriterController::loadView() {
  auto root = std::make_shared<KPLayoutView>(views::Screen::main().bounds());
  // The controller owns this view, so a strong capture in its layout function would be a cycle
  // that keeps both alive.
  auto weak = foundation::weak_this(this);
  root->layout = [weak](const Rect& bounds) {
    if (auto self = weak.lock()) self->layoutContent(bounds);
  };
  setView(root);
}

void KLTMsgWriterController::layoutContent(const Rect& bounds) {
  // A layout pass can come before viewDidLoad has built both views.
  if (!accessory_ || !table_) return;
  // The bar sits directly on the keyboard and the table ends where the bar begins: in bounds 600
  // high with a keyboard of 250, the bar's lower edge is at 350.
  const double accessoryY = bounds.height() - keyboardHeight_ - kAccessoryHeight;
  accessory_->setFrame({0, accessoryY, bounds.width(), kAccessoryHeight});
  table_->setFrame({0, 0, bounds.width(), accessoryY});
}

void KLTMsgWriterController::placeAccessory(double keyboardHeight) {
  // Kept in the field so that later layout passes, which know nothing of the keyboard, place the
  // bar the same way.
  keyboardHeight_ = keyboardHeight;
  layoutContent(view()->bounds());
}

void KLTMsgWriterController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // The types the screen was opened with. The current ones change as the user switches rows or
  // picks attachments, while the analytics events go by these.
  defaultWriterType_ = writerType_;
  defaultAttachementType_ = attachementType_;
  setBackTitle(std::string("新消息"));

  dataModel_ = std::make_shared<KLTMsgWriterDataModel>(attachementType_, attachements_);
  dataModel_->writerType = writerType_;
  // Hands over the same list object, not a copy, so rows pushed into contents_ below are also the
  // model's rows.
  dataModel_->setContents(contents_);

  auto weak = std::weak_ptr<KLTMsgWriterController>(self());
  const double width = view()->bounds().width();
  accessory_ = std::make_shared<KLTMsgWriterKeyboardAccessoryView>(Rect(0, 0, width, kAccessoryHeight), writerType_);
  accessory_->setBackgroundColor(views::Color::clear());
  accessory_->acessorySelectedHandler = [weak](std::int64_t item) {
    if (auto s = weak.lock()) s->keyboardAccessoryViewSelected(item);
  };
  view()->addSubview(accessory_);

  table_ = std::make_shared<views::TableView>(views::TableViewStyle::Plain);
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table_->setClipsToBounds(false);
  // Index 0 puts the table beneath the bar, which matters because the table doesn't clip and its
  // rows may draw past its lower edge.
  view()->insertSubview(table_, 0);
  cellDataSource_ = std::make_shared<KLTCellDataSource>();
  cellDelegate_ = std::make_shared<KLTCellDelegate>();

  writerViewModel_ = KLTViewModel::viewModel<KLTMsgWriterViewModel>(classEntity);
  writerViewModel_->addToViewController(shared_from_this());
  writerViewModel_->setTable(table_);
  writerViewModel_->registerWriterType(KLTMsgWriterTypeNormal, KLTMsgTextWriterCell::kClassName);
  writerViewModel_->registerWriterType(KLTMsgWriterTypeEvents, KLTMsgTextWriterCell::kClassName);
  writerViewModel_->setWriterType(writerType_);
  writerViewModel_->setAttachementType(attachementType_);
  cellDataSource_->setConfig(KLTCellConfigRef(writerViewModel_->cellProtocol()));
  cellDelegate_->setConfig(KLTCellConfigRef(writerViewModel_->cellProtocol()));
  table_->setDataSource(cellDataSource_);
  table_->setDelegate(cellDelegate_);
  writerViewModel_->setDataModel(dataModel_);
  dataModel_->writerViewModel = writerViewModel_;
  // The aliasing constructor gives a pointer to the delegate base that shares ownership with the
  // controller itself, so it can be tracked like any other shared pointer to it.
  writerViewModel_->globalConfigDelegate =
      std::shared_ptr<KLTMsgWriterConfigGlobalDelegate>(self(), static_cast<KLTMsgWriterConfigGlobalDelegate*>(this));

  viewModelManager_ = std::make_shared<KLTViewModelManager>();
  viewModelManager_->registerViewModel(writerViewModel_);

  registerKeyboardObservers();
  registerImageNotificationObserver();
  // A pictures opening shows the picker at once: as soon as the screen is in the window to present it.
  pickerOnAppear_ = attachementType_ == KLTMsgAttachementTypeImages;

  saveButton_ = std::make_shared<views::Button>(views::Button::Type::Custom);
  saveButton_->setTitle(std::string("发送"));
  saveButton_->setTitleFont(views::Font(14));
  saveButton_->sizeToFit();
  saveButton_->setFrame({0, 0, saveButton_->frame().width(), 44});
  // The data is checked again at tap time, as the enabled state dates from the last change signal.
  saveButton_->addTarget(
      [weak] {
        auto s = weak.lock();
        if (s && s->hasEditorData()) s->publishMessage();
      },
      views::ControlEvent::TouchUpInside);
  // Must follow the creation of the table, the bar and the send button: the callbacks use all
  // three without a null check.
  bindEditorData();

  // Setting leave to false takes the decision away from the back item; popCheck then either pops
  // or asks first.
  onLeftItemClickHandler = [weak](bool& leave) {
    leave = false;
    if (auto s = weak.lock()) s->popCheck();
  };

  // Comes after the binding, so that adding the first rows is signalled to it.
  loadInitModelData();
  initNeedSign();
  layoutContent(view()->bounds());
  viewModelManager_->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTMsgWriterController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  viewModelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTMsgWriterController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (pickerOnAppear_) {
    // Cleared before the picker opens; otherwise coming back from the picker would count as a new
    // appearance and open it again.
    pickerOnAppear_ = false;
    loadImagesPicker();
  }
  viewModelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTMsgWriterController::navigationRightCustomerItems() {
  // The navigation bar may ask before viewDidLoad has made the button.
  if (!saveButton_) return {};
  return {views::BarButtonItem::fixedSpace(0), views::BarButtonItem::withView(saveButton_)};
}

// Fills the empty list for the opening type: an events list gets a title at index 0 and a first
// item at index 1, plain text gets a single row at index 0. The list is changed in place, so
// observers learn of it through the willChange and didChange pair.
void KLTMsgWriterController::loadInitModelData() {
  dataModel_->willChange("contents");
  if (writerType_ == KLTMsgWriterTypeEvents) {
    auto title = writerViewModel_->newContentModelWithType(KLTMsgWriterTypeEvents);
    title->content = std::string();
    title->index = 0;
    auto item = writerViewModel_->newContentModelWithType(KLTMsgWriterTypeEvents);
    item->index = 1;
    contents_->push_back(title);
    contents_->push_back(item);
  } else {
    auto row = writerViewModel_->newContentModelWithType(KLTMsgWriterTypeNormal);
    row->index = 0;
    contents_->push_back(row);
  }
  dataModel_->didChange("contents");
}

void KLTMsgWriterController::bindEditorData() {
  std::weak_ptr<KLTMsgWriterController> weak = self();
  // combineLatest emits once both signals have delivered a value, then again whenever either does.
  // A hint bubble is removed at each of these, since the tile it points at may have moved.
  lifetime_ += rx::combineLatest(dataModel_->contentsValues(), dataModel_->attachementsValues())
                   .subscribe([weak](const std::tuple<rx::Unit, rx::Unit>&) {
                     auto s = weak.lock();
                     if (!s) return;
                     if (auto bubble = s->table_->viewWithTag(KLTBaseAttachementCell::kPopoverTag))
                       bubble->removeFromSuperview();
                     s->updateSendButton();
                   });
  lifetime_ += dataModel_->attachementsValues().subscribe([weak](const rx::Unit&) {
    auto s = weak.lock();
    if (!s) return;
    // The bar's attachment button works just while nothing is attached; further attachments come
    // through the add tile in the rows.
    s->accessory_->setAttachementEnable(s->attachements_->empty());
    // Section 1 holds the attachment rows. Section 0 is left out, so a text row being edited isn't
    // rebuilt.
    s->table_->reloadSections({1}, views::TableViewRowAnimation::Fade);
  });
}

// Two different conditions: the button is disabled without data or during sending, but its colour
// follows the data alone, so it stays blue while a message is on its way.
void KLTMsgWriterController::updateSendButton() {
  const bool has = hasEditorData();
  saveButton_->setEnabled(has && !publishing_);
  saveButton_->setTitleColor(has ? KLTColor::blueColor01() : KLTColor::grayColor03(), views::ControlState::Normal);
}

// One attachment is enough; otherwise some row must hold text that isn't empty after trimming.
// Rows holding nothing or just spaces give false, and adding one picture to them gives true.
bool KLTMsgWriterController::hasEditorData() const {
  if (!attachements_->empty()) return true;
  return std::any_of(contents_->begin(), contents_->end(), [](const KLTMsgContentModelPtr& row) {
    return row->content && !Additional::trimString(*row->content).empty();
  });
}

void KLTMsgWriterController::endCurrentEditing() {
  // There may be no current cell, in which case nothing happens.
  if (auto cell = writerViewModel_->currentWriterCell()) cell->endEdit();
}

// Goes by the opening types, not the present ones: a screen opened for plain text and then
// switched to an events list still reports sentM-sent. An opening attachment type other than the
// three tested reports nothing.
void KLTMsgWriterController::recordPublishEvent() {
  const char* event = nullptr;
  if (defaultAttachementType_ == KLTMsgAttachementTypeHomework) {
    event = "sentB-sent";
  } else if (defaultAttachementType_ == KLTMsgAttachementTypeImages) {
    event = "sentP-sent";
  } else if (defaultAttachementType_ == KLTMsgAttachementTypeNone) {
    event = defaultWriterType_ == KLTMsgWriterTypeEvents ? "sentL-sent" : "sentM-sent";
  }
  if (event) device::Analytics::shared().event(event);
}

// publishing_ blocks a second send while one is running. The event is recorded before the outcome
// is known, so a retry after a failure is counted again.
void KLTMsgWriterController::publishMessage() {
  if (publishing_) return;
  endCurrentEditing();
  recordPublishEvent();
  publishing_ = true;
  updateSendButton();
  std::weak_ptr<KLTMsgWriterController> weak = self();
  const auto clazzId = classEntity ? classEntity->oid() : std::nullopt;
  // The first callback pops the screen and leaves publishing_ set, so the button stays disabled on
  // the way out. The second clears it and refreshes the button, which allows another try. The
  // feedback flag is read from the bar, which is kept equal to the model's needConfirm by
  // initNeedSign and selectedNeedConfimIndex.
  KLTMessageEditorFormatterSender::sendWriterData(
      dataModel_, accessory_->needFeedBack() ? 1 : 0, clazzId,
      [weak] {
        if (auto s = weak.lock()) s->pop();
      },
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->publishing_ = false;
        s->updateSendButton();
      });
}

// Leaves at once when there is nothing to lose, otherwise asks first.
void KLTMsgWriterController::popCheck() {
  endCurrentEditing();
  if (hasEditorData()) {
    exitPageAlert();
  } else {
    pop();
  }
}

void KLTMsgWriterController::exitPageAlert() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent("退出此次编辑?");
  alert->buttonTitleFont = views::Font::system(14);
  alert->setButtonTitles({"取消", "退出"});
  alert->buttonTitleColors = {views::Color::rgb(47, 171, 247), views::Color::rgb(228, 84, 66)};
  std::weak_ptr<KLTMsgWriterController> weak = self();
  alert->onSelectHandler = [weak](std::int64_t index) {
    // The index follows the order of the button titles: 0 cancels and changes nothing, 1 leaves.
    if (index != 1) return;
    if (auto s = weak.lock()) s->pop();
  };
  alert->show();
}

void KLTMsgWriterController::keyboardAccessoryViewSelected(std::int64_t item) {
  // Editing ends before any of the three actions, as they cover the rows with a pop-up or replace
  // them.
  endCurrentEditing();
  if (item == 2) showChangeCanConfirmPanel();
  if (item == 1) loadAddAttachementPanel();
  if (item == 0) exchangeWriterType();
}

void KLTMsgWriterController::exchangeWriterType() {
  // The new type is the opposite of what the bar shows. It must be set before resetModelData,
  // which picks splitting or merging by writerType_. The attachments and the feedback choice stay
  // as they are.
  const std::uint64_t type =
      accessory_->writerType() == KLTMsgWriterTypeEvents ? KLTMsgWriterTypeNormal : KLTMsgWriterTypeEvents;
  setWriterType(type);
  accessory_->setWriterType(type);
  resetModelData();
}

void KLTMsgWriterController::resetModelData() {
  dataModel_->willChange("contents");
  // The copy is needed because the shared list is cleared next, and the new rows are made from the
  // old ones.
  const KLTMsgContentList old = *contents_;
  contents_->clear();
  if (writerType_ == KLTMsgWriterTypeEvents) {
    // Plain text starts out as a single row, so the first row is the one to split; splitText gets
    // null when there is none.
    auto rows = dataModel_->splitText(old.empty() ? nullptr : old.front());
    contents_->insert(contents_->end(), rows.begin(), rows.end());
  } else {
    auto rows = dataModel_->mergeList(old);
    contents_->insert(contents_->end(), rows.begin(), rows.end());
  }
  dataModel_->didChange("contents");
  // Both the number and the type of the rows may have changed, so the whole table is reloaded,
  // after the model holds the new rows.
  table_->reloadData();
}

// Feedback starts switched on for homework or an events list and off for the rest, such as plain
// text with pictures. It runs once, at loading, so later type changes don't override the user's
// choice.
void KLTMsgWriterController::initNeedSign() {
  const bool on = dataModel_->attachementType == KLTMsgAttachementTypeHomework ||
                  dataModel_->writerType == KLTMsgWriterTypeEvents;
  accessory_->setNeedFeedBack(on);
  dataModel_->needConfirm = accessory_->needFeedBack();
}

void KLTMsgWriterController::showChangeCanConfirmPanel() {
  auto panel = std::make_shared<KLTListItemPanel>();
  panel->setCornerRadius(4);
  panel->setTitleColor(KLTColor::blueColor01());
  std::weak_ptr<KLTMsgWriterController> weak = self();
  panel->setSelectedListHandler([weak](KLTPanelListItem&, std::int64_t index) {
    KPPromptUtil::prompt()->hidePopView();
    if (auto s = weak.lock()) s->selectedNeedConfimIndex(index);
  });
  // The order of the two items fixes the index the handler receives: 0 for no feedback, 1 for a
  // signature, which selectedNeedConfimIndex relies on.
  auto none = panel->addItemWithTitle(std::string("无需反馈"), views::Image::named("msg_writer_has_no_confirm"), {});
  none->setTitleColor(KLTColor::blueColor01());
  auto sign = panel->addItemWithTitle(std::string("签字反馈"), views::Image::named("msg_writer_signure_feedback_enable"),
                                      views::Image::named("msg_writer_question"));
  sign->setTitleColor(KLTColor::blueColor01());
  // The question mark explains the option without choosing it: the pop-up closes and a help page
  // is pushed, while needConfirm stays unchanged.
  sign->setTapTrailingButtonHandler([weak](KLTPanelListItem&) {
    KPPromptUtil::prompt()->hidePopView();
    auto s = weak.lock();
    if (!s || !s->navigationController()) return;
    auto help = routes::screen(routes::HelpPage{KLTHelpPageTypeConfirmPanel});
    s->navigationController()->pushViewController(help, true);
  });
  // Measured after both items are in, with a floor of 80: a fitting height of 64 gives 80, one of
  // 112 stays 112.
  const double height = std::max(80.0, panel->sizeThatFits({views::Screen::main().size().width - 28, 0}).height);
  showCentredPopUp(panel, height);
  panel->updateUI();
}

// Updates the model and the bar together, so that sending and display agree. The event is sent
// just for switching feedback on, and just on screens opened for pictures or for plain text
// without attachments.
void KLTMsgWriterController::selectedNeedConfimIndex(std::int64_t index) {
  dataModel_->needConfirm = index == 1;
  accessory_->setNeedFeedBack(dataModel_->needConfirm);
  if (!accessory_->needFeedBack()) return;
  if (defaultAttachementType_ == KLTMsgAttachementTypeImages ||
      (defaultAttachementType_ == KLTMsgAttachementTypeNone && defaultWriterType_ == KLTMsgWriterTypeNormal))
    device::Analytics::shared().event("sentM-feedback");
}

void KLTMsgWriterController::registerKeyboardObservers() {
  std::weak_ptr<KLTMsgWriterController> weak = self();
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Fields missing from the notification count as 0, so without a frame the height is 0 and the
  // bar goes to the bottom.
  auto endFrame = [](const foundation::Notification& n) {
    const auto& f = n.userInfo.value(views::KeyboardFrameEndUserInfoKey, foundation::Json::object());
    return Rect(f.value("x", 0.0), f.value("y", 0.0), f.value("width", 0.0), f.value("height", 0.0));
  };
  tokens_.push_back(center.addObserver(views::KeyboardDidShowNotification, [weak, endFrame](const auto& n) {
    auto s = weak.lock();
    if (!s) return;
    // The table must shrink to its new height first; the scroll below then brings the edited row
    // into the part still visible.
    s->placeAccessory(endFrame(n).height());
    if (auto cell = s->writerViewModel_->currentWriterCell())
      if (auto path = s->table_->indexPathForCell(*cell))
        s->table_->scrollToRow(*path, views::TableViewScrollPosition::None, true);
  }));
  tokens_.push_back(center.addObserver(views::KeyboardWillChangeFrameNotification, [weak, endFrame](const auto& n) {
    auto s = weak.lock();
    if (!s) return;
    const Rect end = endFrame(n);
    // On a screen 375 × 667 an end frame with y 667 is a keyboard sliding out and is skipped,
    // leaving the bar to the will-hide observer. One with y 409 and height 258 moves the bar up by
    // 258.
    const auto screen = views::Screen::main().bounds();
    // A keyboard leaving to the right or the bottom edge is not followed here.
    if (std::abs(end.x() - screen.width()) < 0.1 || std::abs(end.y() - screen.height()) < 0.1) return;
    s->placeAccessory(end.height());
    s->writerViewModel_->scrollToCellBottom(s->writerViewModel_->currentWriterCell());
  }));
  tokens_.push_back(center.addObserver(views::KeyboardWillHideNotification, [weak](const auto&) {
    if (auto s = weak.lock()) s->placeAccessory(0);
  }));
}

// ---- attachments ----

void KLTMsgWriterController::loadAddAttachementPanel() {
  auto panel = std::make_shared<KLTButtonTitlePanel>();
  std::weak_ptr<KLTMsgWriterController> weak = self();
  panel->selectedPanel = [weak](std::int64_t index) {
    if (auto s = weak.lock()) s->sendTypePanelTapIndex(index);
  };
  // The order of the items gives the index sendTypePanelTapIndex tests: 0 for pictures, 1 for
  // homework.
  panel->addItem(views::Image::named("msg_writer_choice_images_icon"), "图片&拍照");
  panel->addItem(views::Image::named("msg_writer_homework_book_icon"), "作业书");
  showCentredPopUp(panel, std::max(80.0, panel->preferredHeight()));
  panel->updateUI();
}

void KLTMsgWriterController::sendTypePanelTapIndex(std::int64_t index) {
  KPPromptUtil::prompt()->hidePopView();
  if (index == 0) prepareImagePicker();
  if (index == 1) prepareShowHomework();
}

// A message carries one kind of attachment. The kind can change just while the list is empty: with
// a book attached, choosing pictures shows a toast and opens nothing. If the picker is then
// cancelled, the new kind stays set with an empty list.
void KLTMsgWriterController::prepareImagePicker() {
  if (attachementType_ != KLTMsgAttachementTypeImages) {
    if (!attachements_->empty()) {
      KPPromptUtil::prompt()->showToast("当前只支持发布作业哦");
      return;
    }
    setAttachementType(KLTMsgAttachementTypeImages);
  }
  loadImagesPicker();
}

// The mirror of prepareImagePicker: attached pictures block homework until they are all removed.
void KLTMsgWriterController::prepareShowHomework() {
  if (attachementType_ != KLTMsgAttachementTypeHomework) {
    if (!attachements_->empty()) {
      KPPromptUtil::prompt()->showToast("当前只支持发图片哦");
      return;
    }
    setAttachementType(KLTMsgAttachementTypeHomework);
  }
  choiceHomework();
}

// Passes the attached pictures as the present selection. This is needed because appendPhotos
// replaces the list with what comes back, so pictures missing from the selection would be lost.
void KLTMsgWriterController::loadImagesPicker() {
  std::vector<KPPhotoImagePtr> selection;
  for (const auto& record : *attachements_)
    if (auto photo = record.object<KPPhotoImage>()) selection.push_back(photo);
  KPPhotoLibrary::showPhotoLibrary(23, 2, 9, {}, selection, shared_from_this());
}

void KLTMsgWriterController::registerImageNotificationObserver() {
  std::weak_ptr<KLTMsgWriterController> weak = self();
  // Serves both photo notifications and accepts a photo list or a plain vector. Any other payload
  // is ignored, while a null or empty list goes on to appendPhotos and clears the attachments.
  auto handler = [weak](const foundation::Notification& n) {
    auto s = weak.lock();
    if (!s) return;
    std::vector<KPPhotoImagePtr> photos;
    if (const auto* list = std::any_cast<KPPhotoListPtr>(&n.object)) {
      if (*list) photos = (*list)->items();
    } else if (const auto* vector = std::any_cast<std::vector<KPPhotoImagePtr>>(&n.object)) {
      photos = *vector;
    } else {
      return;
    }
    s->appendPhotos(photos);
  };
  auto& center = foundation::NotificationCenter::defaultCenter();
  tokens_.push_back(center.addObserver(KPPhotoLibrarySelectImagesNotification, handler));
  tokens_.push_back(center.addObserver(KPPhotoLibraryCapturePhotoNotification, handler));
}

void KLTMsgWriterController::appendPhotos(const std::vector<KPPhotoImagePtr>& photos) {
  // Set before the change signal, because that signal reloads the attachment section, which must
  // already be of the picture kind.
  setAttachementType(KLTMsgAttachementTypeImages);
  dataModel_->willChange("attachements");
  // The list is the whole selection: pictures the teacher deselected go.
  attachements_->clear();
  for (const auto& photo : photos) attachements_->push_back(views::DataRecord(photo));
  dataModel_->didChange("attachements");
}

void KLTMsgWriterController::preScanImagesPicker(std::int64_t index) {
  auto gallery = KPPhotoLibrary::createPhotoGalleryController();
  gallery->setType(16, 0, 9, {}, nullptr);
  std::vector<KPPhotoImagePtr> photos;
  for (const auto& record : *attachements_)
    if (auto photo = record.object<KPPhotoImage>()) photos.push_back(photo);
  gallery->setImages(photos);
  // A negative index opens the first picture; the cast to unsigned would otherwise turn −1 into a
  // huge number.
  gallery->setIndex(static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0)));
  gallery->showInController(shared_from_this());
}

void KLTMsgWriterController::choiceHomework() {
  std::weak_ptr<KLTMsgWriterController> weak = self();
  auto chooser = routes::screen(routes::ExerciseBookChooser{
      classEntity, [weak](const std::shared_ptr<views::ViewController>& c, const foundation::Json& attachement) {
        if (auto s = weak.lock()) s->sendMsgWithHomeworkAttachements(attachement, c);
      }});
  // Without a screen for the route nothing is presented.
  if (!chooser) return;
  auto nav = std::make_shared<views::NavigationController>(chooser);
  presentViewController(nav, true);
}

// Adds to the list, unlike appendPhotos, so each choice puts one more book below the others. The
// JSON goes into a shared object of its own, the form homeworkObject looks for first.
void KLTMsgWriterController::sendMsgWithHomeworkAttachements(
    const foundation::Json& attachement, const std::shared_ptr<views::ViewController>& chooser) {
  if (chooser) chooser->dismissViewController(true);
  setAttachementType(KLTMsgAttachementTypeHomework);
  dataModel_->willChange("attachements");
  attachements_->push_back(views::DataRecord(std::make_shared<foundation::Json>(attachement)));
  dataModel_->didChange("attachements");
}

void KLTMsgWriterController::removeAttachement(const views::DataRecord& attachement) {
  auto it = std::find_if(attachements_->begin(), attachements_->end(),
                         [&](const views::DataRecord& r) { return r.isSame(attachement); });
  // A record that is no longer in the list returns before willChange, so no reload is triggered
  // for nothing. Otherwise the first match alone is erased.
  if (it == attachements_->end()) return;
  dataModel_->willChange("attachements");
  attachements_->erase(it);
  dataModel_->didChange("attachements");
}

void KLTMsgWriterController::gotoHomeworkPreview(const views::DataRecord& homework) {
  auto json = homeworkObject(homework);
  // A record without JSON, or a controller outside a navigation stack, opens no preview.
  if (!json || !navigationController()) return;
  routes::HomeworkViewer preview;
  preview.isPreview = true;
  preview.homeworkAttachment = *json;
  if (auto name = foundation::json::textValue(foundation::valueForKeyPath(*json, "data.book_name")))
    preview.bookName = name;
  // The user type falls back to KLTUserTypeNone when the container, the account object or its type
  // is absent.
  auto container = di::defaultContainer();
  auto me = container ? container->get<KLTMe>() : nullptr;
  preview.userType = me ? me->currentUserType().value_or(KLTUserTypeNone) : KLTUserTypeNone;
  navigationController()->pushViewController(routes::screen(preview), true);
}

// True for homework already chosen, or for any kind while the list is empty; the same rule by
// which prepareShowHomework lets the kind change.
bool KLTMsgWriterController::canSelectedHomework() const {
  return attachementType_ == KLTMsgAttachementTypeHomework || attachements_->empty();
}

bool KLTMsgWriterController::canSelectedImage() const {
  return attachementType_ == KLTMsgAttachementTypeImages || attachements_->empty();
}

// Opens the gallery for pictures. Homework is ignored here, as its taps arrive through
// msgWriterConfigDidSelectedHomework.
void KLTMsgWriterController::msgWriterConfigScanAttachement(const views::DataRecord&, std::int64_t index,
                                                            std::uint64_t type) {
  if (type == KLTMsgAttachementTypeImages) preScanImagesPicker(index);
}

// Reached from the add tile of an attachment row, so it goes straight to the chooser or picker
// without the check for mixed kinds.
void KLTMsgWriterController::msgWriterConfigAddAttachement(std::uint64_t type) {
  endCurrentEditing();
  if (type == KLTMsgAttachementTypeHomework) choiceHomework();
  if (type == KLTMsgAttachementTypeImages) loadImagesPicker();
}

// The type isn't needed: removeAttachement finds the record by comparing it with those in the
// list.
void KLTMsgWriterController::msgWriterConfigDeleteAttachement(const views::DataRecord& attachement, std::uint64_t) {
  removeAttachement(attachement);
}

void KLTMsgWriterController::msgWriterConfigDidSelectedHomework(KLTMsgWriterCellConfig&,
                                                                const views::DataRecord& homework) {
  gotoHomeworkPreview(homework);
}
