#pragma once
// A child's review notebook list. Made with a plain constructor; the opener gives the child's id ("oid") and name
// ("student_name") before pushing it, and with both the list is that child's notebooks only.
#include <optional>
#include <string>

#include "ui/KLTBaseViewController.h"

class KLTReviewNoteListController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTReviewNoteListController"; }

  const std::optional<std::string>& studentId() const { return studentId_; }
  void setStudentId(std::optional<std::string> id) { studentId_ = std::move(id); }
  const std::optional<std::string>& studentName() const { return studentName_; }
  void setStudentName(std::optional<std::string> name) { studentName_ = std::move(name); }
  // Both the child's id and name were given.
  bool isSingleChild() const { return studentId_ && !studentId_->empty() && studentName_ && !studentName_->empty(); }

  void viewDidLoad() override;

 private:
  std::optional<std::string> studentId_, studentName_;
};
