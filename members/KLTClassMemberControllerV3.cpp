/*
 * Runs the class member screen: it loads the members, shows them in sections by letter, searches
 * them, opens their detail screens and removes them. A loaded entity is stored and flagged as
 * changed, which queues a redraw; names are then grouped on a background queue, and the result
 * fills the table on the main queue only if the data is still the same. Member notifications alter
 * that same entity. A request number, raised by each new listing or search, makes older groupings
 * worthless. The controller creates both view models, attaches them to its view before starting
 * them, and passes its lifecycle calls on.
 */
#include "members/KLTClassMemberControllerV3.h"

#include <unordered_map>

#include "api/ErrorMessages.h"
#include "frame/ScreenRoutes.h"
#include "members/KLTClassMemberCell.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTLayoutRootView.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberListViews.h"
#include "members/KLTMemberNavigationViewModel.h"
#include "members/KLTNewContactPersonController.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Keyboard.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/PinyinIndex.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTPopoverView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace {

using foundation::localized;

// No class or no user dictionary gives nullopt, which callers must read as "creator unknown" and
// not compare with a member's own missing id.
std::optional<std::string> creatorOf(const KLTClassEntityPtr& entity) {
  if (!entity) return std::nullopt;
  auto user = MemberKeys::dictionary(entity->user());
  return user ? foundation::json::identityValue(*user, "oid") : std::nullopt;
}

std::size_t parentCountOf(const Json& student) { return foundation::json::listAt(student, "parents").value().size(); }

// Plain substring match on bytes, so case matters, and a missing value does not match. An empty
// text would match whatever value is present, which is why showSearchMember rules it out first.
bool contains(const Json& member, const char* key, const std::string& text) {
  const auto value = json::stringValue(member, key);
  return value && value->find(text) != std::string::npos;
}

}  // namespace

// ---- sections ------------------------------------------------------------------------------------------------------

KLTMemberSections KLTMemberSections::build(const Json& teachers, const std::vector<std::string>& studentNames,
                                           const std::optional<std::string>& creatorId) {
  // Works only on its arguments and returns positions instead of members, so it can run off the
  // main thread. The positions hold only for the very lists passed in; showSections checks this
  // before using them.
  KLTMemberSections out;
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    // The test for a known creator comes first: otherwise a teacher without an oid would equal a
    // missing creator id.
    const bool creator = creatorId && foundation::json::identityValue(teachers[i], "oid") == creatorId;
    if (creator) {
      // The creator goes to the front and the others keep their order: with teachers 0, 1, 2 and
      // the creator at 2, the result is 2, 0, 1.
      out.teachers.insert(out.teachers.begin(), i);
    } else {
      out.teachers.push_back(i);
    }
  }
  std::unordered_map<std::string, std::size_t> byLetter;
  for (std::size_t i = 0; i < studentNames.size(); ++i) {
    const auto letter = views::PinyinIndex::indexLetter(studentNames[i]);
    // Offers the position a new letter would take; a letter already known keeps its old one. Names
    // with the letters B, A, B give B with students 0 and 2, then A with student 1.
    auto [it, added] = byLetter.try_emplace(letter, out.letters.size());
    if (added) out.letters.push_back({letter, {}});
    out.letters[it->second].students.push_back(i);
  }
  // Sorting moves the groups, so the positions in byLetter are stale from here on. Inside a group
  // the students keep the order of the list.
  std::stable_sort(out.letters.begin(), out.letters.end(),
                   [](const Letter& a, const Letter& b) { return views::PinyinIndex::letterLess(a.letter, b.letter); });
  return out;
}

// A student without a valid name still gets an empty entry, because positions in this list are
// used as positions in `students`.
std::vector<std::string> KLTMemberSections::studentNames(const Json& students) {
  std::vector<std::string> names;
  names.reserve(students.size());
  for (const auto& student : students) names.push_back(MemberKeys::validText(student, "student_name").value_or(""));
  return names;
}

// Counts students, not names: with three sharing one name, two sharing another and one alone, the
// result is 3 + 2 = 5. Students without a valid name are left out, so they don't count as
// namesakes of each other.
std::size_t KLTMemberSections::sameNameCount(const Json& students) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const auto& student : students) {
    if (auto name = MemberKeys::validText(student, "student_name")) ++counts[*name];
  }
  std::size_t total = 0;
  for (const auto& [name, n] : counts)
    if (n > 1) total += n;
  return total;
}

// ---- the list ------------------------------------------------------------------------------------------------------

KLTClassEntityPtr KLTClassMemberViewModel::classEntity() const {
  // The pointer form of any_cast yields null instead of throwing when the view model's data holds
  // something else.
  const auto* entity = std::any_cast<KLTClassEntityPtr>(&data());
  return entity ? *entity : nullptr;
}

std::optional<std::string> KLTClassMemberViewModel::creatorId() const { return creatorOf(classEntity()); }

bool KLTClassMemberViewModel::viewerIsTeacher() const {
  return KLTSignedInUser::userType() == KLTUserTypeTeacher;
}

