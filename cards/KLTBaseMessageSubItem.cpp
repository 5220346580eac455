/*
 * Keeps the registry of card classes by name and ties each part, which holds the data and the
 * cached height, to a card that can be dropped and made again. setUp looks the class up, measures,
 * prepares the data and may make the card; load, use and release manage it from then on. Appearing
 * and disappearing start at the card and pass to its part, which adds or removes observers and
 * fires the hooks behind addSignal and removeSignal. A part whose class name is not registered
 * gets height 0, no card and empty signals.
 */
#include "cards/KLTBaseMessageSubItem.h"

#include "cards/KLTBaseMessageItem.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "store/KLTMe.h"

namespace {

// A static inside the function is built on first use, so classes registered during static
// initialisation find the map ready.
std::map<std::string, KLTSubCardClass>& cardClasses() {
  static std::map<std::string, KLTSubCardClass> classes;
  return classes;
}

}  // namespace

// ---- card classes -----------------------------------------------------------------------------------------------

void KLTSubCardClasses::registerClass(const std::string& name, KLTSubCardClass cardClass) {
  // Registering a name again replaces the entry in place, so parts already holding a pointer to it
  // use the new functions.
  cardClasses()[name] = std::move(cardClass);
}

void KLTSubCardClasses::unregisterClass(const std::string& name) { cardClasses().erase(name); }

// The pointer stays good while other names come and go, because map nodes do not move; it ends
// when its own name is unregistered.
const KLTSubCardClass* KLTSubCardClasses::find(const std::string& name) {
  auto it = cardClasses().find(name);
  return it == cardClasses().end() ? nullptr : &it->second;
}

// ---- card -------------------------------------------------------------------------------------------------------

KLTBaseMessageSubCard::KLTBaseMessageSubCard() { setOpaque(false); }

KLTBaseMessageSubCard::~KLTBaseMessageSubCard() = default;

std::shared_ptr<KLTBaseMessageSubCard> KLTBaseMessageSubCard::subCardWithItem(
    const KLTSubCardClass& cardClass, const std::shared_ptr<KLTBaseMessageSubItem>& item) {
  auto card = cardClass.make ? cardClass.make() : nullptr;
  if (!card) return nullptr;
  card->setItem(item);
  card->setOpaque(false);
  return card;
}

double KLTBaseMessageSubCard::heightWithSubItem(const KLTBaseMessageSubItem&) { return 0; }

void KLTBaseMessageSubCard::runCardWillAppear() {
  cardWillAppear();
  // The card's own method runs before the part adds observers. A card released by its part has no
  // item any more and tells nobody.
  if (auto part = item()) part->subCardDidAppear();
}

void KLTBaseMessageSubCard::runCardDidDisappear() {
  cardDidDisappear();
  if (auto part = item()) part->subCardDidDisappear();
}

// ---- part -------------------------------------------------------------------------------------------------------

KLTBaseMessageSubItem::~KLTBaseMessageSubItem() = default;

// The order matters: measuring needs the datasource and the class, and the card comes last so that
// it finds the prepared data. pretreatData runs after measuring, so a height function cannot count
// on its results. With makeCard the part must already be owned by a shared_ptr, because
// createSubCard calls shared_from_this.
void KLTBaseMessageSubItem::setUp(const std::string& cardClassName, const views::DataRecord& datasource,
                                  bool makeCard) {
  setDatasource(datasource);
  subCardClassName_ = cardClassName;
  subCardClass_ = KLTSubCardClasses::find(cardClassName);
  setSubCardHeight(measureSubCard());
  pretreatData();
  if (makeCard) createSubCard();
}

double KLTBaseMessageSubItem::measureSubCard() const {
  return subCardClass_ && subCardClass_->heightWithSubItem ? subCardClass_->heightWithSubItem(*this) : 0;
}

void KLTBaseMessageSubItem::reloadData() {
  if (!subCard_) return;
  // Disappearing first takes the old observers off, so appearing again does not add them twice.
  subCard_->runCardDidDisappear();
  subCard_->runCardWillAppear();
}

void KLTBaseMessageSubItem::reloadCell() {
  if (auto item = messageItem()) item->reloadCell();
}

std::shared_ptr<KLTBaseMessageSubCard> KLTBaseMessageSubItem::createSubCard() {
  if (!subCardClass_) return nullptr;
  auto card = KLTBaseMessageSubCard::subCardWithItem(*subCardClass_, shared_from_this());
  if (!card) return nullptr;
  // Runs before subCard_ is set: during cardDidLoad the part still holds its former card, or none.
  card->cardDidLoad();
  subCard_ = card;
  return subCard_;
}

std::shared_ptr<KLTBaseMessageSubCard> KLTBaseMessageSubItem::loadSubCard() {
  if (!subCard_) createSubCard();
  return subCard_;
}

// Hands the card out with the observers of an earlier showing removed. A card made just now goes
// through this too, so cardDidDisappear must cope with a call that no appearance preceded.
std::shared_ptr<KLTBaseMessageSubCard> KLTBaseMessageSubItem::useSubCard() {
  if (loadSubCard()) subCard_->runCardDidDisappear();
  return subCard_;
}

bool KLTBaseMessageSubItem::releaseSubCard() {
  if (!subCard_) return true;
  // A card still inside a view is kept, and false tells the caller so; holding no card counts as
  // released.
  if (subCard_->superview()) return false;
  // The card may outlive this call (a tap under way holds it): it no longer speaks for the part.
  subCard_->setItem(nullptr);
  subCard_.reset();
  return true;
}

void KLTBaseMessageSubItem::subCardDidAppear() {
  addObserver();
  if (addHook_) (*addHook_)();
}

void KLTBaseMessageSubItem::subCardDidDisappear() {
  removeObserver();
  if (removeHook_) (*removeHook_)();
}

rx::Signal<rx::Unit> KLTBaseMessageSubItem::callsOf(const rx::Hook<>& hook) const {
  return subCardClass_ ? hook.signal() : rx::Signal<rx::Unit>::empty();
}

// The hook is made at the first request, so parts nobody listens to carry none, and appearances
// before that request are not replayed.
rx::Signal<rx::Unit> KLTBaseMessageSubItem::addSignal() const {
  if (!subCardClass_) return rx::Signal<rx::Unit>::empty();
  if (!addHook_) addHook_ = std::make_unique<rx::Hook<>>();
  return addHook_->signal();
}

rx::Signal<rx::Unit> KLTBaseMessageSubItem::removeSignal() const {
  if (!subCardClass_) return rx::Signal<rx::Unit>::empty();
  if (!removeHook_) removeHook_ = std::make_unique<rx::Hook<>>();
  return removeHook_->signal();
}

// The part is held weakly, so a subscription does not keep it alive. record runs at each call even
// when the part is gone; the subscriber then gets an empty record.
rx::Signal<views::DataRecord> KLTBaseMessageSubItem::messageAtEachCall(const rx::Signal<rx::Unit>& calls,
                                                                      std::function<void()> record) const {
  std::weak_ptr<const KLTBaseMessageSubItem> weak = weak_from_this();
  return calls.map([weak, record](const rx::Unit&) {
    record();
    auto self = weak.lock();
    return self ? self->datasource() : views::DataRecord();
  });
}

// The role letter goes in front of the suffix, so "Open" becomes "TOpen" for a teacher and "POpen"
// for a parent. Other user types record nothing.
void KLTBaseMessageSubItem::recordRoleEvent(const std::string& suffix) {
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeTeacher) device::Analytics::shared().event("T" + suffix);
  if (type == KLTUserTypeParent) device::Analytics::shared().event("P" + suffix);
}
