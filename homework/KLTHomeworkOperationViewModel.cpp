/*
 * Runs the panel of actions for one homework topic: open its detail, report it or revoke that, and
 * add it to or remove it from the review notebook. For a parent, a selection signal from the
 * homework viewer stores the row in selectItem, sets the panel's two flags from the row's record
 * and slides the panel up. Report and review actions, a cancel signal and the screen's
 * disappearance slide it down and drop the row. Replies from the services change the shared
 * record, not the panel, which picks up the new state the next time that topic is selected.
 */
#include "homework/KLTHomeworkOperationViewModel.h"

#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "api/KLTReviewService.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTHomeworkViewerViewModel.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Text.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTTopic.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::localized;
using views::Rect;

namespace {


// One device pixel in points: 0.5 at scale 2, a third at scale 3. The lower bound of 1 prevents a
// division by zero.
double pixel() { return 1.0 / std::max(1.0, views::Screen::main().scale()); }

// Sets only side, colour and thickness; the frame comes from the panel's layoutSubviews.
std::shared_ptr<KPSeperatorView> line(unsigned direction) {
  auto sp = std::make_shared<KPSeperatorView>();
  sp->setSpDirection(direction);
  sp->setSpColor(KLTColor::grayColor02());
  sp->setSpWidth(pixel());
  return sp;
}

std::shared_ptr<views::Button> panelButton() {
  auto b = std::make_shared<views::Button>();
  KPButton::setBackgroundColor(*b, views::Color::white(), views::ControlState::Normal);
  KPButton::setBackgroundColor(*b, KLTColor::grayColor01(), views::ControlState::Highlighted);
  return b;
}

// A dialog whose buttons are white (grey while pressed) with the given title colours.
std::shared_ptr<KLTWhiteAlert> whiteButtonDialog(const std::string& content, std::vector<std::string> buttons,
                                                 std::vector<views::Color> titleColors) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(content);
  alert->contentFont = views::Font::system(14);
  alert->contentColor = KLTColor::grayColor03();
  // Titles and colours match by position, so both lists need the same length. Callers here put
  // cancel first and act on index 1.
  alert->setButtonTitles(std::move(buttons));
  alert->buttonNormalColor = views::Color::white();
  alert->buttonHighlightColor = KLTColor::grayColor01();
  alert->buttonTitleColors = std::move(titleColors);
  alert->buttonTitleFont = views::Font::system(14);
  return alert;
}

}  // namespace

// ---- panel ----

KLTHomeworkOperationPanel::KLTHomeworkOperationPanel() { awakeFromNib(); }

// initViews has to run first, as both setters write into the images and labels it creates. The
// flags set here are only a starting look, which showPanel replaces for each topic.
void KLTHomeworkOperationPanel::awakeFromNib() {
  initViews();
  setIsReviewed(true);
  setIsReported(true);
}

void KLTHomeworkOperationPanel::initViews() {
  setBackgroundColor(views::Color::white());
  btnReport = panelButton();
  btnReview = panelButton();
  btnTopic = panelButton();
  for (const auto& b : {btnReport, btnReview, btnTopic}) addSubview(b);
  ivReport = std::make_shared<views::ImageView>();
  ivReview = std::make_shared<views::ImageView>();
  labReport = std::make_shared<views::Label>();
  labReview = std::make_shared<views::Label>();
  labTopic = std::make_shared<views::Label>();
  for (const auto& l : {labReport, labReview, labTopic}) {
    l->setFont(views::Font::system(13));
    l->setTextAlignment(views::TextAlignment::Center);
  }
  labTopic->setText(localized("TEXT_TOPIC_DETAIL"));
  labTopic->setTextColor(KLTColor::blueColor01());
  btnReport->addSubview(ivReport);
  btnReport->addSubview(labReport);
  btnReview->addSubview(ivReview);
  btnReview->addSubview(labReview);
  btnTopic->addSubview(labTopic);
  // Images and labels lie on top of their buttons; with interaction off, a touch on them reaches
  // the button underneath.
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivReport, ivReview, labReport, labReview,
                                                                            labTopic})
    v->setUserInteractionEnabled(false);
  vSp1 = line(KPSeperatorDirectionTop);
  vSp2 = line(KPSeperatorDirectionBottom);
  vSp3 = line(KPSeperatorDirectionLeft);
  // Added after the buttons, whose white backgrounds fill the panel edge to edge and would
  // otherwise cover the lines.
  addSubview(vSp1);
  addSubview(vSp2);
  addSubview(vSp3);
}