// Builds the index bar, the table and its manager. It has to run before viewDidLoad, since the
// load started there ends in code that uses them.
void KLTClassMemberViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  auto& root = *controller->view();
  indexView = std::make_shared<KPIndexView>();
  indexView->indexColor = views::Color::rgb(47, 171, 247);
  indexView->font = views::Font::system(11);
  indexView->topEdge = 36;
  indexView->bottomEdge = 36;
  indexView->setRightEdge(14);
  indexView->setBackgroundColor(views::Color::clear());
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  indexView->onSelectHandler = [weak](const std::string& letter) {
    if (auto self = weak.lock()) self->locationKey(letter);
  };

  table = std::make_shared<views::TableView>(root.bounds(), views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setBackgroundColor(views::Color::white());
  table->registerCell<KLTClassMemberCell>("KLTClassMemberCell");
  root.addSubview(table);
  // Added after the table, so the bar lies over the table's right edge.
  root.addSubview(indexView);

  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("KLTClassMemberItem", "KLTClassMemberCell");
  // The item's class picks the cell: a plain TableFormItem, which showSections creates for the add
  // row alone, becomes a KLTMemberAddCell.
  tableManager->mapItemClass("TableFormItem", "KLTMemberAddCell");
  // Dragging the list puts the keyboard (of the search bar) away.
  lifetime_ += tableManager->scrollViewWillBeginDraggingSignal().subscribe(
      [](views::ScrollView*) { views::Keyboard::shared().dismiss(); });
  memberDataHasChanged = false;
  layoutViews();
}

// Shares the screen's height between head, table and index bar. Called on each layout of the root
// view and whenever the head is updated; before the table exists it does nothing.
void KLTClassMemberViewModel::layoutViews() {
  auto screen = controller();
  if (!screen || !table) return;
  const auto size = screen->view()->bounds().size;
  // A hidden head still gets its frame but takes no room: the table then starts at 0.
  const bool headShown = head && !head->isHidden();
  if (head) head->setFrame(Rect(0, 0, size.width, kHeadHeight));
  const double top = headShown ? kHeadHeight : 0;
  table->setFrame(Rect(0, top, size.width, std::max(0.0, size.height - top)));
  indexView->setFrame(Rect(size.width - kIndexWidth, top, kIndexWidth, std::max(0.0, size.height - top)));
}

// Listens for member updates before the first load starts. The observer holds the view model
// weakly and ends in viewDealloc.
void KLTClassMemberViewModel::viewDidLoad() {
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  memberUpdates_ = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [weak](const foundation::Notification& note) {
        auto self = weak.lock();
        if (!self || !note.userInfo.is_object()) return;
        // A missing type reads as -1 and not as 0, so it can't pass for an update type numbered 0.
        const auto type = foundation::json::int64Value(note.userInfo, kMemberEntityUpdateType).value_or(-1);
        // A changed member is not patched in place: the flag makes the next viewDidAppear load the
        // whole list again. Other types go on to the entity at once.
        if (type == KLTMemberUpdateTypeChange) {
          self->memberDataHasChanged = true;
          return;
        }
        const Json member = note.userInfo.value(kMemberEntityUpdateData, Json());
        std::optional<Json> ext;
        if (const auto found = foundation::json::objectAt(note.userInfo, kMemberEntityUpdateExt); found.ok())
          ext = found.value();
        self->processUserUpdate(member, static_cast<std::uint64_t>(type), ext);
      });
  loadClassMember();
}

void KLTClassMemberViewModel::viewDidAppear(bool) {
  if (!memberDataHasChanged) return;
  // Lowered before the load, so a change announced while it runs raises the flag again and leads
  // to another load at the next appearance.
  memberDataHasChanged = false;
  loadClassMember();
}

// Called from the controller's destructor; ends the subscriptions gathered in lifetime_ and the
// member notifications.
void KLTClassMemberViewModel::viewDealloc() {
  lifetime_.end();
  memberUpdates_.reset();
}

// The old subscription goes first, so late changes to a replaced entity no longer cause redraws. A
// null entity leaves the list without a source, and the drawing methods then return early.
void KLTClassMemberViewModel::setMemberEntity(std::shared_ptr<KLTMemberEntity> entity) {
  entitySubscription_.dispose();
  memberEntity_ = std::move(entity);
  if (!memberEntity_) return;
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  entitySubscription_ = memberEntity_->isChanged.changes().subscribe([weak](bool changed) {
    // showAllMembers sets the flag back to false, and that must not ask for another redraw.
    if (!changed) return;
    if (auto self = weak.lock()) self->scheduleRedraw();
  });
}

// Gathers changes: several in one turn of the main queue lead to a single redraw, because later
// calls return while one is pending.
void KLTClassMemberViewModel::scheduleRedraw() {
  if (redrawPending_) return;
  redrawPending_ = true;
  // After the change that caused it has returned.
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  dispatch::mainQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before redrawing, so that a change raised during the redraw can queue its own.
    self->redrawPending_ = false;
    // The flag is read again here: if showAllMembers has run in the meantime, it has already taken
    // up the change and the redraw would be wasted.
    if (self->memberEntity_ && self->memberEntity_->isChanged.get()) self->redraw();
  });
}

