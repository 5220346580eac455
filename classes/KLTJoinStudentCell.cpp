#include "classes/KLTJoinStudentCell.h"

#include "platform/views/Storyboard.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {
const views::Color kTickedColor = views::Color::rgb(227, 239, 247);
constexpr std::int64_t kJoinStudentLineTag = 1;

void addLine(views::View& content) {
  auto line = std::make_shared<KPSeperatorView>(Rect(0, 0, 1, 1));
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setTag(kJoinStudentLineTag);
  content.addSubview(line);
}
void layoutLine(views::View& content) {
  const auto b = content.bounds();
  if (auto line = content.viewWithTag(kJoinStudentLineTag)) line->setFrame(Rect(14, b.height() - 1, b.width() - 14, 1));
}

template <class Cell>
void registerNib(const std::string& name) {
  views::Nib::registerFactory(name, [] {
    auto cell = std::make_shared<Cell>();
    cell->setBackgroundColor(views::Color::white());
    cell->awakeFromNib();
    return cell;
  });
}
}  // namespace

// ---- KLTJoinStudentCell

void KLTJoinStudentCell::awakeFromNib() {
  KPBaseTableViewCell::awakeFromNib();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(kTickedColor);
  auto& content = contentView();
  ivSelected = std::make_shared<views::ImageView>();
  ivSelected->setImage(views::Image::named("class_join_tick"));
  content.addSubview(ivSelected);
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  content.addSubview(labName);
  labStatus = std::make_shared<views::Label>();
  labStatus->setFont(views::Font::system(13));
  labStatus->setTextColor(views::Color::rgb(191, 188, 184));
  labStatus->setTextAlignment(views::TextAlignment::Right);
  labStatus->setHidden(true);
  content.addSubview(labStatus);
  addLine(content);
}

std::int64_t KLTJoinStudentCell::joinStatus() const {
  auto row = itemAs<KLTJoinStudentItem>();
  return row ? row->joinStatus : 2;
}

void KLTJoinStudentCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto row = itemAs<KLTJoinStudentItem>();
  auto child = row ? row->datasource().object<KLTStudentEntity>() : nullptr;
  labName->setText(child ? child->name().value_or("") : "");
  const bool ticked = row && row->studentSelected;
  isChecked_ = ticked;
  ivSelected->setHidden(!ticked);
  setNormalBackgroundColor(ticked ? kTickedColor : views::Color::white());
  const auto status = joinStatus();
  labStatus->setText(showTextWithStatus(status));
  labStatus->setHidden(labStatus->text().empty());
  labName->setTextColor(status == 2 ? views::Color::rgb(68, 68, 68) : views::Color::rgb(191, 188, 184));
  setNeedsLayout();
}

void KLTJoinStudentCell::setIsChecked(bool checked) {
  if (joinStatus() != 2) return;
  isChecked_ = checked;
  ivSelected->setHidden(!checked);
  setSelectionBackgroundColor(checked ? kTickedColor : views::Color::white());
}

std::string KLTJoinStudentCell::showTextWithStatus(std::int64_t status) {
  if (status == 6) return "<等待验证>";
  if (status == 4) return "<已加入>";
  return "";
}

void KLTJoinStudentCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  ivSelected->setFrame(Rect(b.width() - 14 - 20, (b.height() - 20) / 2, 20, 20));
  labStatus->setFrame(Rect(b.width() - 14 - 20 - 8 - 90, 0, 90, b.height()));
  labName->setFrame(Rect(14, 0, b.width() - 150, b.height()));
  layoutLine(contentView());
}

double KLTJoinStudentCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&,
                                          const views::TableFormManager&) {
  return kHeight;
}

// ---- KLTStudentAddCell

void KLTStudentAddCell::awakeFromNib() {
  KPBaseTableViewCell::awakeFromNib();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
  ivIcon = std::make_shared<views::ImageView>();
  ivIcon->setImage(views::Image::named("child_add_icon44"));
  contentView().addSubview(ivIcon);
  labTitle = std::make_shared<views::Label>();
  labTitle->setText("添加孩子");
  labTitle->setFont(views::Font::system(15));
  labTitle->setTextColor(views::Color::rgb(47, 171, 247));
  contentView().addSubview(labTitle);
  addLine(contentView());
}

void KLTStudentAddCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  ivIcon->setFrame(Rect(8, (b.height() - 36) / 2, 36, 36));
  labTitle->setFrame(Rect(50, 0, b.width() - 64, b.height()));
  layoutLine(contentView());
}

double KLTStudentAddCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  return kHeight;
}

namespace KLTJoinStudentCells {

void registerNibs() {
  registerNib<KLTJoinStudentCell>("KLTJoinStudentCell");
  registerNib<KLTStudentAddCell>("KLTStudentAddCell");
}

void registerOn(views::TableView& table) {
  for (const char* name : {"KLTJoinStudentCell", "KLTStudentAddCell"}) {
    const std::string nib = name;
    table.registerCell(nib, [nib] { return views::Nib::load<views::TableViewCell>(nib); });
  }
}

}  // namespace KLTJoinStudentCells