// The upper 118 points are split between report and review, and the topic button takes the
// remaining height. Images and labels use their own button's coordinates, so one calculation
// serves both halves: at width 320 a half is 160 and the image starts at 160 / 2 - 22 = 58, which
// centres its 44 points.
void KLTHomeworkOperationPanel::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  const double top = 118, half = w / 2;
  btnReport->setFrame(Rect(0, 0, half, top));
  btnReview->setFrame(Rect(half, 0, w - half, top));
  btnTopic->setFrame(Rect(0, top, w, h - top));
  for (const auto& pair : {std::pair{ivReport, labReport}, std::pair{ivReview, labReview}}) {
    pair.first->setFrame(Rect(half / 2 - 22, 24, 44, 44));
    pair.second->setFrame(Rect(0, 76, half, 18));
  }
  labTopic->setFrame(Rect(0, 0, w, h - top));
  vSp1->setFrame(Rect(0, 0, w, 1));
  vSp2->setFrame(Rect(0, top - 1, w, 1));
  vSp3->setFrame(Rect(half, 0, 1, top));
}

// Redraws without comparing with the old value, so the first call already fills in image, text and
// colour.
void KLTHomeworkOperationPanel::setIsReported(bool reported) {
  isReported_ = reported;
  showReportStyle();
}

void KLTHomeworkOperationPanel::setIsReviewed(bool reviewed) {
  isReviewed_ = reviewed;
  showReviewStyle();
}

// Grey marks a topic that is already reported, but the button keeps working: a tap then offers to
// revoke the report. The review button follows the same pattern.
void KLTHomeworkOperationPanel::showReportStyle() {
  ivReport->setImage(views::Image::named(isReported_ ? "homework_report_h" : "homework_report"));
  labReport->setText(localized(isReported_ ? "TEXT_REPORTED_NOT" : "TEXT_REPORT_NOT"));
  labReport->setTextColor(isReported_ ? KLTColor::grayColor03() : KLTColor::blueColor01());
}

void KLTHomeworkOperationPanel::showReviewStyle() {
  ivReview->setImage(views::Image::named(isReviewed_ ? "homework_review_h" : "homework_review"));
  labReview->setText(localized(isReviewed_ ? "TEXT_ADDED_REVIEW" : "TEXT_ADD_REVIEW"));
  labReview->setTextColor(isReviewed_ ? KLTColor::grayColor03() : KLTColor::blueColor01());
}

// ---- tick box ----

KLTSelectionView::KLTSelectionView(bool selection, std::string title)
    : isSelect_(selection), title_(std::move(title)) {
  // Must precede initViews, which centres the button within these bounds.
  setBounds(Rect(0, 0, KLTHomeworkText::screenWidth() - 56, 40));
  initViews();
}

void KLTSelectionView::initViews() {
  btnSelection = std::make_shared<views::Button>();
  btnSelection->setTitleFont(views::Font::system(13));
  KPButton::setFitImageSize(*btnSelection);
  btnSelection->setContentEdgeInsets(views::EdgeInsets{0, 8, 0, 8});
  btnSelection->setTitleEdgeInsets(views::EdgeInsets{0, 8, 0, 0});
  btnSelection->setTitleColor(KLTColor::blueColor01());
  btnSelection->setImage(views::Image::named("homework_charpter_noselection"));
  btnSelection->setImage(views::Image::named("homework_charpter_allselection"), views::ControlState::Selected);
  btnSelection->setImage(views::Image::named("homework_charpter_allselection"), views::ControlState::Highlighted);
  btnSelection->setTitle(title_);
  btnSelection->setTitle(title_, views::ControlState::Selected);
  btnSelection->setSelected(isSelect_);
  // The two numbers belong together: 99 is the 56 taken off the bounds plus the 43 added here, so
  // the longest title just fills the view. On a screen 320 wide the bounds are 264 and the text
  // may take 221, giving 221 + 43 = 264 and x = 0; a text 100 wide gives a button of 143 at x =
  // 60.5. Changing one number means changing the other.
  const double width =
      std::floor(views::measureText(title_, views::Font::system(13), KLTHomeworkText::screenWidth() - 99).width) + 43;
  btnSelection->setFrame(Rect((bounds().width() - width) / 2, 0, width, 40));
  btnSelection->addTarget(
      [this] { onButtonClick(); }, views::ControlEvent::TouchUpInside);
  addSubview(btnSelection);
}