// Connects the search in the navigation bar with the list: switching it on or off goes to
// searchMode, the typed text to showSearchMember. Both closures hold the list weakly, so the
// navigation model does not keep it alive.
void KLTClassMemberViewModel::setNavigatoinViewModel(const std::shared_ptr<KLTMemberNavigationViewModel>& model) {
  navigatoinViewModel_ = model;
  if (!model) return;
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  lifetime_ += model->isSearch.changes().subscribe([weak](bool on) {
    if (auto self = weak.lock()) self->searchMode(on);
  });
  model->onSearchHandler = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->showSearchMember(text);
  };
}

// Used for the first load, for the reload on return, for the retry after a failure and after a
// removal. Without the facade or the class it returns before the progress indicator starts, since
// no reply would take it down.
void KLTClassMemberViewModel::loadClassMember() {
  auto member = di::getBeanFromDIContainer<KLTMember>();
  auto entity = classEntity();
  if (!member || !entity) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  member->loadClassMemberSignal(entity->oid())
      .deliverOnMain()
      .subscribe(
          [weak](const std::shared_ptr<KLTMemberEntity>& loaded) {
            KPPromptUtil::prompt()->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            if (self->table) KLTLoadFailed::hide(*self->table, self->failedView_);
            // The order matters: setMemberEntity subscribes to the entity first, and raising the
            // flag on the next line is then heard and starts the drawing.
            self->setMemberEntity(loaded);
            loaded->isChanged.set(true);
          },
          [weak](const foundation::Error& error) {
            KPPromptUtil::prompt()->stopProgress();
            const auto reason = KPAddition::errorMessage(error).value_or("");
            // With the screen gone there is no table to show the failure on, so the reason appears
            // as a toast.
            if (auto self = weak.lock()) {
              self->loadFailed(reason);
            } else {
              KPPromptUtil::prompt()->showToast(reason);
            }
          });
}

void KLTClassMemberViewModel::loadFailed(const std::string& reason) {
  if (!table) return KPPromptUtil::prompt()->showToast(reason);
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  // Passes on whether a list was loaded before, the reason, and a closure that tries the load
  // again.
  KLTLoadFailed::tell(
      *table, failedView_, memberEntity_ != nullptr, reason,
      [weak] {
        if (auto self = weak.lock()) self->loadClassMember();
      },
      localized("TEXT_MEMBER_LOAD_FAILED"));
}

bool KLTClassMemberViewModel::showsLoadFailed() const { return table && KLTLoadFailed::shows(*table, failedView_); }

// Answers a change in the entity: writes the new counts to the class, updates the same-name head
// and lists the members anew.
void KLTClassMemberViewModel::redraw() {
  if (!memberEntity_) return;
  if (auto entity = classEntity()) {
    const auto parents = static_cast<std::int64_t>(memberEntity_->parentsCount());
    entity->setValueForKey("parent_count", parents);
    // Counts parents and teachers but not students: 30 parents and 4 teachers give 34.
    entity->setValueForKey("clazz_user_count", parents + static_cast<std::int64_t>(memberEntity_->teachers().size()));
    entity->setValueForKey("clazz_student_count", static_cast<std::int64_t>(memberEntity_->students().size()));
  }
  // Viewers who are not teachers get a count of 0, which hides the head.
  updateTheSameNameMemberCount(viewerIsTeacher() ? loadTheSameNameCount() : 0);
  showAllMembers();
}

// The title is both the heading and the key by which locationKey finds the section again.
std::shared_ptr<views::TableFormSection> KLTClassMemberViewModel::makeSection(const std::string& title) {
  auto section = views::TableFormSection::make(title);
  section->setHeaderView(createHeaderView(title));
  section->setHeaderHeight(kSectionHeaderHeight);
  return section;
}

// Splits the listing in two: grouping by letter runs on a background queue, while everything that
// touches the entity or the table stays on the main queue.
void KLTClassMemberViewModel::showAllMembers() {
  if (!memberEntity_) return;
  // Lowered before the data is read, so a change that arrives during the grouping raises it again
  // and gets a redraw of its own.
  memberEntity_->isChanged.set(false);
  // This request's number. If request 5 is still being grouped when request 6 starts, the result
  // of 5 finds 6 here and is dropped.
  const auto asked = ++sectionsAsked_;
  // A copy, so that the background work does not read the entity while the main queue alters it.
  Json teachers = memberEntity_->teachers();
  auto names = KLTMemberSections::studentNames(memberEntity_->students());
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  dispatch::globalQueue()->async(
      [weak, asked, creator = creatorId(), teachers = std::move(teachers), names = std::move(names)]() mutable {
        auto layout = KLTMemberSections::build(teachers, names, creator);
        dispatch::mainQueue()->async([weak, asked, layout = std::move(layout), creator = std::move(creator),
                                      teachers = std::move(teachers), names = std::move(names)] {
          auto self = weak.lock();
          if (!self || asked != self->sectionsAsked_) return;
          // The list changed under the sections: the change's own redraw is on its way, or this one makes them anew.
          if (!self->showSections(layout, creator, teachers, names)) self->showAllMembers();
        });
      });
}

