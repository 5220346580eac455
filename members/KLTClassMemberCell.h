#pragma once
// One row of the class member list: a teacher or a student, and under an unfolded student that student's parents.
// - KLTClassMemberItem: the row item; its datasource is the row's member dictionary (a JSON copy as the member list
//   keeps it). The screen sets the flags and handlers; the cell sets `currMember` to the member a tap or long press
//   was about just before it calls a handler.
// - KLTMemberItemView: one member tile (head with one or two characters of the actual name, display name, phone line
//   for teacher viewers, creator tag, not-registered dot, fold arrow); it reports taps and the start of a long press.
// - KLTClassMemberCell: the student tile and the container of parent tiles (rebuilt on every display).
// - KLTMemberAddCell: the add row shown to the class's creator.
// Tiles decide nothing: every gesture goes to the item's handlers. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/Gesture.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/View.h"
#include "ui/KPBaseTableViewCell.h"

namespace views {
class Button;
class ImageView;
class Label;
}  // namespace views

class KLTClassMemberItem : public views::TableFormItem {
 public:
  using Json = foundation::Json;
  std::string className() const override { return "KLTClassMemberItem"; }

  // The row's member (a teacher or a student).
  Json member() const { return datasource().jsonOrNull(); }

  bool isShowParents = false;
  bool isTeacherScan = false;
  // The member the last reported gesture was about: the row's member or one of its parents.
  Json currMember;
  // A tap on the row's tile (isTapSub false) or on a parent tile (true).
  std::function<void(const std::shared_ptr<KLTClassMemberItem>& item, bool isTapSub)> selectionCellItemHandler;
};

class KLTMemberItemView : public views::View, public views::GestureRecognizerDelegate {
 public:
  using Handle = std::function<void(KLTMemberItemView& tile)>;
  static constexpr double kHeight = 52;

  KLTMemberItemView();
  std::string className() const override { return "KLTMemberItemView"; }
  // Adds the tap and long-press recognisers (the tile is their delegate); called once by make().
  static std::shared_ptr<KLTMemberItemView> make();

  foundation::Json member;
  bool isSub = false;
  bool isShowArc = false;
  bool isExpand = false;
  bool isTeacherScan = false;
  Handle selecionHandle;
  Handle longPressSelecionHandle;

  // Shows `member` according to the flags.
  void updateUI();

  // The tile's display name ("%@老师<%@>", "%@同学", …) for a non-parent tile.
  static std::string displayName(const foundation::Json& member);
  // The text on the head: a student's actual name when shorter than 3 characters, else its last 2; a teacher's
  // first character; nothing for other types (the head keeps what it had). Cut on character boundaries.
  static std::optional<std::string> headText(const foundation::Json& member);

  std::shared_ptr<views::ImageView> ivHeader;
  std::shared_ptr<views::Label> labName, labTag, phoneLabel, headLabel;
  std::shared_ptr<views::Button> btnAction;
  std::shared_ptr<views::ImageView> dotView;
  std::shared_ptr<views::View> stateView;

  void layoutSubviews() override;
  bool gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) override;

 private:
  void showState(views::GestureState state);
  bool phoneShown_ = false;
};

class KLTClassMemberCell : public KPBaseTableViewCell {
 public:
  explicit KLTClassMemberCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
  std::string className() const override { return "KLTClassMemberCell"; }

  // 52, or 52 + 52 × the number of parents while they are unfolded.
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  void cellDidLoad() override;
  void awakeFromNib() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  std::shared_ptr<KLTClassMemberItem> memberItem() const { return itemAs<KLTClassMemberItem>(); }

  std::shared_ptr<KLTMemberItemView> studentView;
  std::shared_ptr<views::View> subItemView;

  void tapCellItemHead();
  void tapCellItem();
  void longTapCell();
  void tapSubItem(std::int64_t index);
  void longTapSubCell(std::int64_t index);

 private:
  void applyColors();
  void build();
};

class KLTMemberAddCell : public KPBaseTableViewCell {
 public:
  explicit KLTMemberAddCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                            std::string reuseIdentifier = {});
  std::string className() const override { return "KLTMemberAddCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 52;
  }
  void cellDidLoad() override;
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::shared_ptr<views::Button> addButton;
};
