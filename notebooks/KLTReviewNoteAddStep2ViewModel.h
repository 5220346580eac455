#pragma once
// Step 1 of the filing flow: choose tags and save. It shows the topic's title (cut to 21 characters and "..."),
// loads the system and own tags ("get_review_book_tags": system groups first, then own tags), lets the parent pick
// tags by tap, type new own tags (a space, a line break or the 20th character ends one; a text that names a listed
// tag picks that tag; "," is refused since the saved tag text is "key,value,…"), and delete own tags by a long
// press (system tags cannot be deleted: a dialog says so). Complete sends "review_books_add_homework" with the
// picked tags in picking order and the full title; on success the opener's topic record is marked, a toast shows
// for a second and the stack returns to the opener.
//
// Complete is on exactly while at least one tag is picked and every picked tag has its server id, and stays off
// from the request on after a success. A typed tag whose creation fails is toasted, unpicked and taken away; one
// deleted before its creation answered is deleted on the server when the answer comes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "notebooks/KLTNotebookContent.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "notebooks/KLTTagViews.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "ui/KPPlaceholderTextView.h"

class KLTReviewService;
class KLTTopicRecord;
class KPSeperatorView;

class KLTReviewNoteAddStep2 : public views::View {
 public:
  // The fixed parts of the content: header 52, hint 40, gap 14, line 1, gap 14, text 60.
  static constexpr double kFixedHeight = 181;
  // The most characters of a typed tag.
  static constexpr std::uint64_t kTagLimit = 20;

  static std::shared_ptr<KLTReviewNoteAddStep2> make();
  ~KLTReviewNoteAddStep2() override;
  std::string className() const override { return "KLTReviewNoteAddStep2"; }

  std::shared_ptr<views::ScrollView> scroll;
  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<KPPlaceholderTextView> tvTag;
  std::shared_ptr<ZKTagListViewExtend> vTag;
  std::shared_ptr<views::View> contentView;

  // The space the keyboard takes at the bottom.
  double keyboardHeight() const { return keyboardHeight_; }
  void changeHeight(double height);
  // The tag cloud's height (its content's).
  double tagHeight() const { return tagHeight_; }
  void updateTagHeight(double height);
  void layoutSubviews() override;

 private:
  class TagSizeObserver;
  KLTReviewNoteAddStep2() = default;
  void initView();
  void addobserver();

  std::shared_ptr<views::View> header_;
  std::shared_ptr<views::Label> hint_;
  std::shared_ptr<KPSeperatorView> line_;
  std::shared_ptr<TagSizeObserver> sizeObserver_;
  std::vector<foundation::ObserverToken> keyboardObservers_;
  double keyboardHeight_ = 0;
  double tagHeight_ = 0;
};

class KLTReviewNoteAddStep2ViewModel : public KLTViewModel,
                                       public std::enable_shared_from_this<KLTReviewNoteAddStep2ViewModel> {
 public:
  // The longest title shown whole, in characters; longer ones show this many and "...".
  static constexpr std::size_t kTitleLimit = 21;

  std::optional<std::string> review_book_id, student_id, student_name, topic_id, book_name, homework_id, message_id,
      clazz_id, topic_title;
  std::weak_ptr<views::ViewController> fromController;
  std::shared_ptr<KLTTopicRecord> topicData;
  std::shared_ptr<views::Button> btnNext;
  std::shared_ptr<KLTReviewNoteAddStep2> step2;
  // System tags, then own tags, then the tags typed here; the cloud shows exactly these.
  KLTTagList tags;
  // The container's unless set before the model is attached.
  std::shared_ptr<KLTReviewService> reviewService;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewWillAppear(bool animated) override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems();

  // The title as shown (the full title is what is saved).
  std::string shownTitle() const;
  // The picked tags, in picking order.
  KLTTagList selectedTags() const;
  // The saved tag text: key and text of each picked tag, joined with ",".
  std::string tagText() const;

  void reloadTag();
  void enableNext();
  void um_report(std::int64_t index);
  void loadTags();
  void initTags(const foundation::Json& reply);
  void addTagToServer(const std::shared_ptr<KLTTagModel>& tag);
  void removeTagToServer(const std::shared_ptr<KLTTagModel>& tag);
  void addTopicInReviewNote();
  void onTagDelete(std::int64_t index);
  void checkNewlineAndWhiteSpace(const std::string& text);
  // False after picking the listed tag of that text; true when no tag has it.
  bool checkSystemTag(const std::string& text);
  void gotoNextStep();

 private:
  struct TagCreation {
    bool deleted = false;
  };

  void initView();
  void initData();
  void addObserver();
  void syncCloud();
  void pick(const std::shared_ptr<KLTTagModel>& tag);
  void unpick(const std::shared_ptr<KLTTagModel>& tag);
  void dropTag(const std::shared_ptr<KLTTagModel>& tag);
  void returnToOpener();

  // Typed tags whose creation has not answered yet.
  std::map<const KLTTagModel*, std::shared_ptr<TagCreation>> pending_;
  std::string lastText_;
  bool saving_ = false, saved_ = false;
  rx::Lifetime lifetime_;
};
