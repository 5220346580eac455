#include "notebooks/NotebooksRegistration.h"

#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "notebooks/KLTReviewNoteListController.h"
#include "notebooks/KLTSelectedNotebookItemCell.h"
#include "platform/views/TableFormManager.h"

void registerNotebooksClasses() {
  views::TableCellClasses::registerClass<KLTReviewNoteSelectionCell>("KLTReviewNoteSelectionCell");
  views::TableCellClasses::registerClass<KLTTableAddCell>("KLTTableAddCell");
  views::TableCellClasses::registerClass<KLTSelectedNotebookItemCell>("KLTSelectedNotebookItemCell");
  views::TableCellClasses::registerClass<KLTReviewNotebookCell>("KLTReviewNotebookCell");
}
