#pragma once
// What a teacher writes in the message writer: the text rows (one plain row, or a title row and numbered item
// rows), the attachment list and its kind, and the writer type. The writer screen owns the two lists; the data model
// refers to them weakly and announces every change the screen makes to them (contentsChanges/attachementsChanges),
// which the screen, between its own will- and did-change calls, triggers. It also converts the rows when the writer
// switches between a plain message and an events list. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "platform/views/DataRecord.h"

class KLTMsgWriterViewModel;

enum KLTMsgWriterType : std::uint64_t { KLTMsgWriterTypeNormal = 1, KLTMsgWriterTypeEvents = 2 };
enum KLTMsgAttachementType : std::uint64_t {
  KLTMsgAttachementTypeNone = 0,
  KLTMsgAttachementTypeHomework = 1,
  KLTMsgAttachementTypeImages = 2,
};

// One text row of the writer table.
class KLTMsgContentModel {
 public:
  // In an events list row 0 is the title and 1, 2, … the items; a plain message's only row is 0.
  std::int64_t index = 0;
  // The registered name of the cell class that shows the row.
  std::string cellClass;
  // The text's height plus 29; 0 until the row is first shown.
  double contentHeight = 0;
  bool isLoaded = false;
  // Nothing for a new row until a text is set.
  std::optional<std::string> content;

  // 51 in an events list, 100 otherwise.
  static double minHeight(std::uint64_t writerType);
  double fixedContentHeightWithMsgWirterType(std::uint64_t writerType) const;
};
using KLTMsgContentModelPtr = std::shared_ptr<KLTMsgContentModel>;
using KLTMsgContentList = std::vector<KLTMsgContentModelPtr>;
// Pictures (KPPhotoImage objects) or homework attachments (shared foundation::Json objects), compared by identity.
using KLTMsgAttachementList = std::vector<views::DataRecord>;

class KLTMsgWriterDataModel {
 public:
  KLTMsgWriterDataModel() = default;
  KLTMsgWriterDataModel(std::uint64_t attachementType, const std::shared_ptr<KLTMsgAttachementList>& attachements);

  std::weak_ptr<KLTMsgWriterViewModel> writerViewModel;
  std::uint64_t writerType = KLTMsgWriterTypeNormal;
  std::uint64_t attachementType = KLTMsgAttachementTypeNone;
  bool needConfirm = false;

  // The screen's lists (empty when the screen has gone).
  std::shared_ptr<KLTMsgContentList> contents() const { return contents_.lock(); }
  void setContents(const std::shared_ptr<KLTMsgContentList>& contents) { contents_ = contents; }
  std::shared_ptr<KLTMsgAttachementList> attachements() const { return attachements_.lock(); }
  void setAttachements(const std::shared_ptr<KLTMsgAttachementList>& list) { attachements_ = list; }
  std::size_t attachementCount() const;

  // Change announcements: a change of a list is made between willChange and didChange of its key ("contents" or
  // "attachements"); didChange sends the key's signal. The value signals send once at subscription, then after
  // every change.
  void willChange(const std::string& key) { (void)key; }
  void didChange(const std::string& key);
  rx::Signal<rx::Unit> contentsValues() const;
  rx::Signal<rx::Unit> attachementsValues() const;

  // The message's "content": the plain row's text, or the events list's title as "#title#" (empty for an empty
  // title); nothing for an events list whose first row is not the title row.
  std::optional<std::string> contentString() const;
  // Events list: the item rows with text (filterList of the rows); nothing for a plain message.
  std::optional<KLTMsgContentList> listText() const;
  static KLTMsgContentList filterList(const KLTMsgContentList& rows);
  static std::string changeToTitle(const KLTMsgContentModelPtr& row);
  // One text → a title row and item rows, always ending with an empty item.
  KLTMsgContentList splitText(const KLTMsgContentModelPtr& row) const;
  // All rows → one text row.
  KLTMsgContentList mergeList(const KLTMsgContentList& rows) const;
  // The title of a line's "#…#" span (empty when there is none) and, in `rest`, the line without that span;
  // `rest` is nothing for an empty line.
  static std::string getTagString(const std::optional<std::string>& line, std::optional<std::string>& rest);
  KLTMsgContentModelPtr normalTextContent() const;

  // A new row of the writer type (its cell class from the view model's registry).
  KLTMsgContentModelPtr newContentModel(std::uint64_t writerType) const;

 private:
  std::weak_ptr<KLTMsgContentList> contents_;
  std::weak_ptr<KLTMsgAttachementList> attachements_;
  rx::Subject<rx::Unit> contentsChanged_, attachementsChanged_;
};
using KLTMsgWriterDataModelPtr = std::shared_ptr<KLTMsgWriterDataModel>;
