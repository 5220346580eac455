/*
 * Builds the minute wheel and the send button, and reports the chosen minutes to the delegate. The
 * constructor makes the subviews; awakeFromNib then fills the row texts and gives the picker its
 * callbacks, so it has to run before the wheel can show a row. Colour has two sources that share
 * defaultRow_: rowView paints the default row when a label is made, and the selection callback
 * repaints the labels in sight and then drops the default. Sending reads the wheel's own
 * selection, not defaultRow_.
 */
#include "homework/KLTTimeChoiceView.h"

#include <cstdlib>

#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Label.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {
const views::Color kChosen = views::Color::rgb(47, 171, 247);
const views::Color kOther = views::Color::rgb(217, 217, 217);
}  // namespace

KLTTimeChoiceView::KLTTimeChoiceView() : views::View(Rect(0, 0, 260, 300)) {
  setBackgroundColor(views::Color::white());
  layer().setCornerRadius(6);
  setClipsToBounds(true);
  picker = std::make_shared<views::PickerView>(Rect(0, 20, 260, 216));
  btnSend = std::make_shared<views::Button>();
  btnSend->setTitle(KLTHomeworkText::localized("TEXT_EXERCISE_TIME_SEND"));
  btnSend->setTitleColor(views::Color::white());
  addSubview(picker);
  addSubview(btnSend);
  // The picker starts at 20 and is 216 high, so its middle is at 128; a 36-point label from 110 to
  // 146 stands level with the selected row. layoutSubviews keeps the picker's top and height, so
  // this frame stays right.
  auto unit = std::make_shared<views::Label>(Rect(170, 20 + 108 - 18, 60, 36));
  unit->setText(KLTHomeworkText::localized("TEXT_EXERCISE_TIME_UNIT"));
  unit->setTextColor(KLTColor::grayColor03());
  unit->setFont(views::Font::system(14));
  addSubview(unit);
}

void KLTTimeChoiceView::awakeFromNib() {
  const std::vector<std::string> values{"5", "10", "15", "20", "30", "45", "60", "90", "120"};
  // Emptied first, so a second call does not append another 900 rows.
  timeArrary.clear();
  timeArrary.reserve(values.size() * 100);
  // Row r shows values[r % 9]: row 13 is 13 - 9 = 4, which is "30".
  for (int copy = 0; copy < 100; ++copy) timeArrary.insert(timeArrary.end(), values.begin(), values.end());
  btnSend->setBackgroundColor(KLTColor::blueColor01());

  // The view owns the picker and the button, which hold these callbacks; a strong reference here
  // would keep the view alive for good.
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  picker->numberOfComponents = [](views::PickerView&) { return 1; };
  picker->numberOfRowsInComponent = [self](views::PickerView&, int) {
    auto v = self();
    return v ? static_cast<int>(v->timeArrary.size()) : 0;
  };
  picker->rowHeightForComponent = [](views::PickerView&, int) { return kRowHeight; };
  // A new label for every row: a reused one would keep the colour of another row.
  picker->viewForRow = [self](views::PickerView&, int row, int, const std::shared_ptr<views::View>&) {
    auto v = self();
    return v ? v->rowView(row) : nullptr;
  };
  picker->didSelectRow = [self](views::PickerView& p, int row, int component) {
    auto v = self();
    if (!v) return;
    // Only the row the wheel stopped at is blue: the one chosen before goes back to the other rows' colour.
    for (int other = 0; other < p.rowsInComponent(component); ++other)
      if (auto label = std::dynamic_pointer_cast<views::Label>(p.viewForRowInSight(other, component)))
        label->setTextColor(other == row ? kChosen : kOther);
    // From here on rowView makes every label in the other rows' colour, until setDefaultRow names
    // a new default.
    v->defaultRow_ = kNoRow;
  };
  btnSend->addTarget(
      [self](views::Control&, views::ControlEvent) {
        if (auto v = self()) v->onSendCick();
      },
      views::ControlEvent::TouchUpInside);
  // Reloaded only now that the callbacks are in place and timeArrary is filled, since the row
  // count comes from both.
  picker->reloadAllComponents();
  picker->selectRow(0, 0, false);
  // Overwrites a default set earlier, so setDefaultRow has to be called after awakeFromNib.
  defaultRow_ = 0;
}

std::shared_ptr<views::View> KLTTimeChoiceView::rowView(int row) {
  auto label = std::make_shared<views::Label>(Rect(0, 0, 44, kRowHeight));
  label->setTextAlignment(views::TextAlignment::Center);
  label->setBackgroundColor(views::Color::white());
  label->setFont(views::Font::system(24));
  label->setText(row >= 0 && static_cast<std::size_t>(row) < timeArrary.size() ? timeArrary[row] : "");
  // The kNoRow test is needed besides the comparison: a row of -1 cast to 64 unsigned bits equals
  // kNoRow and would come out blue.
  label->setTextColor(defaultRow_ != kNoRow && static_cast<std::uint64_t>(row) == defaultRow_ ? kChosen : kOther);
  return label;
}

// Takes a row position, not minutes: 3 and 453 (50 * 9 + 3) both stand on "20", the second with
// rows to turn to on either side.
void KLTTimeChoiceView::setDefaultRow(std::uint64_t row) {
  defaultRow_ = row;
  // The labels in sight are remade so that the new default row is the blue one.
  picker->reloadAllComponents();
  picker->selectRow(static_cast<int>(row), 0, true);
}

void KLTTimeChoiceView::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  picker->setFrame(Rect(0, 20, w, 216));
  // The button sticks to the bottom edge: at the initial height of 300 it takes 256 to 300, 20
  // points below the picker's end at 236.
  btnSend->setFrame(Rect(0, h - 44, w, 44));
}

void KLTTimeChoiceView::onSendCick() {
  const int row = picker->selectedRowInComponent(0);
  // With no valid selection nothing is sent, and the text lookup below stays in range.
  if (row < 0 || static_cast<std::size_t>(row) >= timeArrary.size()) return;
  const std::int64_t minutes = std::strtoll(timeArrary[static_cast<std::size_t>(row)].c_str(), nullptr, 10);
  auto target = delegate.lock();
  // Holds the view through the delegate's call, which may drop the last other reference to it.
  auto self = foundation::shared_this(this);
  if (target) target->timeChoiceDidSendWithTime(*self, minutes);
}
