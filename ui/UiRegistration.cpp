#include "ui/UiRegistration.h"

#include "platform/views/TableFormManager.h"
#include "ui/KPBaseTableViewCell.h"

void registerUiClasses() {
  static const bool once = [] {
    // The kit's basic parts register here.
    views::TableCellClasses::registerClass<KPBaseTableViewCell>("KPBaseTableViewCell");
    views::TableCellClasses::registerClass<KLTTableViewCell>("KLTTableViewCell");
    // The kit's input and display parts register here.
    return true;
  }();
  (void)once;
}
