#pragma once
// The parent's class filter at the top of the class message screen: a 39-pt bar whose title is the current choice
// (all of the child's classes, or one class) with an arrow, and a drop-down list with an all-classes row and one
// row per class, the chosen row checked. Choosing a row reports the class index (−1 for all) and closes the list;
// while open the view is as high as the screen, so a touch outside the list and the bar closes it and passes on
// to what lies beneath. Built in code under the interface file names "KLTFilterView" and "KLTInviteClassCell".
//
// `setSelectedIndex` takes a class index (−1 all); `selectedIndex` answers the row (0 all, i + 1 class i).
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KPBaseTableViewCell.h"

// A row of the filter: its datasource is the class record, or nothing for the all-classes row.
class KLTInviteClassCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTInviteClassCell"; }
  // White, light sand while selected.
  void awakeFromNib() override;
  void layoutSubviews() override;

  KLTClassEntityPtr classEntity() const { return class_; }
  void setClassEntity(const KLTClassEntityPtr& clazz) { class_ = clazz; }
  bool filterChecked() const { return filterChecked_; }
  // The icon, text and colour of the row kind (decided by the class set before) and check.
  void setFilterChecked(bool checked);

  std::shared_ptr<views::ImageView> ivIcon;
  std::shared_ptr<views::Label> labName;

 private:
  KLTClassEntityPtr class_;
  bool filterChecked_ = false;
};

class KLTFilterView;

// An optional listener of the filter; every operation does nothing unless overridden. The parent tool bar uses the
// filter's handler instead, so the app sets no delegate.
class KLTFilterViewDelegate {
 public:
  virtual ~KLTFilterViewDelegate() = default;
  // The chosen row (0 all classes, i + 1 class i).
  virtual void filterViewDidSelectAtIndex(KLTFilterView&, std::int64_t) {}
  // The one chosen class, or every class for the all-classes row.
  virtual void filterViewDidSelectClassObj(KLTFilterView&, const std::vector<KLTClassEntityPtr>&) {}
  virtual void didShowFilterView(KLTFilterView&) {}
  virtual void didHideFilterView(KLTFilterView&) {}
};

class KLTFilterView : public views::View, public views::TableViewDataSource, public views::TableViewDelegate {
 public:
  static constexpr double kBarHeight = 39;
  static constexpr double kRowHeight = 44;

  std::string className() const override { return "KLTFilterView"; }
  // Builds the bar and the list; the view must be owned by a shared pointer.
  void awakeFromNib();
  void initData();
  void layoutSubviews() override;

  const std::vector<KLTClassEntityPtr>& classes() const { return classes_; }
  void setClasses(std::vector<KLTClassEntityPtr> classes);
  std::int64_t selectedIndex() const { return selectedRow_; }
  void setSelectedIndex(std::int64_t classIndex);
  std::function<void(std::int64_t classIndex)> onClassClickHandler;
  // Not retained.
  std::shared_ptr<KLTFilterViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KLTFilterViewDelegate>& delegate) { delegate_ = delegate; }

  // Opens the list while the view is no higher than the bar, else closes it.
  void showFilter();
  void show();
  void hide();
  bool isOpen() const { return open_; }

  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<views::Button>& filterButton() const { return btnFilter_; }
  const std::shared_ptr<views::ImageView>& arrow() const { return ivArrow_; }

  std::shared_ptr<views::View> hitTest(views::Point p) override;

  std::int64_t numberOfRows(views::TableView&, std::int64_t section) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView&, const views::IndexPath& indexPath) override;
  double heightForRow(views::TableView&, const views::IndexPath&) override { return kRowHeight; }
  void didSelectRow(views::TableView& table, const views::IndexPath& indexPath) override;

 private:
  std::vector<KLTClassEntityPtr> classes_, rows_;
  std::int64_t selectedRow_ = 0;
  bool open_ = false;
  double tableHeight_ = 0;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<views::Button> btnFilter_;
  std::shared_ptr<views::ImageView> ivArrow_;
  std::shared_ptr<views::View> line_;
  std::weak_ptr<KLTFilterViewDelegate> delegate_;
};
