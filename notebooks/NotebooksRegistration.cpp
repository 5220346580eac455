#include "notebooks/NotebooksRegistration.h"

#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "platform/views/TableFormManager.h"

void registerNotebooksClasses() {
  views::TableCellClasses::registerClass<KLTReviewNoteSelectionCell>("KLTReviewNoteSelectionCell");
  views::TableCellClasses::registerClass<KLTTableAddCell>("KLTTableAddCell");
}
