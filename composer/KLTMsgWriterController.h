#pragma once
// The message writer: the full-screen editor in which a teacher writes one class message for one class. The
// send-type panel pushes it in one of four openings (plain message, pictures with the picker shown at once, a
// homework book from the exercise-book chooser, events list). It shows a head, the text rows and the attachment
// rows in one table, the keyboard accessory at the bottom (switch plain/events, add an attachment, feedback
// choice) and "发送" in the bar, enabled while there is text or an attachment. Sending hands the data model to the
// formatter; the button stays disabled from the tap until the formatter refuses (nothing readable) or the screen
// pops in the formatter's completion, so a second tap never sends twice. Leaving with content asks first.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composer/KLTMsgWriterDataModel.h"
#include "composer/KLTMsgWriterViewModel.h"
#include "frame/ViewModels.h"
#include "photos/KPPhotoImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

namespace views {
class Button;
class TableView;
}  // namespace views
class KLTCellDataSource;
class KLTCellDelegate;
class KLTMsgWriterKeyboardAccessoryView;

class KLTMsgWriterController : public KLTBaseViewController, public KLTMsgWriterConfigGlobalDelegate {
 public:
  static constexpr double kAccessoryHeight = 52;

  KLTMsgWriterController();
  ~KLTMsgWriterController() override;
  std::string className() const override { return "KLTMsgWriterController"; }

  // Set by the opener before the view loads.
  KLTClassEntityPtr classEntity;
  std::uint64_t writerType() const { return writerType_; }
  void setWriterType(std::uint64_t type);
  std::uint64_t attachementType() const { return attachementType_; }
  void setAttachementType(std::uint64_t type);
  // The screen's two lists, shared by object with the data model.
  const std::shared_ptr<KLTMsgAttachementList>& attachements() const { return attachements_; }
  const std::shared_ptr<KLTMsgContentList>& contents() const { return contents_; }

  const KLTMsgWriterDataModelPtr& dataModel() const { return dataModel_; }
  const std::shared_ptr<KLTMsgWriterViewModel>& writerViewModel() const { return writerViewModel_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<KLTMsgWriterKeyboardAccessoryView>& moreInputAccessoryView() const { return accessory_; }
  const std::shared_ptr<views::Button>& saveButton() const { return saveButton_; }
  std::uint64_t defaultWriterType() const { return defaultWriterType_; }
  std::uint64_t defaultAttachementType() const { return defaultAttachementType_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  bool hasEditorData() const;
  void publishMessage();
  void popCheck();
  void exitPageAlert();
  void keyboardAccessoryViewSelected(std::int64_t item);
  void exchangeWriterType();
  void resetModelData();
  void initNeedSign();
  void showChangeCanConfirmPanel();
  void selectedNeedConfimIndex(std::int64_t index);

  // Attachments.
  void loadAddAttachementPanel();
  void sendTypePanelTapIndex(std::int64_t index);
  void prepareImagePicker();
  void prepareShowHomework();
  void loadImagesPicker();
  void appendPhotos(const std::vector<KPPhotoImagePtr>& photos);
  void preScanImagesPicker(std::int64_t index);
  void choiceHomework();
  void sendMsgWithHomeworkAttachements(const foundation::Json& attachement,
                                       const std::shared_ptr<views::ViewController>& chooser);
  void removeAttachement(const views::DataRecord& attachement);
  void gotoHomeworkPreview(const views::DataRecord& homework);
  bool canSelectedHomework() const;
  bool canSelectedImage() const;

  // KLTMsgWriterConfigGlobalDelegate
  void msgWriterConfigScanAttachement(const views::DataRecord& attachement, std::int64_t index,
                                      std::uint64_t type) override;
  void msgWriterConfigAddAttachement(std::uint64_t type) override;
  void msgWriterConfigDeleteAttachement(const views::DataRecord& attachement, std::uint64_t type) override;
  void msgWriterConfigDidSelectedHomework(KLTMsgWriterCellConfig& config, const views::DataRecord& homework) override;

 private:
  std::shared_ptr<KLTMsgWriterController> self();
  void layoutContent(const views::Rect& bounds);
  void loadInitModelData();
  void bindEditorData();
  void updateSendButton();
  void endCurrentEditing();
  void registerKeyboardObservers();
  void registerImageNotificationObserver();
  void placeAccessory(double keyboardHeight);
  void recordPublishEvent();

  std::uint64_t writerType_ = KLTMsgWriterTypeNormal;
  std::uint64_t attachementType_ = KLTMsgAttachementTypeNone;
  std::uint64_t defaultWriterType_ = 0, defaultAttachementType_ = 0;
  std::shared_ptr<KLTMsgAttachementList> attachements_;
  std::shared_ptr<KLTMsgContentList> contents_;
  KLTMsgWriterDataModelPtr dataModel_;
  std::shared_ptr<KLTMsgWriterViewModel> writerViewModel_;
  std::shared_ptr<KLTViewModelManager> viewModelManager_;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<KLTCellDataSource> cellDataSource_;
  std::shared_ptr<KLTCellDelegate> cellDelegate_;
  std::shared_ptr<KLTMsgWriterKeyboardAccessoryView> accessory_;
  std::shared_ptr<views::Button> saveButton_;
  double keyboardHeight_ = 0;
  // From the send tap until the formatter refuses or the screen pops.
  bool publishing_ = false;
  bool pickerOnAppear_ = false;
  std::vector<foundation::ObserverToken> tokens_;
  rx::Lifetime lifetime_;
};
