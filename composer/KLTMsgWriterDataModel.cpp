/*
 * Converts what the teacher typed between one plain text and an events list of title and item
 * rows, and takes the text parts of the message from those rows. splitText and mergeList are the
 * two directions; both rely on the "#title#" form, which getTagString reads and changeToTitle
 * writes. The lists are held weakly, and a list that is gone is treated like an empty one. New
 * rows take their cell class from the current writerType, so it must already be the target type
 * when a conversion runs.
 */
#include "composer/KLTMsgWriterDataModel.h"

#include <algorithm>

#include "frame/StringHelpers.h"
#include "composer/KLTMsgWriterViewModel.h"

namespace {

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// A closing newline yields a last empty line: "a\n" gives "a" and "". splitText uses this to see
// whether the text already ends with an empty item.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Sends once at subscription, then every value of the subject.
rx::Signal<rx::Unit> currentAndChanges(const rx::Subject<rx::Unit>& subject) {
  return rx::Signal<rx::Unit>::create([subject](const rx::Subscriber<rx::Unit>& out) -> rx::Disposable {
    out.sendNext(rx::unit);
    return subject.signal().subscribe(out);
  });
}

}  // namespace

double KLTMsgContentModel::minHeight(std::uint64_t writerType) {
  return writerType == KLTMsgWriterTypeEvents ? 51 : 100;
}

double KLTMsgContentModel::fixedContentHeightWithMsgWirterType(std::uint64_t writerType) const {
  // A row not yet measured has contentHeight 0 and gets the minimum. In an events list a measured
  // 46 becomes 51, while 69 stays 69.
  return std::max(contentHeight, minHeight(writerType));
}

KLTMsgWriterDataModel::KLTMsgWriterDataModel(std::uint64_t type, const std::shared_ptr<KLTMsgAttachementList>& list)
    : attachementType(type), attachements_(list) {}

std::size_t KLTMsgWriterDataModel::attachementCount() const {
  auto list = attachements();
  return list ? list->size() : 0;
}

// setContents and setAttachements send nothing themselves, so replacing a list needs this call too
// if subscribers are to hear of it.
void KLTMsgWriterDataModel::didChange(const std::string& key) {
  if (key == "contents") contentsChanged_.sendNext(rx::unit);
  if (key == "attachements") attachementsChanged_.sendNext(rx::unit);
}

rx::Signal<rx::Unit> KLTMsgWriterDataModel::contentsValues() const { return currentAndChanges(contentsChanged_); }
rx::Signal<rx::Unit> KLTMsgWriterDataModel::attachementsValues() const {
  return currentAndChanges(attachementsChanged_);
}

std::optional<std::string> KLTMsgWriterDataModel::contentString() const {
  auto rows = contents();
  if (!rows || rows->empty()) return std::nullopt;
  const auto& first = rows->front();
  if (writerType != KLTMsgWriterTypeEvents) return first->content;
  if (first->index != 0) return std::nullopt;
  if (!hasText(first->content)) return std::string();
  return changeToTitle(first);
}

std::optional<KLTMsgContentList> KLTMsgWriterDataModel::listText() const {
  if (writerType != KLTMsgWriterTypeEvents) return std::nullopt;
  auto rows = contents();
  return filterList(rows ? *rows : KLTMsgContentList{});
}

KLTMsgContentList KLTMsgWriterDataModel::filterList(const KLTMsgContentList& rows) {
  KLTMsgContentList kept;
  for (const auto& row : rows)
    if (row->index != 0 && hasText(row->content)) kept.push_back(row);
  return kept;
}

std::string KLTMsgWriterDataModel::changeToTitle(const KLTMsgContentModelPtr& row) {
  if (!row || !hasText(row->content)) return {};
  std::string text = *row->content;
  // A "#" typed at either end is not doubled: "Trip", "#Trip" and "#Trip#" all become "#Trip#".
  if (text.front() != '#') text.insert(text.begin(), '#');
  if (text.back() != '#') text.push_back('#');
  return text;
}

std::string KLTMsgWriterDataModel::getTagString(const std::optional<std::string>& line,
                                                std::optional<std::string>& rest) {
  if (!hasText(line)) {
    rest.reset();
    return {};
  }
  // "#(.*)#", greedy: from the first "#" of the line to its last one.
  const auto first = line->find('#');
  const auto last = line->rfind('#');
  // A single "#" makes no span, so the whole line goes to rest.
  if (first == std::string::npos || last == first) {
    rest = *line;
    return {};
  }
  std::string title = line->substr(first, last - first + 1);
  // "#a#b#" gives the title "ab", and "a#b#c" gives "b" with "ac" as the rest.
  title.erase(std::remove(title.begin(), title.end(), '#'), title.end());
  // A span inside the line keeps the text on both sides of it, so switching types never drops what was typed.
  rest = line->substr(0, first) + line->substr(last + 1);
  return title;
}

KLTMsgContentModelPtr KLTMsgWriterDataModel::newContentModel(std::uint64_t type) const {
  if (auto viewModel = writerViewModel.lock()) return viewModel->newContentModelWithType(type);
  return std::make_shared<KLTMsgContentModel>();
}

// "#Trip#\nHat" becomes the rows "Trip", "Hat" and "" with indexes 0, 1 and 2. "Hat" alone becomes
// "", "Hat" and "".
KLTMsgContentList KLTMsgWriterDataModel::splitText(const KLTMsgContentModelPtr& row) const {
  std::vector<std::string> lines;
  if (row && hasText(row->content)) {
    lines = splitLines(*row->content);
  } else {
    lines = {"", ""};
  }
  if (!lines.back().empty()) lines.emplace_back();
  std::optional<std::string> rest;
  const std::string title = getTagString(lines.front(), rest);
  // Text beside the span stays as the first item. A line that held only the title is removed, or
  // the title would appear again as an item.
  if (rest && !rest->empty()) {
    lines.front() = *rest;
  } else if (!title.empty()) {
    lines.erase(lines.begin());
  }
  lines.insert(lines.begin(), title);
  KLTMsgContentList rows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto model = newContentModel(writerType);
    model->content = lines[i];
    model->index = static_cast<std::int64_t>(i);
    rows.push_back(model);
  }
  return rows;
}

KLTMsgContentList KLTMsgWriterDataModel::mergeList(const KLTMsgContentList& rows) const {
  std::string text;
  bool any = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (!hasText(row->content)) continue;
    if (i == 0 && *row->content == "##") continue;
    // The break goes before each kept row but the first, so skipped rows leave no blank lines:
    // "Trip", "Hat" and "" merge to "#Trip#\nHat".
    if (any) text += "\n";
    text += row->index == 0 ? changeToTitle(row) : *row->content;
    any = true;
  }
  auto model = newContentModel(writerType);
  model->content = text;
  return {model};
}

KLTMsgContentModelPtr KLTMsgWriterDataModel::normalTextContent() const {
  auto rows = contents();
  return rows && !rows->empty() ? rows->front() : nullptr;
}
