#include "ui/KLTCellDataSource.h"

#include "platform/views/TableFormManager.h"

namespace {

using foundation::Json;

// The configuration's rows as data, when it offers an array of them.
std::optional<Json> dataArray(const KLTCellProtocol* config) {
  if (!config) return std::nullopt;
  auto rows = config->cellDataArray();
  if (!rows || !rows->is_array()) return std::nullopt;
  return rows;
}

// The element at `index` of a JSON array, or none when it is not an array or too short.
std::optional<Json> element(const Json& array, std::int64_t index) {
  if (!array.is_array() || index < 0 || index >= static_cast<std::int64_t>(array.size())) return std::nullopt;
  return array[static_cast<std::size_t>(index)];
}

// The row data, by the same rule for the data source and the delegate. The configuration may count rows itself
// and still leave the data to cellDataArray, so a row beyond the array gets empty data rather than a read past
// its end.
views::DataRecord rowData(KLTCellProtocol* config, views::TableView& table, const views::IndexPath& p) {
  if (!config) return {};
  if (auto answered = config->cellTableDataWithIndexPath(table, p)) return *answered;
  auto rows = dataArray(config);
  if (!rows) return {};
  std::optional<Json> row;
  if (config->isMultSectionSplit()) {
    if (auto section = element(*rows, p.section)) row = element(*section, p.row);
  } else {
    row = element(*rows, p.row);
  }
  return row ? views::DataRecord(std::move(*row)) : views::DataRecord();
}

}  // namespace

// ---- data source -------------------------------------------------------------------------------------------------------

std::int64_t KLTCellDataSource::numberOfSections(views::TableView& table) {
  const auto config = config_.get();
  if (config)
    if (auto answered = config->numberOfSection(table)) return *answered;
  auto rows = dataArray(config.get());
  if (!rows) return 1;
  return config->isMultSectionSplit() ? static_cast<std::int64_t>(rows->size()) : 1;
}

std::int64_t KLTCellDataSource::numberOfRows(views::TableView& table, std::int64_t section) {
  const auto config = config_.get();
  if (config)
    if (auto answered = config->cellTableNumberInSection(table, section)) return *answered;
  auto rows = dataArray(config.get());
  if (!rows) return 0;
  const std::optional<Json> list = config->isMultSectionSplit() ? element(*rows, section) : rows;
  return list && list->is_array() ? static_cast<std::int64_t>(list->size()) : 0;
}

std::shared_ptr<views::TableViewCell> KLTCellDataSource::cellForRow(views::TableView& table,
                                                                    const views::IndexPath& p) {
  const auto config = config_.get();
  const views::DataRecord data = rowData(config.get(), table, p);
  const std::string className = config ? config->cellTableClass(table, p, data) : "TableViewCell";
  std::string identifier = className;
  if (config)
    if (auto answered = config->cellTableIdentify(table, p, data)) identifier = *answered;

  auto cell = table.dequeueReusableCell(identifier);
  if (!cell) {
    cell = views::TableCellClasses::make(className, views::TableViewCellStyle::Default, identifier);
    if (!cell) cell = std::make_shared<views::TableViewCell>(views::TableViewCellStyle::Default, identifier);
    if (config) config->cellTableInitCell(table, *cell, p, data);
  }
  tableConfigDataWithCell(table, *cell, p, data);
  return cell;
}

void KLTCellDataSource::tableConfigDataWithCell(views::TableView& table, views::TableViewCell& cell,
                                                const views::IndexPath& p, const views::DataRecord& data) {
  const auto config = config_.get();
  if (config) config->cellTableCell(table, cell, p, data);
}

// ---- delegate ----------------------------------------------------------------------------------------------------------

void KLTCellDelegate::didSelectRow(views::TableView& table, const views::IndexPath& p) {
  const auto config = config_.get();
  if (!config) return;
  auto cell = table.cellForRow(p);
  config->cellTableDidSelectedCell(table, cell.get(), p);
}

double KLTCellDelegate::heightForRow(views::TableView& table, const views::IndexPath& p) {
  const auto config = config_.get();
  const views::DataRecord data = rowData(config.get(), table, p);
  if (config)
    if (auto answered = config->cellTableHeightiOS7(table, p, data)) return *answered;
  return table.estimatedRowHeight();
}
