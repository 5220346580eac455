/*
 * Runs the feedback chat screen: a table of messages above an input bar that follows the keyboard
 * and grows with the text. Messages reach the table by way of the store: a reply is written there,
 * loadFeedbackInDatabase rebuilds the grouped `datasource` from it, and refreshTableItem turns the
 * groups into rows. The two must run in that order after each change. The bar's bottom and height
 * constraints, made in initViews, are later changed by the keyboard and typing handlers. Callbacks
 * that can outlive the screen hold it weakly and store a reply's messages before checking whether
 * it is still there.
 */
#include "account/KLTFeedbackController.h"

#include <algorithm>

#include "account/KLTFeedback.h"
#include "account/KLTFeedbackCells.h"
#include "account/KLTFeedbackManager.h"
#include "ui/KLTLayoutView.h"
#include "api/ErrorMessages.h"
#include "api/SmallServices.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Refresh.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "timeline/KLTMessageTimeItem.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPRefresh.h"
#include "ui/KPSeperatorView.h"

using views::LayoutAttribute;
using views::Rect;

namespace {

using foundation::localized;
const views::Color kLineColor = views::Color::rgb(217, 217, 217);
constexpr double kTimeRowMargin = 14;

}  // namespace

// The root has to be a KLTLayoutView, because initViews casts the view to that type without a
// check and uses its layout.
void KLTFeedbackController::loadView() {
  auto root = std::make_shared<KLTLayoutView>(views::Screen::main().bounds());
  setView(root);
}

void KLTFeedbackController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleBlue);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(std::string("反馈&建议"));
  // A service or manager assigned before the view loads is kept; the container is asked just for
  // what is still unset.
  if (!feedbackService) feedbackService = di::getBeanFromDIContainer<KLTFeedbacksService>();
  if (!feedbackManager) feedbackManager = di::getBeanFromDIContainer<KLTFeedbackManager>();
  // The views come first: initData fills the table through tableManager and scrolls to
  // tableFooter, both created in initViews.
  initViews();
  initData();
}