// Fills the table from a finished grouping. A false result means the positions no longer fit the
// current data; nothing has been touched then, and the caller starts over. Without an entity it
// returns true, as there is nothing to start over with.
bool KLTClassMemberViewModel::showSections(const KLTMemberSections& layout, const std::optional<std::string>& creatorThen,
                                           const Json& teachersThen, const std::vector<std::string>& namesThen) {
  if (!memberEntity_) return true;
  const auto& teachers = memberEntity_->teachers();
  const auto& students = memberEntity_->students();
  const auto creator = creatorId();
  // Students are compared by name only, because the grouping depends on nothing else of theirs.
  // Another change in a student passes, and the rows below show it, since they read the current
  // data.
  if (creator != creatorThen || teachers != teachersThen || KLTMemberSections::studentNames(students) != namesThen)
    return false;
  tableManager->removeAllSections();
  const auto me = KLTSignedInUser::userId();
  // Has to be known before the first createMemberItem, which decides by it whether a row can be
  // removed.
  loginUserIsCreator = me && creator && *me == *creator;
  const bool teacherScan = viewerIsTeacher();

  std::shared_ptr<views::TableFormSection> last;
  if (!teachers.empty()) {
    auto section = makeSection(localized("TEXT_INDEX_CREATEOR"));
    for (auto index : layout.teachers) {
      // Works on a copy: the creator mark belongs to the row's data and must not get into the
      // entity, whose teachers are compared with an earlier copy above.
      Json teacher = teachers[index];
      teacher["is_create"] = creator.has_value() && foundation::json::identityValue(teacher, "oid") == creator;
      auto item = createMemberItem(teacher, false);
      item->isTeacherScan = teacherScan;
      section->addItem(item);
    }
    tableManager->addSection(section);
    last = section;
  }
  keys.clear();
  // A class without students still gets a titled, empty section, which can also hold the add row.
  if (students.empty()) {
    last = makeSection(localized("TEXT_CLASS_MEMBER"));
    tableManager->addSection(last);
  } else {
    for (const auto& group : layout.letters) {
      auto section = makeSection(group.letter);
      for (auto index : group.students) {
        auto item = createMemberItem(students[index], false);
        item->isTeacherScan = teacherScan;
        section->addItem(item);
      }
      tableManager->addSection(section);
      keys.push_back(group.letter);
      last = section;
    }
  }
  // Only the creator gets the add row. It goes into the section added last and so ends the list,
  // whichever section that is.
  if (loginUserIsCreator && last) {
    auto add = std::make_shared<views::TableFormItem>();
    std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
    add->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      auto self = weak.lock();
      if (self && self->newMemeberHandler) self->newMemeberHandler();
    };
    last->addItem(add);
  }
  table->reloadData();
  return true;
}

// Sets the handlers that KLTClassMemberCell calls: selectionHandler for a tap on the head,
// selectionCellItemHandler for a tap on a tile, deletionHandler for a long press. They hold the
// view model weakly, since the items live in its own table manager.
std::shared_ptr<KLTClassMemberItem> KLTClassMemberViewModel::createMemberItem(const Json& member, bool) {
  auto item = std::make_shared<KLTClassMemberItem>();
  item->setDatasource(member);
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  item->setEditingStyle(views::TableViewCellEditingStyle::None);
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
    row->deselectRow(true);
    auto self = weak.lock();
    auto memberItem = std::dynamic_pointer_cast<KLTClassMemberItem>(row);
    // The person opened and the row's member are the same here, as the head belongs to the row's
    // own tile.
    if (self && memberItem) self->gotoUserInfo(memberItem->member(), memberItem->member());
  };
  item->selectionCellItemHandler = [weak](const std::shared_ptr<KLTClassMemberItem>& row, bool isTapSub) {
    if (auto self = weak.lock()) self->didSelectedCellItem(row, isTapSub);
  };
  // Without this handler the cell ignores long presses, so other viewers can't reach the removal.
  // The choice is made when the row is created and lasts as long as the row.
  if (loginUserIsCreator) {
    item->deletionHandler = [weak](const std::shared_ptr<views::TableFormItem>& row) {
      auto self = weak.lock();
      auto memberItem = std::dynamic_pointer_cast<KLTClassMemberItem>(row);
      if (self && memberItem) self->showLongTapAction(memberItem);
    };
  }
  return item;
}

