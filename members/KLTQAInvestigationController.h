#pragma once
// The member questionnaire (storyboard "Contacts"): four wishes about what one could do with a class member, ticked
// in a list; submitting records one usage event per ticked wish, in row order, and opens the result page
// ("KLTQAInvestResultController", the push that stands for the segue "showFeedbackResult") with the member's
// name. Nothing is sent or stored, and nothing in the app opens it yet. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTBaseViewController.h"

namespace views {
class Button;
class Label;
class TableView;
}  // namespace views

class KLTQAInvestigationController : public KLTBaseViewController {
 public:
  static constexpr char kOtherKey[] = "CELL_INVESTIGATION_KEY_OTHER";

  std::string className() const override { return "KLTQAInvestigationController"; }

  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::Button> btnSubmit;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::vector<foundation::Json> datasource;

  const std::optional<foundation::Json>& memberObj() const { return memberObj_; }
  // Also makes the back title the member's "name" (empty when it has none).
  void setMemberObj(const foundation::Json& member);

  void viewDidLoad() override;
  void initData();
  void initViews();
  void didSelectRow(std::size_t row);
  // At least one ticked wish that is not the "other" one.
  bool isEnableFeedback() const;
  void onSubmitClick();
  // The usage event of each wish, by row.
  static const char* eventForRow(std::size_t row);

 private:
  void layoutViews();
  std::optional<foundation::Json> memberObj_;
};
