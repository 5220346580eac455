#pragma once
// The notice settings: a switch each for the sound and the vibration of new events, read from the app settings
// when the screen loads. A switch changes the setting in memory at once; leaving by the back item saves the
// settings (they are also saved whenever the app resigns active). Scene "KLTNoticeSettingController" of the
// storyboard "Mine".
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/views/Label.h"
#include "platform/views/Switch.h"
#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

// A row with a title and a switch; its datasource is a pair [title, on]. The interface file "KLTNoticeSettingCell".
class KLTNoticeSettingCell : public KPBaseTableViewCell {
 public:
  KLTNoticeSettingCell();
  std::string className() const override { return "KLTNoticeSettingCell"; }
  void layoutSubviews() override;

  // Shows the pair's title and sets the switch to its value.
  void setDatasource(const foundation::Json& pair);
  // The switch moved: "声音" sets useSound, "震动" useVibrate; another title changes nothing.
  void onSwitchChange();

  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::Switch> switchView;
};

class KLTNoticeSettingController : public KLTBaseViewController, public views::TableViewDataSource,
                                   public views::TableViewDelegate {
 public:
  std::string className() const override { return "KLTNoticeSettingController"; }
  void loadView() override;
  void viewDidLoad() override;
  // The base pop, then the settings are saved.
  void pop() override;

  std::shared_ptr<views::TableView> table;
  // [title, on] per row: sound, then vibration.
  foundation::Json datasource = foundation::Json::array();

  std::int64_t numberOfRows(views::TableView&, std::int64_t) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& indexPath) override;
  double heightForRow(views::TableView&, const views::IndexPath&) override { return 44; }

 private:
  void initData();
  void initViews();
};
