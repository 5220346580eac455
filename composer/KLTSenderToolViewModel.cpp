#include "composer/KLTSenderToolViewModel.h"

#include "platform/foundation/Strings.h"
#include "platform/views/Keyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/KPPlaceholderTextView.h"

using views::Rect;

namespace {
constexpr std::uint64_t kNoteLength = 200;
constexpr std::uint64_t kCommentLength = 70;
}  // namespace

KLTSenderToolViewModel::~KLTSenderToolViewModel() = default;

void KLTSenderToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  auto bar = std::make_shared<views::View>(Rect(0, 0, views::Screen::main().size().width, kBarHeight));
  bar->setBackgroundColor(views::Color::rgb(250, 249, 247));
  textView_ = std::make_shared<KPPlaceholderTextView>();
  textView_->setFrame(Rect(10, 7, bar->bounds().width() - 20, kBarHeight - 14));
  textView_->setBackgroundColor(views::Color::white());
  bar->addSubview(textView_);
  setView(bar);
  if (controller) controller->view()->addSubview(bar);
  setMode(Mode::Note);
}

void KLTSenderToolViewModel::viewDidLoad() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  closeToken_ = center.addObserver(KLTRequireMessagePanelCloseNotification,
                                   [this](const foundation::Notification&) { endEditing(true); });
  keyboardToken_ = center.addObserver(views::KeyboardWillChangeFrameNotification,
                                      [this](const foundation::Notification& note) { keyboardWillChange(note); });
}

void KLTSenderToolViewModel::keyboardWillChange(const foundation::Notification& note) {
  if (!bottom_ || !textView_ || !textView_->isFirstResponder()) {
    if (bottom_) bottom_->setConstant(-edgeInsets_.bottom);
    return;
  }
  const auto& end = note.userInfo.value(views::KeyboardFrameEndUserInfoKey, foundation::Json::object());
  const double keyboardTop = end.value("y", views::Screen::main().size().height);
  const double overlap = views::Screen::main().size().height - keyboardTop;
  // Resting: the bar's bottom lies its own height below the screen; with a keyboard it sits on the keyboard.
  bottom_->setConstant(overlap > 0 ? -overlap : -edgeInsets_.bottom);
}

void KLTSenderToolViewModel::setMode(Mode mode) {
  mode_ = mode;
  if (mode == Mode::Note) {
    message_ = {};
    comment_.reset();
    textView_->setMaxLength(kNoteLength);
    textView_->setPlaceholder(std::nullopt);
    return;
  }
  textView_->setMaxLength(kCommentLength);
  std::string placeholder = "回复:";
  if (mode == Mode::Reply && comment_) {
    auto name = comment_->valueForKey("from_user_name");
    placeholder = foundation::str::format("回复%@:", {name && name->is_string() ? name->get<std::string>() : ""});
  }
  textView_->setPlaceholder(placeholder);
}

void KLTSenderToolViewModel::endEditing(bool) {
  if (textView_) {
    textView_->resignFirstResponder();
    textView_->setText("");
  }
  if (bottom_) bottom_->setConstant(-edgeInsets_.bottom);
  setMode(Mode::Note);
}

void KLTSenderToolViewModel::showCommentAtMessage(const views::DataRecord& message) {
  message_ = message;
  comment_.reset();
  setMode(Mode::Comment);
  textView_->becomeFirstResponder();
}

void KLTSenderToolViewModel::showCommentAtMessage(const views::DataRecord& message,
                                                  const KLTCommentEntityPtr& comment) {
  message_ = message;
  comment_ = comment;
  setMode(Mode::Reply);
  textView_->becomeFirstResponder();
}

void KLTSenderToolViewModel::pop() {
  endEditing(true);
  KLTViewModel::pop();
}