// The button's selected state is flipped and copied to isSelect_, which the report dialog's
// handler reads once an answer is given. Only ticking is logged, not unticking.
void KLTSelectionView::onButtonClick() {
  isSelect_ = !btnSelection->isSelected();
  btnSelection->setSelected(isSelect_);
  if (isSelect_) device::Analytics::shared().event("lableundone-addreview");
}

// Builds the dialog without showing it; the caller still has to set onSelectHandler. The second
// value is null when offerNotebook is false, so it needs a check before the tick is read.
std::pair<std::shared_ptr<KLTWhiteAlert>, std::shared_ptr<KLTSelectionView>> makeReportDialog(bool offerNotebook) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setTitle(localized("TEXT_REPORT_NOT"));
  alert->titleFont = views::Font::system(16);
  alert->titleColor = KLTColor::greenColor01();
  alert->setContent(localized("TEXT_REPORT_NOT_TO"));
  alert->contentFont = views::Font::system(11);
  alert->contentColor = KLTColor::grayColor03();
  alert->setButtonTitles({localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_OK")});
  alert->buttonNormalColor = KLTColor::blueColor01();
  alert->buttonHighlightColor = KLTColor::blueColor02();
  alert->buttonTitleColor = views::Color::white();
  alert->buttonTitleFont = views::Font::system(14);
  alert->spColor = KLTColor::blueColor06();
  std::shared_ptr<KLTSelectionView> box;
  if (offerNotebook) {
    box = std::make_shared<KLTSelectionView>(false, localized("TEXT_ADD_REVIEW_TOO"));
    alert->setVCustomer(box);
  }
  return {alert, box};
}

// ---- view model ----

void KLTHomeworkOperationViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  // Creates the panel whose buttons addObserver attaches to, so the order matters.
  initView();
  addObserver();
}

void KLTHomeworkOperationViewModel::initView() {
  panel = views::Nib::load<KLTHomeworkOperationPanel>("KLTHomeworkOperationPanel");
  auto root = controller()->view();
  root->addSubview(panel);
  setView(panel);
  std::weak_ptr<KLTHomeworkOperationPanel> weak = panel;
  // The frame starts at the root's bottom edge, out of sight: in a root 600 high, at y = 600.
  // showPanel lifts it by its own height through the transform, leaving this frame alone.
  KLTHomeworkLayout::onLayout(*root, [weak](const Rect& bounds) {
    if (auto p = weak.lock()) p->setFrame(Rect(0, bounds.height(), bounds.width(), KLTHomeworkOperationPanel::panelHeight()));
  });
}

std::shared_ptr<KLTTopicRecord> KLTHomeworkOperationViewModel::selectedRecord() const {
  return selectItem ? selectItem->record() : nullptr;
}

void KLTHomeworkOperationViewModel::addObserver() {
  std::weak_ptr<KLTHomeworkOperationViewModel> weak = weak_from_this();
  // Builds a tap handler that looks up the selected record at the moment of the tap. One binding
  // therefore serves every later selection, and a tap with nothing selected does nothing.
  auto on = [weak](void (KLTHomeworkOperationViewModel::*action)(const std::shared_ptr<KLTTopicRecord>&)) {
    return [weak, action] {
      auto self = weak.lock();
      if (!self) return;
      if (auto record = self->selectedRecord()) ((*self).*action)(record);
    };
  };
  panel->btnTopic->addTarget(on(&KLTHomeworkOperationViewModel::gotoTopicDetail), views::ControlEvent::TouchUpInside);
  panel->btnReport->addTarget(on(&KLTHomeworkOperationViewModel::showReportAlert),
                              views::ControlEvent::TouchUpInside);
  panel->btnReview->addTarget(on(&KLTHomeworkOperationViewModel::showReviewAlert),
                              views::ControlEvent::TouchUpInside);
  // The buttons are wired for every user type, but the selection signals only for a parent; for
  // others nothing here brings the panel up.
  if (userType != KLTUserTypeParent || !homeworkViewerViewModel) return;
  lifetime_ += homeworkViewerViewModel->onTopicSelectSignal().subscribe(
      [weak](const std::shared_ptr<KLTHomeworkTopicItem>& item) {
        if (auto self = weak.lock()) self->showPanel(item);
      });
  lifetime_ += homeworkViewerViewModel->onTopicCancelSignal().subscribe([weak](const rx::Unit&) {
    if (auto self = weak.lock()) self->hidePanel();
  });
}

