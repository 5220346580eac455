#pragma once
// The older personal panel: the user's name and role, a role-switch button with the other role's dot, an account
// button and a fixed tree of rows built in code (groups that expand and collapse in place, and plain rows). None
// of its actions opens anything and no screen creates it; each appearance rebuilds the rows collapsed.
// Main thread only.
#include <memory>
#include <vector>

#include "home/KLTTeacherHome.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/ImageView.h"
#include "ui/KLTBaseViewController.h"

class KLTMineCellModel {
 public:
  bool isExpand = false;
  // "icon", "text", and "key" or "subs" (a group's sub-row models, std::shared_ptr<KLTMineCellModel>).
  foundation::Json data;
  std::vector<std::shared_ptr<KLTMineCellModel>> subs;
};

class KLTMineCell : public views::TableViewCell {
 public:
  KLTMineCell();
  std::string className() const override { return "KLTMineCell"; }
  void setDatasource(const std::shared_ptr<KLTMineCellModel>& model);
  void showFeedbackBadge(const KLTMineCellModel& model);
  void showActivityBadge(const KLTMineCellModel& model);
  void showVersionBadge(const KLTMineCellModel& model);
  void showOtherBadge(const KLTMineCellModel& model);
  void layoutSubviews() override;

  std::shared_ptr<views::ImageView> ivIcon;
  std::shared_ptr<KLTBadgeView> vBadge;
  std::shared_ptr<views::Label> labTitle;

 private:
  void makeDot();
};

class KLTMainLeftController : public KLTBaseViewController,
                              public views::TableViewDataSource,
                              public views::TableViewDelegate {
 public:
  std::string className() const override { return "KLTMainLeftController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews();

  void resetData();
  void addChoseCellModel(const foundation::Json& row);
  void resetUI();
  void showName();
  void showOrHideOtherRoleBadge();
  // Expands or collapses a group row; false for a leaf.
  bool addOrRemoveMineSub(std::size_t row);

  std::int64_t numberOfRows(views::TableView&, std::int64_t section) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& path) override;
  double heightForRow(views::TableView&, const views::IndexPath&) override { return 44; }
  void didSelectRow(views::TableView& table, const views::IndexPath& path) override;

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::Button> header, btnChange, btnAccountEdit;
  std::shared_ptr<views::Label> labName, labAddress, labRole;
  std::shared_ptr<views::View> vBadgeOther;
  std::vector<std::shared_ptr<KLTMineCellModel>> datasources;

 private:
  rx::Lifetime lifetime_;
};
