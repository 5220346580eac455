#pragma once
// The views of the exercise sign screen, which no screen of the app opens yet: its book header, chapter and topic
// rows, the slide-in panel that adds or cancels a child's cannot-do flag, the parent's sign panel, the two JSON
// records of a signed homework (the screen is KLTExerciseSignController). They fill themselves from their
// datasource as the homework screens' rows do.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "store/KLTBookCharpterModel.h"
#include "store/KPBaseModel.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KPSeperatorView;
class KLTMessageEntity;
class KLTStudentEntity;

// ---- rows ----

// The book header: name, press and "约 n 分钟". 212 points for a one-line name, taller for more lines.
class KLTExerciseSignCharpterLevel0 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterLevel0"; }
  void cellDidLoad() override;
  void setDatasource(const views::DataRecord& record);
  double cellHeightForDatasource(const views::DataRecord& record) override;
  std::shared_ptr<views::Label> labBookInfo, labPress, labFinishTime;
};

// A chapter title row: 81 points for one 20-point line.
class KLTExerciseSignCharpterLevel1 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterLevel1"; }
  void cellDidLoad() override;
  void setDatasource(const views::DataRecord& record);
  double cellHeightForDatasource(const views::DataRecord& record) override;
  std::shared_ptr<views::Label> labTitle;
};

class KLTExerciseSignCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCell"; }
  double cellHeightForDatasource(const views::DataRecord&) override { return 56; }
};

// A topic of the book tree: title, the count of children who cannot do it, and the child's own flag.
class KLTExerciseSignCellV1 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCellV1"; }
  void cellDidLoad() override;
  void setDatasource(const KLTBookCharpterModel& topic);
  double cellHeightForDatasource(const views::DataRecord&) override { return 56; }
  std::shared_ptr<views::Label> labTitle, labInfo, labProblem;
  std::shared_ptr<views::ImageView> ivMineFlag;
};

// A topic of a homework: its number (large when it is a short number, one letter or one Chinese character, else
// the first four characters in a small font), the answer, the child's flag and the cannot-do count and button.
class KLTExerciseSignCellV2 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCellV2"; }
  void cellDidLoad() override;
  void layoutSubviews() override;
  void setDatasource(const views::DataRecord& topic);
  double cellHeightForDatasource(const views::DataRecord&) override { return 56; }

  // Large: empty; one character of three UTF-8 bytes or an ASCII letter or digit; two or three ASCII digits.
  static bool isLargeTitle(const std::string& title);
  void showTitle(const views::DataRecord& topic);
  void showRemark(const views::DataRecord& topic);
  void showFlag(const views::DataRecord& topic);
  void showProblem(const views::DataRecord& topic);
  void setLargeTitle(const std::string& title);
  void setSmallTitle(const std::string& title);
  void onProblemClick();

  std::shared_ptr<views::Label> labTitle, labRemark, labInfo, labProblem;
  std::shared_ptr<views::Button> btnProblem;
  std::shared_ptr<views::ImageView> ivMineFlag;
  std::optional<std::string> studentId;
  std::function<void(const views::DataRecord& topic)> onProblemClickHandler;

 private:
  views::DataRecord topic_;
  bool large_ = true;
  double titleWidth_ = 48;
};

// ---- the cannot-do panel ----

inline constexpr char KLTExerciseSignPanelWillShowNotification[] = "KLTExerciseSignPanelWillShowNotification";
inline constexpr char KLTExerciseSignPanelDidShowNotification[] = "KLTExerciseSignPanelDidShowNotification";
inline constexpr char KLTExerciseSignPanelWillHideNotification[] = "KLTExerciseSignPanelWillHideNotification";
inline constexpr char KLTExerciseSignPanelDidHideNotification[] = "KLTExerciseSignPanelDidHideNotification";
// User info: the panel's frame as [x, y, width, height], and the animation's 0.3 s.
inline constexpr char KLTExerciseSignPanelFrameEndUserInfoKey[] = "KLTExerciseSignPanelFrameEndUserInfoKey";
inline constexpr char KLTExerciseSignPanelAnimationDurationUserInfoKey[] =
    "KLTExerciseSignPanelAnimationDurationUserInfoKey";

class KLTExerciseSignPanel;
class KLTExerciseSignPanelDelegate {
 public:
  virtual ~KLTExerciseSignPanelDelegate() = default;
  virtual void panelDidAddCannotFlag(KLTExerciseSignPanel&, views::View&) {}
  virtual void panelDidShowProcess(KLTExerciseSignPanel&, views::View&) {}
};

