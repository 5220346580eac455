/*
 * Splits the work between two cooperating objects. The view model owns the configuration through a
 * shared pointer, and the configuration points back only weakly, through cellDelegate and
 * globalConfigDelegate, so neither keeps the other alive. Text rows report their edits as
 * KLTMsgWriterProtocol calls that name a cell, and indexPathOf turns that cell into a table
 * position. Writer type, attachment type, data model and screen delegate exist as separate fields
 * on both objects, so a change to one side has to reach the other before the table asks for rows
 * again.
 */
#pragma once
// The writer table's text side and its configuration. KLTMsgWriterViewModel keeps the registry from writer type to
// row cell class, makes new row models, and carries out the line-editing rules its text rows report: Return moves
// to the next row of an events list, beginning the last row appends an empty item, the delete key on an empty item
// removes it, text and height changes go into the row models. KLTMsgWriterCellConfig answers the kit's table data
// source and delegate: section 0 the text rows, section 1 the attachment rows (at most three homework books, one
// picture strip), placeholders, heights, the one-time hints and the attachment cells' taps, which it passes to the
// writer screen (KLTMsgWriterConfigGlobalDelegate). Main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "composer/KLTMsgWriterCells.h"
#include "composer/KLTMsgWriterDataModel.h"
#include "platform/views/IndexPath.h"
#include "store/KLTClass.h"
#include "ui/KLTCellDataSource.h"

namespace views {
class TableView;
}
class KLTMsgWriterHead;
class KLTMsgWriterCellConfig;

// The writer screen, as the attachment cells' taps reach it.
class KLTMsgWriterConfigGlobalDelegate {
 public:
  // Both holders of this interface keep it as a weak_ptr, so an implementation has to be owned by
  // a shared_ptr elsewhere and the pointer has to be locked before a call.
  virtual ~KLTMsgWriterConfigGlobalDelegate() = default;
  virtual void msgWriterConfigScanAttachement(const views::DataRecord& attachement, std::int64_t index,
                                              std::uint64_t type) = 0;
  virtual void msgWriterConfigAddAttachement(std::uint64_t type) = 0;
  virtual void msgWriterConfigDeleteAttachement(const views::DataRecord& attachement, std::uint64_t type) = 0;
  // Unlike the other calls this one hands over the configuration itself, so the screen can read or
  // change its state while handling the choice.
  virtual void msgWriterConfigDidSelectedHomework(KLTMsgWriterCellConfig& config,
                                                  const views::DataRecord& homework) = 0;
};

// One key for each attachment kind, so that the picture hint and the homework hint can be told
// apart.
inline constexpr char kKLTImageShowNoticeKey[] = "isImageShowNotice";
inline constexpr char kKLTHomeworkShowNoticeKey[] = "isHomeworkShowNotice";

// Create it with make_shared: without an owning shared_ptr, shared_from_this throws and
// weak_from_this gives an empty pointer.
class KLTMsgWriterCellConfig : public KLTCellProtocol, public std::enable_shared_from_this<KLTMsgWriterCellConfig> {
 public:
  KLTMsgWriterCellConfig();

  bool isShownImagePop = false;
  bool isShownHomeworkPop = false;
  bool hasAttachementWithInit = false;
  std::uint64_t writerType = KLTMsgWriterTypeNormal;
  std::uint64_t attachementType = KLTMsgAttachementTypeNone;
  // Signed like the row counts, so the two compare without a conversion.
  std::int64_t maxhomeworkLimited = 3;
  // Weak because the view model, itself a KLTMsgWriterProtocol, owns this object; a strong pointer
  // back to it would form a cycle and neither would be freed.
  std::weak_ptr<KLTMsgWriterProtocol> cellDelegate;
  // Separate from the view model's weak reference: KLTMsgWriterViewModel::setDataModel does not
  // touch this field.
  KLTMsgWriterDataModelPtr dataModel;
  std::weak_ptr<KLTMsgWriterConfigGlobalDelegate> globalConfigDelegate;

  std::int64_t attachmentCellCount(std::uint64_t type) const;
  views::DataRecord attachementObjectWithIndexPath(const views::IndexPath& indexPath, std::uint64_t type) const;
  double attachementHeightForIndexPath(const views::IndexPath& indexPath, std::uint64_t type,
                                       const views::DataRecord& data) const;
  // Takes the row as const, so it cannot store a measurement in it; measureRow is the one that may
  // write to the row.
  double heightWithConfigData(const KLTMsgContentModel& row) const;
  // Measures a text row once (its content height, at the text width of the writer type).
  void measureRow(KLTMsgContentModel& row) const;
  std::string cellPlaceholder(const views::IndexPath& indexPath) const;
  void addAttachement(std::uint64_t type);
  void deleteAttachement(const views::DataRecord& attachement, std::uint64_t type);
  void scanAttachement(const views::DataRecord& attachement, std::int64_t index, std::uint64_t type);
  void disEablePopover(std::uint64_t type);

  // KLTCellProtocol
  std::string cellTableClass(views::TableView& table, const views::IndexPath& indexPath,
                             const views::DataRecord& configData) override;
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& configData) override;
  void cellTableInitCell(views::TableView&, views::TableViewCell& cell, const views::IndexPath& indexPath,
                         const views::DataRecord&) override;
  // Fixed at two whatever the attachment type, so section numbers keep their meaning when nothing
  // is attached.
  std::optional<std::int64_t> numberOfSection(views::TableView&) override { return 2; }
  std::optional<std::string> cellTableIdentify(views::TableView&, const views::IndexPath& indexPath,
                                               const views::DataRecord& configData) override;
  std::optional<views::DataRecord> cellTableDataWithIndexPath(views::TableView&,
                                                              const views::IndexPath& indexPath) override;
  // The table parameter is unnamed: the answer depends only on the section and this object's own
  // state, so that state has to be current before the table reloads.
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t section) override;
  std::optional<double> cellTableHeight(views::TableView& table, const views::IndexPath& indexPath,
                                        const views::DataRecord& configData) override;
  std::optional<double> cellTableHeightiOS7(views::TableView& table, const views::IndexPath& indexPath,
                                            const views::DataRecord& configData) override;
  void cellTableDidSelectedCell(views::TableView& table, views::TableViewCell* cell,
                                const views::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KLTMsgContentList> rows() const;
};