std::shared_ptr<views::View> KLTClassMemberViewModel::createHeaderView(const std::string& title) const {
  const double width = views::Screen::main().size().width;
  auto header = std::make_shared<views::View>(Rect(0, 0, width, kSectionHeaderHeight));
  header->setBackgroundColor(views::Color::white());
  auto label = std::make_shared<views::Label>();
  label->setFont(views::Font::system(11));
  label->setTextColor(views::Color::rgb(191, 188, 184));
  label->setTextAlignment(views::TextAlignment::Left);
  label->setText(title);
  label->sizeToFit();
  auto frame = label->frame();
  label->setFrame(Rect(14, (kSectionHeaderHeight - frame.size.height) / 2, frame.size.width, frame.size.height));
  header->addSubview(label);
  const double scale = views::Screen::main().scale();
  // The line starts 14 after the title and ends 36 before the right edge. With a width of 375 and
  // a title 10 wide it starts at 14 + 10 + 14 = 38 and is 375 - 36 - 38 = 301 long; its height of
  // 1 / scale is one device pixel.
  const double lineX = 14 + frame.size.width + 14;
  auto line = std::make_shared<views::View>(
      Rect(lineX, (kSectionHeaderHeight - 1 / scale) / 2, std::max(0.0, width - 36 - lineX), 1 / scale));
  line->setBackgroundColor(views::Color::rgb(241, 237, 230));
  header->addSubview(line);
  return header;
}

// Entering search empties the table and hides the index bar; leaving it builds the full list again
// from the entity, without a new load.
void KLTClassMemberViewModel::searchMode(bool isSearch) {
  searching_ = isSearch;
  indexView->setHidden(isSearch);
  if (isSearch) {
    // Makes a grouping still under way out of date, so it can't put the full list back during the
    // search.
    ++sectionsAsked_;
    tableManager->removeAllSections();
    table->reloadData();
  } else {
    showAllMembers();
  }
}

// Shows the hits in one section without a heading, teachers before students, each in the entity's
// order. Parents are not searched. An empty text leaves the section empty.
void KLTClassMemberViewModel::showSearchMember(const std::string& text) {
  // As in searchMode, a grouping still under way must not replace the hits.
  ++sectionsAsked_;
  tableManager->removeAllSections();
  auto section = views::TableFormSection::make();
  section->setHeaderHeight(0);
  if (memberEntity_ && !text.empty()) {
    // Here the creator comes from the loaded entity's own "user" value, whereas showSections takes
    // it from the class.
    const auto creator = memberEntity_->value("user");
    const auto creatorOid =
        creator && creator->is_object() ? foundation::json::identityValue(*creator, "oid") : std::nullopt;
    // Marks the creator on a copy, as showSections does, so the cell can show the tag.
    auto list = [&](const Json& member) {
      Json shown = member;
      shown["is_create"] = creatorOid.has_value() && foundation::json::identityValue(member, "oid") == creatorOid;
      section->addItem(createMemberItem(shown, false));
    };
    for (const auto& teacher : memberEntity_->teachers())
      if (contains(teacher, "name", text) || contains(teacher, "teacher_nick_name", text)) list(teacher);
    for (const auto& student : memberEntity_->students())
      if (contains(student, "student_name", text) || contains(student, "student_primitive_name", text)) list(student);
  }
  tableManager->addSection(section);
  table->reloadData();
}

// Scrolls to the first section with this title. Empty sections are passed over, because the scroll
// needs a row 0; without a match the list stays where it is.
void KLTClassMemberViewModel::locationKey(const std::string& letter) {
  const auto& sections = tableManager->sections();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i]->headerTitle() != letter || sections[i]->items().empty()) continue;
    table->scrollToRow({static_cast<std::int64_t>(i), 0}, views::TableViewScrollPosition::Top, false);
    return;
  }
}

// Alters only the entity; drawing hangs on its isChanged flag. Updates that come before the first
// list is loaded, or whose member is not an object, are dropped.
void KLTClassMemberViewModel::processUserUpdate(const Json& member, std::uint64_t type,
                                                const std::optional<Json>& ext) {
  if (!memberEntity_ || !member.is_object()) return;
  switch (type) {
    case KLTMemberUpdateTypeAdd:
      memberEntity_->addUser(member);
      break;
    case KLTMemberUpdateTypeRemove:
      memberEntity_->removeUser(member, ext);
      break;
    case KLTMemberUpdateTypeChange:
      memberEntity_->updateUser(member, ext);
      break;
    default:
      break;
  }
}

// `member` is the person to open and `rowMember` the one the row stands for; they differ only when
// a parent tile was tapped. Other types than the three below open nothing.
void KLTClassMemberViewModel::gotoUserInfo(const Json& member, const Json& rowMember) {
  auto screen = std::dynamic_pointer_cast<KLTClassMemberControllerV3>(controller());
  if (!screen) return;
  // While the creator's tip shows, the tap is spent on removing it.
  if (screen->disMissPopover()) return;
  auto nav = screen->navigationController();
  if (!nav) return;
  auto entity = classEntity();
  switch (MemberKeys::userType(member)) {
    case KLTUserTypePupil: {
      auto detail = std::make_shared<KLTStudentContactDetailController>();
      detail->classEntity = entity;
      detail->oid = foundation::json::identityValue(member, "oid");
      detail->studentName = foundation::json::stringValue(member, "student_name");
      nav->pushViewController(detail, true);
      break;
    }
    case KLTUserTypeTeacher: {
      auto detail = std::make_shared<KLTContactDetailController>();
      detail->classEntity = entity;
      detail->classId = entity ? entity->oid() : std::nullopt;
      detail->userId = foundation::json::identityValue(member, "oid");
      detail->teacherData = member;
      nav->pushViewController(detail, true);
      break;
    }
    // The parent's own id comes from `member`; the student's id, name and parent count come from
    // the row.
    case KLTUserTypeParent: {
      auto detail = std::make_shared<KLTParentsContactDetailController>();
      detail->classEntity = entity;
      detail->parentCount = static_cast<std::int64_t>(parentCountOf(rowMember));
      detail->oid = foundation::json::identityValue(member, "oid");
      detail->studentId = foundation::json::identityValue(rowMember, "oid");
      detail->studentName = foundation::json::stringValue(rowMember, "student_name");
      detail->extParams = rowMember;
      nav->pushViewController(detail, true);
      break;
    }
    default:
      break;
  }
}

