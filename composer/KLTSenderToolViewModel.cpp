/*
 * Runs an input bar that writes a class note, a comment on a message or a reply to a comment. Two
 * states steer it: mode_ picks the placeholder, length limit and send path, while status_ records
 * what holds the bar up. Show and hide notifications change status_ and move the bar through
 * moveSendTool, so endEditing leaves status_ to them. A send goes from onSendClick through a blank
 * check to a stored note or a service request, then through endEditing back to note mode. setMode
 * and the send paths need sendTool_, which addToViewController builds.
 */
#include "composer/KLTSenderToolViewModel.h"

#include "ui/KLTLayoutView.h"
#include "api/ErrorMessages.h"
#include "api/KLTMsgCommentService.h"
#include "frame/StringHelpers.h"
#include "composer/KLTMessagePanel.h"
#include "composer/KLTSenderTool.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTComment.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {

using foundation::localized;

// A missing or non-numeric entry gives 0, so the bar still moves when the notification carries no
// duration.
double durationOf(const foundation::Json& userInfo, const char* key) {
  auto it = userInfo.find(key);
  return it != userInfo.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

KLTSenderToolViewModel::~KLTSenderToolViewModel() = default;

// Returns a reference, so the case without a bar needs a static empty pointer that outlives the
// call.
const std::shared_ptr<KPPlaceholderTextView>& KLTSenderToolViewModel::textView() const {
  static const std::shared_ptr<KPPlaceholderTextView> none;
  return sendTool_ ? sendTool_->tvContent : none;
}

// The base goes first because initView reads controller() to find the view that will hold the bar.
void KLTSenderToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initView();
  initPanel();
}

void KLTSenderToolViewModel::initView() {
  mode_ = Mode::Note;
  sendTool_ = views::Nib::load<KLTSenderTool>("KLTSenderTool");
  // Without a nib the bar is built in code, and awakeFromNib is called by hand because tvContent
  // is used a few lines below.
  if (!sendTool_) {
    sendTool_ = std::make_shared<KLTSenderTool>();
    sendTool_->awakeFromNib();
  }
  setView(sendTool_);
  sendTool_->tvContent->setMaxLength(kNoteLength);
  sendTool_->setUseTool(true);
  auto host = controller();
  if (host) {
    host->view()->addSubview(sendTool_);
    // A host that lays out by rules gets the bar's own height rule, which wins over the host's weaker 48 while the
    // text grows.
    if (auto layoutView = std::dynamic_pointer_cast<KLTLayoutView>(host->view())) {
      auto& height = layoutView->layout.make(sendTool_, views::LayoutAttribute::Height).equalTo(kBarHeight);
      height.withPriority(views::LayoutPriority::Required);
      sendTool_->setHeightConstraint(&height);
    } else {
      // Without layout rules the bar is placed by frame, and moveSendTool then applies the bottom
      // inset. setEdgeInsets only stores its value, so it must be called earlier to count here.
      const auto bounds = host->view()->bounds();
      sendTool_->setFrame(Rect(0, bounds.height(), bounds.width(), kBarHeight));
      moveSendTool({}, 0);
    }
  }
  sendTool_->onToolClickHandler = [](KLTSenderTool&) {};
  // The handler is stored in the bar, which this object owns; a strong pointer in it would form a
  // cycle and keep both alive.
  std::weak_ptr<KLTSenderToolViewModel> weak = weak_from_this();
  sendTool_->onSendClickHandler = [weak](KLTSenderTool&) {
    if (auto self = weak.lock()) self->onSendClick();
  };
  // A teacher's draft would be shown here; the bar keeps no text between visits.
  setMode(Mode::Note);
}

void KLTSenderToolViewModel::viewDidLoad() {
  std::weak_ptr<KLTSenderToolViewModel> weak = weak_from_this();
  // This token is kept until viewDealloc, so a close request is also obeyed while the screen is
  // covered, unlike the observers in appearTokens_.
  closeToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTRequireMessagePanelCloseNotification, [weak](const foundation::Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        // The pointer form of any_cast gives null for a payload that is not a bool; the bar then
        // closes without animation instead of throwing.
        const auto* flag = std::any_cast<bool>(&note.object);
        self->endEditing(flag ? *flag : false);
      });
}

