#pragma once
// The class member screen: everyone in one class — the teachers with the creator first, then the students under
// their pinyin index letters, each student row unfolding that student's parents — with an index bar, a search mode
// driven by the navigation model, taps that open the contact detail screens, removal by the class's creator behind
// a confirmation, an add row for the creator, a head that warns teachers about students with the same name and a
// tip shown to the creator on the first three openings on the device.
//
// The opener sets `classEntity` and pushes the screen. The list writes the counts it computes ("parent_count",
// "clazz_user_count", "clazz_student_count") back into that record. The controller owns a KLTViewModelManager with
// the list model (KLTClassMemberViewModel) and the navigation model (KLTMemberNavigationViewModel). The list
// follows MemberUpdateNotification from every screen: additions and removals apply at once, a change reloads the
// list when the screen is shown again. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTClassMemberItem;
class KLTLoadFailedView;
class KLTMemberEntity;
class KLTMemberListHead;
class KLTMemberNavigationViewModel;
class KLTPopoverView;
class KPIndexView;

// The sections of a full redraw, built from the member list alone (no views): teachers with the creator first, then
// one section per index letter ("#" first) or the empty members section. Safe from any thread: the member list makes
// them off the main thread, since a name's first letter costs a transliteration the first time it is seen.
struct KLTMemberSections {
  struct Letter {
    std::string letter;
    std::vector<std::size_t> students;  // indexes into the students list, in list order
  };
  // Teacher indexes in display order (the creator first) and the creator's index among them, if listed.
  std::vector<std::size_t> teachers;
  std::vector<Letter> letters;

  // From the teachers and the students' names (studentNames).
  static KLTMemberSections build(const foundation::Json& teachers, const std::vector<std::string>& studentNames,
                                 const std::optional<std::string>& creatorId);
  // Each student's "student_name", the empty text for none, in list order.
  static std::vector<std::string> studentNames(const foundation::Json& students);
  // The number of students whose non-empty "student_name" another student also has (a count per name).
  static std::size_t sameNameCount(const foundation::Json& students);
};

class KLTClassMemberViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassMemberViewModel> {
 public:
  using Json = foundation::Json;
  static constexpr double kHeadHeight = 36;
  static constexpr double kIndexWidth = 34;
  static constexpr double kSectionHeaderHeight = 20;

  KLTClassEntityPtr classEntity() const;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDealloc() override;

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<KPIndexView> indexView;
  std::shared_ptr<KLTMemberListHead> head;
  // The letters heading the letter sections now shown, in display order.
  std::vector<std::string> keys;
  bool loginUserIsCreator = false;
  bool memberDataHasChanged = false;
  std::function<void()> newMemeberHandler;

  const std::shared_ptr<KLTMemberEntity>& memberEntity() const { return memberEntity_; }
  // Takes the list and observes its changes: every change to "changed" redraws once the change has returned.
  void setMemberEntity(std::shared_ptr<KLTMemberEntity> entity);
  // Observes the navigation model's search mode and texts.
  void setNavigatoinViewModel(const std::shared_ptr<KLTMemberNavigationViewModel>& model);

  // Asks for the class's phone book. A failure before any list has shown says so over the table with the reason
  // and a button that asks again (KLTLoadFailedView); a later one is only a toast over the list.
  void loadClassMember();
  // Whether the failed state of a first load shows.
  bool showsLoadFailed() const;
  void redraw();
  // Lists every member in the sections of the full list. The sections are made off the main thread and shown once
  // they come back; the list shown until then stays. A newer list, a search or leaving the search wins over sections
  // still being made.
  void showAllMembers();
  // Teachers match on "name" or "teacher_nick_name", students on "student_name" or "student_primitive_name"
  // (case-sensitive substrings); an empty text lists nobody.
  void showSearchMember(const std::string& text);
  void searchMode(bool isSearch);
  bool isSearching() const { return searching_; }
  // Scrolls the section headed by the letter to the top; nothing when no such section has rows.
  void locationKey(const std::string& letter);
  void processUserUpdate(const Json& member, std::uint64_t type, const std::optional<Json>& ext);
  void gotoUserInfo(const Json& member, const Json& rowMember);
  void didSelectedCellItem(const std::shared_ptr<KLTClassMemberItem>& item, bool isTapSub);
  void showLongTapAction(const std::shared_ptr<KLTClassMemberItem>& item);
  void deleteUserAlert(const std::shared_ptr<KLTClassMemberItem>& item);
  // The confirmation text for removing `member` from the row of `rowMember`.
  static std::string deleteStringWithUserType(std::int64_t type, const Json& member, const Json& rowMember);
  // The list alert's title for the pressed member of a row.
  static std::string removalTitle(const Json& member, const Json& rowMember);
  void deleteUser(const Json& member, const Json& rowMember);
  std::size_t loadTheSameNameCount() const;
  void updateTheSameNameMemberCount(std::size_t count);
  void openHelper();
  std::shared_ptr<views::View> createHeaderView(const std::string& title) const;
  std::shared_ptr<KLTClassMemberItem> createMemberItem(const Json& member, bool canDelete);

  // Places the head, the table and the index bar for the view's size.
  void layoutViews();

 private:
  std::shared_ptr<views::TableFormSection> makeSection(const std::string& title);
  // Shows the sections made for the list as it was (the class's creator, its teachers and students' names); false,
  // showing nothing, when any of them has changed since.
  bool showSections(const KLTMemberSections& layout, const std::optional<std::string>& creator, const Json& teachers,
                    const std::vector<std::string>& names);
  std::optional<std::string> creatorId() const;
  bool viewerIsTeacher() const;
  void scheduleRedraw();

  void loadFailed(const std::string& reason);

  std::shared_ptr<KLTMemberEntity> memberEntity_;
  std::shared_ptr<KLTLoadFailedView> failedView_;
  std::weak_ptr<KLTMemberNavigationViewModel> navigatoinViewModel_;
  bool searching_ = false;
  bool redrawPending_ = false;
  // Counts the full lists asked for and the searches: sections made for an older count are not shown.
  std::uint64_t sectionsAsked_ = 0;
  foundation::ObserverToken memberUpdates_;
  rx::Disposable entitySubscription_;
  rx::Lifetime lifetime_;
};

class KLTClassMemberControllerV3 : public KLTBaseViewController {
 public:
  static constexpr std::int64_t kTipTag = 1000;
  static constexpr char kTipMessage[] = "添加联系人，可免费发送短信消息";

  KLTClassMemberControllerV3();
  ~KLTClassMemberControllerV3() override;
  std::string className() const override { return "KLTClassMemberControllerV3"; }

  const KLTClassEntityPtr& classEntity() const { return classEntity_; }
  void setClassEntity(KLTClassEntityPtr entity) { classEntity_ = std::move(entity); }
  // The tip counter as read at load.
  std::int64_t openTimes = 0;
  // The user default holding the tip counter: one per device, shared by all classes and users.
  static std::string openTimesKey();

  std::shared_ptr<KLTViewModelManager> modelManager;
  std::shared_ptr<KLTClassMemberViewModel> listViewModel;
  std::shared_ptr<KLTMemberNavigationViewModel> navigationViewModel;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void pop() override;

  // The new contact screen of the storyboard "Contacts", pushed with this class.
  void addNewContactUser();
  void showPopOver();
  // Removes the tip when it is shown; whether it was.
  bool disMissPopover();
  std::shared_ptr<KLTPopoverView> popover();

 private:
  KLTClassEntityPtr classEntity_;
};
