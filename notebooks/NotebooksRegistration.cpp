/*
 * Fills two tables at start-up: row cell classes by name, and factories that turn a route into the
 * screen it opens. Nothing is built here; a factory runs when its route is opened, makes a new
 * controller and copies the route's values into it before handing it back.
 */
#include "notebooks/NotebooksRegistration.h"

#include "frame/ScreenRoutes.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "notebooks/KLTReviewNoteListController.h"
#include "notebooks/KLTSelectedNotebookItemCell.h"
#include "platform/views/TableFormManager.h"

void registerNotebooksClasses() {
  // The strings are the lookup keys, so renaming a class must not leave its string behind.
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
  // Filing a topic, which a homework topic's pages open.
  routes::registerScreen<routes::AddToReviewNotebook>([](const routes::AddToReviewNotebook& route) {
    auto flow = std::make_shared<KLTReviewNoteAddController>();
    // The flow starts at choosing a notebook; the remaining fields carry the topic to be filed and
    // the student it belongs to.
    flow->step = KLTReviewAddStepChooseNotebook;
    flow->student_id = route.studentId;
    flow->student_name = route.studentName;
    flow->book_name = route.bookName;
    flow->homework_id = route.homeworkId;
    flow->message_id = route.messageId;
    flow->clazz_id = route.classId;
    flow->subject_label = route.subjectLabel;
    flow->topic_id = route.topicId;
    flow->topic_title = route.topicTitle;
    flow->topicData = route.topic;
    flow->fromController = route.from;
    return flow;
  });
}
