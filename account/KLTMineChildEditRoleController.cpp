/*
 * Edits the parent's identity toward a child, either typed freely or picked from a list of presets
 * below the field. The text decides whether the list is open: typing a preset closes it, and any
 * other text opens it. The screen itself supplies the table's rows and handles their selection
 * through the cell configuration. A save sends the identity along with the child's unchanged name.
 */
#include "account/KLTMineChildEditRoleController.h"

#include "account/KLTMineChildParts.h"
#include <algorithm>
#include "account/KLTMineLook.h"

#include "api/ErrorMessages.h"
#include "api/KLTStudentService.h"
#include "frame/StringHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;

namespace {

using foundation::localized;
using KLTMineChildParts::kLineIdle;

// Marks the line added to a preset cell, so that a cell shown again is recognised as already
// having one.
constexpr std::int64_t kPresetLineTag = 2201;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

void KLTMineChildEditRoleController::loadView() {
  KLTMineChildEditBase::loadView();
  const double width = view()->bounds().width();
  // The base class's field gives up 44 at its right end for the button. On a screen 320 wide the
  // field runs from 14 to 262 and the button from 262 to 306.
  field->setFrame(Rect(14, 20, width - 28 - 44, 44));
  btnExpand = std::make_shared<views::Button>(Rect(width - 14 - 44, 20, 44, 44));
  btnExpand->setImage(views::Image::named("mine_role_expand"));
  view()->addSubview(btnExpand);
  presetTable = std::make_shared<views::TableView>(Rect(14, 65, width - 28, kListHeight));
  presetTable->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // Closing the list only sets its height to 0; without clipping, the rows would still be drawn
  // outside it.
  presetTable->setClipsToBounds(true);
  view()->addSubview(presetTable);
}

void KLTMineChildEditRoleController::viewDidLoad() {
  KLTMineChildEditBase::viewDidLoad();
  auto child = childObj();
  field->setText(child ? child->identity_name().value_or("") : "");
  auto weak = foundation::weak_this(this);
  field->setDidChangeBlock([weak](views::TextField&) {
    if (auto self = weak.lock()) self->textDidChange();
  });
  // The screen is its table's configuration and owns the table: held weakly, or neither would ever go.
  const auto config = KLTCellConfigRef::weak(foundation::shared_this(this));
  dataSource_ = std::make_shared<KLTCellDataSource>(config);
  delegate_ = std::make_shared<KLTCellDelegate>(config);
  presetTable->setDataSource(dataSource_);
  presetTable->setDelegate(delegate_);
  presetTable->reloadData();
  // The list starts closed when the identity is one of the presets already.
  const bool preset = std::find(presets.begin(), presets.end(), field->text()) != presets.end();
  // showPresets animates by itself, so it is wrapped here to put the list in its first state at
  // once.
  views::View::performWithoutAnimation([&] { showPresets(!preset); });
}

void KLTMineChildEditRoleController::textDidChange() {
  // Longer text is cut to the identity's length once any composition is committed.
  if (auto cut = KPTextRules::trimmedText(*field, kIdentityLength)) field->setText(*cut);
  // The text is read again after the cut, so the comparison uses what the field now holds.
  const std::string text = field->text();
  showPresets(std::find(presets.begin(), presets.end(), text) == presets.end());
}

void KLTMineChildEditRoleController::showPresets(bool open) {
  // The state is recorded at once, while the frame and the arrow change inside the animation.
  presetsOpen_ = open;
  auto weak = foundation::weak_this(this);
  views::View::animate(0.3, [weak, open] {
    auto self = weak.lock();
    if (!self) return;
    auto frame = self->presetTable->frame();
    // Only the height changes; the top edge stays under the field, so the list folds upwards.
    frame.size.height = open ? kListHeight : 0;
    self->presetTable->setFrame(frame);
    self->btnExpand->setTransform(open ? views::AffineTransform::identity() : views::AffineTransform::rotation(kPi));
    self->view()->layoutIfNeeded();
  });
}

void KLTMineChildEditRoleController::cellTableCell(views::TableView&, views::TableViewCell& cell,
                                                   const views::IndexPath&, const views::DataRecord& data) {
  const auto* text = data.json();
  cell.textLabel().setText(text ? foundation::json::textValue(*text).value_or("") : "");
  cell.textLabel().setFont(views::Font::system(14));
  cell.contentView().setBackgroundColor(KLTColor::grayColor01());
  // Cells are reused, and without this check every reuse would add another line.
  if (!cell.contentView().viewWithTag(kPresetLineTag)) {
    auto line = std::make_shared<views::View>(Rect(0, kListHeight / 2 - 0.5, cell.bounds().width(), 0.5));
    line->setBackgroundColor(kLineIdle);
    line->setTag(kPresetLineTag);
    cell.contentView().addSubview(line);
  }
}

void KLTMineChildEditRoleController::cellTableDidSelectedCell(views::TableView& table, views::TableViewCell*,
                                                              const views::IndexPath& p) {
  table.deselectRow(p, true);
  // The sign is tested before the cast, because a negative row would turn into a huge unsigned
  // index.
  if (p.row < 0 || static_cast<std::size_t>(p.row) >= presets.size()) return;
  field->setText(presets[static_cast<std::size_t>(p.row)]);
  // Closes the list directly, so this does not depend on setText running the field's change block.
  showPresets(false);
}

std::optional<foundation::Json> KLTMineChildEditRoleController::cellDataArray() const {
  // The rows are the presets in their own order, which lets cellTableDidSelectedCell use the row
  // number as an index into them.
  return foundation::Json(presets);
}

void KLTMineChildEditRoleController::onSaveClick() {
  field->resignFirstResponder();
  const std::string identity = field->text();
  if (identity.empty()) {
    alertManager()->showToast(localized("TOAST_EDIT_IDENTITY_EMPTY"));
    return;
  }
  auto child = childObj();
  // The name is passed on unchanged because the request carries both texts; only the identity is
  // then taken from the reply.
  editStudent(identity, child ? child->name() : std::nullopt, [](KLTStudentEntity& c, const foundation::Json& reply) {
    c.setIdentity_name(foundation::json::textValue(reply, "identity_name"));
  });
}
