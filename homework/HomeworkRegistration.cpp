/*
 * Fills the lookup tables through which the homework screens are created by name.
 * registerHomeworkClasses records table cell classes, then factories for nib views, then factories
 * for scenes of the "Exercise" storyboard, and last the routes that other folders use. Each entry
 * only stores how to make an object; nothing is built until a table, Nib::load, a storyboard or a
 * route asks for it. The function therefore has to run before the first homework screen opens. The
 * strings are lookup keys: the spelling here and at the place of use must agree letter for letter.
 */
#include "homework/HomeworkRegistration.h"

#include "frame/ScreenRoutes.h"
#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTExerciseBookFilterController.h"
#include "homework/KLTExerciseBookRows.h"
#include "homework/KLTExerciseBooksContoroller.h"
#include "homework/KLTExerciseContentController.h"
#include "homework/KLTExerciseOperationController.h"
#include "homework/KLTTimeChoiceView.h"
#include "homework/KLTExerciseSignViews.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTTimeChoiceView.h"
#include "homework/KLTTopicAnalysisController.h"
#include "homework/KLTTopicProcessController.h"
#include "homework/KLTTopicNotUserController.h"
#include "homework/KLTTopicStatistics.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"

namespace {

// The screens other folders open with a route: the homework viewer, a topic on its own, a topic's cannot-do list and
// the book chooser.
void registerHomeworkRoutes() {
  // Each opening builds a new viewer and fills it before it is returned, so the screen has its
  // parameters from the start. The copying is by hand and some names differ (clazzId goes to
  // clazz_id), so a field added to the route reaches the viewer only if a line is added here.
  routes::registerScreen<routes::HomeworkViewer>([](const routes::HomeworkViewer& route) {
    auto viewer = std::make_shared<KLTHomeworkViewController>();
    viewer->userType = route.userType;
    viewer->clazz_id = route.clazzId;
    viewer->student_id = route.studentId;
    viewer->student_name = route.studentName;
    viewer->homework_id = route.homeworkId;
    viewer->book_name = route.bookName;
    viewer->message_id = route.messageId;
    viewer->isPreview = route.isPreview;
    viewer->homeworkattachment = route.homeworkAttachment;
    return viewer;
  });
  // The mode is fixed to single here and is not part of the route; the caller chooses only the
  // topics, the index to start from and the user type.
  routes::registerScreen<routes::TopicDetail>([](const routes::TopicDetail& route) {
    auto detail = std::make_shared<KLTHomeworkTopicDetailController>();
    detail->mode = KLTTopicDetailModeSingle;
    detail->topics = route.topics;
    detail->index = route.index;
    detail->userType = route.userType;
    return detail;
  });
  routes::registerScreen<routes::TopicCannotDo>([](const routes::TopicCannotDo& route) {
    auto list = std::make_shared<KLTTopicNotUserController>();
    list->topicId = route.topicId;
    list->topicTitle = route.topicTitle;
    list->classId = route.classId;
    list->homeworkId = route.homeworkId;
    list->userType = route.userType;
    return list;
  });
  // The return type is spelled out because the two returns, nullptr and a chooser pointer, have
  // different types and could not be deduced as one.
  routes::registerScreen<routes::ExerciseBookChooser>(
      [](const routes::ExerciseBookChooser& route) -> std::shared_ptr<views::ViewController> {
        // The chooser comes from the storyboard instead of make_shared, so it depends on the
        // "Exercise" factory registered below under the same identifier. If the scene is missing
        // or of another type the cast gives null, and the route then yields no screen.
        auto chooser = std::dynamic_pointer_cast<KLTExerciseBookFilterController>(
            views::Storyboard::named("Exercise").instantiate("KLTExerciseBookFilterController"));
        if (!chooser) return nullptr;
        chooser->setClassObj(route.classEntity);
        // onSelected is copied into the handler, because the route is only a reference for the
        // duration of this call while the choice is made much later. A route without a callback is
        // allowed: the choice is then dropped.
        chooser->selectedHomeworkAttachements = [onSelected = route.onSelected](
            const std::shared_ptr<KLTExerciseBookFilterController>& c, const foundation::Json& attachment) {
          if (onSelected) onSelected(c, attachment);
        };
        return chooser;
      });
}

}  // namespace

