#pragma once
// The book choice above the book lists: the filter bar of the chooser (publisher edition, subject and grade, each a
// list from the server configuration "common.book_config" with an "all" entry of key 0 in front), the search bar of
// the search screen, their view models, and the chooser's navigation model with its search button. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "store/KLTClass.h"

class KPSeperatorView;
class KPTextField;

// The filter bar ("KLTBookFilterView"): three buttons that each open their list as a list alert; a choice becomes
// the observable chosen entry {"key", "value"} and the button's title.
class KLTBookFilterView : public views::View {
 public:
  KLTBookFilterView();
  std::string className() const override { return "KLTBookFilterView"; }
  void layoutSubviews() override;

  // A configuration member as entries sorted by the integer value of their keys (keys that are not numbers after
  // the numbers), behind the catch-all entry {"key": 0, "value": allText}.
  static std::vector<foundation::Json> filterList(const std::optional<foundation::Json>& member,
                                                  const std::string& allText);

  void onFilterClick(const views::Button& sender);

  std::shared_ptr<views::Button> btnPublish, btnSubject, btnGrade;
  std::shared_ptr<KPSeperatorView> spBottom;
  std::vector<std::shared_ptr<KPSeperatorView>> spBtn;
  std::vector<foundation::Json> publishValues, subjectValues, gradeValues;
  // The chosen entries; none until the teacher chooses. Changes are announced to their observers.
  rx::Property<std::optional<foundation::Json>> selectedPublish, selectedSubject, selectedGrade;

 private:
  void openList(const std::vector<foundation::Json>& list, rx::Property<std::optional<foundation::Json>>& selected,
                const std::shared_ptr<views::Button>& button, const std::string& event);
};

class KLTBookFilterViewModel : public KLTViewModel {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  std::shared_ptr<KLTBookFilterView> filterView;
  std::optional<foundation::Json> selectedPublish() const;
  std::optional<foundation::Json> selectedSubject() const;
  std::optional<foundation::Json> selectedGrade() const;
  // A value for every change of one of the three choices (nothing at subscription).
  rx::Signal<rx::Unit> filterChanges() const;
};

// The search bar ("KLTBookSearchBar"): the field takes the keyboard as soon as the bar is in the window; the line
// below turns blue while editing.
class KLTBookSearchBar : public views::View {
 public:
  KLTBookSearchBar();
  std::string className() const override { return "KLTBookSearchBar"; }
  void layoutSubviews() override;
  void didMoveToWindow() override;

  std::shared_ptr<KPTextField> tfSearch;
  std::shared_ptr<KPSeperatorView> vSp;
  std::string text() const { return text_.get(); }
  // The field's text: the current one first, then every change; ends when the bar goes away.
  rx::Signal<std::string> didChangeText() const { return text_.valueAndChanges(); }

 private:
  rx::Property<std::string> text_{std::string()};
};

class KLTBookSearchViewModel : public KLTViewModel {
 public:
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  std::shared_ptr<KLTBookSearchBar> searchBar;
  rx::Signal<std::string> didChangeText() const;
  std::string text() const;
  // Ends editing: the keyboard goes away.
  void pop() override;
};

// The chooser's navigation model: the search button on every appearance, which opens the search screen.
class KLTBookFilterNavViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTBookFilterNavViewModel> {
 public:
  std::function<void(const foundation::Json& attachment)> selectedHomeworkAttachements;
  void viewWillAppear(bool animated) override;
  void onSearchClick();
  // The button of the last appearance.
  std::shared_ptr<views::Button> searchButton() const { return searchButton_.lock(); }

 private:
  std::weak_ptr<views::Button> searchButton_;
};

// The class record a homework screen's data holds (none when it holds something else).
KLTClassEntityPtr classOfData(const std::any& data);
