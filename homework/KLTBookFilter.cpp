/*
 * Lets the teacher narrow the book list by edition, subject and grade, or search it by text. The
 * filter bar builds its three lists from the configuration, shows one in an alert per tap and
 * keeps the choice in an observable property; the view models load the bars by nib name and pass
 * those properties on as signals. Until addToViewController has run there is no bar, and the
 * models answer with empty values. The navigation model adds the search button, pushes the search
 * screen and forwards the attachment chosen there to its own handler.
 */
#include "homework/KLTBookFilter.h"

#include <algorithm>
#include <cstdlib>

#include "store/KLTAppConfig.h"
#include "homework/KLTExerciseBooksContoroller.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPSeperatorView.h"
#include "ui/KPTextField.h"
#include "ui/ViewControllerAdditional.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;
using KLTHomeworkText::localized;
using views::Rect;

// any_cast matches the stored type exactly: only a KLTClassEntityPtr is found, and an empty any or
// a pointer of another type gives null.
KLTClassEntityPtr classOfData(const std::any& data) {
  if (auto p = std::any_cast<KLTClassEntityPtr>(&data)) return *p;
  return nullptr;
}

namespace {

std::shared_ptr<KPSeperatorView> hairline() {
  auto line = std::make_shared<KPSeperatorView>();
  line->setSpColor(KLTColor::grayColor02());
  return line;
}

// The integer a configuration key stands for; keys that are not numbers sort after every number.
std::pair<bool, long long> sortKey(const std::string& key) {
  // strtoll stops at the first character it cannot use, so the key counts as a number only if the
  // end was reached: "10" gives {false, 10}, "12a" gives {true, 0}. As false sorts before true,
  // numbers come first, and they compare by value, so "2" precedes "10".
  char* end = nullptr;
  const long long n = std::strtoll(key.c_str(), &end, 10);
  const bool numeric = !key.empty() && end && *end == '\0';
  return {!numeric, numeric ? n : 0};
}

}  // namespace

// ---- filter bar ----

std::vector<Json> KLTBookFilterView::filterList(const std::optional<Json>& member, const std::string& allText) {
  // A missing member, or one that is not an object, leaves only the catch-all entry. For {"10": B,
  // "2": A} the result is the catch-all, then A, then B. The stable sort keeps keys that are not
  // numbers in the order items() gave them.
  std::vector<Json> list;
  if (member && member->is_object()) {
    for (const auto& [key, value] : member->items()) list.push_back(Json{{"key", key}, {"value", value}});
    std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
      return sortKey(a["key"].get<std::string>()) < sortKey(b["key"].get<std::string>());
    });
  }
  // Inserted after the sort so that it stays first whatever the keys are. Its key is the number 0
  // while the configured keys are strings, so it never compares equal to a configured entry.
  list.insert(list.begin(), Json{{"key", 0}, {"value", allText}});
  return list;
}

KLTBookFilterView::KLTBookFilterView() {
  setBackgroundColor(views::Color::white());
  // The lists are built once per bar: a configuration arriving later is not picked up.
  std::optional<Json> config;
  // Without the configuration bean, or without a usable value at this path, config does not hold
  // an object. member() then returns none for each name and the three lists hold just their
  // catch-all entry.
  if (auto appConfig = di::getBeanFromDIContainer<KLTAppConfig>())
    config = appConfig->config02ValueForKeyPath("common.book_config");
  auto member = [&](const char* name) -> std::optional<Json> {
    if (!config || !config->is_object() || !config->contains(name)) return std::nullopt;
    return (*config)[name];
  };
  publishValues = filterList(member("version"), localized("TEXT_BOOK_FILTER_MATERIAL_ALL"));
  subjectValues = filterList(member("subject"), localized("TEXT_BOOK_FILTER_SUBJECT_ALL"));
  gradeValues = filterList(member("grade"), localized("TEXT_BOOK_FILTER_GRADE_ALL"));

  auto makeButton = [this](const std::string& title) {
    auto b = std::make_shared<views::Button>();
    b->setTitle(title);
    b->setTitleColor(views::Color::rgb(68, 68, 68));
    b->titleLabel()->setFont(views::Font::system(13));
    addSubview(b);
    return b;
  };
  // The first titles name the category, not the "all" entry, because nothing is chosen yet.
  // openList replaces them once a choice is made.
  btnPublish = makeButton(localized("TEXT_BOOK_FILTER_MATERIAL"));
  btnSubject = makeButton(localized("TEXT_BOOK_FILTER_SUBJECT"));
  btnGrade = makeButton(localized("TEXT_BOOK_FILTER_GRADE"));
  for (const auto& b : {btnPublish, btnSubject, btnGrade}) {
    b->addTarget(
        [this](views::Control& sender, views::ControlEvent) {
          onFilterClick(static_cast<const views::Button&>(sender));
        },
        views::ControlEvent::TouchUpInside);
  }
  spBottom = hairline();
  addSubview(spBottom);
  for (int i = 0; i < 2; ++i) {
    spBtn.push_back(hairline());
    addSubview(spBtn.back());
  }
}

