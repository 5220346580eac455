/*
 * Draws the rows of a class list and keeps a class row in step with its record. The views are
 * built once in cellDidLoad; cellWillAppear then picks the button image, moves the subscription to
 * the current record and calls updateView, which turns the record and the user's role into a look.
 * The look decides what is visible and how much width the texts get in layoutSubviews. A tap on
 * the add button leaves through the item's handler, so the cell itself sends no request.
 */
#include "classes/KLTClassListCell.h"

#include "frame/DateHelpers.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"

using views::Rect;

namespace {

const views::Color kLineColor = views::Color::rgb(241, 237, 230);
// Both cells find their line again by this tag in layoutSubviews, so no other subview of the
// content view may carry it.
constexpr std::int64_t kLineTag = 1;

// The line gets no frame here; the cell that asks for it sizes it in its own layoutSubviews.
std::shared_ptr<views::View> bottomLine(views::View& content) {
  auto line = std::make_shared<views::View>();
  line->setBackgroundColor(kLineColor);
  line->setUserInteractionEnabled(false);
  line->setTag(kLineTag);
  content.addSubview(line);
  return line;
}

}  // namespace

namespace KLTJoin {

// A fraction is cut off towards zero, so 4.0 gives 4. A number sent as a text, such as "4", gives
// nothing.
std::optional<std::int64_t> status(const std::optional<foundation::Json>& value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->is_number_float() ? static_cast<std::int64_t>(value->get<double>()) : value->get<std::int64_t>();
}

}  // namespace KLTJoin

// ---- KLTClassListCell

KLTClassListCell::~KLTClassListCell() { unRegisterObserver(); }

void KLTClassListCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  auto& content = contentView();
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(14));
  labName->setTextColor(views::Color::rgb(68, 68, 68));
  content.addSubview(labName);
  labCreate = std::make_shared<views::Label>();
  labCreate->setFont(views::Font::system(13));
  labCreate->setTextColor(views::Color::rgb(191, 188, 184));
  content.addSubview(labCreate);
  labStatus = std::make_shared<views::Label>();
  labStatus->setFont(views::Font::system(11));
  labStatus->setTextColor(views::Color::rgb(191, 188, 184));
  labStatus->setTextAlignment(views::TextAlignment::Right);
  content.addSubview(labStatus);
  btnAdd = std::make_shared<views::Button>();
  KPButton::setFitImageSize(*btnAdd);
  // The cell owns the button and the button keeps the action, so a strong pointer here would keep
  // the cell alive for ever.
  auto weak = foundation::weak_this(this);
  btnAdd->addTarget([weak] {
    if (auto self = weak.lock()) self->addClass();
  }, views::ControlEvent::TouchUpInside);
  content.addSubview(btnAdd);
  bottomLine(content);
  // Comes last because setLook touches labStatus and btnAdd, which must exist by then.
  setLook(Look::NotJoined);
}

// Null while the cell has no item, so callers check the result before using it.
KLTClassEntityPtr KLTClassListCell::record() const {
  return item() ? item()->datasource().object<KLTClassEntity>() : nullptr;
}

void KLTClassListCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeParent) btnAdd->setImage(views::Image::named("class_more"));
  if (type == KLTUserTypeTeacher) btnAdd->setImage(views::Image::named("child_add_icon44"));
  // updateView is called directly as well, because registerObserver returns early for an unchanged
  // record and subscribes to nothing for a null one.
  registerObserver();
  updateView();
}

void KLTClassListCell::registerObserver() {
  auto clazz = record();
  // The same record keeps its subscription. A record that has been freed locks to null and so
  // never equals a live one, and a null record goes on to drop the old subscription.
  if (clazz && clazz == observed_.lock()) return;
  unRegisterObserver();
  observed_ = clazz;
  if (!clazz) return;
  auto weak = foundation::weak_this(this);
  // The value sent is ignored; updateView reads the status from the record again.
  statusObserver_ = clazz->signalForKey("join_status").subscribe([weak](const std::optional<foundation::Json>&) {
    if (auto self = weak.lock()) self->updateView();
  });
}

// Both are cleared together: with observed_ left set, registerObserver would take the same record
// for one already followed and skip the subscription.
void KLTClassListCell::unRegisterObserver() {
  statusObserver_.dispose();
  observed_.reset();
}