// It is both the screen's view model and the receiver of the text cells' reports. It has to be
// owned by a shared_ptr before a weak reference to it can be handed out.
class KLTMsgWriterViewModel : public KLTViewModel,
                              public KLTMsgWriterProtocol,
                              public std::enable_shared_from_this<KLTMsgWriterViewModel> {
 public:
  void initWithData(std::any data) override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  KLTClassEntityPtr classEntity() const;

  bool viewDidLoadShowKeyboard = true;
  // Registering a type again replaces its class: type 1 registered as "A" and then as "B" leaves
  // "B". The class is kept by name, so a misspelt name is not noticed here.
  void registerWriterType(std::uint64_t type, const std::string& cellClass) { registerWriters_[type] = cellClass; }
  // The optional result separates a type without a class from one that has a name, so test it
  // before use.
  std::optional<std::string> classWithWriterType(std::uint64_t type) const;
  KLTMsgContentModelPtr newContentModelWithType(std::uint64_t type) const;

  const std::shared_ptr<views::TableView>& table() const { return table_; }
  // Stores the pointer only; it neither reloads the table nor connects it to the configuration.
  void setTable(const std::shared_ptr<views::TableView>& table) { table_ = table; }
  const std::shared_ptr<KLTMsgWriterCellConfig>& config() const { return config_; }
  // The same object as config(), seen through the table's interface; the returned copy shares
  // ownership.
  std::shared_ptr<KLTCellProtocol> cellProtocol() const { return config_; }
  std::uint64_t writerType() const { return writerType_; }
  void setWriterType(std::uint64_t type);
  std::uint64_t attachementType() const { return attachementType_; }
  void setAttachementType(std::uint64_t type);
  // Null once the data model's owners have released it. Keep the returned pointer for the whole
  // operation, so the model cannot go away halfway through.
  KLTMsgWriterDataModelPtr dataModel() const { return dataModel_.lock(); }
  // Keeps a weak reference, so the caller or another owner has to hold the model; passing the only
  // shared pointer to it leaves dataModel() null.
  void setDataModel(const KLTMsgWriterDataModelPtr& model) { dataModel_ = model; }
  std::shared_ptr<KLTMsgTextWriterCell> currentWriterCell() const { return currentWriterCell_; }
  const std::shared_ptr<KLTMsgWriterHead>& head() const { return head_; }
  std::weak_ptr<KLTMsgWriterConfigGlobalDelegate> globalConfigDelegate;

  void scrollToCellBottom(const std::shared_ptr<KLTBaseWriterCell>& cell);
  void insertCellAtLast(std::uint64_t type);
  void deleteListWithIndex(std::int64_t row);
  void beginWithIndexPath(const views::IndexPath& indexPath);
  void reloadIndexPath(const views::IndexPath& indexPath);
  void beginNextLine(const views::IndexPath& indexPath);
  void beginEditProcess(KLTBaseWriterCell& cell);
  bool canInsertNewItemInLine(KLTBaseWriterCell& cell);
  bool canEditorWithListIndex(std::int64_t row);
  void loadHead();
  void resetHead();
  void loadInitKeyboard();

  // KLTMsgWriterProtocol
  void msgWriterBeginEdit(KLTBaseWriterCell& cell) override;
  void msgWriterEndEdit(KLTBaseWriterCell& cell) override;
  void msgWriterTextChanged(KLTBaseWriterCell& cell, const std::string& text) override;
  void msgWriterContentSizeChanged(KLTBaseWriterCell& cell, views::Size size) override;
  bool msgWriterBackwardToFrontCheckNeedDeleteCell(KLTBaseWriterCell& cell) override;
  void msgWriterBackwardToFront(KLTBaseWriterCell& cell) override;
  void msgWriterEnterBreakLine(KLTBaseWriterCell& cell) override;
  bool msgWriterCanEditEnterBreakLineCell(KLTBaseWriterCell& cell) override;
  void msgWriterScrollToBottom(KLTBaseWriterCell& cell) override;
  bool msgWriterCanEditor(KLTBaseWriterCell& cell) override;

 private:
  // Looks the position up from the cell, because inserting or deleting a line shifts the rows
  // after it. An empty result means that the cell has no position, so callers have to test it
  // before using a row.
  std::optional<views::IndexPath> indexPathOf(KLTBaseWriterCell& cell) const;
  std::shared_ptr<KLTMsgContentList> rows() const;

  std::map<std::uint64_t, std::string> registerWriters_;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTMsgWriterCellConfig> config_;
  // The configuration starts with the same two defaults, so both objects agree until one of them
  // is changed.
  std::uint64_t writerType_ = KLTMsgWriterTypeNormal;
  std::uint64_t attachementType_ = KLTMsgAttachementTypeNone;
  std::weak_ptr<KLTMsgWriterDataModel> dataModel_;
  // A strong reference, so the cell stays alive here even if the table lets go of it.
  std::shared_ptr<KLTMsgTextWriterCell> currentWriterCell_;
  std::shared_ptr<KLTMsgWriterHead> head_;
};
