#include <gtest/gtest.h>

#include "platform/views/TableFormManager.h"
#include "ui/KPBaseTableViewCell.h"
#include "ui/UiRegistration.h"

// Items name their cells by class name; after start-up registration the kit's cells are made from those names,
// and a second registration changes nothing.
TEST(UiRegistration, TheKitsCellsAreMadeByName) {
  registerUiClasses();
  registerUiClasses();
  for (const char* name : {"KPBaseTableViewCell", "KLTTableViewCell"}) {
    auto cell = views::TableCellClasses::make(name, views::TableViewCellStyle::Default, name);
    ASSERT_TRUE(cell) << name;
    EXPECT_TRUE(std::dynamic_pointer_cast<KPBaseTableViewCell>(cell)) << name;
  }
}
