/*
 * Shows a scrolling step with a topic title, a tag cloud and a text field, and turns what the user
 * picks and types into a saved notebook entry. The view half places its parts again when the
 * keyboard or the cloud's content changes size; the model half holds the tag list and sends the
 * requests. Loaded tags go into tags, from there through syncCloud() and reloadTag() to the cloud,
 * and come back through selectedTags() into the saved text. Replies arrive later, so they reach
 * the model through weak pointers and call enableNext() to bring the complete button up to date.
 */
#include "notebooks/KLTReviewNoteAddStep2ViewModel.h"

#include <algorithm>
#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTReviewService.h"
#include "frame/StringHelpers.h"
#include "notebooks/NotebookViewHelpers.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTTopic.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
using KLTReviewAdd::localized;
using views::Rect;

namespace {

// layoutSubviews() stacks the parts from these heights, while the scrollable height comes from
// kFixedHeight in the header. Change both together, or the text field is cut off or leaves a gap
// under it.
constexpr double kStepHeaderHeight = 52;
constexpr double kHintHeight = 40;
constexpr double kGap = 14;
constexpr double kTextHeight = 60;
// Tag texts are joined with this into "key,value,…", so a typed tag may not hold it.
constexpr char kTagSeparator[] = ",";

// The flag may be a boolean or a number: true and 1 make a tag editable, while false, 0, the
// string "1" or a missing entry do not. A tag without userinfo counts as a system tag.
bool isEditable(const KLTTagModel& tag) {
  if (!tag.userinfo || !tag.userinfo->is_object()) return false;
  auto it = tag.userinfo->find("editable");
  return it != tag.userinfo->end() && ((it->is_boolean() && it->get<bool>()) ||
                                       (it->is_number() && it->get<double>() != 0));
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// ---- the view ----

class KLTReviewNoteAddStep2::TagSizeObserver : public views::ScrollViewObserver {
 public:
  // The view owns this observer, so the observer holds the view weakly; a strong pointer would
  // form a cycle and the view's destructor would never run.
  explicit TagSizeObserver(std::weak_ptr<KLTReviewNoteAddStep2> view) : view_(std::move(view)) {}
  void scrollViewDidChangeGeometry(views::ScrollView& scrollView) override {
    auto view = view_.lock();
    // updateTagHeight() lays the cloud out again, which can change its geometry and lead back
    // here. Acting only on a different height ends that loop once the frame matches the content.
    if (view && view->tagHeight() != scrollView.contentSize().height)
      view->updateTagHeight(scrollView.contentSize().height);
  }

 private:
  std::weak_ptr<KLTReviewNoteAddStep2> view_;
};

// Observers are added after construction because they need a weak pointer to the view, which
// exists only once a shared_ptr owns it. The constructor is private, so make_shared cannot be used
// here.
std::shared_ptr<KLTReviewNoteAddStep2> KLTReviewNoteAddStep2::make() {
  std::shared_ptr<KLTReviewNoteAddStep2> view(new KLTReviewNoteAddStep2());
  view->initView();
  view->addobserver();
  return view;
}

KLTReviewNoteAddStep2::~KLTReviewNoteAddStep2() {
  // The observer is null if addobserver() never ran. Otherwise it is taken off while vTag, a
  // member, is still alive.
  if (sizeObserver_) vTag->collectionView()->removeObserver(sizeObserver_.get());
}

void KLTReviewNoteAddStep2::initView() {
  setBackgroundColor(views::Color::white());
  scroll = std::make_shared<views::ScrollView>();
  scroll->setAlwaysBounceVertical(true);
  addSubview(scroll);
  contentView = std::make_shared<views::View>();
  scroll->addSubview(contentView);

  header_ = std::make_shared<views::View>();
  header_->setBackgroundColor(KLTColor::grayColor01());
  contentView->addSubview(header_);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(13));
  labTitle->setTextColor(KLTColor::grayColor03());
  labTitle->setNumberOfLines(1);
  header_->addSubview(labTitle);

  hint_ = std::make_shared<views::Label>();
  hint_->setFont(views::Font::system(12));
  hint_->setTextColor(KLTColor::grayColor02());
  hint_->setNumberOfLines(1);
  hint_->setText(localized("TEXT_PICK_REVIEW_TAG"));
  contentView->addSubview(hint_);

  vTag = std::make_shared<ZKTagListViewExtend>();
  vTag->canSelectTags = true;
  vTag->tagSize = {100, 32};
  // The cast is unchecked, so the cloud's collection view must be using a flow layout.
  vTag->setStyleInFlowLayout(static_cast<views::CollectionViewFlowLayout&>(vTag->collectionView()->layout()));
  contentView->addSubview(vTag);

  line_ = KLTNotebookViews::line(KPSeperatorDirectionTop, KLTColor::grayColor04());
  contentView->addSubview(line_);

  tvTag = std::make_shared<KPPlaceholderTextView>();
  tvTag->setFont(views::Font::system(12));
  tvTag->setBackgroundColor(views::Color::white());
  tvTag->setTextContainerInset({});
  tvTag->setPlaceholder(localized("TEXT_ADD_REVIEW_TAG_PLACEHOLDER"));
  // The same limit ends a tag in checkNewlineAndWhiteSpace(), so a field that is full always
  // counts as a finished tag.
  tvTag->setMaxLength(kTagLimit);
  contentView->addSubview(tvTag);
}

void KLTReviewNoteAddStep2::addobserver() {
  auto weak = foundation::weak_this(this);
  auto& center = foundation::NotificationCenter::defaultCenter();
  keyboardObservers_.push_back(
      center.addObserver(views::KeyboardWillShowNotification, [weak](const foundation::Notification& note) {
        const auto frame = views::Keyboard::frameFromUserInfo(note.userInfo, views::KeyboardFrameEndUserInfoKey);
        // Rounded up so that a fractional keyboard height, say 291.5, takes 292 from the scroll
        // view and no strip of content stays behind the keyboard.
        if (auto self = weak.lock()) self->changeHeight(std::ceil(frame.height()));
      }));
  keyboardObservers_.push_back(
      center.addObserver(views::KeyboardWillHideNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->changeHeight(0);
      }));
  sizeObserver_ = std::make_shared<TagSizeObserver>(weak);
  vTag->collectionView()->addObserver(sizeObserver_);
}