void KLTFeedbackController::initViews() {
  auto root = std::static_pointer_cast<KLTLayoutView>(view());
  root->setBackgroundColor(views::Color::pattern(views::Image::named("message_bg")));
  const double width = root->bounds().width();

  // The input bar, held to the bottom (the keyboard moves it) with its own height.
  vSender = std::make_shared<KLTLayoutView>(Rect(0, 0, width, kBarHeight));
  vSender->setBackgroundColor(KLTColor::grayColor01());
  root->addSubview(vSender);
  auto& layout = root->layout;
  layout.make(vSender, LayoutAttribute::Left).equalToSuperview();
  layout.make(vSender, LayoutAttribute::Right).equalToSuperview();
  // These two constraints are kept because they change later: keyboardWillChange shifts the bottom
  // one and resizeTextView sets the height.
  barBottomConstraint = &layout.make(vSender, LayoutAttribute::Bottom).equalToSuperview();
  barHeightConstraint = &layout.make(vSender, LayoutAttribute::Height).equalTo(kBarHeight);

  table = std::make_shared<views::TableView>(root->bounds());
  table->setBackgroundColor(views::Color::clear());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table);
  layout.make(table, LayoutAttribute::Left).equalToSuperview();
  layout.make(table, LayoutAttribute::Right).equalToSuperview();
  layout.make(table, LayoutAttribute::Top).equalToSuperview();
  // Tying the table's bottom to the bar's top makes the table shrink by itself when the bar rises
  // with the keyboard or grows with the text.
  layout.make(table, LayoutAttribute::Bottom).equalTo(vSender, LayoutAttribute::Top);

  auto& bar = vSender->layout;
  auto hairline = std::make_shared<KPSeperatorView>(Rect(0, 0, width, 1));
  hairline->setSpDirection(KPSeperatorDirectionTop);
  hairline->setSpColor(kLineColor);
  vSender->addSubview(hairline);
  bar.make(hairline, LayoutAttribute::Left).equalToSuperview();
  bar.make(hairline, LayoutAttribute::Right).equalToSuperview();
  bar.make(hairline, LayoutAttribute::Top).equalToSuperview();
  bar.make(hairline, LayoutAttribute::Height).equalTo(1);

  btnSend = std::make_shared<views::Button>(Rect(0, 0, 56, 36));
  btnSend->setTitle("发送");
  btnSend->setTitleFont(views::Font::system(14));
  KPButton::setNormalColor(*btnSend, KLTColor::blueColor01(), KLTColor::blueColor02(), 4);
  KPButton::setFitImageSize(*btnSend);
  vSender->addSubview(btnSend);
  // The button is pinned to the bottom right, so it stays on the last line's level while a taller
  // bar opens space above it. The counter below hangs on the button's top edge and uses that
  // space.
  bar.make(btnSend, LayoutAttribute::Right).equalToSuperview().offset(-8);
  bar.make(btnSend, LayoutAttribute::Bottom).equalToSuperview().offset(-6);
  bar.make(btnSend, LayoutAttribute::Width).equalTo(56);
  bar.make(btnSend, LayoutAttribute::Height).equalTo(36);

  labLeftCount = std::make_shared<views::Label>(Rect(0, 0, 56, 14));
  labLeftCount->setFont(views::Font::system(11));
  labLeftCount->setTextColor(KLTColor::grayColor03());
  labLeftCount->setTextAlignment(views::TextAlignment::Center);
  labLeftCount->setHidden(true);
  vSender->addSubview(labLeftCount);
  bar.make(labLeftCount, LayoutAttribute::CenterX).equalTo(btnSend, LayoutAttribute::CenterX);
  bar.make(labLeftCount, LayoutAttribute::Bottom).equalTo(btnSend, LayoutAttribute::Top).offset(-2);
  bar.make(labLeftCount, LayoutAttribute::Width).equalTo(56);
  bar.make(labLeftCount, LayoutAttribute::Height).equalTo(14);

  // The white box is a separate view behind the text view, added before it. The text view is then
  // inset from it by 6 at the sides and 7 at top and bottom.
  textBox = std::make_shared<views::View>();
  textBox->setBackgroundColor(views::Color::white());
  // One device pixel: at a screen scale of 3 the border is a third of a point wide.
  Border::setBorderWidth(*textBox, 1 / views::Screen::main().scale(), kLineColor, 4);
  vSender->addSubview(textBox);
  bar.make(textBox, LayoutAttribute::Left).equalToSuperview().offset(8);
  bar.make(textBox, LayoutAttribute::Right).equalTo(btnSend, LayoutAttribute::Left).offset(-8);
  bar.make(textBox, LayoutAttribute::Top).equalToSuperview().offset(6);
  bar.make(textBox, LayoutAttribute::Bottom).equalToSuperview().offset(-6);

  textView = std::make_shared<KPPlaceholderTextView>(Rect(0, 0, width - 88, 30));
  textView->setFont(views::Font::system(15));
  // Without inset and fragment padding the text wraps at the view's full width, which is the width
  // resizeTextView measures with. Any padding here would make the measured line count differ from
  // the shown one.
  textView->setTextContainerInset({});
  textView->setLineFragmentPadding(0);
  textView->setMaxLength(kMaxLength);
  textView->setPlaceholder(std::string("说说你的问题或建议"));
  textView->setBackgroundColor(views::Color::clear());
  vSender->addSubview(textView);
  bar.make(textView, LayoutAttribute::Left).equalTo(textBox, LayoutAttribute::Left).offset(6);
  bar.make(textView, LayoutAttribute::Right).equalTo(textBox, LayoutAttribute::Right).offset(-6);
  bar.make(textView, LayoutAttribute::Top).equalTo(textBox, LayoutAttribute::Top).offset(7);
  bar.make(textView, LayoutAttribute::Bottom).equalTo(textBox, LayoutAttribute::Bottom).offset(-7);
  // The height of a single line in the text view's font, measured once; resizeTextView uses it as
  // its unit, so it has to be taken after the font is set.
  lineHeight = views::measureText("一", textView->font()).height;
  // The handlers below are stored in views this controller owns. A strong reference in them would
  // form a cycle and keep the screen alive for good.
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  textView->setDidChangeText([self](KPPlaceholderTextView&) {
    if (auto s = self()) {
      s->showLeftTextCount();
      s->resizeTextView();
    }
  });
  btnSend->addTarget([self] { if (auto s = self()) s->onPublishFeedbackClick(); },
                     views::ControlEvent::TouchUpInside);

  // Pull-down for earlier messages without its texts; no load-more footer.
  KPRefresh::setIsHeaderTimeHidden(*table, true);
  KPRefresh::setIsHeaderStateHidden(*table, true);
  KPRefresh::detail::installHeader(*table, std::nullopt)->setRefreshingBlock([self] {
    if (auto s = self()) s->loadEarlierMessage();
  });
  // Besides leaving 80 points free under the last message, the footer is the target scrollToBottom
  // brings into view.
  tableFooter = std::make_shared<views::View>(Rect(0, 0, width, 80));
  tableFooter->setBackgroundColor(views::Color::clear());
  table->setTableFooterView(tableFooter);

  tableManager = views::TableFormManager::make(table);
  // The first name is what an item's className returns, the second the cell registered below under
  // the same name. A new kind of row needs an entry in both places.
  tableManager->mapItemClass("KLTMessageTimeItem", "KLTMessageTimeHeader");
  tableManager->mapItemClass("KLTFeedbackFromItem", "KLTFeedbackFromCell");
  tableManager->mapItemClass("KLTFeedbackToItem", "KLTFeedbackToCell");
  for (const char* cell : {"KLTFeedbackFromCell", "KLTFeedbackToCell", "KLTMessageTimeHeader"}) {
    const std::string name = cell;
    table->registerCell(name, [name] { return views::Nib::load<views::TableViewCell>(name); });
  }
  // The table's one section; refreshTableItem empties and refills it and relies on its being
  // there.
  tableManager->addSection(views::TableFormSection::make());
}