void KLTBookFilterView::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  // One device pixel for every separator.
  const double pixel = 1 / views::Screen::main().scale();
  const double third = w / 3;
  btnPublish->setFrame(Rect(0, 0, third, h));
  btnSubject->setFrame(Rect(third, 0, third, h));
  // The last button takes what the first two leave, so the three fill the width exactly.
  btnGrade->setFrame(Rect(2 * third, 0, w - 2 * third, h));
  spBottom->setFrame(Rect(0, h - pixel, w, pixel));
  // For a bar 300 wide and 40 high the two lines stand at x 100 and 200, 20 high and starting at y
  // 10.
  for (std::size_t i = 0; i < spBtn.size(); ++i) spBtn[i]->setFrame(Rect(third * (i + 1), 10, pixel, h - 20));
}

void KLTBookFilterView::onFilterClick(const views::Button& sender) {
  // The sender is recognised by its address, so a button other than the three does nothing.
  if (&sender == btnPublish.get()) {
    openList(publishValues, selectedPublish, btnPublish, "book-choosesession");
  } else if (&sender == btnSubject.get()) {
    openList(subjectValues, selectedSubject, btnSubject, "book-choosesubject");
  } else if (&sender == btnGrade.get()) {
    openList(gradeValues, selectedGrade, btnGrade, "book-chooseclass");
  }
}

void KLTBookFilterView::openList(const std::vector<Json>& list, rx::Property<std::optional<Json>>& selected,
                                 const std::shared_ptr<views::Button>& button, const std::string& event) {
  device::Analytics::shared().event(event);
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = views::EdgeInsets{0, 14, 0, 0};
  alert->buttonTitleColor = views::Color::rgb(51, 51, 51);
  std::vector<std::string> titles;
  // An entry whose value is not usable as text gets an empty title instead of being left out.
  // Titles and entries must stay the same length, because the alert reports only an index.
  for (const auto& entry : list) titles.push_back(foundation::json::textValue(entry["value"]).value_or(""));
  alert->setButtonTitles(titles);
  const auto chosen = selected.get();
  // The earlier choice is found by comparing whole entries, key and value. With no choice so far
  // the alert's selection colour and index are left untouched.
  const auto at = chosen ? std::find(list.begin(), list.end(), *chosen) : list.end();
  if (at != list.end()) {
    alert->buttonSelectColor = views::Color::rgb(47, 171, 247);
    alert->selectIndex = static_cast<std::int32_t>(at - list.begin());
  }
  std::weak_ptr<views::Button> weakButton = button;
  // The list and titles are copied, since the alert outlives this call, but the property is
  // captured by reference. It is touched only after the weak button could be locked; a button that
  // is gone or an index outside the list ends the handler.
  alert->onSelectHandler = [list, &selected, weakButton, titles](std::int64_t index) {
    auto b = weakButton.lock();
    if (!b || index < 0 || index >= static_cast<std::int64_t>(list.size())) return;
    // Choosing the catch-all stores its entry too, so key 0 means "all" was picked while an empty
    // property means nothing was picked.
    selected.set(list[static_cast<std::size_t>(index)]);
    b->setTitle(titles[static_cast<std::size_t>(index)]);
    b->setTitleColor(views::Color::rgb(68, 68, 68));
  };
  alert->show();
}

// ---- filter view model ----

void KLTBookFilterViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // The view is loaded by the name registered in registerHomeworkClasses, so that has to run
  // first.
  filterView = views::Nib::load<KLTBookFilterView>("KLTBookFilterView");
  setView(filterView);
  controller->view()->addSubview(filterView);
}

std::optional<Json> KLTBookFilterViewModel::selectedPublish() const {
  return filterView ? filterView->selectedPublish.get() : std::nullopt;
}
std::optional<Json> KLTBookFilterViewModel::selectedSubject() const {
  return filterView ? filterView->selectedSubject.get() : std::nullopt;
}
std::optional<Json> KLTBookFilterViewModel::selectedGrade() const {
  return filterView ? filterView->selectedGrade.get() : std::nullopt;
}

rx::Signal<rx::Unit> KLTBookFilterViewModel::filterChanges() const {
  // Subscribe after addToViewController: a signal taken earlier is the empty one and reports
  // nothing, even when the bar is added later.
  if (!filterView) return rx::Signal<rx::Unit>::empty();
  // The value is dropped, so an observer learns only that something changed and reads the three
  // selected getters for the current choices.
  auto unit = [](const std::optional<Json>&) { return rx::unit; };
  return rx::merge(filterView->selectedPublish.changes().map(unit), filterView->selectedSubject.changes().map(unit),
                   filterView->selectedGrade.changes().map(unit));
}

// ---- search bar ----

