#pragma once
// A table data source and a table delegate for screens that drive a plain table without the table-form manager.
// Neither knows any screen: both ask one configuration object (KLTCellProtocol) that the screen writes, for the
// sections, rows, row data, cell classes, filling, heights and selection. The screen makes one of each with the
// same configuration and installs them on its table (which holds them weakly: the screen keeps them). Main thread
// only.
//
// Row data is what the configuration answers for a row, or the row's entry in its cellDataArray (one array per
// section when it is split into sections). A row without such an entry has empty row data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/DataRecord.h"
#include "platform/views/TableView.h"

// The configuration. The operations with default bodies are optional: one that answers std::nullopt counts as not
// answered, and the rule that applies without it is used.
class KLTCellProtocol {
 public:
  virtual ~KLTCellProtocol() = default;

  // --- required ---
  // The name of the row's cell class (a class registered with views::TableCellClasses; an unknown name gives a
  // plain table cell).
  virtual std::string cellTableClass(views::TableView& table, const views::IndexPath& indexPath,
                                     const views::DataRecord& configData) = 0;
  // Fills the cell for the row (every display).
  virtual void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                             const views::DataRecord& configData) = 0;

  // --- optional ---
  // One-time set-up of a cell that was just created.
  virtual void cellTableInitCell(views::TableView&, views::TableViewCell&, const views::IndexPath&,
                                 const views::DataRecord&) {}
  virtual std::optional<std::int64_t> numberOfSection(views::TableView&) { return std::nullopt; }
  // The reuse identifier (the class name when not answered).
  virtual std::optional<std::string> cellTableIdentify(views::TableView&, const views::IndexPath&,
                                                       const views::DataRecord&) {
    return std::nullopt;
  }
  virtual std::optional<views::DataRecord> cellTableDataWithIndexPath(views::TableView&, const views::IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t /*section*/) {
    return std::nullopt;
  }
  // Declared for configurations; the kit does not ask it.
  virtual std::optional<double> cellTableHeight(views::TableView&, const views::IndexPath&,
                                                const views::DataRecord&) {
    return std::nullopt;
  }
  // The row height (the table's estimated row height when not answered).
  virtual std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                                    const views::DataRecord&) {
    return std::nullopt;
  }
  // The row was selected; `cell` is the row's cell while it is shown, else null.
  virtual void cellTableDidSelectedCell(views::TableView&, views::TableViewCell* /*cell*/, const views::IndexPath&) {}
  // Whether cellDataArray holds one array per section.
  virtual bool isMultSectionSplit() const { return false; }
  virtual void setMultSectionSplit(bool) {}
  // The rows as data: std::nullopt (or a JSON null) when the configuration offers none.
  virtual std::optional<foundation::Json> cellDataArray() const { return std::nullopt; }
  virtual void setCellDataArray(foundation::Json) {}
};

// How a data source or a delegate holds its configuration: strongly, or weakly when the configuration owns the
// table that asks it (a screen that is its own configuration), so that the two do not keep each other alive.
class KLTCellConfigRef {
 public:
  KLTCellConfigRef() = default;
  KLTCellConfigRef(std::shared_ptr<KLTCellProtocol> config) : strong_(std::move(config)) {}
  static KLTCellConfigRef weak(const std::shared_ptr<KLTCellProtocol>& owner) {
    KLTCellConfigRef ref;
    ref.weak_ = owner;
    return ref;
  }
  // The configuration, or null when there is none or a weakly held one has gone.
  std::shared_ptr<KLTCellProtocol> get() const { return strong_ ? strong_ : weak_.lock(); }

 private:
  std::shared_ptr<KLTCellProtocol> strong_;
  std::weak_ptr<KLTCellProtocol> weak_;
};

class KLTCellDataSource : public views::TableViewDataSource {
 public:
  KLTCellDataSource() = default;
  explicit KLTCellDataSource(std::shared_ptr<KLTCellProtocol> config) : config_(std::move(config)) {}
  explicit KLTCellDataSource(KLTCellConfigRef config) : config_(std::move(config)) {}

  std::int64_t numberOfSections(views::TableView& table) override;
  std::int64_t numberOfRows(views::TableView& table, std::int64_t section) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& indexPath) override;
  // Fills a cell through the configuration.
  void tableConfigDataWithCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                               const views::DataRecord& configData);

  std::shared_ptr<KLTCellProtocol> config() const { return config_.get(); }
  void setConfig(KLTCellConfigRef config) { config_ = std::move(config); }

 private:
  KLTCellConfigRef config_;
};

class KLTCellDelegate : public views::TableViewDelegate {
 public:
  KLTCellDelegate() = default;
  explicit KLTCellDelegate(std::shared_ptr<KLTCellProtocol> config) : config_(std::move(config)) {}
  explicit KLTCellDelegate(KLTCellConfigRef config) : config_(std::move(config)) {}

  // Tells the configuration; the row stays selected.
  void didSelectRow(views::TableView& table, const views::IndexPath& indexPath) override;
  double heightForRow(views::TableView& table, const views::IndexPath& indexPath) override;

  std::shared_ptr<KLTCellProtocol> config() const { return config_.get(); }
  void setConfig(KLTCellConfigRef config) { config_ = std::move(config); }

 private:
  KLTCellConfigRef config_;
};
