/*
 * Loads the class filter, adds it to the screen's view and reacts to its clicks. A click stores
 * the index, tells the listener and then clears unread counts for that choice through
 * KLTReadEntity. The student and the index should be set before addToViewController, since the
 * filter is filled from them once and the setters do not touch it afterwards.
 */
#include "timeline/KLTParentMsgToolViewModel.h"

#include "platform/di/Container.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "store/KLTReadEntity.h"
#include "timeline/KLTFilterView.h"

KLTParentMsgToolViewModel::~KLTParentMsgToolViewModel() {
  // The filter's handler holds a raw pointer to this model. filter_ is still null if the model was
  // never added to a controller.
  if (filter_) filter_->onClassClickHandler = nullptr;
}

void KLTParentMsgToolViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initView();
}

void KLTParentMsgToolViewModel::initView() {
  filter_ = views::Nib::load<KLTFilterView>("KLTFilterView");
  setView(filter_);
  if (auto screen = controller()) screen->view()->addSubview(filter_);
  auto student = studentEntity();
  filter_->setClasses(student ? student->clazzs() : std::vector<KLTClassEntityPtr>{});
  filter_->setSelectedIndex(classIndex_);
  // The screen's view may keep the filter after this model is gone; the destructor drops the handler.
  KLTParentMsgToolViewModel* self = this;
  filter_->onClassClickHandler = [self](std::int64_t index) {
    // The index is stored first because clearUnreadCount works out its ids from classIndex_, as
    // may the listener.
    self->classIndex_ = index;
    if (!self->onClassClickHandler) return;
    self->onClassClickHandler(index);
    self->clearUnreadCount();
  };
}

void KLTParentMsgToolViewModel::clearUnreadCount() {
  auto student = studentEntity();
  if (!student) return;
  const auto classes = student->clazzs();
  std::string ids;
  // A negative index, the initial state, joins the ids of all non-null classes with commas. With
  // three classes, 0 to 2 give a single id.
  if (classIndex_ < 0) {
    for (const auto& clazz : classes) {
      if (!clazz) continue;
      if (!ids.empty()) ids += ",";
      ids += clazz->oid().value_or("");
    }
  } else if (classIndex_ < static_cast<std::int64_t>(classes.size())) {
    ids = classes[classIndex_]->oid().value_or("");
  }
  auto me = di::getBeanFromDIContainer<KLTMe>();
  auto user = me ? me->userInfo() : nullptr;
  KLTReadEntity::clearUnreadMessageCountByUserId(user ? user->oid() : std::nullopt, ids);
}
