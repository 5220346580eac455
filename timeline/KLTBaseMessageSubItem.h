#pragma once
// One part of a message card: a sub-item (the model: the message, the part's display data, its cached height and
// margins) and its sub-card (the view). The row item (KLTBaseMessageItem) creates its sub-items in card order; the
// message cell stacks their cards while the row is on screen. A part makes its card when it is created and only
// lends it to cells, so showing a row moves existing cards instead of building new ones. A list that holds many rows
// lets the parts of rows far from the view drop their cards (releaseSubCard): the part keeps its data and its
// measured height, and makes the card again (loadSubCard, or useSubCard when a cell shows the row) when the row comes
// near. Whatever outlives a card belongs to the part: the signals of the user's actions on the card (each card
// forwards its taps into its part), the observers and the times of the last extra-information loads.
//
// Card classes are found by name in KLTSubCardClasses, which the timeline's folder registration fills. An unknown
// name gives no card and height 0; the part then keeps only its margins.
//
// Calls a part receives, in order: at creation heightWithSubItem (class), pretreatData, the card's cardDidLoad;
// each time a cell shows the row useSubCard (→ cardDidDisappear → removeObserver), then cardWillAppear →
// addObserver, then loadExtraInfo; when the row leaves cardDidDisappear → removeObserver. removeObserver and
// cardDidDisappear may run twice in a row and must be harmless then. A card made again gets cardDidLoad and then
// the same calls as the first one. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/rx/Hook.h"
#include "platform/views/DataRecord.h"
#include "store/KLTMessageEntity.h"
#include "ui/KPGestureView.h"

class KLTBaseMessageItem;
class KLTBaseMessageSubItem;
class KLTBaseMessageSubCard;

// What a card class is: how to make a card and how tall a part of that class is.
struct KLTSubCardClass {
  std::function<std::shared_ptr<KLTBaseMessageSubCard>()> make;
  std::function<double(const KLTBaseMessageSubItem&)> heightWithSubItem;
};

// The card classes by name, for the whole process. Main thread only.
class KLTSubCardClasses {
 public:
  // Card: default-constructible, with a static heightWithSubItem(const KLTBaseMessageSubItem&).
  template <class Card>
  static void registerClass(const std::string& name) {
    registerClass(name, {[] { return std::make_shared<Card>(); }, &Card::heightWithSubItem});
  }
  static void registerClass(const std::string& name, KLTSubCardClass cardClass);
  static void unregisterClass(const std::string& name);
  // The class of that name, or null.
  static const KLTSubCardClass* find(const std::string& name);
};

// The view of one part. Concrete cards override the three hooks and call the base hook first. Whoever shows or
// hides a card calls runCardWillAppear / runCardDidDisappear, which run the hook and then tell the part (its
// addObserver / removeObserver and its addSignal / removeSignal).
class KLTBaseMessageSubCard : public KPGestureView {
 public:
  KLTBaseMessageSubCard();
  ~KLTBaseMessageSubCard() override;
  std::string className() const override { return "KLTBaseMessageSubCard"; }

  // A new card of the class for the part, not opaque.
  static std::shared_ptr<KLTBaseMessageSubCard> subCardWithItem(const KLTSubCardClass& cardClass,
                                                                const std::shared_ptr<KLTBaseMessageSubItem>& item);
  // 0 here: a concrete class measures its content at the card width (screen width − 67) from the part's
  // datasource (it runs before pretreatData).
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);

  // Build the subviews once (sized from the part's subCardHeight at that moment).
  virtual void cardDidLoad() {}
  // Fill the subviews from the part.
  virtual void cardWillAppear() {}
  // The card leaves its cell, or is about to be shown again.
  virtual void cardDidDisappear() {}

  void runCardWillAppear();
  void runCardDidDisappear();

  // The part this card shows (held weakly: the part owns the card).
  std::shared_ptr<KLTBaseMessageSubItem> item() const { return item_.lock(); }
  template <class T>
  std::shared_ptr<T> itemAs() const {
    return std::dynamic_pointer_cast<T>(item_.lock());
  }
  void setItem(const std::shared_ptr<KLTBaseMessageSubItem>& item) { item_ = item; }

 private:
  std::weak_ptr<KLTBaseMessageSubItem> item_;
};

class KLTBaseMessageSubItem : public std::enable_shared_from_this<KLTBaseMessageSubItem> {
 public:
  KLTBaseMessageSubItem() = default;
  virtual ~KLTBaseMessageSubItem();
  KLTBaseMessageSubItem(const KLTBaseMessageSubItem&) = delete;
  KLTBaseMessageSubItem& operator=(const KLTBaseMessageSubItem&) = delete;

