#pragma once
// The parent's tool bar of the class message screen: the class filter over the child's classes. A choice sets the
// shown class index and, when the screen listens (onClassClickHandler), reports it and clears the unread message
// count of what is now shown. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "frame/ViewModels.h"
#include "store/KLTClass.h"

class KLTFilterView;

class KLTParentMsgToolViewModel : public KLTViewModel {
 public:
  ~KLTParentMsgToolViewModel() override;
  KLTStudentEntityPtr studentEntity() const { return studentEntity_.lock(); }
  void setStudentEntity(const KLTStudentEntityPtr& student) { studentEntity_ = student; }
  std::int64_t classIndex() const { return classIndex_; }
  void setClassIndex(std::int64_t index) { classIndex_ = index; }
  std::function<void(std::int64_t classIndex)> onClassClickHandler;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The signed-in user's unread counts of the shown class, or of all the child's classes.
  void clearUnreadCount();
  const std::shared_ptr<KLTFilterView>& filterView() const { return filter_; }

 private:
  void initView();

  std::weak_ptr<KLTStudentEntity> studentEntity_;
  std::int64_t classIndex_ = -1;
  std::shared_ptr<KLTFilterView> filter_;
};
