/*
 * Makes the composer's four row cell types available to tables by name; three names come from the
 * cells' own kClassName, the base attachment cell's is written out.
 */
#include "composer/ComposerRegistration.h"

#include "composer/KLTMsgWriterCells.h"
#include "platform/views/TableFormManager.h"

void registerComposerClasses() {
  using views::TableCellClasses;
  TableCellClasses::registerClass<KLTMsgTextWriterCell>(KLTMsgTextWriterCell::kClassName);
  TableCellClasses::registerClass<KLTBaseAttachementCell>("KLTBaseAttachementCell");
  TableCellClasses::registerClass<KLTImageAttachementCell>(KLTImageAttachementCell::kClassName);
  TableCellClasses::registerClass<KLTHomeworkAttachementCell>(KLTHomeworkAttachementCell::kClassName);
}