// A row of another class or without a record is ignored, and the current selection stays.
void KLTHomeworkOperationViewModel::showPanel(const std::shared_ptr<views::TableFormItem>& item) {
  auto topic = std::dynamic_pointer_cast<KLTHomeworkTopicItem>(item);
  if (!topic || !topic->record()) return;
  selectItem = topic;
  // The record's report and review states are looked up per student, so the flags must be read
  // with the viewer's student.
  const auto& studentId = homeworkViewerViewModel->student_id;
  panel->setIsReported(KLTTopic::problem_status(*topic->record(), studentId));
  panel->setIsReviewed(KLTTopic::review_status(*topic->record(), studentId));
  shown_ = true;
  auto p = panel;
  views::View::animate(kSlideSeconds, [p] {
    // The translation counts from the frame, not from the present position, so choosing another
    // topic while the panel is up leaves it in place.
    p->setTransform(views::AffineTransform::translation(0, -KLTHomeworkOperationPanel::panelHeight()));
  });
}

// Can be called with nothing selected. It clears selectItem, so code that needs the record
// afterwards must hold it itself. The panel ends one panel height below its frame, which already
// begins at the root's bottom edge.
void KLTHomeworkOperationViewModel::hidePanel() {
  shown_ = false;
  auto p = panel;
  views::View::animate(kSlideSeconds, [p] {
    p->setTransform(views::AffineTransform::translation(0, KLTHomeworkOperationPanel::panelHeight()));
  });
  if (selectItem) selectItem->deselectRow(true);
  selectItem.reset();
}

void KLTHomeworkOperationViewModel::viewDidDisappear(bool) { hidePanel(); }