KLTBookSearchBar::KLTBookSearchBar() {
  setBackgroundColor(views::Color::white());
  tfSearch = std::make_shared<KPTextField>();
  tfSearch->setFont(views::Font::system(14));
  views::TextAttributes placeholder;
  placeholder.color = KLTColor::grayColor02();
  placeholder.font = views::Font::system(14);
  tfSearch->setAttributedPlaceholder(views::AttributedString(localized("TEXT_EXERCISE_SEARCH_PLACEHOLDER"), placeholder));
  vSp = hairline();
  addSubview(tfSearch);
  addSubview(vSp);
  auto* sp = vSp.get();
  tfSearch->addTarget(
      [sp](views::Control&, views::ControlEvent) {
        sp->setSpColor(KLTColor::blueColor01());
        sp->setNeedsDisplay();
      },
      views::ControlEvent::EditingDidBegin);
  tfSearch->addTarget(
      [sp](views::Control&, views::ControlEvent) {
        sp->setSpColor(KLTColor::grayColor02());
        sp->setNeedsDisplay();
      },
      views::ControlEvent::EditingDidEnd);
  // text() and didChangeText() read this property and not the field, so this block is what keeps
  // them in step with the typing.
  tfSearch->setDidChangeBlock([this](views::TextField& field) { text_.set(field.text()); });
}

void KLTBookSearchBar::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  tfSearch->setFrame(Rect(14, 0, w - 28, h - 1));
  vSp->setFrame(Rect(14, h - 1, w - 28, 1));
}

void KLTBookSearchBar::didMoveToWindow() {
  views::View::didMoveToWindow();
  // The field can take the keyboard only once the bar is in the window.
  if (window()) tfSearch->becomeFirstResponder();
}

// ---- search view model ----

void KLTBookSearchViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  searchBar = views::Nib::load<KLTBookSearchBar>("KLTBookSearchBar");
  setView(searchBar);
  controller->view()->addSubview(searchBar);
}

rx::Signal<std::string> KLTBookSearchViewModel::didChangeText() const {
  return searchBar ? searchBar->didChangeText() : rx::Signal<std::string>::empty();
}

std::string KLTBookSearchViewModel::text() const { return searchBar ? searchBar->text() : std::string(); }

void KLTBookSearchViewModel::pop() {
  if (searchBar) searchBar->endEditing();
}

// ---- navigation view model ----

void KLTBookFilterNavViewModel::viewWillAppear(bool animated) {
  KLTViewModel::viewWillAppear(animated);
  auto owner = controller();
  if (!owner) return;
  auto button = std::make_shared<views::Button>(Rect(0, 0, 48, 44));
  // The insets take 24 of the 44 points in height and 28 of the 48 in width, which leaves a 20 by
  // 20 image inside a larger touch area.
  button->setImageEdgeInsets(views::EdgeInsets{12, 6, 12, 22});
  button->imageView()->setContentMode(views::ContentMode::ScaleAspectFit);
  button->setImage(views::Image::named("common_search"));
  button->setImage(views::Image::named("common_search_h"), views::ControlState::Highlighted);
  // weak_from_this needs the model to be owned by a shared_ptr; otherwise the pointer is empty and
  // taps do nothing. Holding the model weakly also keeps the button from prolonging its life.
  std::weak_ptr<KLTBookFilterNavViewModel> weak = weak_from_this();
  button->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        if (auto self = weak.lock()) self->onSearchClick();
      },
      views::ControlEvent::TouchUpInside);
  // Only a weak reference is kept: the bar item holds the button, and searchButton() gives null
  // once nothing else owns it.
  searchButton_ = button;
  KPAdditional::setNavigationRightItem(*owner, views::BarButtonItem::withView(button), 0);
}

void KLTBookFilterNavViewModel::onSearchClick() {
  auto owner = controller();
  auto navigation = owner ? owner->navigationController() : nullptr;
  // Checked before the event is sent, so a tap without a navigation controller is not counted.
  if (!navigation) return;
  device::Analytics::shared().event("book-search");
  auto search = std::dynamic_pointer_cast<KLTExerciseBooksContoroller>(
      views::Storyboard::named("Exercise").instantiate("KLTExerciseBooksContoroller"));
  if (!search) return;
  std::weak_ptr<KLTBookFilterNavViewModel> weak = weak_from_this();
  // The model's handler is looked up when an attachment arrives, not now, so one set or replaced
  // after the push is still used. If the model is gone by then, the choice is dropped.
  search->selectedHomeworkAttachements = [weak](const Json& attachment) {
    auto self = weak.lock();
    if (self && self->selectedHomeworkAttachements) self->selectedHomeworkAttachements(attachment);
  };
  // The class and the handler are set before the push, so the search screen has both when it
  // appears. The class is null if the model's data holds something else.
  search->setClassObj(classOfData(data()));
  navigation->pushViewController(search, true);
}
