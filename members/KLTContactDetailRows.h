#pragma once
// The rows of the contact detail screens: a header row (avatar and the member's name, for a parent the relation
// below it), phone rows (a teacher's or parent's own number, or one row per parent of a student), the child's review
// notebook count and a thin separator row. Each cell fills itself from its item's record before every display.
//
// Phone numbers follow the one masking rule of the kit (KLTConfirmItemCell::phoneFormatString): a parent viewer
// sees other parents' and students' parents' numbers masked; teachers, and anybody on their own row, see them in
// full; teacher rows are never masked. A phone row reports the dialable number it shows (digits only) through its
// item's `phone`, which the screen watches to arm its call and SMS buttons. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Property.h"
#include "ui/KPBaseTableViewCell.h"

namespace views {
class Button;
class ImageView;
class Label;
}  // namespace views

class KLTContactInfoItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTContactInfoItem"; }
  // a KLTUserType.
  std::int64_t targetType = 0;
  // For a parent: the name of the child the parent belongs to.
  std::optional<std::string> studentName;
};

class KLTContactPhoneItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTContactPhoneItem"; }
  std::int64_t targetType = 0;
  // Written by the cell: the last dialable number it showed (never cleared by a later masked fill).
  rx::Property<std::optional<std::string>> phone;
};

// Its record is the child's number of review notebooks.
class KLTContactReviewCountItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTContactReviewCountItem"; }
};

class KLTContactInfoCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTContactInfoCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 136;
  }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  void showData(const foundation::Json& member);
  void showTeacherInfo(const foundation::Json& member);
  void showParentInfo(const foundation::Json& member);
  void showStudentInfo(const foundation::Json& member);

  std::shared_ptr<views::Button> btnHeader;
  std::shared_ptr<views::Label> labName, labIdentify;

 private:
  std::shared_ptr<views::View> separator_;
  // The name line's offset from the row's vertical centre: −10 with a relation line below, else 0.
  double nameOffset_ = -10;
};

class KLTContactPhoneCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTContactPhoneCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 56;
  }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  void showData(const foundation::Json& member);
  void showTeacherInfo(const foundation::Json& member);
  void showParentInfo(const foundation::Json& member);
  void showStudentInfo(const foundation::Json& member);
  // The row is the signed-in user's own: its "user_id" (or its "oid" when it has no "user_id") is the user's id.
  static bool isSelf(const foundation::Json& member);
  // The number as the signed-in user may see it.
  static std::string shownPhone(const foundation::Json& member);

  std::shared_ptr<views::Label> labIdentify, labPhone;
  std::shared_ptr<views::ImageView> ivIndicator;

 private:
  void showNumber(const std::string& text, bool report);
  std::shared_ptr<views::View> separator_;
};

class KLTContactReviewCountCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTContactReviewCountCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 56;
  }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void showData(const foundation::Json& count);

  std::shared_ptr<views::Label> nameLabel, countLabel;
  std::shared_ptr<views::ImageView> ivIndicator;

 private:
  std::shared_ptr<views::View> separator_;
};

class KLTSepHeightLineCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTSepHeightLineCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 5;
  }
  void cellDidLoad() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::View> separator_;
};
