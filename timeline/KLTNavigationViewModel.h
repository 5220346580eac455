#pragma once
// The two buttons at the right of the class message screen's navigation bar: class info and class comments. Class
// info follows the signed-in user's role: a parent on all of a child's classes first picks a class from a list
// alert (which may outlive the screen: a row picked after the screen has gone does nothing). The comments button
// opens the comment list of the shown classes (a parent's: all the child's classes) in history mode with the
// screen's back title. Both call the push handler first and record their events. Main thread only.
#include <cstdint>
#include <memory>

#include "store/KLTClassScope.h"
#include "frame/ViewModels.h"
#include "platform/views/View.h"
#include "store/KLTClass.h"

class KLTNavigationViewModel : public KLTViewModel,
                               public KLTClassScope,
                               public std::enable_shared_from_this<KLTNavigationViewModel> {
 public:
  static constexpr std::int64_t kClassInfoTag = 26480;
  static constexpr std::int64_t kClassCommentTag = 26481;

  // Builds the button view once and sets the screen's right bar items.
  void initData();
  void viewWillAppear(bool animated) override;
  void showClassInfo();
  void showClassComment();
  void gotoClassInfo(const KLTClassEntityPtr& clazz);
  void gotoClassComment();
  void showClassSelect();
  const std::shared_ptr<views::View>& buttonView() const { return buttons_; }

 private:
  void push(const std::shared_ptr<views::ViewController>& screen);

  std::shared_ptr<views::View> buttons_;
};
