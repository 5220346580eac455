/*
 * Builds a book's chapter tree from JSON and answers questions about its chapters, topics and
 * selection. Construction is recursive: each record's keys go through setPropertyValue, which
 * builds the child nodes one level deeper. Selection is stored only on topic nodes; a chapter
 * combines its children's states when asked and caches the result. The cache is tied to one
 * counter shared by all trees, so any change to a selection or a child list makes every cached
 * state stale at once. The list methods walk the same nodes and return shared pointers to them,
 * not copies.
 */
#include "store/KLTBookCharpterModel.h"

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"

using foundation::Json;

namespace {

// Bumped by every selection or structure change of any tree; a node's cached state is valid while it matches.
// Main thread only, like the trees.
std::uint64_t selectionEpoch = 1;

std::optional<std::string> textOrNumber(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

}  // namespace

KLTBookCharpterModelPtr KLTBookCharpterModel::make(const Json& record, std::uint64_t level) {
  auto node = std::make_shared<KLTBookCharpterModel>();
  node->initWithDictionaryLevel(record, level);
  return node;
}

void KLTBookCharpterModel::initWithDictionaryLevel(const Json& record, std::uint64_t level) {
  // Set before the keys are read, because buildChildren gives the children `level + 1`. A record
  // that is no dictionary still yields a node, with its level and defaults.
  this->level = level;
  if (!record.is_object()) return;
  for (const auto& [key, value] : record.items()) setValueForKey(key, value);
}

// The node must already be owned by a shared_ptr, as `make` ensures, before a method that returns
// the node itself is called.
KLTBookCharpterModelPtr KLTBookCharpterModel::self() {
  return foundation::shared_this(this);
}

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::buildChildren(const Json& list, bool areTopics) {
  std::vector<KLTBookCharpterModelPtr> nodes;
  if (!list.is_array()) return nodes;
  nodes.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A node is made for every entry, even one that is no dictionary, so `index` matches the
    // position in the server's list. Topic nodes keep index 0.
    auto node = make(list[i], level + 1);
    if (areTopics) {
      node->isTopic = true;
    } else {
      node->index = i;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Child lists raise the epoch because they change what a chapter's state is derived from. A
// "selectionStatus" number is checked against 0 to 65535 before it is narrowed to 16 bits;
// otherwise 65537 would turn into 1 and select everything below.
void KLTBookCharpterModel::setPropertyValue(const std::string& key, const Json& value) {
  if (key == "contents" || key == "contentChilds") {
    auto nodes = buildChildren(value, false);
    // An empty or malformed list leaves hasSub false, so the node counts as a leaf chapter and its
    // own topics, if it has some, decide its state.
    hasSub = !nodes.empty();
    hasTopic = false;
    for (const auto& node : nodes) hasTopic = hasTopic || node->hasTopic;
    contentChilds = std::move(nodes);
    ++selectionEpoch;
  } else if (key == "topics") {
    topics = buildChildren(value, true);
    hasTopic = true;
    ++selectionEpoch;
  } else if (key == "stem_txt" || key == "title") {
    title = textOrNumber(value);
  } else if (key == "id") {
    charpterId = textOrNumber(value);
    pid = charpterId;
  } else if (key == "pid") {
    // The record's parent id is never applied: pid carries the node's own id.
  } else if (key == "bookId") {
    bookId = textOrNumber(value);
  } else if (key == "charpterId") {
    charpterId = textOrNumber(value);
  } else if (key == "page") {
    page = textOrNumber(value);
  } else if (key == "answer") {
    answer = textOrNumber(value);
  } else if (key == "problemStatus") {
    problemStatus = numberOf(value);
  } else if (key == "problemCount") {
    problemCount = numberOf(value);
  } else if (key == "previousHasTopic") {
    previousHasTopic = foundation::json::boolValue(value).value_or(false);
  } else if (key == "isExpanded") {
    isExpanded = foundation::json::boolValue(value).value_or(false);
  } else if (key == "isPublished") {
    isPublished = foundation::json::boolValue(value).value_or(false);
  } else if (key == "isSelected") {
    setIsSelected(foundation::json::boolValue(value).value_or(false));
  } else if (key == "selectionStatus") {
    // Written by key as the setter: selects or clears every topic below the node.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 0xFFFF)
      setSelectionStatus(static_cast<std::uint16_t>(value.get<std::int64_t>()));
  }
}

std::optional<Json> KLTBookCharpterModel::propertyValue(const std::string& key) const {
  if (key == "bookId") return boxed(bookId);
  if (key == "charpterId") return boxed(charpterId);
  if (key == "title") return boxed(title);
  if (key == "page") return boxed(page);
  if (key == "pid") return boxed(pid);
  if (key == "answer") return boxed(answer);
  if (key == "problemStatus") return problemStatus;
  if (key == "problemCount") return problemCount;
  if (key == "level") return Json(level);
  if (key == "index") return Json(index);
  if (key == "isTopic") return Json(isTopic);
  if (key == "hasSub") return Json(hasSub);
  if (key == "hasTopic") return Json(hasTopic);
  if (key == "isSelected") return Json(isSelected_);
  if (key == "selectionStatus") return Json(static_cast<int>(selectionStatus()));
  return std::nullopt;
}

void KLTBookCharpterModel::setIsSelected(bool selected) {
  // Setting the same value again leaves the epoch alone, so the cached states of the trees stay
  // usable.
  if (selected == isSelected_) return;
  isSelected_ = selected;
  ++selectionEpoch;
}

KLTCharpterSelectionStatus KLTBookCharpterModel::selectionStatus() const {
  if (isTopic) return isSelected_ ? KLTCharpterSelectionAll : KLTCharpterSelectionNone;
  // The epoch starts at 1 and a new node's cachedEpoch_ at 0, so a node that was never computed
  // cannot match.
  if (cachedEpoch_ == selectionEpoch) return static_cast<KLTCharpterSelectionStatus>(cachedStatus_);
  // 17 has both bits set and so changes nothing in an AND. Children 1 and 1 give 17 & 1 & 1 = 1
  // (all), 16 and 16 give 16 (none), 1 and 16 give 0 (part). A chapter without topics below it
  // stays 17 and does not affect its parent.
  std::uint16_t status = KLTCharpterSelectionEmpty;
  // With child chapters present, the node's own topics do not count; setSelectionStatus chooses
  // the same way, so what is written is what is read back.
  const auto& children = hasSub ? contentChilds : (hasTopic ? topics : std::nullopt);
  if (children) {
    for (const auto& child : *children) {
      if (child) status &= child->selectionStatus();
    }
  }
  cachedStatus_ = status;
  cachedEpoch_ = selectionEpoch;
  return static_cast<KLTCharpterSelectionStatus>(status);
}

void KLTBookCharpterModel::setSelectionStatus(std::uint16_t status) {
  if (status == KLTCharpterSelectionPart) return;
  if (isTopic) {
    // Only 1 and 16 act on a topic; 17 passes through and changes nothing.
    if (status == KLTCharpterSelectionAll) setIsSelected(true);
    if (status == KLTCharpterSelectionNone) setIsSelected(false);
    return;
  }
  const auto& children = hasSub ? contentChilds : (hasTopic ? topics : std::nullopt);
  if (!children) return;
  for (const auto& child : *children) {
    if (child) child->setSelectionStatus(status);
  }
}

// The walk stops at a topic, so a topic passed as the start gives itself alone, or nothing if only
// selected ones are wanted and it is not selected.
std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::allTopics(const KLTBookCharpterModelPtr& node,
                                                                     bool checkSelect) {
  std::vector<KLTBookCharpterModelPtr> result;
  if (!node) return result;
  // One walk appending into one list: a deep book stays linear.
  struct Walk {
    bool checkSelect;
    std::vector<KLTBookCharpterModelPtr>& out;
    void operator()(const KLTBookCharpterModelPtr& n) {
      if (n->isTopic) {
        if (!checkSelect || n->isSelected()) out.push_back(n);
        return;
      }
      if (n->topics) {
        for (const auto& t : *n->topics) {
          if (t) (*this)(t);
        }
      }
      if (n->hasSub && n->contentChilds) {
        for (const auto& c : *n->contentChilds) {
          if (c) (*this)(c);
        }
      }
    }
  } walk{checkSelect, result};
  walk(node);
  return result;
}

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getAllTopics() { return allTopics(self(), false); }

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getSelectTopics() { return allTopics(self(), true); }

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getCharptersByLevel(std::uint64_t wanted) {
  std::vector<KLTBookCharpterModelPtr> result;
  if (level == wanted && !isTopic) {
    result.push_back(self());
  } else if (level < wanted && contentChilds) {
    for (const auto& child : *contentChilds) {
      if (!child || child->isTopic) continue;
      auto more = child->getCharptersByLevel(wanted);
      result.insert(result.end(), more.begin(), more.end());
    }
  }
  return result;
}

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getLastCharpterLevel() {
  if (!hasSub || !contentChilds) return {self()};
  std::vector<KLTBookCharpterModelPtr> result;
  for (const auto& child : *contentChilds) {
    if (!child) continue;
    auto more = child->getLastCharpterLevel();
    result.insert(result.end(), more.begin(), more.end());
  }
  return result;
}

std::vector<KLTBookCharpterModelPtr> KLTBookCharpterModel::getLastTopicLevel() {
  if (isTopic) return {self()};
  std::vector<KLTBookCharpterModelPtr> result;
  // Unlike allTopics, which gathers a chapter's own topics as well as those of its child chapters,
  // this takes one or the other. A chapter with neither gives an empty list.
  const auto& nodes = hasSub ? contentChilds : topics;
  if (!nodes) return result;
  for (const auto& node : *nodes) {
    if (!node) continue;
    auto more = node->getLastTopicLevel();
    result.insert(result.end(), more.begin(), more.end());
  }
  return result;
}