void KLTSenderToolViewModel::viewWillAppear(bool) {
  std::weak_ptr<KLTSenderToolViewModel> weak = weak_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto on = [&](const char* name, void (KLTSenderToolViewModel::*handler)(const foundation::Notification&)) {
    appearTokens_.push_back(center.addObserver(name, [weak, handler](const foundation::Notification& note) {
      if (auto self = weak.lock()) ((*self).*handler)(note);
    }));
  };
  // Old tokens go first, so two appearances without a disappearance between them do not leave each
  // handler registered twice.
  appearTokens_.clear();
  on(views::KeyboardWillShowNotification, &KLTSenderToolViewModel::keyboardWillShow);
  on(views::KeyboardWillHideNotification, &KLTSenderToolViewModel::keyboardWillHide);
  on(KLTMessagePanelWillShowNotification, &KLTSenderToolViewModel::messagePanelWillShow);
  on(KLTMessagePanelWillHideNotification, &KLTSenderToolViewModel::messagePanelWillHide);
}

void KLTSenderToolViewModel::viewDidDisappear(bool) { appearTokens_.clear(); }

void KLTSenderToolViewModel::viewDealloc() {
  appearTokens_.clear();
  closeToken_ = {};
}

void KLTSenderToolViewModel::pop() {
  endEditing(true);
  KLTViewModel::pop();
}

// ---- modes

void KLTSenderToolViewModel::setMode(Mode mode) {
  // Sets up the bar for the mode but leaves the typed text alone; clearing is clearEdit's job. For
  // a reply, comment_ must already be set, since the placeholder is built from it.
  mode_ = mode;
  auto& text = *sendTool_->tvContent;
  if (mode == Mode::Note) {
    // Note mode has no target, so the stored message and comment are released here. Callers that
    // still need them must take copies first.
    message_ = {};
    comment_.reset();
    text.setMaxLength(kNoteLength);
    text.setPlaceholder(std::nullopt);
    sendTool_->setUseTool(true);
    return;
  }
  std::string placeholder = "回复:";
  if (mode == Mode::Reply) {
    // An author named Li gives "回复Li:"; a missing comment or name gives "回复:".
    placeholder = foundation::str::format("回复%@:", {comment_ ? comment_->from_user_name().value_or("") : ""});
  }
  text.setPlaceholder(placeholder);
  text.setMaxLength(kCommentLength);
  sendTool_->setUseTool(false);
}

void KLTSenderToolViewModel::showCommentAtMessage(const views::DataRecord& message) {
  message_ = message;
  // Drops the target of an earlier reply, so replyComment() does not report it in comment mode.
  comment_.reset();
  sendTool_->tvContent->becomeFirstResponder();
  setMode(Mode::Comment);
}

void KLTSenderToolViewModel::showCommentAtMessage(const views::DataRecord& message,
                                                  const KLTCommentEntityPtr& comment) {
  message_ = message;
  comment_ = comment;
  sendTool_->tvContent->becomeFirstResponder();
  setMode(Mode::Reply);
}

void KLTSenderToolViewModel::endEditing(bool animated) {
  if (!sendTool_) return;
  // Hides whichever holds the bar up. Lowering the bar and setting status_ back to 0 happen in the
  // matching hide handler, not here.
  if (status_ == 2 && panel_) {
    panel_->hide(animated);
  } else if (status_ == 1) {
    if (auto host = controller()) host->view()->endEditing();
    sendTool_->tvContent->resignFirstResponder();
  }
  // Must come before setMode, which overwrites mode_: afterwards the test would fail and the
  // comment's text would stay in the bar as a note.
  if (mode_ == Mode::Comment || mode_ == Mode::Reply) clearEdit();
  setMode(Mode::Note);
}

void KLTSenderToolViewModel::clearEdit() {
  if (sendTool_) sendTool_->setContentText("");
}