void KLTHomeworkOperationViewModel::showReportAlert(const std::shared_ptr<KLTTopicRecord>& topic) {
  std::weak_ptr<KLTHomeworkOperationViewModel> weak = weak_from_this();
  if (panel->isReported()) {
    device::Analytics::shared().event("lableundone-concel");
    auto alert = whiteButtonDialog(localized("TEXT_REVOKE_REPORT"),
                                   {localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_REVOKE")},
                                   {KLTColor::blueColor01(), KLTColor::redColor01()});
    // Index 1 is the revoke button. The record is looked up again when the answer comes, so if the
    // selection was dropped in the meantime, nothing is sent.
    alert->onSelectHandler = [weak](std::int64_t index) {
      auto self = weak.lock();
      if (!self || index != 1) return;
      if (auto record = self->selectedRecord()) self->reportNot(record, true);
    };
    lastAlert = alert;
    alert->show();
    return;
  }
  device::Analytics::shared().event("titlelist-lableundone");
  // The tick box is offered only while the topic is not in the review notebook.
  auto [alert, box] = makeReportDialog(!panel->isReviewed());
  // Writing box = box copies the pointer into the handler, as a structured binding cannot be
  // captured directly before C++20.
  alert->onSelectHandler = [weak, box = box, topic](std::int64_t index) {
    auto self = weak.lock();
    if (!self) return;
    if (index == 1)
      if (auto record = self->selectedRecord()) self->reportNot(record, false);
    // Uses the captured topic because reportNot has by then called hidePanel, which clears the
    // selection. The box exists only when the topic was not in the notebook, so this leads on to
    // gotoAddReview.
    if (box && box->isSelect()) self->showReviewAlert(topic);
  };
  lastAlert = alert;
  alert->show();
}

// The flag is the state before the tap: true takes the report back, false makes one.
void KLTHomeworkOperationViewModel::reportNot(const std::shared_ptr<KLTTopicRecord>& topic, bool reported) {
  device::Analytics::shared().event("lableundone-sure");
  const auto& viewer = *homeworkViewerViewModel;
  // A topic without an id is sent as an empty string, not as an absent value.
  const auto topicId = std::optional<std::string>(json::textValue(KLTTopic::oid(*topic)).value_or(""));
  // Copied because the reply handler uses it and may run after the viewer has gone.
  const auto studentId = viewer.student_id;
  rx::Signal<Json> request;
  if (reported) {
    KPPromptUtil::prompt()->startProgress(std::string());
    request = homeworkService->deleteMarkProblem(viewer.homework_id, topicId, viewer.clazz_id, studentId);
  } else {
    device::Analytics::shared().event("sign_mark_difficult");
    KPPromptUtil::prompt()->startProgress(std::string());
    request = homeworkService->markProblem(viewer.homework_id, topicId, viewer.clazz_id, viewer.student_name,
                                           studentId);
  }
  // Runs to its reply even once the screen has gone: the answer marks the record, which is shared, and takes the
  // progress indicator down.
  request.take(1).subscribe(
      [topic, studentId, reported](const Json&) {
        KPPromptUtil::prompt()->stopProgress();
        // The new state is the opposite of the old one: a revoked report (true) stores false. It
        // is written only on success, so after an error the record keeps its former state.
        KLTTopic::setCannot(*topic, studentId, !reported);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
  // Does not wait for the reply; until that arrives, selecting the topic again still shows the old
  // state.
  hidePanel();
}

// Goes by the panel's flag and not by the record, so the panel must have been set up for this same
// topic. Adding opens its screen at once, while removing asks for confirmation first.
void KLTHomeworkOperationViewModel::showReviewAlert(const std::shared_ptr<KLTTopicRecord>& topic) {
  const bool reviewed = panel->isReviewed();
  hidePanel();
  if (!reviewed) {
    device::Analytics::shared().event("titlelist-addreview");
    gotoAddReview(topic);
    return;
  }
  device::Analytics::shared().event("addreview-concel");
  auto alert = whiteButtonDialog(localized("TEXT_REMOVE_FROMREVIEW"),
                                 {localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_REMOVEMEMBER")},
                                 {KLTColor::blueColor01(), KLTColor::redColor01()});
  std::weak_ptr<KLTHomeworkOperationViewModel> weak = weak_from_this();
  // The topic is captured since hidePanel has already cleared the selection, unlike the revoke
  // dialog, which looks the record up again.
  alert->onSelectHandler = [weak, topic](std::int64_t index) {
    if (auto self = weak.lock(); self && index == 1) self->reviewNot(topic);
  };
  lastAlert = alert;
  alert->show();
}

void KLTHomeworkOperationViewModel::reviewNot(const std::shared_ptr<KLTTopicRecord>& topic) {
  KPPromptUtil::prompt()->startProgress(std::string());
  const views::DataRecord record(topic);
  // Follows a path into the nested record, for instance to review_book_id inside review_book; a
  // missing value becomes an empty string.
  auto id = [&](const char* path) {
    return std::optional<std::string>(json::textValue(record.valueForKeyPath(path)).value_or(""));
  };
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService
      ->delete_review_books_content(id("review_book.review_book_id"), homeworkViewerViewModel->student_id,
                                    id("review_book.review_book_topic_id"))
      .take(1)
      .subscribe(
          [topic](const Json&) {
            KPPromptUtil::prompt()->stopProgress();
            // Clears the notebook entry and its flag together, so the next showPanel offers to add
            // the topic again. After an error neither changes.
            KLTTopic::setInReviewBook(*topic, std::nullopt, false);
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// Leaves the panel up and the topic selected, unlike the report and review actions.
void KLTHomeworkOperationViewModel::gotoTopicDetail(const std::shared_ptr<KLTTopicRecord>& topic) {
  device::Analytics::shared().event("titlelist-lookanswer");
  homeworkViewerViewModel->gotoTopicDetail(topic);
}

// Without a navigation controller nothing opens, although showReviewAlert has already hidden the
// panel.
void KLTHomeworkOperationViewModel::gotoAddReview(const std::shared_ptr<KLTTopicRecord>& topic) {
  auto c = controller();
  if (!c || !c->navigationController()) return;
  const auto& viewer = *homeworkViewerViewModel;
  routes::AddToReviewNotebook flow;
  flow.studentId = viewer.student_id;
  flow.studentName = viewer.student_name;
  flow.bookName = viewer.book_name;
  flow.homeworkId = viewer.homework_id;
  flow.topicId = json::textValue(KLTTopic::oid(*topic)).value_or("");
  flow.topicTitle = json::textValue(KLTTopic::title(*topic)).value_or("");
  flow.messageId = viewer.message_id;
  flow.classId = viewer.clazz_id;
  // The shared record itself goes along, beside the id and title copied from it as text.
  flow.topic = topic;
  flow.subjectLabel = viewer.subject_label;
  flow.from = c;
  c->navigationController()->pushViewController(routes::screen(flow), true);
}