// A parent tile opens that parent. On the row's own tile, a student with parents folds or unfolds,
// while a teacher or a student without parents opens directly. A student with parents is therefore
// opened by tapping the head.
void KLTClassMemberViewModel::didSelectedCellItem(const std::shared_ptr<KLTClassMemberItem>& item, bool isTapSub) {
  if (isTapSub) {
    gotoUserInfo(item->currMember, item->member());
    return;
  }
  if (parentCountOf(item->member()) > 0) {
    // Like every other tap on a member, the first one while the creator's tip shows only takes the tip away, so
    // the tip never stays over rows that open beneath it.
    if (auto screen = std::dynamic_pointer_cast<KLTClassMemberControllerV3>(controller()); screen && screen->disMissPopover())
      return;
    // The fold state lives in the item, not in the reusable cell. Reloading the row lets the cell
    // work out its height and parent tiles from the new state.
    item->isShowParents = !item->isShowParents;
    if (auto path = item->indexPath()) table->reloadRows({*path}, views::TableViewRowAnimation::Automatic);
    return;
  }
  gotoUserInfo(item->member(), item->member());
}

std::string KLTClassMemberViewModel::removalTitle(const Json& member, const Json& rowMember) {
  switch (MemberKeys::userType(member)) {
    case KLTUserTypePupil:
      return json::stringValue(member, "student_name").value_or("") + "同学";
    case KLTUserTypeTeacher:
      return json::stringValue(member, "name").value_or("") + "老师";
    default:
      // A parent is named after the row's student.
      return json::stringValue(rowMember, "student_name").value_or("") + "的家长";
  }
}

// First step of a removal: a list with one entry, named after the member in currMember. Choosing
// it leads to the confirmation in deleteUserAlert.
void KLTClassMemberViewModel::showLongTapAction(const std::shared_ptr<KLTClassMemberItem>& item) {
  const auto& member = item->currMember;
  const auto creator = creatorId();
  // The creator can't be removed from the class, so a long press on that member opens nothing.
  if (creator && foundation::json::identityValue(member, "oid") == creator) return;
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->item = item;
  alert->setTitle(removalTitle(member, item->member()));
  alert->titleColor = views::Color::rgb(107, 190, 50);
  alert->buttonTitleColor = views::Color::rgb(68, 68, 68);
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = {0, 14, 0, 0};
  alert->setButtonTitles({"从本班移除"});
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  // The alert stores the closure, so the closure holds the alert weakly; a strong pointer would
  // make the alert keep itself alive.
  std::weak_ptr<KLTWhiteAlert> weakAlert = alert;
  alert->onSelectHandler = [weak, weakAlert](std::int64_t) {
    auto self = weak.lock();
    auto shown = weakAlert.lock();
    if (!self || !shown) return;
    if (auto row = std::dynamic_pointer_cast<KLTClassMemberItem>(shown->item)) self->deleteUserAlert(row);
  };
  alert->show();
}

// Builds the confirmation text, which also names who else goes along. Types other than the three
// below give an empty text.
std::string KLTClassMemberViewModel::deleteStringWithUserType(std::int64_t type, const Json& member,
                                                              const Json& rowMember) {
  switch (type) {
    case KLTUserTypeTeacher:
      return "你确定要将" + json::stringValue(member, "name").value_or("") + "老师从本班移除?";
    case KLTUserTypeParent: {
      // The parent is named after the row's student, whose last parent takes the student along.
      const auto student = json::stringValue(rowMember, "student_name").value_or("");
      std::string text = "你确定要将" + student + "的家长从本班移除?";
      // Exactly one parent left means the one being removed is the last, so the second sentence
      // about the student is added; with 2 parents it is left out.
      if (parentCountOf(rowMember) == 1) text += "\n" + student + "同学也将一起被移除。";
      return text;
    }
    case KLTUserTypePupil: {
      const auto name = json::stringValue(member, "student_name").value_or("");
      return "你确定要" + name + "同学从本班移除？\n" + name + "的" + std::to_string(parentCountOf(member)) +
             "位家长也将一起被移除。";
    }
    default:
      return "";
  }
}