// ---- sending

void KLTSenderToolViewModel::onSendClick() {
  switch (mode_) {
    case Mode::Note: sendNoteMessage(); break;
    case Mode::Comment:
    case Mode::Reply: sendComment(); break;
  }
}

bool KLTSenderToolViewModel::checkPublishNoteValidate(const std::string& text) const {
  // A note of spaces would be stored as an empty class message.
  if (!Additional::trimString(text).empty()) return true;
  KPPromptUtil::prompt()->showToast(localized("TOAST_PUBLISHNOTE_NONE"));
  return false;
}

// A refused note stays in the bar, because endEditing clears text only in the comment and reply
// modes. An accepted one is trimmed before it is stored, then cleared.
void KLTSenderToolViewModel::sendNoteMessage() {
  const std::string text = sendTool_->tvContent->text();
  if (checkPublishNoteValidate(text)) {
    auto clazz = classEntity();
    const auto classId = clazz ? clazz->oid() : std::nullopt;
    if (!classId || classId->empty()) {
      // The child and single-message screens have no class: such a note would be stored without one.
      KPPromptUtil::prompt()->showToast(localized("TOAST_PUBLISHNOTE_NOCLASS"));
    } else {
      auto record = KLTMessage::sendMessage(std::nullopt, Additional::trimString(text), std::nullopt, 0, classId);
      // The record is created first and then handed to the sender, so the bar does not wait for a
      // result.
      KLTSenderManager::sendMessage(record);
      clearEdit();
    }
  }
  endEditing(true);
}

bool KLTSenderToolViewModel::checkReplyValidate(const std::string& text) const {
  if (!Additional::trimString(text).empty()) return true;
  KPPromptUtil::prompt()->showToast(localized("TOAST_PUBLISHREPLY_NONE"));
  return false;
}

// Blank text is dropped along with the target, since endEditing clears both in these modes. Other
// text is sent untrimmed; trimming serves only the check.
void KLTSenderToolViewModel::sendComment() {
  const std::string text = sendTool_->tvContent->text();
  if (checkReplyValidate(text)) {
    // The target must be read before endEditing, which returns to note mode and empties message_
    // and comment_.
    requestComment(mode_, message_.object<KLTMessageEntity>(), comment_, text);
    clearEdit();
  }
  endEditing(true);
}

void KLTSenderToolViewModel::requestComment(Mode mode, const KLTMessageEntityPtr& message,
                                            const KLTCommentEntityPtr& comment, const std::string& text) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  auto student = studentEntity();
  const auto studentId = student ? student->oid() : std::nullopt;
  std::optional<std::string> toUserId, toUserName;
  // Only a reply names a recipient; for a plain comment both fields stay unset.
  if (mode == Mode::Reply && comment) {
    toUserId = comment->from_user_id();
    toUserName = comment->from_user_name();
  }
  const auto messageId = message ? message->oid() : std::nullopt;
  // The request may outlast the screen, so the error callback holds the view model weakly. The
  // success callback does not need it at all and stores the comment even if the bar is gone.
  std::weak_ptr<KLTSenderToolViewModel> weak = weak_from_this();
  di::getBeanFromDIContainer<KLTMsgCommentService>()->add_comments(
      messageId, text, userType(), studentId, toUserId, toUserName,
      [prompt, message, messageId](const foundation::Json& reply) {
        prompt->stopProgress();
        auto stored = KLTComment::didReceiveComment(reply, messageId);
        // The comment is attached inside updateSync, and only if the reply produced one and there
        // was a message to attach it to.
        if (message && stored) message->updateSync([&] { message->addCommentSetObject(stored); });
      },
      [prompt, weak, mode, message, comment, text](const foundation::Error& error) {
        prompt->showToast(KPAddition::errorMessage(error).value_or(""));
        // The text was taken out of the bar when the request started: give it back, ready to send again, unless the
        // user has started something else meanwhile.
        auto self = weak.lock();
        if (!self || !self->sendTool_ || !self->hasController()) return;
        if (self->mode_ != Mode::Note || !self->sendTool_->tvContent->text().empty()) return;
        if (mode == Mode::Reply) {
          self->showCommentAtMessage(views::DataRecord(message), comment);
        } else {
          self->showCommentAtMessage(views::DataRecord(message));
        }
        // Text goes in last: showCommentAtMessage restores the target, placeholder and length
        // limit but does not touch the content.
        self->sendTool_->setContentText(text);
      });
}

