/*
 * Shows a parent's children in a table with a single section and opens a child's info on a tap.
 * viewDidLoad fetches the class store, builds the table manager and its section, registers the
 * cell and subscribes to list changes before it fills the rows; reloadStudents depends on all but
 * the subscription. Changes arrive on two paths: a new list rebuilds every row, while a changed
 * name or identity reloads just that child's row.
 */
#include "account/KLTMineChildController.h"

#include "account/KLTMineChildInfoController.h"
#include "account/KLTMineChildParts.h"
#include "account/KLTMineLook.h"
#include <algorithm>

#include "api/ErrorMessages.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using views::Rect;

namespace {

using foundation::localized;
using KLTMineChildParts::kGreyText;
using KLTMineChildParts::pushEditor;

}  // namespace

// ---- KLTMineStudentItem

std::shared_ptr<KLTMineStudentItem> KLTMineStudentItem::itemWithChild(const KLTStudentEntityPtr& child) {
  auto item = std::make_shared<KLTMineStudentItem>();
  item->setDatasource(child);
  // Without a child there is nothing to observe; the row still exists, its labels stay empty and
  // gotoInfo ignores a tap on it.
  if (!child) return item;
  // The item owns the subscriptions through lifetime_, so a strong capture in the callback would
  // keep the item alive through itself.
  std::weak_ptr<KLTMineStudentItem> weak = item;
  // The signalled value is ignored: reloading the row makes the cell read the child again in
  // cellWillAppear.
  auto reload = [weak](const std::optional<foundation::Json>&) {
    if (auto self = weak.lock()) self->reloadRow();
  };
  item->lifetime_ += child->signalForKey("name").subscribe(reload);
  item->lifetime_ += child->signalForKey("identity_name").subscribe(reload);
  return item;
}

// ---- KLTMineStudentCell

void KLTMineStudentCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  labName->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(labName);
  labRole = std::make_shared<views::Label>();
  labRole->setFont(views::Font::system(13));
  labRole->setTextColor(kGreyText);
  labRole->setTextAlignment(views::TextAlignment::Right);
  contentView().addSubview(labRole);
  auto line = std::make_shared<KPSeperatorView>(Rect(14, 55, 1, 1));
  line->setSpDirection(KPSeperatorDirectionBottom);
  // layoutSubviews finds the line by this tag, as the cell keeps no member for it; the frame given
  // above is only provisional.
  line->setTag(1);
  contentView().addSubview(line);
}

void KLTMineStudentCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto child = item() ? item()->datasource().object<KLTStudentEntity>() : nullptr;
  // Both labels are written even without a child, so a reused cell cannot keep the texts of its
  // previous row.
  labName->setText(child ? child->name().value_or("") : "");
  labRole->setText(child ? child->identity_name().value_or("") : "");
  setNeedsLayout();
}

void KLTMineStudentCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  // The width is split 60 to 40 with a margin of 14 at both ends. In a cell 320 wide the name runs
  // from 14 to 192 and the identity from 192 to 306.
  labName->setFrame(Rect(14, 0, b.width() * 0.6 - 14, b.height()));
  labRole->setFrame(Rect(b.width() * 0.6, 0, b.width() * 0.4 - 14, b.height()));
  if (auto line = contentView().viewWithTag(1)) line->setFrame(Rect(14, b.height() - 1, b.width() - 14, 1));
}

// ---- KLTMineChildController

void KLTMineChildController::loadView() { table = KLTMineLook::installTableRoot(*this); }

void KLTMineChildController::viewDidLoad() {
  KLTMineLook::loadWhiteScreen(*this, localized("TITLE_CONTROLLER_MYCHILD"));
  classes_ = di::getBeanFromDIContainer<KLTClass>();
  initData();
  initViews();
  addObserver();
  reloadStudents();
}

void KLTMineChildController::initData() {
  tableManager = views::TableFormManager::make(table);
  // The cell name here must equal the one registered in initViews, since that string links the
  // item to its cell.
  tableManager->mapItemClass("KLTMineStudentItem", "KLTMineStudentCell");
  tableManager->addSection(views::TableFormSection::make());
}

void KLTMineChildController::initViews() {
  table->registerCell("KLTMineStudentCell",
                      [] { return views::Nib::load<views::TableViewCell>("KLTMineStudentCell"); });
}

void KLTMineChildController::addObserver() {
  auto weak = foundation::weak_this(this);
  // The list that comes with the signal is not used; reloadStudents reads the current one from the
  // store, so the first fill and later changes share one path.
  lifetime_ += classes_->didChangeParentClasses().subscribe([weak](const KLTClass::StudentList&) {
    if (auto self = weak.lock()) self->reloadStudents();
  });
}

void KLTMineChildController::reloadStudents() {
  // initData must have added the section, because front() on an empty list is undefined.
  auto section = tableManager->sections().front();
  section->removeAllItems();
  const auto children = classes_->parentClasses();
  // A list that is absent and one that is empty are treated alike: both lead to the text instead
  // of rows.
  if (children && !children->empty()) {
    if (auto empty = table->viewWithTag(kEmptyTag)) empty->removeFromSuperview();
    auto weak = foundation::weak_this(this);
    // Walking backwards reverses the stored order: a list of A, B, C gives the rows C, B, A.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      auto item = KLTMineStudentItem::itemWithChild(*it);
      item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      // This screen owns the manager, which holds the items and their handlers, so the handler
      // refers back to the screen weakly.
      item->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& selected) {
        selected->deselectRow(true);
        auto self = weak.lock();
        if (self) self->gotoInfo(selected->datasource().object<KLTStudentEntity>());
      };
      section->addItem(item);
    }
  } else if (!table->viewWithTag(kEmptyTag)) {
    const auto screen = views::Screen::main().bounds().size;
    auto label = std::make_shared<views::Label>(Rect(0, 0, screen.width, 20));
    label->setText("还没有设置孩子。");
    label->setFont(views::Font::system(14));
    label->setTextColor(kGreyText);
    label->setTextAlignment(views::TextAlignment::Center);
    label->setCenter({screen.width / 2, (screen.height - 64) / 2});
    label->setTag(kEmptyTag);
    table->addSubview(label);
    table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  }
  // Needed in both cases, since the section was emptied above even when no rows follow.
  table->reloadData();
}

void KLTMineChildController::gotoInfo(const KLTStudentEntityPtr& child) {
  if (!child) return;
  pushEditor<KLTMineChildInfoController>(*this, "KLTMineChildInfoController", child);
}