void registerHomeworkClasses() {
  using views::TableCellClasses;
  // The string is the key a row is found under, the template argument the class built for it.
  // Renaming a cell class means changing both, since the compiler does not check the string.
  TableCellClasses::registerClass<KLTHomeworkCharpterLevel0>("KLTHomeworkCharpterLevel0");
  TableCellClasses::registerClass<KLTHomeworkCharpterLevel1>("KLTHomeworkCharpterLevel1");
  TableCellClasses::registerClass<KLTHomeworkCharpterLevel2>("KLTHomeworkCharpterLevel2");
  TableCellClasses::registerClass<KLTHomeworkCharpterLevel3>("KLTHomeworkCharpterLevel3");
  TableCellClasses::registerClass<KLTHomeworkTopic>("KLTHomeworkTopic");
  TableCellClasses::registerClass<KLTTableEmptyCell>("KLTTableEmptyCell");
  TableCellClasses::registerClass<KLTExerciseSignCharpterLevel4>("KLTExerciseSignCharpterLevel4");
  TableCellClasses::registerClass<KLTExerciseBookCell>("KLTExerciseBookCell");
  TableCellClasses::registerClass<KLTExerciseBookSectionCell>("KLTExerciseBookSectionCell");
  TableCellClasses::registerClass<KLTExerciseFeedbackCell>("KLTExerciseFeedbackCell");
  // The four book rows share KLTBookCharpterRow and differ in their overrides. Each className()
  // returns the same string as the key given here.
  TableCellClasses::registerClass<KLTBookCharpterLevel1>("KLTBookCharpterLevel1");
  TableCellClasses::registerClass<KLTBookCharpterLevel2>("KLTBookCharpterLevel2");
  TableCellClasses::registerClass<KLTBookCharpterLevelLast>("KLTBookCharpterLevelLast");
  TableCellClasses::registerClass<KLTBookCharpterLevelTopic>("KLTBookCharpterLevelTopic");
  TableCellClasses::registerClass<KLTExerciseSignCharpterLevel0>("KLTExerciseSignCharpterLevel0");
  TableCellClasses::registerClass<KLTExerciseSignCharpterLevel1>("KLTExerciseSignCharpterLevel1");
  TableCellClasses::registerClass<KLTExerciseSignCharpterLevel2>("KLTExerciseSignCharpterLevel2");
  TableCellClasses::registerClass<KLTExerciseSignCharpterLevel3>("KLTExerciseSignCharpterLevel3");
  TableCellClasses::registerClass<KLTExerciseSignCharpterCell>("KLTExerciseSignCharpterCell");
  TableCellClasses::registerClass<KLTExerciseSignCell>("KLTExerciseSignCell");
  TableCellClasses::registerClass<KLTExerciseSignCellV1>("KLTExerciseSignCellV1");
  TableCellClasses::registerClass<KLTExerciseSignCellV2>("KLTExerciseSignCellV2");

  using views::Nib;
  // This cell and the sign cells below are entered twice, once as a cell class and once as a nib
  // factory under the same name. Keep the two entries in step when one is renamed or removed.
  Nib::registerFactory("KLTHomeworkTopic", [] { return std::make_shared<KLTHomeworkTopic>(); });
  Nib::registerFactory("KLTExerciseSignCharpterLevel4",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel4>(); });
  // The sign views: the rows are built by the table that shows them (cellDidLoad), the panel here.
  Nib::registerFactory("KLTExerciseSignCharpterLevel0",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel0>(); });
  Nib::registerFactory("KLTExerciseSignCharpterLevel1",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel1>(); });
  Nib::registerFactory("KLTExerciseSignCharpterLevel2",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel2>(); });
  Nib::registerFactory("KLTExerciseSignCharpterLevel3",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel3>(); });
  Nib::registerFactory("KLTExerciseSignCharpterCell", [] { return std::make_shared<KLTExerciseSignCharpterCell>(); });
  Nib::registerFactory("KLTExerciseSignCell", [] { return std::make_shared<KLTExerciseSignCell>(); });
  Nib::registerFactory("KLTExerciseSignCellV1", [] { return std::make_shared<KLTExerciseSignCellV1>(); });
  Nib::registerFactory("KLTExerciseSignCellV2", [] { return std::make_shared<KLTExerciseSignCellV2>(); });
  // A plain make_shared does not run awakeFromNib, so the factory calls it before handing the
  // panel over. KLTTimeChoiceView below is treated the same way; the other factories return their
  // view as constructed.
  Nib::registerFactory("KLTExerciseSignPanel", [] {
    auto panel = std::make_shared<KLTExerciseSignPanel>();
    panel->awakeFromNib();
    return panel;
  });
  Nib::registerFactory("KLTHomeworkOperationPanel", [] { return std::make_shared<KLTHomeworkOperationPanel>(); });
  Nib::registerFactory("KLTTopicProcessView", [] { return std::make_shared<KLTTopicProcessView>(); });
  Nib::registerFactory("KLTCharpterCell", [] { return std::make_shared<KLTCharpterCell>(); });
  // KLTBookFilterViewModel and KLTBookSearchViewModel load these two views by name in
  // addToViewController.
  Nib::registerFactory("KLTBookFilterView", [] { return std::make_shared<KLTBookFilterView>(); });
  Nib::registerFactory("KLTBookSearchBar", [] { return std::make_shared<KLTBookSearchBar>(); });
  Nib::registerFactory("KLTTimeChoiceView", [] {
    auto view = std::make_shared<KLTTimeChoiceView>();
    view->awakeFromNib();
    return view;
  });

  using views::Storyboard;
  // A scene is found by the pair of storyboard name and identifier, so both strings have to match
  // the instantiate call, as in the book chooser route above.
  Storyboard::registerFactory("Exercise", "KLTTopicAnalysisController",
                              [] { return std::make_shared<KLTTopicAnalysisController>(); });
  Storyboard::registerFactory("Exercise", "KLTTopicProcessController",
                              [] { return std::make_shared<KLTTopicProcessController>(); });
  // The operation screen's scene: its top bar and buttons are made in code.
  Storyboard::registerFactory("Exercise", "KLTExerciseOperationController",
                              [] { return std::make_shared<KLTExerciseOperationController>(); });
  Storyboard::registerFactory("Exercise", "KLTExerciseBookFilterController",
                              [] { return std::make_shared<KLTExerciseBookFilterController>(); });
  // The search screen that KLTBookFilterNavViewModel::onSearchClick pushes; without this entry its
  // search button would have no screen to open.
  Storyboard::registerFactory("Exercise", "KLTExerciseBooksContoroller",
                              [] { return std::make_shared<KLTExerciseBooksContoroller>(); });
  // The routes may come last although the chooser route needs a scene from above: its lambda looks
  // the scene up when the route is opened, not when it is registered.
  registerHomeworkRoutes();
}