// Zero means that no keyboard is shown. The layout is forced at once instead of waiting for the
// next pass.
void KLTReviewNoteAddStep2::changeHeight(double height) {
  keyboardHeight_ = height;
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTReviewNoteAddStep2::updateTagHeight(double height) {
  tagHeight_ = height;
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTReviewNoteAddStep2::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  // The keyboard shortens the scroll view, not its content, so the text field can still be
  // scrolled into view. The lower bound keeps the height from going negative before the view has a
  // size.
  scroll->setFrame(Rect(0, 0, w, std::max(0.0, h - keyboardHeight_)));
  const double contentHeight = kFixedHeight + tagHeight_;
  contentView->setFrame(Rect(0, 0, w, contentHeight));
  scroll->setContentSize({w, contentHeight});
  header_->setFrame(Rect(0, 0, w, kStepHeaderHeight));
  labTitle->setFrame(Rect(14, 0, w - 28, kStepHeaderHeight));
  hint_->setFrame(Rect(14, kStepHeaderHeight, w - 28, kHintHeight));
  const double tagTop = kStepHeaderHeight + kHintHeight;
  vTag->setFrame(Rect(14, tagTop, w - 28, tagHeight_));
  // With a tag height of 80, the cloud starts at 92, the line is at 186 and the text field runs
  // from 201 to 261, which is exactly kFixedHeight + 80.
  const double lineTop = tagTop + tagHeight_ + kGap;
  line_->setFrame(Rect(0, lineTop, w, 1));
  tvTag->setFrame(Rect(14, lineTop + 1 + kGap, w - 28, kTextHeight));
}

// ---- the model ----

void KLTReviewNoteAddStep2ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!reviewService) reviewService = di::getBeanFromDIContainer<KLTReviewService>();
  initView();
  initData();
  addObserver();
  loadTags();
}

void KLTReviewNoteAddStep2ViewModel::initView() {
  step2 = KLTReviewNoteAddStep2::make();
  KLTReviewAdd::attachStepView(*this, step2);
}

std::string KLTReviewNoteAddStep2ViewModel::shownTitle() const {
  return KLTReviewAdd::cut(topic_title.value_or(""), kTitleLimit, "...");
}

void KLTReviewNoteAddStep2ViewModel::initData() { step2->labTitle->setText(shownTitle()); }