void KLTClassListCell::updateView() {
  auto clazz = record();
  labName->setText(clazz ? clazz->clazz_name().value_or("") : "");
  // A class without a creation time shows no month rather than one of 1970.
  const auto createdAt = clazz ? clazz->created_at() : std::nullopt;
  // The record holds milliseconds and the display function is given seconds: 1500000000000 becomes
  // 1500000000. Zero counts as no time.
  const std::string month =
      createdAt && *createdAt != 0 ? KLTTimeDisplay::displayYearMonth(static_cast<double>(*createdAt) / 1000) : "";
  labCreate->setText(foundation::str::format(
      "%@老师创建于%@", {clazz ? clazz->create_name().value_or("") : std::string(), month}));
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeParent) {
    setLook(Look::NotJoined);
  } else if (type == KLTUserTypeTeacher && clazz) {
    switch (KLTJoin::status(clazz->join_status()).value_or(0)) {
      case KLTJoinStatusNotJoined: setLook(Look::NotJoined); break;
      case KLTJoinStatusJoined: setLook(Look::Joined); break;
      case KLTJoinStatusWaitingVerify: setLook(Look::Waiting); break;
      default: break;
    }
  }
  setNeedsLayout();
}

// The button and the status text exclude each other: NotJoined shows the button, the other two
// looks show the text. The look also changes the width left for the names, hence the new layout.
void KLTClassListCell::setLook(Look look) {
  look_ = look;
  const auto& bundle = foundation::Bundle::main();
  labStatus->setHidden(look == Look::NotJoined);
  btnAdd->setHidden(look != Look::NotJoined);
  if (look == Look::Joined) labStatus->setText(bundle.localizedString("TEXT_MEMBERSTATE_JOINED"));
  if (look == Look::Waiting) labStatus->setText(bundle.localizedString("TEXT_MEMBERSTATE_WAITING_VERIFY"));
  setNeedsLayout();
}

// The handler gets the item itself, from which the owner reads the class. An item of another type
// or without a handler makes the tap do nothing.
void KLTClassListCell::addClass() {
  auto classItem = std::dynamic_pointer_cast<KLTClassListItem>(item());
  if (classItem && classItem->classListCellTapAddHandle) classItem->classListCellTapAddHandle(classItem);
}

void KLTClassListCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  btnAdd->setFrame(Rect(b.width() - 56, (b.height() - 56) / 2, 56, 56));
  const double statusWidth = 80;
  labStatus->setFrame(Rect(b.width() - 15 - statusWidth, (b.height() - 15) / 2, statusWidth, 15));
  // Reads the frames set just above, so those have to come first. At a width of 320 the button
  // starts at 264, which ends the texts at 249 and makes them 234 wide; with a status text
  // starting at 225 they end at 210 and are 195 wide.
  const double end = look_ == Look::NotJoined ? btnAdd->frame().minX() - 15 : labStatus->frame().minX() - 15;
  labName->setFrame(Rect(15, 8, end - 15, 15));
  labCreate->setFrame(Rect(15, b.height() - 8 - 15, end - 15, 15));
  if (auto line = contentView().viewWithTag(kLineTag)) line->setFrame(Rect(0, b.height() - 0.5, b.width(), 0.5));
}

double KLTClassListCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  return kHeight;
}

// ---- KLTClassListTitleCell

void KLTClassListTitleCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  // The same colour as the normal background, so selecting the title row leaves no visible mark.
  setSelectionBackgroundColor(views::Color::white());
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(16));
  labTitle->setTextColor(views::Color::rgb(107, 190, 50));
  labTitle->setTextAlignment(views::TextAlignment::Center);
  contentView().addSubview(labTitle);
  bottomLine(contentView());
}

void KLTClassListTitleCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  labTitle->setText("查找班级");
}

void KLTClassListTitleCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  // The 30 taken from the width is the left margin of 15 and an equal one on the right, which
  // keeps the centred title in the middle of the row.
  labTitle->setFrame(Rect(15, 0, b.width() - 30, b.height()));
  if (auto line = contentView().viewWithTag(kLineTag)) line->setFrame(Rect(0, b.height() - 0.5, b.width(), 0.5));
}

double KLTClassListTitleCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&,
                                             const views::TableFormManager&) {
  return kHeight;
}
