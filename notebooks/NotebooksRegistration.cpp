#include "notebooks/NotebooksRegistration.h"

#include "frame/ScreenRoutes.h"
#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "notebooks/KLTReviewNoteListController.h"
#include "notebooks/KLTSelectedNotebookItemCell.h"
#include "platform/views/TableFormManager.h"

void registerNotebooksClasses() {
  views::TableCellClasses::registerClass<KLTReviewNoteSelectionCell>("KLTReviewNoteSelectionCell");
  views::TableCellClasses::registerClass<KLTTableAddCell>("KLTTableAddCell");
  views::TableCellClasses::registerClass<KLTSelectedNotebookItemCell>("KLTSelectedNotebookItemCell");
  views::TableCellClasses::registerClass<KLTReviewNotebookCell>("KLTReviewNotebookCell");
  // The child's notebooks, which a member's details open.
  routes::registerScreen<routes::ReviewNotebooks>([](const routes::ReviewNotebooks& route) {
    auto notebooks = std::make_shared<KLTReviewNoteListController>();
    notebooks->setStudentId(route.studentId);
    notebooks->setStudentName(route.studentName);
    return notebooks;
  });
}
