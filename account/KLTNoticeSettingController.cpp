/*
 * Shows a table of switches for sound and vibration and writes each change to the shared app
 * settings. The controller builds [title, on] pairs from the settings, and the table hands each
 * pair to a reused cell. A moved switch goes from the cell straight to KLTAppData without passing
 * through the controller, whose part at the end is to save when it pops.
 */
#include "account/KLTNoticeSettingController.h"
#include "account/KLTMineLook.h"

#include "frame/AppData.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "platform/foundation/JsonUtil.h"

using views::Rect;

namespace {
// These texts are both the row titles and the keys by which onSwitchChange picks the setting, so
// the two uses must stay identical.
constexpr char kSound[] = "声音";
constexpr char kVibrate[] = "震动";
}  // namespace

// ---- KLTNoticeSettingCell

KLTNoticeSettingCell::KLTNoticeSettingCell() {
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(14));
  labTitle->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  switchView = std::make_shared<views::Switch>();
  switchView->setOnTintColor(KLTColor::blueColor01());
  contentView().addSubview(switchView);
  // The switch lives and dies with the cell, so its action may hold the cell itself.
  switchView->addTarget([this] { onSwitchChange(); }, views::ControlEvent::ValueChanged);
}

void KLTNoticeSettingCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto bounds = contentView().bounds();
  // The switch keeps its own size, 14 from the right edge and centred vertically. With a content
  // width of 320 and a switch 51 wide, it starts at 255 and the title is 227 wide, ending at 241,
  // 14 before it. max keeps a very narrow cell from giving a negative width.
  const auto size = switchView->sizeThatFits(bounds.size);
  switchView->setFrame(Rect(bounds.width() - 14 - size.width, (bounds.height() - size.height) / 2, size.width,
                            size.height));
  labTitle->setFrame(Rect(14, 0, std::max(0.0, switchView->frame().minX() - 28), bounds.height()));
}

void KLTNoticeSettingCell::setDatasource(const foundation::Json& pair) {
  KPBaseTableViewCell::setDatasource(pair);
  // Anything but an array of two shows an empty title and an off switch, and a value that is not a
  // boolean also counts as off. Cells are reused, so both views are set in every case.
  const bool valid = pair.is_array() && pair.size() == 2;
  labTitle->setText(valid ? foundation::json::textValue(pair[0]).value_or("") : std::string());
  switchView->setOn(valid && pair[1].is_boolean() && pair[1].get<bool>());
}

void KLTNoticeSettingCell::onSwitchChange() {
  auto& settings = KLTAppData::appData();
  if (labTitle->text() == kSound) {
    settings.setUseSound(switchView->isOn());
  } else if (labTitle->text() == kVibrate) {
    settings.setUseVibrate(switchView->isOn());
  }
}

// ---- KLTNoticeSettingController

void KLTNoticeSettingController::loadView() { table = KLTMineLook::installTableRoot(*this); }

void KLTNoticeSettingController::viewDidLoad() {
  KLTMineLook::loadWhiteScreen(*this, std::string("新消息通知"));
  // The rows must exist before initViews, whose reloadData makes the table ask for them.
  initData();
  initViews();
}

void KLTNoticeSettingController::initData() {
  const auto& settings = KLTAppData::appData();
  datasource = foundation::Json::array(
      {foundation::Json::array({kSound, settings.useSound()}), foundation::Json::array({kVibrate, settings.useVibrate()})});
}

void KLTNoticeSettingController::initViews() {
  table->registerCell("KLTNoticeSettingCell",
                      [] { return views::Nib::load<views::TableViewCell>("KLTNoticeSettingCell"); });
  auto self = foundation::shared_this(this);
  table->setDataSource(self);
  table->setDelegate(self);
  table->reloadData();
}

std::int64_t KLTNoticeSettingController::numberOfRows(views::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(datasource.size());
}

std::shared_ptr<views::TableViewCell> KLTNoticeSettingController::cellForRow(views::TableView& tableView,
                                                                             const views::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KLTNoticeSettingCell>(
      tableView.dequeueReusableCell("KLTNoticeSettingCell", indexPath));
  if (cell) cell->setDatasource(datasource.at(static_cast<std::size_t>(indexPath.row)));
  return cell;
}

void KLTNoticeSettingController::pop() {
  KLTBaseViewController::pop();
  KLTAppData::appData().saveSetting();
}
