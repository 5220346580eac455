#include "homework/HomeworkRegistration.h"

#include "homework/KLTExerciseBookFilterController.h"
#include "homework/KLTExerciseScreens.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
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

  using views::Nib;
  Nib::registerFactory("KLTHomeworkTopic", [] { return std::make_shared<KLTHomeworkTopic>(); });
  Nib::registerFactory("KLTExerciseSignCharpterLevel4",
                       [] { return std::make_shared<KLTExerciseSignCharpterLevel4>(); });
  Nib::registerFactory("KLTHomeworkOperationPanel", [] { return std::make_shared<KLTHomeworkOperationPanel>(); });
  Nib::registerFactory("KLTTopicProcessView", [] { return std::make_shared<KLTTopicProcessView>(); });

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
}
