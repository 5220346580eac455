#pragma once
// The "%d条新回复..." footer of the class message list. Its count is the unread comment count the background comment
// loop stores for the signed-in user: of the shown class (the teacher's class, or the parent's class at classIndex),
// or summed over every class when a parent's screen shows all of them. It follows the counts of the user's records
// while the screen is open and refreshes on every appearance; a tap opens the class comment list with the unread
// comments of the classes it lists (the teacher's class, or all the parent's child's classes), which it marks read.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/KLTClassScope.h"
#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTClass.h"

class KLTMessageCommentFooter;

// Posted when new comments were stored (nothing posts it yet); the footer recounts.
inline constexpr char KLTDidReceiveNewCommentNotification[] = "KLTDidReceiveNewCommentNotification";

class KLTLatestCommentViewModel : public KLTViewModel,
                                  public KLTClassScope,
                                  public std::enable_shared_from_this<KLTLatestCommentViewModel> {
 public:
  static constexpr double kFooterHeight = 60;

  ~KLTLatestCommentViewModel() override;

  // The base, then the footer (not added to the screen: the list shows it), then the watches and the count.
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDealloc() override;

  // Sets the footer's count from the stored records.
  void loadLatestComments();
  // Opens the class comment list in new mode with the unread comments of its classes; nothing for a user who is
  // neither parent nor teacher.
  void gotoClassComment();

  const std::shared_ptr<KLTMessageCommentFooter>& footer() const { return footer_; }

 private:
  void addObserver();
  // The shown class: the teacher's class, or the parent's class at classIndex; none for all classes.
  std::optional<std::string> shownClassId() const;

  std::shared_ptr<KLTMessageCommentFooter> footer_;
  foundation::ObserverToken newCommentToken_;
  rx::Lifetime lifetime_;
};