void KLTFeedbackController::initData() {
  datasource.clear();
  // The greeting is stored before the load, so the load picks it up like any other record. The
  // observer comes last, when the table has already been filled once.
  KLTFeedback::localFeedbackCustomerService(from, defaultContent);
  loadFeedbackInDatabase();
  requestDefaultBackground();
  refreshTableItem();
  scrollToBottom(true);
  addObserver();
}

void KLTFeedbackController::addObserver() {
  auto weak = foundation::weak_this(this);
  // A changed unread count is taken as a sign that records have changed, so the list is read again
  // from the store.
  lifetime_ += feedbackManager->didChangeUnreadFeedbackCount().subscribe([weak](std::int64_t) {
    auto self = weak.lock();
    // The recount after this screen marked rows read changes no record it shows.
    if (!self || self->ownRecount_) return;
    self->loadFeedbackInDatabase();
    self->refreshTableItem();
  });
}

void KLTFeedbackController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  auto weak = foundation::weak_this(this);
  auto observe = [&](const char* name, bool showing) {
    keyboardObservers_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, [weak, showing](const foundation::Notification& note) {
          if (auto self = weak.lock())
            self->keyboardWillChange(note, showing);
        }));
  };
  // Emptied first, so that appearing twice without a disappearance between does not leave two sets
  // of observers.
  keyboardObservers_.clear();
  observe(views::KeyboardWillShowNotification, true);
  observe(views::KeyboardWillHideNotification, false);
}

void KLTFeedbackController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  // From here until the screen appears again, a keyboard opened elsewhere does not move this bar.
  keyboardObservers_.clear();
}

void KLTFeedbackController::keyboardWillChange(const foundation::Notification& note, bool showing) {
  // On hiding, the height is taken as 0, which puts the bar back at the bottom whatever frame the
  // notification carries.
  const double height =
      showing ? views::Keyboard::frameFromUserInfo(note.userInfo, views::KeyboardFrameEndUserInfoKey).height() : 0;
  // The default duration is used both when the user info is no object and when it lacks the key.
  const auto duration = note.userInfo.is_object() ? note.userInfo.value(views::KeyboardAnimationDurationUserInfoKey,
                                                                        views::Keyboard::kAnimationDuration)
                                                  : views::Keyboard::kAnimationDuration;
  std::weak_ptr<views::View> root = view();
  // The constant is changed outside the animation and applied by the layout pass inside it; that
  // pass is what makes the bar and the table above it glide to their new places. An upward shift
  // is negative: a keyboard 300 high gives -300.
  barBottomConstraint->setConstant(-height);
  views::View::animate(duration, [root] {
    if (auto r = root.lock()) r->layoutIfNeeded();
  });
}