std::vector<std::shared_ptr<views::BarButtonItem>> KLTReviewNoteAddStep2ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTReviewNoteAddStep2ViewModel> weak = weak_from_this();
  // The model keeps the button, so the button's handler holds the model weakly to avoid a cycle.
  btnNext = KLTReviewAdd::makeBarButton(localized("ALERT_BUTTON_COMPLETE"), [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
  return KLTReviewAdd::barItems(btnNext);
}

// Sets the button's first state, as it may have been made after the last call that would have
// updated it.
void KLTReviewNoteAddStep2ViewModel::viewWillAppear(bool) { enableNext(); }

KLTTagList KLTReviewNoteAddStep2ViewModel::selectedTags() const {
  KLTTagList out;
  // Entries that do not carry a KLTTagModel are skipped, so callers can use each pointer without a
  // null check.
  for (const auto& tag : step2->vTag->selectedTags())
    if (auto model = tag.object<KLTTagModel>()) out.push_back(model);
  return out;
}

void KLTReviewNoteAddStep2ViewModel::enableNext() {
  // The button exists only after navigationRightCustomerItems() has run, and tags can change
  // before that.
  if (!btnNext) return;
  const auto picked = selectedTags();
  const bool allHaveIds =
      std::all_of(picked.begin(), picked.end(), [](const auto& tag) { return hasText(tag->key); });
  // The check for an empty selection is needed because all_of is true for an empty list. A typed
  // tag has an empty key until its creation is answered, so picking one turns the button off until
  // then.
  btnNext->setEnabled(!saving_ && !saved_ && !picked.empty() && allHaveIds);
}

void KLTReviewNoteAddStep2ViewModel::reloadTag() { step2->vTag->collectionView()->reloadData(); }

void KLTReviewNoteAddStep2ViewModel::um_report(std::int64_t index) {
  // Positions are reported from 1: index 0 sends "chooselable1" and index 9 "chooselable10". Tags
  // further down, and negative indexes, are not reported.
  if (index >= 0 && index < 10) device::Analytics::shared().event("chooselable" + std::to_string(index + 1));
}

// The cloud keeps a list of its own, so each change to tags must be followed by this call and then
// reloadTag(). Otherwise the cloud shows the old tags and its delete indexes point at the wrong
// ones.
void KLTReviewNoteAddStep2ViewModel::syncCloud() {
  auto& cloud = *step2->vTag;
  cloud.tags.assign(tags.begin(), tags.end());
}

void KLTReviewNoteAddStep2ViewModel::pick(const std::shared_ptr<KLTTagModel>& tag) { step2->vTag->setSelectedTag(tag); }
void KLTReviewNoteAddStep2ViewModel::unpick(const std::shared_ptr<KLTTagModel>& tag) {
  step2->vTag->removeSelectedTag(tag);
}

void KLTReviewNoteAddStep2ViewModel::loadTags() {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTReviewNoteAddStep2ViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService->get_review_book_tags().take(1).subscribe(
      [weak, prompt](const Json& reply) {
        if (auto self = weak.lock()) {
          self->initTags(reply);
          self->reloadTag();
        }
        prompt->stopProgress();
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

void KLTReviewNoteAddStep2ViewModel::initTags(const Json& reply) {
  KLTTagList list;
  for (const auto& group : foundation::json::listAt(reply, "system_review_book_tags").value()) {
    const auto groupTags = KLTTagUtil::tags(group);
    list.insert(list.end(), groupTags.begin(), groupTags.end());
  }
  if (auto own = reply.find("user_review_book_tags"); own != reply.end()) {
    for (const auto& tag : KLTTagUtil::tags(*own)) {
      // Own tags are marked here because removeTagToServer() goes by this flag alone when it
      // decides whether a tag may be deleted.
      tag->userinfo = Json{{"editable", true}};
      list.push_back(tag);
    }
  }
  // Tags typed while the list was loading stay after the loaded ones.
  list.insert(list.end(), tags.begin(), tags.end());
  tags = std::move(list);
  syncCloud();
}

void KLTReviewNoteAddStep2ViewModel::addObserver() {
  std::weak_ptr<KLTReviewNoteAddStep2ViewModel> weak = weak_from_this();
  // step2 belongs to the model and holds these handlers, so they capture the model weakly; a
  // strong capture would keep both alive for good.
  step2->vTag->setCompletionBlockWithSelected([weak](std::int64_t index) {
    auto self = weak.lock();
    if (!self) return;
    self->um_report(index);
    self->enableNext();
  });
  step2->vTag->setCompletionBlookWithDelete([weak](std::int64_t index) {
    if (auto self = weak.lock()) self->onTagDelete(index);
  });
  step2->tvTag->setDidChangeText([weak](KPPlaceholderTextView& view) {
    auto self = weak.lock();
    // A composition is not typed text yet; the view also calls this around editing without a change.
    if (!self || view.hasMarkedText() || view.text() == self->lastText_) return;
    // Remembered before the check, so a text that is refused, such as one with a comma, brings up
    // its toast once and not again until the text changes.
    self->lastText_ = view.text();
    self->checkNewlineAndWhiteSpace(view.text());
  });
}

// Decides whether the text in the field is a finished tag. "Algebra " ends in a space and becomes
// "Algebra"; "Algebra" alone waits for more input. Length is counted in UTF-16 units, so 19
// without a space at the end still wait and 20 are taken.
void KLTReviewNoteAddStep2ViewModel::checkNewlineAndWhiteSpace(const std::string& text) {
  namespace str = foundation::str;
  if (text.empty()) return;
  const auto units = str::toUtf16(text);
  const bool endsWithSpace = str::isWhitespaceOrNewline(units.back());
  if (!endsWithSpace && str::utf16Length(text) < KLTReviewNoteAddStep2::kTagLimit) return;
  const std::string trimmed = Additional::trimString(text);
  // A text of nothing but spaces is left in the field and makes no tag.
  if (trimmed.empty()) return;
  if (trimmed.find(kTagSeparator) != std::string::npos) {
    KPPromptUtil::prompt()->showToast(localized("TOAST_REVIEW_TAG_COMMA"));
    return;
  }
  if (!checkSystemTag(trimmed)) return;
  // The empty key marks the tag as not yet known to the server; the creation reply fills it in.
  addTagToServer(KLTTagModel::tagWithKey(std::string(), trimmed));
}

// Despite the name, it searches own and typed tags as well as system ones, which keeps typed
// duplicates out of the list. The match is exact, so "algebra" does not find "Algebra".
bool KLTReviewNoteAddStep2ViewModel::checkSystemTag(const std::string& text) {
  for (const auto& tag : tags) {
    if (tag->value != text) continue;
    pick(tag);
    reloadTag();
    // Kept equal to the emptied field, so that typing the same text again counts as a change.
    lastText_.clear();
    step2->tvTag->setText("");
    enableNext();
    return false;
  }
  return true;
}

// Shows the new tag picked at once and lets the server's answer confirm it with an id or take it
// away again. Until then pending_ lets a deletion reach the request that is still running.
void KLTReviewNoteAddStep2ViewModel::addTagToServer(const std::shared_ptr<KLTTagModel>& tag) {
  auto creation = std::make_shared<TagCreation>();
  // The raw pointer works as a key because the reply handlers hold the tag, so its address cannot
  // be reused while the request runs. The flag is shared with those handlers and outlives the map
  // entry.
  pending_[tag.get()] = creation;
  std::weak_ptr<KLTReviewNoteAddStep2ViewModel> weak = weak_from_this();
  auto service = reviewService;
  auto prompt = KPPromptUtil::prompt();
  // Not tied to the step's life: a tag deleted meanwhile must still be deleted on the server when the answer comes.
  service->add_review_book_tags(tag->value).take(1).subscribe(
      [weak, tag, creation, service, prompt](const Json& reply) {
        auto self = weak.lock();
        if (self) self->pending_.erase(tag.get());
        const auto oid = foundation::json::textValue(reply, "oid");
        // The user has already removed the tag from the list, so nothing is shown; what remains is
        // to delete the server's copy if one was created.
        if (creation->deleted) {
          if (hasText(oid)) service->delete_review_book_tags(oid).take(1).subscribe([](const Json&) {});
          return;
        }
        if (!hasText(oid)) {
          prompt->showToast(localized("TOAST_ADD_REVIEW_TAG_FAILED"));
          if (self) self->dropTag(tag);
          return;
        }
        // The list and this handler share one tag object, so setting the key here is enough for
        // enableNext() and tagText() to see it.
        tag->key = oid;
        if (self) self->enableNext();
      },
      [weak, tag, creation, prompt](const foundation::Error& error) {
        auto self = weak.lock();
        if (self) self->pending_.erase(tag.get());
        if (creation->deleted) return;
        prompt->showToast(KPAddition::errorMessage(error).value_or(localized("TOAST_ADD_REVIEW_TAG_FAILED")));
        if (self) self->dropTag(tag);
      });

  tag->userinfo = Json{{"editable", true}};
  tags.push_back(tag);
  syncCloud();
  lastText_.clear();
  step2->tvTag->setText("");
  pick(tag);
  reloadTag();
  enableNext();
}

// Unpicking is a step of its own because selectedTags() reads the cloud's selection, not tags.
// enableNext() comes last so that it judges the selection without this tag.
void KLTReviewNoteAddStep2ViewModel::dropTag(const std::shared_ptr<KLTTagModel>& tag) {
  unpick(tag);
  std::erase(tags, tag);
  syncCloud();
  reloadTag();
  enableNext();
}

void KLTReviewNoteAddStep2ViewModel::onTagDelete(std::int64_t index) {
  const auto& cloud = step2->vTag->tags;
  if (index < 0 || static_cast<std::size_t>(index) >= cloud.size()) return;
  // The tag is held by its own pointer before removal, since dropTag() rewrites the very list that
  // the index refers to.
  if (auto tag = cloud[static_cast<std::size_t>(index)].object<KLTTagModel>()) removeTagToServer(tag);
}

// A system tag only brings up a dialog. An own tag leaves the screen at once: with an id, its
// deletion is sent without waiting for the reply; without one, the running creation is flagged so
// that its reply handler does the deleting.
void KLTReviewNoteAddStep2ViewModel::removeTagToServer(const std::shared_ptr<KLTTagModel>& tag) {
  if (!isEditable(*tag)) {
    auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
    alert->setTitle(localized("TEXT_REMOVE_SYSTEMTAG_DENY"));
    alert->setButtonTitles({localized("TEXT_KNOW")});
    alert->show();
    return;
  }
  if (hasText(tag->key)) {
    reviewService->delete_review_book_tags(tag->key).take(1).subscribe([](const Json&) {});
  } else if (auto it = pending_.find(tag.get()); it != pending_.end()) {
    it->second->deleted = true;
    pending_.erase(it);
  }
  dropTag(tag);
}

// Two picked tags with keys 7 and 9 give "7,Algebra,9,Hard". Keys and texts alternate, so a tag
// lacking either is left out whole to keep the pairs aligned.
std::string KLTReviewNoteAddStep2ViewModel::tagText() const {
  std::vector<std::string> parts;
  for (const auto& tag : selectedTags()) {
    if (!hasText(tag->key) || !hasText(tag->value)) continue;
    parts.push_back(*tag->key);
    parts.push_back(*tag->value);
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? kTagSeparator : "") + parts[i];
  return joined;
}

void KLTReviewNoteAddStep2ViewModel::gotoNextStep() { addTopicInReviewNote(); }

void KLTReviewNoteAddStep2ViewModel::addTopicInReviewNote() {
  // saving_ stops a second tap while the request runs; saved_ stops one during the success toast,
  // which would file the topic twice.
  if (saving_ || saved_) return;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  saving_ = true;
  enableNext();
  std::weak_ptr<KLTReviewNoteAddStep2ViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  reviewService
      ->review_books_add_homework(review_book_id, student_id, topic_id, book_name, message_id, clazz_id, homework_id,
                                  topic_title, tagText())
      .take(1)
      .subscribe(
          [weak, prompt](const Json& reply) {
            auto self = weak.lock();
            if (!self) {
              prompt->stopProgress();
              return;
            }
            self->saving_ = false;
            self->saved_ = true;
            self->enableNext();
            if (self->topicData && !self->topicData->dictionary().empty()) {
              // A field that was never set becomes JSON null, not an empty string.
              auto value = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(); };
              const auto entryId = reply.is_object() ? reply.find("revie_book_topic_id") : reply.end();
              const Json mark{{"review_book_topic_id", reply.is_object() && entryId != reply.end() ? *entryId : Json()},
                              {"review_book_id", value(self->review_book_id)},
                              {"topic_id", value(self->topic_id)}};
              KLTTopic::setInReviewBook(*self->topicData, mark, true);
            }
            // The return waits for the toast to end, and the model is looked up again then because
            // the screen may have closed in the meantime.
            prompt->showToast(localized("TEXT_ADD_TOPIC_INTO_REVIEWBOOK_SUCCESS"), 1, [weak] {
              if (auto self = weak.lock()) self->returnToOpener();
            });
          },
          [weak, prompt](const foundation::Error& error) {
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
            if (auto self = weak.lock()) {
              // saved_ stays false after a failure, so the button comes back on and the user can
              // try again with the same tags.
              self->saving_ = false;
              self->enableNext();
            }
          });
}

void KLTReviewNoteAddStep2ViewModel::returnToOpener() {
  auto c = controller();
  auto opener = fromController.lock();
  auto nav = c ? c->navigationController() : nullptr;
  if (!opener || !nav) return;
  const auto& stack = nav->viewControllers();
  // The opener is gone from the stack: the flow stays here, its complete button off.
  if (std::find(stack.begin(), stack.end(), opener) == stack.end()) return;
  nav->popToViewController(opener, true);
}
