#pragma once
// Cells of interface files: a folder's registration makes each one known by name to the nib registry and to every
// table, with the cell class's own row height.
#include <memory>
#include <string>

#include "platform/views/Color.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"

// The nib builds the cell with the file's background (white unless given) and wakes it (awakeFromNib); tables make
// it through the nib under the name, with Cell::heightWithItem as the row height.
template <class Cell>
void registerCellNib(const std::string& name, views::Color background = views::Color::white()) {
  views::Nib::registerFactory(name, [background] {
    auto cell = std::make_shared<Cell>();
    cell->setBackgroundColor(background);
    cell->awakeFromNib();
    return cell;
  });
  views::TableCellClasses::registerClass(
      name,
      [name](views::TableViewCellStyle, const std::string& identifier) {
        auto cell = views::Nib::load<views::TableViewCell>(name);
        if (cell) cell->setReuseIdentifier(identifier);
        return cell;
      },
      &Cell::heightWithItem);
}