void KLTFeedbackController::loadFeedbackInDatabase() {
  // Cleared before the user is looked up, so with no records the list ends up empty instead of
  // keeping the previous messages. The table itself does not change until refreshTableItem runs.
  datasource.clear();
  auto me = di::getBeanFromDIContainer<KLTMe>();
  auto user = me ? me->userInfo() : nullptr;
  auto records = KLTFeedbackEntity::findByUserId(user ? user->oid() : std::nullopt);
  if (!records.empty()) KLTMessageGroup::addFeedbackMessages(datasource, records);
}

void KLTFeedbackController::refreshTableItem() {
  auto section = tableManager->sections().front();
  section->removeAllItems();
  auto weak = foundation::weak_this(this);
  // Each group gives one time row followed by its messages, so a group of three messages adds four
  // rows.
  for (const auto& group : datasource) {
    auto time = std::make_shared<KLTMessageTimeItem>();
    time->setDatasource(group.key);
    time->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    time->setMarginTop(kTimeRowMargin);
    section->addItem(time);
    for (const auto& message : group.messages) {
      auto record = message.object<KLTFeedbackEntity>();
      std::shared_ptr<views::TableFormItem> row;
      // A message whose record is missing falls to the operator's side, where the cell shows it
      // with empty texts.
      if (record && record->is_user_send()) {
        row = std::make_shared<KLTFeedbackToItem>();
      } else {
        // Each refresh makes new items, so `markedRead` starts false again; from then on the
        // record's own "read" value keeps a seen row from being marked once more.
        auto fromRow = std::make_shared<KLTFeedbackFromItem>();
        fromRow->onMarkReadHandler = [weak] {
          if (auto self = weak.lock()) self->rowMarkedRead();
        };
        row = fromRow;
      }
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->setDatasource(message);
      section->addItem(row);
    }
  }
  table->reloadData();
}

void KLTFeedbackController::rowMarkedRead() {
  // Several unread rows can appear in one layout pass. The first queues the recount and the others
  // return here, so three rows lead to one recount.
  if (recountQueued_) return;
  recountQueued_ = true;
  auto weak = foundation::weak_this(this);
  // The marks are queued on the store queue; the recount reads it after them.
  dispatch::mainQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Reset before the recount, so a row marked from now on can queue the next one.
    self->recountQueued_ = false;
    // The flag is up just for the length of this call, so the observer in addObserver skips the
    // change reported within it. Without it the rows would be rebuilt while their red dots are
    // still showing.
    self->ownRecount_ = true;
    self->feedbackManager->recountUnreadFeedback();
    self->ownRecount_ = false;
  });
}

void KLTFeedbackController::scrollToBottom(bool) {
  // Two passes are needed before the footer's frame can be used: the first settles the bar and the
  // table's size, the second the table's content. Otherwise the scroll would aim at the place the
  // footer had before the refresh.
  view()->layoutIfNeeded();
  table->layoutIfNeeded();
  table->scrollRectToVisible(tableFooter->frame(), true);
}

void KLTFeedbackController::requestDefaultBackground() {
  if (!backgroundContent || backgroundContent->empty()) return;
  // Sent silently: neither the reply nor an error is shown or stored.
  lifetime_ += feedbackService->send_feedbacks(*backgroundContent, from).take(1).subscribe(
      [](const foundation::Json&) {}, [](const rx::Error&) {});
}

void KLTFeedbackController::onPublishFeedbackClick() { requestSendFeedback(); }