  // The only way parts are made: the part of class Item for the card class of that name and the message; its
  // height measured, its data prepared and its card built (none for an unknown card class; none yet when
  // `makeCard` is false: loadSubCard or useSubCard makes it).
  template <class Item>
  static std::shared_ptr<Item> itemWithSubCardClass(const std::string& cardClassName,
                                                    const views::DataRecord& datasource, bool makeCard = true) {
    auto item = std::make_shared<Item>();
    item->setUp(cardClassName, datasource, makeCard);
    return item;
  }

  const views::DataRecord& datasource() const { return datasource_; }
  void setDatasource(views::DataRecord datasource) { datasource_ = std::move(datasource); }
  // The stored message of the datasource, or null for a dictionary.
  KLTMessageEntityPtr message() const { return datasource_.object<KLTMessageEntity>(); }

  double subCardHeight() const { return subCardHeight_; }
  void setSubCardHeight(double h) { subCardHeight_ = h; }
  double marginTop() const { return marginTop_; }
  void setMarginTop(double m) { marginTop_ = m; }
  double marginBottom() const { return marginBottom_; }
  void setMarginBottom(double m) { marginBottom_ = m; }
  // The card while the part holds one (null for an unknown card class, and after releaseSubCard).
  const std::shared_ptr<KLTBaseMessageSubCard>& subCard() const { return subCard_; }
  std::shared_ptr<KLTBaseMessageItem> messageItem() const { return messageItem_.lock(); }
  void setMessageItem(const std::shared_ptr<KLTBaseMessageItem>& item) { messageItem_ = item; }
  // The card class found at creation, or null.
  const KLTSubCardClass* subCardClass() const { return subCardClass_; }
  const std::string& subCardClassName() const { return subCardClassName_; }
  // The card class's height for this part (0 without a card class).
  double measureSubCard() const;

  // Derive the part's display fields from the datasource; once, after the first measurement, before the card.
  virtual void pretreatData() {}
  // The card shows changed data in place (cardDidDisappear, then cardWillAppear); nothing without a card.
  void reloadData();
  // Asks the row item to reload its row; nothing once the row item is gone.
  void reloadCell();
  // Makes a new card and loads it (cardDidLoad); null without a card class.
  std::shared_ptr<KLTBaseMessageSubCard> createSubCard();
  // The card, made again when the part has let go of it; null without a card class.
  std::shared_ptr<KLTBaseMessageSubCard> loadSubCard();
  // The card (made again when needed), told that it leaves wherever it was shown (cardDidDisappear); null without
  // a card class.
  std::shared_ptr<KLTBaseMessageSubCard> useSubCard();
  // Lets go of the card, keeping the data and the height; the next loadSubCard / useSubCard makes a new one. A
  // card still shown in a cell is kept: false then.
  bool releaseSubCard();
  // After every cardWillAppear / cardDidDisappear of the part's card (of whichever card it holds).
  virtual void addObserver() {}
  virtual void removeObserver() {}
  // Calls of the cards' cardWillAppear / cardDidDisappear (after their bodies and the observers), for every card
  // the part makes; empty signals without a card class. They end with the part.
  rx::Signal<rx::Unit> addSignal() const;
  rx::Signal<rx::Unit> removeSignal() const;
  // Called by the part's card at the end of runCardWillAppear / runCardDidDisappear.
  void subCardDidAppear();
  void subCardDidDisappear();
  // Fetch the part's extra data; each time the card is placed in a cell, and for sent messages when the row asks.
  virtual void loadExtraInfo() {}

 protected:
  // Records "T<suffix>" for a teacher and "P<suffix>" for a parent, nothing otherwise.
  static void recordRoleEvent(const std::string& suffix);
  // Each call of a card's tap, after `record`, as this part's datasource (empty once the part is gone).
  rx::Signal<views::DataRecord> messageAtEachCall(const rx::Signal<rx::Unit>& calls, std::function<void()> record) const;
  // The hook's calls as the part's signal; empty without a card class (no card ever makes the calls).
  rx::Signal<rx::Unit> callsOf(const rx::Hook<>& hook) const;

 private:
  void setUp(const std::string& cardClassName, const views::DataRecord& datasource, bool makeCard);

  views::DataRecord datasource_;
  double subCardHeight_ = 0, marginTop_ = 0, marginBottom_ = 0;
  std::shared_ptr<KLTBaseMessageSubCard> subCard_;
  // Made when first asked for: most parts of a long list never have a subscriber.
  mutable std::unique_ptr<rx::Hook<>> addHook_, removeHook_;
  std::weak_ptr<KLTBaseMessageItem> messageItem_;
  const KLTSubCardClass* subCardClass_ = nullptr;
  std::string subCardClassName_;
};
