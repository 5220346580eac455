/*
 * Builds a circle, a pair of labels and a percentage from the same two numbers, which counts reads
 * out of the model's data. Each model reads them once, while it is being attached, so a later
 * change of the message does not reach views already built.
 */
#include "status/KLTSignProgressModels.h"

#include "homework/CircleProgressView.h"
#include "ui/KLTColor.h"

namespace KLTSignProgress {

// Data that is not a DataRecord gives {0, 0}. A value that is missing, not a number, zero or
// negative counts as 0, and a fraction is cut off: 3.7 gives 3.
std::pair<std::uint64_t, std::uint64_t> counts(const KLTViewModel& model) {
  const auto* record = std::any_cast<views::DataRecord>(&model.data());
  if (!record) return {0, 0};
  auto number = [&](const char* path) -> std::uint64_t {
    auto v = record->valueForKeyPath(path);
    return v && v->is_number() && v->get<double>() > 0 ? static_cast<std::uint64_t>(v->get<double>()) : 0;
  };
  return {number("message_confirm_info.confirmed_number"), number("message_confirm_info.total_number")};
}

}  // namespace KLTSignProgress

void KLTProcessViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  circle = std::make_shared<CircleProgressView>(views::Rect(0, 0, 176, 176));
  circle->setProgressColor(KLTColor::blueColor01());
  const auto [done, total] = KLTSignProgress::counts(*this);
  circle->setMaxNumber(total);
  circle->setCurrentNumber(done);
  setView(circle);
}

// The titles are read here, so both must be set before the model is attached; a later setter
// changes the string but not the label.
void KLTSignMemberModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  auto view = std::make_shared<views::View>();
  view->setBackgroundColor(views::Color::white());
  const auto [done, total] = KLTSignProgress::counts(*this);
  labComplete = std::make_shared<views::Label>();
  labComplete->setText(completeTitle + " " + std::to_string(done));
  labIncomplete = std::make_shared<views::Label>();
  // 12 signed of 30 leaves 18. The numbers are unsigned, so without the check 31 of 30 would wrap
  // round to a huge count.
  labIncomplete->setText(incompleteTitle + " " + std::to_string(total > done ? total - done : 0));
  for (const auto& l : {labComplete, labIncomplete}) {
    l->setFont(views::Font::system(14));
    l->setTextColor(KLTColor::blackColor01());
    view->addSubview(l);
  }
  labComplete->setFrame(views::Rect(14, 14, 200, 20));
  labIncomplete->setFrame(views::Rect(14, 48, 200, 20));
  setView(view);
}

// The height is stored first, so a handler that reads viewHeight() gets the new value.
void KLTSignMemberModel::setViewHeight(double height) {
  viewHeight_ = height;
  if (onViewHeightHandler_) onViewHeightHandler_(height);
}

void KLT100PercentViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  labPercent = std::make_shared<views::Label>();
  labPercent->setFont(views::Font::system(12));
  labPercent->setTextColor(KLTColor::grayColor03());
  labPercent->setTextAlignment(views::TextAlignment::Center);
  const auto [done, total] = KLTSignProgress::counts(*this);
  // Whole-number division rounds down: 29 of 30 is 2900 / 30 = 96, so 100% is not shown early. A
  // total of 0 gives 0% instead of a division by zero, and 31 of 30 is held at 100.
  labPercent->setText(std::to_string(total == 0 ? 0 : std::min<std::uint64_t>(done * 100 / total, 100)) + "%");
  labPercent->setUserInteractionEnabled(false);
  setView(labPercent);
}
