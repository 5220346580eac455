#include "homework/HomeworkRegistration.h"

#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTExerciseBookFilterController.h"
#include "homework/KLTExerciseBookRows.h"
#include "homework/KLTExerciseBooksContoroller.h"
#include "homework/KLTExerciseContentController.h"
#include "homework/KLTExerciseScreens.h"
#include "homework/KLTExerciseSignViews.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTTimeChoiceView.h"
#include "homework/KLTTopicStatistics.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"

void registerHomeworkClasses() {
  using views::TableCellClasses;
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
  Nib::registerFactory("KLTExerciseSignPanel", [] {
    auto panel = std::make_shared<KLTExerciseSignPanel>();
    panel->awakeFromNib();
    return panel;
  });
  Nib::registerFactory("KLTHomeworkOperationPanel", [] { return std::make_shared<KLTHomeworkOperationPanel>(); });
  Nib::registerFactory("KLTTopicProcessView", [] { return std::make_shared<KLTTopicProcessView>(); });
  Nib::registerFactory("KLTCharpterCell", [] { return std::make_shared<KLTCharpterCell>(); });
  Nib::registerFactory("KLTBookFilterView", [] { return std::make_shared<KLTBookFilterView>(); });
  Nib::registerFactory("KLTBookSearchBar", [] { return std::make_shared<KLTBookSearchBar>(); });
  Nib::registerFactory("KLTTimeChoiceView", [] {
    auto view = std::make_shared<KLTTimeChoiceView>();
    view->awakeFromNib();
    return view;
  });

  using views::Storyboard;
  Storyboard::registerFactory("Exercise", "KLTTopicAnalysisController",
                              [] { return std::make_shared<KLTTopicAnalysisController>(); });
  Storyboard::registerFactory("Exercise", "KLTTopicProcessController",
                              [] { return std::make_shared<KLTTopicProcessController>(); });
  // The operation screen's scene: its top bar and buttons are made in code.
  Storyboard::registerFactory("Exercise", "KLTExerciseOperationController",
                              [] { return std::make_shared<KLTExerciseOperationController>(); });
  Storyboard::registerFactory("Exercise", "KLTExerciseBookFilterController",
                              [] { return std::make_shared<KLTExerciseBookFilterController>(); });
  Storyboard::registerFactory("Exercise", "KLTExerciseBooksContoroller",
                              [] { return std::make_shared<KLTExerciseBooksContoroller>(); });
}
