#pragma once
// One node of an exercise book's chapter tree: a chapter (with child chapters or topics) or a topic. This holds the
// fields that the homework history and the homework attachment read; the exercise-book screens fill the tree.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/KPBaseModel.h"

class KLTBookCharpterModel;
using KLTBookCharpterModelPtr = std::shared_ptr<KLTBookCharpterModel>;

class KLTBookCharpterModel : public KPBaseModel {
 public:
  std::optional<std::string> bookId;
  std::optional<std::string> charpterId;  // the chapter's or topic's id
  std::optional<std::string> title;
  std::optional<std::string> page;
  std::optional<std::string> pid;                                     // the topic id the homework history compares
  std::optional<std::vector<KLTBookCharpterModelPtr>> contentChilds;  // child chapters
  std::optional<std::vector<KLTBookCharpterModelPtr>> topics;         // topic nodes of a leaf chapter
  bool isTopic = false;
  bool hasSub = false;
  bool isSelected = false;

  // The last-level topics: the node itself when it is a topic; else those of each child chapter when it has
  // some; else those of each topic node. A new list each time.
  std::vector<KLTBookCharpterModelPtr> getLastTopicLevel();
};
