#pragma once
// One node of an exercise book's chapter tree, as the server's "booksContent" reply describes it: a chapter (with
// child chapters or topics) or a topic. The teacher's choice of topics lives in the tree (`isSelected` of topic
// nodes); a chapter's `selectionStatus` is derived from the topics below it. Every screen opened for one book shares
// the same root and nodes, so a choice made on one is seen by all. Main thread only.
//
// Building (`initWithDictionary`, `initWithDictionaryLevel`): "contents"/"contentChilds" become child chapters one
// level down with their `index`, "topics" become topic nodes one level down, "stem_txt" the title, "id" both
// `charpterId` and `pid` (a record's own "pid" is ignored); other keys set the field of the same name. Only the root
// keeps its record. Child and topic lists are fixed once built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/KPBaseModel.h"

class KLTBookCharpterModel;
using KLTBookCharpterModelPtr = std::shared_ptr<KLTBookCharpterModel>;

// Bit 0: every topic selected; bit 4: none selected. A chapter's state is the AND of its children's, from 17.
enum KLTCharpterSelectionStatus : std::uint16_t {
  KLTCharpterSelectionPart = 0,
  KLTCharpterSelectionAll = 1,
  KLTCharpterSelectionNone = 16,
  KLTCharpterSelectionEmpty = 17,
};

class KLTBookCharpterModel : public KPBaseModel {
 public:
  // A node of `level` built from a record (kept only by the root through initWithDictionary).
  static KLTBookCharpterModelPtr make(const foundation::Json& record, std::uint64_t level);
  void initWithDictionaryLevel(const foundation::Json& record, std::uint64_t level);

  std::optional<std::string> bookId;
  std::optional<std::string> charpterId;  // the chapter's or topic's id
  std::optional<std::string> title;
  std::optional<std::string> page;
  std::optional<std::string> pid;                                     // the record's "id": the topic id compared
  std::optional<std::vector<KLTBookCharpterModelPtr>> contentChilds;  // child chapters
  std::optional<std::vector<KLTBookCharpterModelPtr>> topics;         // topic nodes
  std::uint64_t level = 0;
  bool isTopic = false;
  bool hasSub = false;
  bool hasTopic = false;
  bool isExpanded = false;
  bool isPublished = false;
  std::optional<foundation::Json> problemStatus;
  std::optional<foundation::Json> problemCount;
  std::uint64_t index = 0;  // position among the parent's child chapters
  bool previousHasTopic = false;
  std::optional<std::string> answer;

  // The topic is chosen for the homework. Every change goes through the setter, which ends the cached states.
  bool isSelected() const { return isSelected_; }
  void setIsSelected(bool selected);

  // Derived on every read; cached until the next selection change anywhere, so reading every row of a reload
  // walks the tree once.
  KLTCharpterSelectionStatus selectionStatus() const;
  // 0: nothing. A topic: 1 selects, 16 clears. A chapter with child chapters hands it to them (its own topics are
  // not touched); one with topics hands it to them.
  void setSelectionStatus(std::uint16_t status);
  // The status a row's tap gives: 16 becomes 1, any other 16.
  static std::uint16_t toggled(std::uint16_t status) {
    return status == KLTCharpterSelectionNone ? KLTCharpterSelectionAll : KLTCharpterSelectionNone;
  }

  // Own topics first, then each child chapter's; getSelectTopics only the selected ones.
  std::vector<KLTBookCharpterModelPtr> getAllTopics();
  std::vector<KLTBookCharpterModelPtr> getSelectTopics();
  static std::vector<KLTBookCharpterModelPtr> allTopics(const KLTBookCharpterModelPtr& node, bool checkSelect);
  // The chapters of exactly `level` under (and including) the node.
  std::vector<KLTBookCharpterModelPtr> getCharptersByLevel(std::uint64_t level);
  // The leaf chapters: the node itself unless it has child chapters.
  std::vector<KLTBookCharpterModelPtr> getLastCharpterLevel();
  // The last-level topics: the node itself when it is a topic; else those of each child chapter when it has
  // some (own topics skipped); else its topic nodes. A new list each time.
  std::vector<KLTBookCharpterModelPtr> getLastTopicLevel();

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;

 private:
  KLTBookCharpterModelPtr self();
  std::vector<KLTBookCharpterModelPtr> buildChildren(const foundation::Json& list, bool areTopics);

  bool isSelected_ = false;
  mutable std::uint16_t cachedStatus_ = KLTCharpterSelectionEmpty;
  mutable std::uint64_t cachedEpoch_ = 0;  // 0: never computed
};