void KLTClassMemberViewModel::deleteUserAlert(const std::shared_ptr<KLTClassMemberItem>& item) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->item = item;
  alert->setContent(deleteStringWithUserType(MemberKeys::userType(item->currMember), item->currMember, item->member()));
  alert->buttonTitleFont = views::Font::system(14);
  alert->setButtonTitles({"取消", "移除"});
  alert->buttonTitleColors = {views::Color::rgb(47, 171, 247), views::Color::rgb(228, 84, 66)};
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  std::weak_ptr<KLTWhiteAlert> weakAlert = alert;
  alert->onSelectHandler = [weak, weakAlert](std::int64_t index) {
    // The index follows the order of the button titles: 0 is 取消 and 1 is 移除. Changing that order
    // means changing this test as well.
    if (index != 1) return;
    auto self = weak.lock();
    auto shown = weakAlert.lock();
    if (!self || !shown) return;
    if (auto row = std::dynamic_pointer_cast<KLTClassMemberItem>(shown->item)) self->deleteUser(row->currMember, row->member());
  };
  alert->show();
}

// Asks the server to remove the member and announces it only once that has succeeded. Without the
// facade or the class nothing is sent and no progress indicator starts.
void KLTClassMemberViewModel::deleteUser(const Json& member, const Json& rowMember) {
  auto facade = di::getBeanFromDIContainer<KLTMember>();
  auto entity = classEntity();
  if (!facade || !entity) return;
  // The ids that are set tell the request what to remove: a teacher id alone, a student id alone,
  // or a student id with a parent id.
  std::optional<std::string> teacherId, studentId, parentId;
  const auto type = MemberKeys::userType(member);
  if (type == KLTUserTypeTeacher) {
    teacherId = foundation::json::identityValue(member, "oid");
  } else if (type == KLTUserTypeParent) {
    studentId = foundation::json::identityValue(rowMember, "oid");
    // A parent is named to this request by user_id, not by the oid that opens the detail screen.
    parentId = foundation::json::identityValue(member, "user_id");
  } else {
    studentId = foundation::json::identityValue(member, "oid");
  }
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  facade->removeUser(entity->oid(), teacherId, studentId, parentId)
      .deliverOnMain()
      .subscribe(
          [weak, member, rowMember, type](const Json&) {
            KPPromptUtil::prompt()->stopProgress();
            // A parent is announced with the row's student, so that the right child loses that
            // parent (and goes along when it was the last one).
            if (type == KLTUserTypeParent) {
              KLTMemberEntity::postMemberUpdateNotification(member, KLTMemberUpdateTypeRemove, rowMember);
            } else {
              KLTMemberEntity::postMemberUpdateNotification(member, KLTMemberUpdateTypeRemove);
            }
            // The announcement reaches this list's own observer too, which takes the member out of
            // the entity; the load then fetches the list again. The announcement goes out even
            // when the screen has gone.
            if (auto self = weak.lock()) self->loadClassMember();
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->stopProgress();
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

std::size_t KLTClassMemberViewModel::loadTheSameNameCount() const {
  return memberEntity_ ? KLTMemberSections::sameNameCount(memberEntity_->students()) : 0;
}

// Creates the head at the first call, even for a count of 0, and afterwards only updates it. The
// layout at the end gives the table the room that a hidden head leaves free.
void KLTClassMemberViewModel::updateTheSameNameMemberCount(std::size_t count) {
  auto screen = controller();
  if (!head) {
    head = std::make_shared<KLTMemberListHead>();
    std::weak_ptr<KLTClassMemberViewModel> weak = weak_from_this();
    // Subscribed only once, when the head is created, so repeated redraws don't open the help page
    // several times for one tap.
    lifetime_ += head->helperSignal().subscribe([weak](rx::Unit) {
      if (auto self = weak.lock()) self->openHelper();
    });
    if (screen) {
      screen->view()->addSubview(head);
      // The creator's tip stays above the head.
      if (auto members = std::dynamic_pointer_cast<KLTClassMemberControllerV3>(screen))
        if (auto tip = members->popover()) screen->view()->bringSubviewToFront(tip);
    }
  }
  head->updateTheSameNameUserCount(static_cast<std::int32_t>(count));
  head->setHidden(count < 1);
  layoutViews();
}

void KLTClassMemberViewModel::openHelper() {
  auto screen = controller();
  if (!screen || !screen->navigationController()) return;
  auto help = routes::screen(routes::HelpPage{KLTHelpPageTypeClassMembers});
  screen->navigationController()->pushViewController(help, true);
}

// ---- the controller ------------------------------------------------------------------------------------------------

KLTClassMemberControllerV3::KLTClassMemberControllerV3() = default;

KLTClassMemberControllerV3::~KLTClassMemberControllerV3() {
  // The manager exists only once viewDidLoad has run; a screen that was never shown has nothing to
  // end.
  if (modelManager) modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

// The number of openings is stored under this key, so a new key would start the count for the tip
// afresh.
std::string KLTClassMemberControllerV3::openTimesKey() { return "KLTClassMemberControllerV3_openTimes"; }

// The root view calls back on each layout, which keeps the list's parts and the tip in place when
// the size changes. The closure holds the controller weakly, because the controller owns the view.
void KLTClassMemberControllerV3::loadView() {
  auto root = std::make_shared<KLTLayoutRootView>(views::Screen::main().bounds());
  auto weak = foundation::weak_this(this);
  root->onLayout = [weak] {
    auto self = weak.lock();
    if (self && self->listViewModel) self->listViewModel->layoutViews();
    if (auto tip = self ? self->popover() : nullptr) {
      const auto width = self->view()->bounds().size.width;
      auto size = tip->sizeThatFits({width / 2, 1e6});
      // The tip is at least half the screen wide and 32 high, with its right edge 6 from the
      // screen's: on a width of 375 that means at least 187.5 wide, ending at 369.
      size.width = std::max(size.width, width / 2);
      size.height = std::max(size.height, 32.0);
      tip->setFrame(Rect(width - 6 - size.width, 0, size.width, size.height));
    }
  };
  setView(root);
}

// Attaches both view models to the view and links them before either gets its viewDidLoad, since
// the list starts loading there and needs its table.
void KLTClassMemberControllerV3::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(classEntity_ ? classEntity_->clazz_name() : std::nullopt);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());

  auto weak = foundation::weak_this(this);
  modelManager = std::make_shared<KLTViewModelManager>();
  listViewModel = KLTViewModel::viewModel<KLTClassMemberViewModel>(classEntity_);
  listViewModel->newMemeberHandler = [weak] {
    if (auto self = weak.lock()) self->addNewContactUser();
  };
  listViewModel->addToViewController(shared_from_this());
  modelManager->registerViewModel(listViewModel);

  navigationViewModel = KLTViewModel::viewModel<KLTMemberNavigationViewModel>(classEntity_);
  navigationViewModel->onInviteHandler = [weak] {
    if (auto self = weak.lock()) self->addNewContactUser();
  };
  navigationViewModel->addToViewController(shared_from_this());
  modelManager->registerViewModel(navigationViewModel);
  listViewModel->setNavigatoinViewModel(navigationViewModel);

  // Runs viewDidLoad for the registered models; a model left out of the manager would also miss
  // viewDidAppear and viewDealloc.
  modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });

  const auto creator = creatorOf(classEntity_);
  const auto me = KLTSignedInUser::userId();
  if (creator && me && *creator == *me) {
    auto& defaults = foundation::UserDefaults::standard();
    openTimes = defaults.integerForKey(openTimesKey());
    // Stored counts of 0, 1 and 2 show the tip, so the creator sees it three times; the next
    // opening finds 3 and leaves it out. Openings by other members are not counted.
    if (openTimes <= 2) {
      showPopOver();
      defaults.setInteger(openTimesKey(), openTimes + 1);
    }
  }
}

