#include "status/KLTLatestCommentViewModel.h"

#include "cards/KLTMessageCommentCard.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "status/KLTClassCommentController.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTBaseViewController.h"

KLTLatestCommentViewModel::~KLTLatestCommentViewModel() { lifetime_.end(); }

void KLTLatestCommentViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  footer_ = std::make_shared<KLTMessageCommentFooter>(
      views::Rect(0, 0, views::Screen::main().bounds().width(), kFooterHeight));
  footer_->setUnreadCount(0);
  footer_->setBackgroundColor(views::Color::clear());
  std::weak_ptr<KLTLatestCommentViewModel> weak = weak_from_this();
  footer_->onSelectHandler = [weak](std::int64_t) {
    auto self = weak.lock();
    if (!self) return;
    if (self->onPushControllerHandler) self->onPushControllerHandler();
    self->gotoClassComment();
  };
  setView(footer_);
  addObserver();
  loadLatestComments();
}

void KLTLatestCommentViewModel::viewDidLoad() {
  std::weak_ptr<KLTLatestCommentViewModel> weak = weak_from_this();
  newCommentToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidReceiveNewCommentNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->loadLatestComments();
      });
}

void KLTLatestCommentViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  loadLatestComments();
}

void KLTLatestCommentViewModel::viewDealloc() {
  newCommentToken_ = {};
  lifetime_.end();
}

void KLTLatestCommentViewModel::addObserver() {
  std::weak_ptr<KLTLatestCommentViewModel> weak = weak_from_this();
  for (const auto& read : KLTReadEntity::findByUserId(KLTSignedInUser::userId())) {
    lifetime_ += read->signalForKey("unread_comment_count").subscribe([weak](const std::optional<foundation::Json>&) {
      // The store writes the count on its own queue; the footer is changed on the main queue.
      dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) self->loadLatestComments();
      });
    });
  }
}

std::optional<std::string> KLTLatestCommentViewModel::shownClassId() const {
  if (userType() == KLTUserTypeTeacher) {
    auto clazz = classEntity();
    return clazz ? clazz->oid() : std::nullopt;
  }
  if (userType() == KLTUserTypeParent && classIndex() >= 0) {
    auto student = studentEntity();
    if (!student) return std::nullopt;
    const auto classes = student->clazzs();
    const auto index = static_cast<std::size_t>(classIndex());
    return index < classes.size() && classes[index] ? classes[index]->oid() : std::nullopt;
  }
  return std::nullopt;
}

void KLTLatestCommentViewModel::loadLatestComments() {
  if (!footer_) return;
  const auto records = KLTReadEntity::findByUserId(KLTSignedInUser::userId());
  if (records.empty()) return;
  const auto shown = shownClassId();
  std::int64_t count = 0;
  if (!shown || shown->empty()) {
    for (const auto& read : records) count += read->unread_comment_count().value_or(0);
  } else {
    for (const auto& read : records) {
      if (read->clazz_id() == shown) {
        count = read->unread_comment_count().value_or(0);
        break;
      }
    }
  }
  footer_->setUnreadCount(count);
}

void KLTLatestCommentViewModel::gotoClassComment() {
  std::optional<std::string> ids;
  if (userType() == KLTUserTypeTeacher) {
    auto clazz = classEntity();
    ids = clazz ? clazz->oid() : std::nullopt;
  } else if (userType() == KLTUserTypeParent) {
    auto student = studentEntity();
    std::string joined;
    if (student) {
      for (const auto& clazz : student->clazzs()) {
        if (!clazz) continue;
        if (!joined.empty()) joined += ",";
        joined += clazz->oid().value_or("");
      }
    }
    if (!joined.empty()) ids = joined;
  } else {
    return;
  }
  // The unread comments of the classes the list covers, which are the ones it marks read: another class's comment
  // would be shown here and still count as unread there.
  auto comments = foundation::Json::array();
  if (ids) {
    for (const auto& read : KLTReadEntity::findByUserId(KLTSignedInUser::userId(), ids)) {
      const auto unread = read->unread_comments();
      if (unread && unread->is_array())
        for (const auto& c : *unread) comments.push_back(c);
    }
  }
  auto list = views::Storyboard::named("ClassInfo").instantiate<KLTClassCommentController>("KLTClassCommentController");
  auto host = controller();
  if (!list || !host) return;
  list->unread_comments = std::move(comments);
  list->classIds = ids;
  list->userType = userType();
  list->studentEntity = studentEntity();
  list->historyMode = false;
  if (auto base = std::dynamic_pointer_cast<KLTBaseViewController>(host)) list->setBackTitle(base->backTitle());
  if (auto nav = host->navigationController()) nav->pushViewController(list, true);
}
