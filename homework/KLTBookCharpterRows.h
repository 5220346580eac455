#pragma once
// The chapter and topic rows of the publishing screens: the level-1 and level-2 chapter rows of the chapter screen
// and the chapter and topic rows of the topic list. Each item carries its tree node (KLTBookCharpterModel) as
// datasource; the row's selection button selects or clears everything below the node (16 becomes 1, anything else
// 16) and then calls the item's charpterHandler. The button reads the row's current item at each tap, so a reused
// or re-shown row reports once.
#include <functional>
#include <memory>
#include <string>

#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "store/KLTBookCharpterModel.h"
#include "ui/KPBaseTableViewCell.h"

class KPSeperatorView;

class KLTBookCharpterItem : public views::TableFormItem {
 public:
  std::function<void(const std::shared_ptr<KLTBookCharpterItem>&)> charpterHandler;
  KLTBookCharpterModelPtr node() const { return datasource().object<KLTBookCharpterModel>(); }
};
class KLTBookCharpterLevel1Item : public KLTBookCharpterItem {
 public:
  std::string className() const override { return "KLTBookCharpterLevel1Item"; }
};
class KLTBookCharpterLevel2Item : public KLTBookCharpterItem {
 public:
  std::string className() const override { return "KLTBookCharpterLevel2Item"; }
};
class KLTBookCharpterLevelLastItem : public KLTBookCharpterItem {
 public:
  std::string className() const override { return "KLTBookCharpterLevelLastItem"; }
};
class KLTBookCharpterLevelTopicItem : public KLTBookCharpterItem {
 public:
  std::string className() const override { return "KLTBookCharpterLevelTopicItem"; }
};

// The shared row: selection button on the left, title, page on the right, separator at the bottom (44 points).
class KLTBookCharpterRow : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 44;
  }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  // The image of a selection status: all for 1, part for 0, none otherwise.
  static std::string selectionImageName(std::uint16_t status);
  void onSelectionClick();

  std::shared_ptr<views::Button> btnSelection;
  std::shared_ptr<views::Label> labTitle, labPage;
  std::shared_ptr<views::ImageView> ivExpand;
  std::shared_ptr<KPSeperatorView> vSp;

 protected:
  KLTBookCharpterModelPtr node() const;
  // Whether the button shows for the node, and the usage event of a tap that clears.
  virtual bool showsSelection(const KLTBookCharpterModel& node) const { return node.hasTopic; }
  virtual bool titleActive(const KLTBookCharpterModel& node) const { return node.hasTopic; }
  virtual bool showsExpand() const { return false; }
  virtual std::string clearEvent() const = 0;
  virtual double indent() const { return 14; }
};

class KLTBookCharpterLevel1 : public KLTBookCharpterRow {
 public:
  using KLTBookCharpterRow::KLTBookCharpterRow;
  std::string className() const override { return "KLTBookCharpterLevel1"; }

 protected:
  bool showsExpand() const override { return true; }
  std::string clearEvent() const override { return "content-choose1"; }
};

class KLTBookCharpterLevel2 : public KLTBookCharpterRow {
 public:
  using KLTBookCharpterRow::KLTBookCharpterRow;
  std::string className() const override { return "KLTBookCharpterLevel2"; }

 protected:
  std::string clearEvent() const override { return "content-choose2"; }
  double indent() const override { return 34; }
};

// A last-level chapter of the topic list: grey in every state, so it stands apart from the white topic rows.
class KLTBookCharpterLevelLast : public KLTBookCharpterRow {
 public:
  using KLTBookCharpterRow::KLTBookCharpterRow;
  std::string className() const override { return "KLTBookCharpterLevelLast"; }
  void cellDidLoad() override;

 protected:
  bool showsSelection(const KLTBookCharpterModel& node) const override {
    return node.topics && !node.topics->empty();
  }
  bool titleActive(const KLTBookCharpterModel& node) const override { return showsSelection(node); }
  std::string clearEvent() const override { return "title-choose1"; }
};

class KLTBookCharpterLevelTopic : public KLTBookCharpterRow {
 public:
  using KLTBookCharpterRow::KLTBookCharpterRow;
  std::string className() const override { return "KLTBookCharpterLevelTopic"; }

 protected:
  bool showsSelection(const KLTBookCharpterModel& node) const override { return node.isTopic; }
  bool titleActive(const KLTBookCharpterModel&) const override { return true; }
  std::string clearEvent() const override { return "title-choose2"; }
  double indent() const override { return 34; }
};
