#pragma once
// The school and class-name rows with type-ahead suggestions, in two pairs of twins:
// - the class edit screen's KLTSchoolListEditViewModel (the class's school, read-only) and
//   KLTClassListEditViewModel (the class name), on KLTClassEditInputView rows;
// - the older creation form's KLTSchoolListViewModel and KLTClassListViewModel (which also keeps the chosen
//   existing class's id and can show a loading row), on KLTInputView rows.
// A school row searches "getSchools" by the typed name within the located province and city ("省"/"市" removed,
// both "" without a location); a class row searches "searchClazzs" within its school model's school. Each edit
// starts a new search; the paging, stale replies and the restart after a stale reply are KLTTypeAheadList's.
// Main thread only.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "classes/KLTSearchRowViews.h"
#include "classes/KLTTypeAheadList.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/views/TableView.h"

// What both school rows share: the school chosen or typed and its suggestion list.
class KLTSchoolSearchModel : public KLTViewModel, public std::enable_shared_from_this<KLTSchoolSearchModel> {
 public:
  // The chosen school's id ("" after an edit of the name; none at first unless the data gave one).
  rx::Property<std::optional<std::string>> schoolId;
  // The name as typed or chosen; observed by the screens.
  rx::Property<std::optional<std::string>> schoolName;
  // The last located address (none until one arrives, or after a failed lookup).
  std::optional<foundation::Json> location;

  std::function<void(const std::string& text)> onSchoolChangeHandler;
  std::function<void(KLTTipInputView& row)> onSchoolInputHandler;
  std::function<void(const std::optional<foundation::Json>& schools)> onSchoolListHandler;
  std::function<void(const std::optional<std::string>& id, const std::optional<std::string>& name)>
      onSchoolSelectHandler;

  const std::shared_ptr<KLTTipInputView>& inputRow() const { return row_; }
  const std::shared_ptr<KLTTypeAheadList>& list() const { return list_; }

  void viewDealloc() override;
  // The trimmed name is not empty; otherwise the row's tip "TEXT_SchoolName_Tips_None" and false.
  bool checkValidate();
  void hideTips();
  void createSchoolListManager(const std::shared_ptr<views::TableView>& table);
  void showSearchResult(const std::optional<foundation::Json>& schools);
  // Into the field only (no search).
  void setText(const std::string& text);
  std::string getLatestSearchKey() const { return list_->searchKey(); }
  void loadNewSchoolsByKey(const std::string& key);

 protected:
  // Installs the field's blocks and the paging; the subclass has made the row.
  void setUpRow(std::shared_ptr<KLTTipInputView> row);
  void followLocation();

 private:
  void textChanged(const std::string& text);
  void loadSchoolsByKey(const std::string& key, std::int32_t page, KLTTypeAheadList::Reply reply,
                        KLTTypeAheadList::Failure failure);

  std::shared_ptr<KLTTipInputView> row_;
  std::shared_ptr<KLTTypeAheadList> list_ = KLTTypeAheadList::make();
  rx::Lifetime kvo_;
  rx::Lifetime lifetime_;
};

// The class edit screen's school row (data: the class record or dictionary, for "school_id" and "school_name"):
// the field is disabled; the location is followed from now on (the address known before is not read).
class KLTSchoolListEditViewModel : public KLTSchoolSearchModel {
 public:
  std::shared_ptr<KLTClassEditInputView> inputView;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
};

// The older creation form's school row (no data): icon "school_name"; the current address is read at once.
class KLTSchoolListViewModel : public KLTSchoolSearchModel {
 public:
  std::shared_ptr<KLTInputView> inputView;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
};

// What both class-name rows share.
class KLTClassSearchModel : public KLTViewModel, public std::enable_shared_from_this<KLTClassSearchModel> {
 public:
  rx::Property<std::optional<std::string>> className;
  std::weak_ptr<KLTSchoolSearchModel> schoolModel;

  std::function<void(const std::string& text)> onClassChangeHandler;
  std::function<void(KLTTipInputView& row)> onClassInputHandler;
  std::function<void(const std::optional<foundation::Json>& classes)> onClassListHandler;
  std::function<void(const foundation::Json& clazz)> onClassSelectHandler;

  const std::shared_ptr<KLTTipInputView>& inputRow() const { return row_; }
  const std::shared_ptr<KLTTypeAheadList>& list() const { return list_; }
  void setSchoolModel(const std::shared_ptr<KLTSchoolSearchModel>& model) { schoolModel = model; }

  // Empty or blank: "Text_ClassName_Tips_None"; other characters than the class-name rule allows (on the untrimmed
  // text): "Text_ClassName_Tips_Wrong"; a tip shown brings the row to the front.
  bool checkValidate();
  void hideTips();
  void createClassListManager(const std::shared_ptr<views::TableView>& table);
  void showSearchResult(const std::optional<foundation::Json>& classes);
  void setText(const std::string& text);
  std::string getLatestSearchKey() const { return list_->searchKey(); }
  void loadNewClassList(const std::string& key);

 protected:
  void setUpRow(std::shared_ptr<KLTTipInputView> row);
  // The row's second line for a class.
  virtual std::string subTitle(const foundation::Json& clazz) const;
  // An edit of the name (before the new search).
  virtual void edited() {}
  virtual void chosen(const foundation::Json& clazz);

 private:
  void textChanged(const std::string& text);
  void loadClassList(std::int32_t page, KLTTypeAheadList::Reply reply, KLTTypeAheadList::Failure failure);

  std::shared_ptr<KLTTipInputView> row_;
  std::shared_ptr<KLTTypeAheadList> list_ = KLTTypeAheadList::make();
  rx::Lifetime lifetime_;
};

// The class edit screen's class-name row (data: the class record or dictionary, for "clazz_name").
class KLTClassListEditViewModel : public KLTClassSearchModel {
 public:
  std::shared_ptr<KLTClassEditInputView> listInput;
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
};

// The older creation form's class-name row (no data): icon "class_name"; rows show "<n>人" from "people_number";
// keeps the chosen class's id.
class KLTClassListViewModel : public KLTClassSearchModel {
 public:
  std::shared_ptr<KLTInputView> listInput;
  // The chosen existing class's id: none at first, "" after an edit of the name.
  rx::Property<std::optional<std::string>> classId;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // One loading row ("TEXT_CLASS_CREATE_CLASSLOADING", 44 high, spinning, no line) in place of the rows.
  void showLoading();
  void hideLoading();

 protected:
  std::string subTitle(const foundation::Json& clazz) const override;
  void edited() override;
  void chosen(const foundation::Json& clazz) override;
};

namespace KLTListViewModels {
// A value of a class record or a dictionary held in a model's data.
std::optional<std::string> textOfData(const std::any& data, const std::string& key);
}