void KLTClassMemberControllerV3::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (navigationViewModel)
    KPAdditional::setNavigationRightItems(*this, navigationViewModel->navigationRightCustomerItems());
}

void KLTClassMemberControllerV3::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // This is what lets the list reload after a change was announced while another screen was on
  // top.
  if (modelManager) modelManager->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

void KLTClassMemberControllerV3::pop() {
  if (navigationViewModel) navigationViewModel->pop();
  KLTBaseViewController::pop();
}

// Reached from the list's add row and from the navigation bar's invite action, which share this
// one way to the form.
void KLTClassMemberControllerV3::addNewContactUser() {
  auto nav = navigationController();
  if (!nav) return;
  auto screen = views::Storyboard::named("Contacts").instantiate("KLTNewContactPersonController");
  if (auto contact = std::dynamic_pointer_cast<KLTNewContactPersonController>(screen)) contact->classEntity = classEntity_;
  if (auto base = std::dynamic_pointer_cast<KLTBaseViewController>(screen)) base->setBackTitle(std::string("添加联系人"));
  nav->pushViewController(screen, true);
}

void KLTClassMemberControllerV3::showPopOver() {
  const double width = view()->bounds().size.width;
  // The height of 40 is provisional: the layout pass forced below runs the root view's onLayout,
  // which gives the tip its real size and place.
  auto tip = std::make_shared<KLTPopoverView>(Rect(0, 0, width / 2, 40), KLTPopoverDirectionTop);
  // The tag is the only way back to the tip: no field holds it, and popover finds it by this
  // number.
  tip->setTag(kTipTag);
  tip->setArcPaddingMirrorDirection(true);
  tip->setArcPaddingInDirection(20);
  tip->setPopMessage(kTipMessage);
  view()->addSubview(tip);
  view()->setNeedsLayout();
  view()->layoutIfNeeded();
}

std::shared_ptr<KLTPopoverView> KLTClassMemberControllerV3::popover() {
  // Keeps the question from touching view() before the view has been loaded.
  if (!isViewLoaded()) return nullptr;
  return std::dynamic_pointer_cast<KLTPopoverView>(view()->viewWithTag(kTipTag));
}

// Returns true only when there was a tip to remove, which tells callers to let the tap end there.
// The next tap finds no tip and goes through.
bool KLTClassMemberControllerV3::disMissPopover() {
  auto tip = popover();
  if (!tip) return false;
  tip->removeFromSuperview();
  return true;
}