class KLTExerciseSignPanel : public views::View {
 public:
  static constexpr double kDuration = 0.3;
  KLTExerciseSignPanel();
  std::string className() const override { return "KLTExerciseSignPanel"; }
  void awakeFromNib();
  void layoutSubviews() override;

  void showAddFlag();
  void showCancelFlag();
  void onAddFlagClick();
  void onCancelFlagClick();
  void onShowProcessClick();
  // Below the view's bottom edge, then moved up by its own height; the cancel flag for a child already flagged.
  void showInView(const std::shared_ptr<views::View>& view, bool animated);
  void hide(bool animated);
  void remove();
  // From now on every change of isShow posts the did-show or did-hide notification.
  void addObserver();
  foundation::Json userInfo() const;

  bool isShow() const { return isShow_; }
  void setIsShow(bool show);

  std::shared_ptr<KPSeperatorView> vSp;
  std::shared_ptr<views::View> vInfo;
  std::shared_ptr<views::Button> btnQuick;
  std::vector<std::shared_ptr<views::Button>> vBtnFlags;  // [0] add, [1] cancel
  views::DataRecord userinfo;
  std::optional<std::string> studentId;
  std::weak_ptr<KLTExerciseSignPanelDelegate> delegate;

 private:
  bool isShow_ = false;
  bool observing_ = false;
};

// ---- the parent's sign panel ----

// A rounded panel of at least 300 × 350 points: the notice lines above two buttons; status 0 "取消"/"签字", status 1
// or 2 the signed layout with the mark, "返回"/"继续". Any other status changes nothing.
class KLTHomeworkSignPanel : public views::View {
 public:
  explicit KLTHomeworkSignPanel(const views::Rect& frame, std::int64_t signStatus = 0);
  std::string className() const override { return "KLTHomeworkSignPanel"; }
  void layoutSubviews() override;

  std::int64_t status() const { return status_; }
  void setStatus(std::int64_t status);
  std::function<void(std::int64_t index, KLTHomeworkSignPanel& panel)> selectedIndex;
  void tapButton(const views::Button& button);

  std::shared_ptr<views::Label> noticeOneLabel, noticeMoreLabel;
  std::shared_ptr<views::Button> leftButton, rightButton;
  std::shared_ptr<views::ImageView> markView;
  std::shared_ptr<views::View> horizontalLine, verticalLine;

 private:
  void layoutForStatus();
  std::int64_t status_ = 0;
};

// ---- chapter rows of the sign screen ----

class KLTExerciseSignCharpterCell : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterCell"; }
  void cellDidLoad() override;
  void setDatasource(const KLTBookCharpterModel& chapter);
  // 112 for the first chapter or one after topics, else 56.
  static double heightFor(const KLTBookCharpterModel& chapter);
  std::shared_ptr<views::Label> labTitle, labPage;
  std::shared_ptr<KPSeperatorView> vSpTop;
};

class KLTExerciseSignCharpterLevel2 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterLevel2"; }
  void cellDidLoad() override;
  void setDatasource(const views::DataRecord& record);
  double cellHeightForDatasource(const views::DataRecord& record) override;
  std::shared_ptr<views::Label> labTitle;
};

class KLTExerciseSignCharpterLevel3 : public KLTTableViewCell {
 public:
  using KLTTableViewCell::KLTTableViewCell;
  std::string className() const override { return "KLTExerciseSignCharpterLevel3"; }
  void cellDidLoad() override;
  void setDatasource(const views::DataRecord& record);
  double cellHeightForDatasource(const views::DataRecord& record) override;
  std::shared_ptr<views::Label> labTitle;
};

// ---- records ----

class KLTTopicModel : public KPBaseModel {
 public:
  std::optional<std::string> topicId, title, pid;
  std::optional<foundation::Json> problemCount, status;
  void setAnswer(std::optional<std::string> answer) { answer_ = std::move(answer); }
  // The stored text as shown: "no answer" for none, the answer marker for an image answer, "no answer" for the
  // no-answer marker, else the text without the answer markers. Markers that are empty are never searched for.
  std::string answer() const;
  // The rule behind answer() with the four localized markers and the "no answer" text given.
  struct Markers {
    std::string noAnswerShow, image, answerShow, noAnswer, answer;
  };
  static std::string answerText(const std::optional<std::string>& stored, const Markers& markers);

 protected:
  foundation::Json JSONKeyPathsByPropertyKey() const override { return foundation::Json{{"id", "topicId"}}; }
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;

 private:
  std::optional<std::string> answer_;
};

class KLTHomeworkModel : public KPBaseModel {
 public:
  std::optional<std::string> bookName, press;
  std::optional<foundation::Json> finishTime;
  std::vector<std::shared_ptr<KLTTopicModel>> topics;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
};
