#pragma once
// The numbered-list card: the points of the message's first "number_list" attachment ("data.contents", each a
// one-entry dictionary mark → text) as a stack of units, a large mark on the left and the text on the right, a
// hairline under each unit and one above the first. A unit is the text's height in 14 pt within W − 129 (cut to a
// whole number) + 29, at least 36. A one-line text has its mark centred; a longer one has it level with the first
// line.
#include <memory>
#include <string>
#include <vector>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/foundation/Json.h"
#include "ui/KPLabel.h"
#include "ui/KPSeperatorView.h"

class KLTMessageFormateItem : public KLTBaseMessageSubItem {
 public:
  void pretreatData() override;
  // Every "number_list" attachment, in order (only the first is shown).
  const foundation::Json& numberlist() const { return numberlist_; }
  void setNumberlist(foundation::Json list) { numberlist_ = std::move(list); }

 private:
  foundation::Json numberlist_ = foundation::Json::array();
};

class KLTMessageFormateCardUnit : public views::View {
 public:
  explicit KLTMessageFormateCardUnit(const views::Rect& frame);
  std::string className() const override { return "KLTMessageFormateCardUnit"; }

  static double heightWithFormate(const foundation::Json& point);
  static double heightWithContent(const std::string& text);

  const foundation::Json& datasource() const { return datasource_; }
  // The point; its first key is the mark, its first value the text.
  void setDatasource(const foundation::Json& point);
  const std::string& tagString() const { return tagString_; }
  const std::string& contentString() const { return contentString_; }
  void showData();
  void removeData() {}

  const std::shared_ptr<KPLabel>& labTag() const { return labTag_; }
  const std::shared_ptr<KPLabel>& labContent() const { return labContent_; }
  const std::shared_ptr<KPSeperatorView>& vSpTop() const { return vSpTop_; }
  const std::shared_ptr<KPSeperatorView>& vSpBottom() const { return vSpBottom_; }

 private:
  void initViews();

  foundation::Json datasource_;
  std::string tagString_, contentString_;
  std::shared_ptr<KPLabel> labTag_, labContent_;
  std::shared_ptr<KPSeperatorView> vSpTop_, vSpBottom_;
};

class KLTMessageFormateCard : public KLTBaseMessageSubCard {
 public:
  std::string className() const override { return "KLTMessageFormateCard"; }
  // The sum of the units of the first list's points; 0 without a list.
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void cardDidDisappear() override;
  void showFormate();
  void removeFormate() {}
  const std::vector<std::shared_ptr<KLTMessageFormateCardUnit>>& formateCells() const { return formateCells_; }

 private:
  void initViews();
  std::vector<std::shared_ptr<KLTMessageFormateCardUnit>> formateCells_;
};