void KLTFeedbackController::requestSendFeedback() {
  closeKeyboard();
  // A copy is taken because the box is cleared below; the failure handler puts this copy back.
  const std::string text = textView->text();
  if (text.empty()) {
    alertManager()->showToast(localized("TOAST_PUBLISHFEEDBACK_NONE"));
    return;
  }
  auto prompt = alertManager();
  prompt->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  const std::int64_t fromType = from;
  feedbackService->send_feedbacks(
      text, fromType,
      [weak, prompt, fromType](const foundation::Json& reply) {
        // The prompt is held by the handler itself, so the progress display ends even when the
        // screen has been closed.
        prompt->stopProgress();
        // Stored before the check for the screen, so a message sent just before leaving is still
        // there the next time the chat opens.
        KLTFeedback::sendFeedback(reply, fromType);
        auto self = weak.lock();
        if (!self) return;
        self->loadFeedbackInDatabase();
        self->refreshTableItem();
        KPRefresh::endRefresh(*self->table);
        self->scrollToBottom(true);
      },
      [weak, prompt, text](const foundation::Error& error) {
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
        auto self = weak.lock();
        // The typed text comes back unless the user has started another message meanwhile.
        if (!self || !self->textView->text().empty()) return;
        self->textView->setText(text);
        // Setting the text here is followed by both updates by hand, so that the counter and the
        // bar's height match the restored text.
        self->showLeftTextCount();
        self->resizeTextView();
      });
  // Cleared at once, without waiting for the reply.
  textView->setText("");
  showLeftTextCount();
  resizeTextView();
}

void KLTFeedbackController::loadEarlierMessage() {
  auto earliest = KLTFeedback::earliestFeedback();
  // Stored times are in milliseconds and the service is given seconds: 1700000000500 becomes
  // 1700000000.5. With no server message yet, or one without a time, the search starts from now.
  // As the earliest record is looked up at each pull, each page that brings older messages moves
  // the next one further back.
  const double end = earliest && earliest->created_at() ? static_cast<double>(*earliest->created_at()) / 1000.0
                                                        : foundation::Clock::nowSeconds();
  auto weak = foundation::weak_this(this);
  feedbackService->get_feedbacks(
      std::nullopt, end,
      [weak](const foundation::Json& reply) {
        KLTFeedback::receiveFeedbacks(reply);
        auto self = weak.lock();
        if (!self) return;
        self->loadFeedbackInDatabase();
        self->refreshTableItem();
        // Unlike after sending, there is no scroll to the bottom: the user pulled down to read
        // older messages at the top.
        KPRefresh::endRefresh(*self->table);
      },
      [weak](const foundation::Error& error) {
        if (auto self = weak.lock()) KPRefresh::endRefresh(*self->table);
        // The pull-down ends either way; a failure says why (the network's own text, or the server's).
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTFeedbackController::closeKeyboard() { textView->resignFirstResponder(); }

void KLTFeedbackController::showLeftTextCount() {
  // Counted in UTF-16 units, so an emoji outside the basic plane takes two. The subtraction is
  // done on signed values, so text over the limit gives a negative number, shown as 0, and not a
  // huge one.
  const auto remaining =
      static_cast<std::int64_t>(kMaxLength) - static_cast<std::int64_t>(foundation::str::utf16Length(textView->text()));
  if (remaining <= 20) {
    labLeftCount->setHidden(false);
    labLeftCount->setText(std::to_string(std::max<std::int64_t>(remaining, 0)));
  } else {
    labLeftCount->setHidden(true);
  }
}

void KLTFeedbackController::resizeTextView() {
  const double h = views::measureText(textView->text(), textView->font(), textView->bounds().width()).height;
  const double b = lineHeight;
  double height = kBarHeight;
  // The bar grows line by line and then stops. With a line of 18, one line keeps kBarHeight and
  // two add 18; three measure 54, and as 55 is over 54 the height is fixed at 3 * 18 + 32 = 86,
  // where it stays for longer text.
  if (h >= b) height = h + 1 <= 3 * b ? kBarHeight + h - b : 3 * b + 32;
  barHeightConstraint->setConstant(height);
  // Applied at once, so the text view has its new size before the next change is measured.
  view()->layoutIfNeeded();
}