// ---- following the keyboard and the panel

void KLTSenderToolViewModel::moveSendTool(views::Size size, double duration) {
  auto host = controller();
  if (!sendTool_) return;
  // The offset runs from the superview's bottom edge, negative upwards. A height of 216 gives
  // -216; a zero height falls back to the inset, where a bottom of -48 gives +48 and puts the bar
  // below the edge.
  const double offset = size.height != 0 ? -size.height : -edgeInsets_.bottom;
  auto superview = sendTool_->superview();
  views::View::animate(duration, [&] {
    // With the screen's constraint the offset is simply its constant; otherwise the frame is
    // computed. In a superview 568 high, a 48-high bar and offset -216 give y = 568 - 216 - 48 =
    // 304.
    if (bottom_) {
      bottom_->setConstant(offset);
    } else if (superview) {
      Rect f = sendTool_->frame();
      f.origin.y = superview->bounds().height() + offset - f.height();
      sendTool_->setFrame(f);
    }
    // Laying out inside the animation block makes a changed constraint animate rather than jump at
    // the next layout pass.
    if (superview) superview->layoutIfNeeded();
  });
}

void KLTSenderToolViewModel::keyboardWillShow(const foundation::Notification& note) {
  const auto end = views::Keyboard::frameFromUserInfo(note.userInfo, views::KeyboardFrameEndUserInfoKey);
  const double duration = durationOf(note.userInfo, views::KeyboardAnimationDurationUserInfoKey);
  // The panel is hidden while status_ is still 2. If its hide notice comes at once, the move below
  // raises the bar again; if it comes later, status_ is 1 and messagePanelWillHide ignores it.
  if (status_ == 2 && panel_) panel_->hide(true);
  status_ = 1;
  moveSendTool(end.size, duration);
}

void KLTSenderToolViewModel::keyboardWillHide(const foundation::Notification& note) {
  // When the panel has already taken over, status_ is 2 and a late keyboard notice must not pull
  // the bar down from under it.
  if (status_ != 1) return;
  status_ = 0;
  moveSendTool({}, durationOf(note.userInfo, views::KeyboardAnimationDurationUserInfoKey));
}

void KLTSenderToolViewModel::messagePanelWillShow(const foundation::Notification& note) {
  const auto end = views::Keyboard::frameFromUserInfo(note.userInfo, KLTMessagePanelFrameEndUserInfoKey);
  const double duration = durationOf(note.userInfo, KLTMessagePanelAnimationDurationUserInfoKey);
  // Mirrors keyboardWillShow: the keyboard is dismissed before status_ becomes 2, so its hide
  // notice cannot undo the final position, whether it comes at once or later.
  if (status_ == 1) {
    if (auto host = controller()) host->view()->endEditing();
  }
  status_ = 2;
  moveSendTool(end.size, duration);
}

void KLTSenderToolViewModel::messagePanelWillHide(const foundation::Notification&) {
  // Ignored once the keyboard has taken over. Otherwise the bar drops with a zero duration, as
  // this handler reads none from the notification.
  if (status_ != 2) return;
  status_ = 0;
  moveSendTool({}, 0);
}

// Does nothing without a panel, or without a key window to show it in. popOver matters only when
// showing; hiding is always animated.
void KLTSenderToolViewModel::showOrHidePanel(bool popOver) {
  if (!panel_) return;
  if (panel_->isShow()) {
    panel_->hide(true);
    return;
  }
  auto* window = views::Window::keyWindow();
  if (!window) return;
  panel_->showInView(window->shared_from_this(), popOver, true);
}
