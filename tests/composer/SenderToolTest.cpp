// The input bar of the class message screen: its three modes, what a send reaches at the server and in the store
// (notes trimmed and refused when blank or without a class, comments untrimmed, replies addressed to the author,
// a parent's child), a failed comment kept for the next tap, the bar on the keyboard and at rest, the count of
// characters left, the bar's height with its text, and the picture tap that closes it.
#include <gtest/gtest.h>

#include <cfloat>
#include <set>

#include "frame/StringHelpers.h"
#include "composer/KLTSenderTool.h"
#include "composer/KLTSenderToolViewModel.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "store/KLTComment.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageController.h"
#include "ui/KPPlaceholderTextView.h"

namespace sendertooltest {

using cardstest::kParent;
using cardstest::kTeacher;
using foundation::Json;
using Mode = KLTSenderToolViewModel::Mode;

// Tests sign in, store a message if they need one, and call open(); the helpers for the bar work
// only after that.
class SenderToolTest : public cardstest::CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    // The keyboard is shared between tests, so it is reset before and after each one.
    views::Keyboard::shared().reset();
    clazz = KLTClassEntity::entityWithDictionary(Json{{"oid", "c1"}, {"clazz_name", "三年二班"}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs({clazz});
  }
  void TearDown() override {
    // Emptying the stack and letting time pass takes the message screen down before its last
    // references go. The check covers a test that never called open().
    if (navigation) navigation->setViewControllers({}, false);
    screen->advance(0.5);
    navigation.reset();
    controller.reset();
    views::Keyboard::shared().reset();
    CardsTest::TearDown();
  }

  // The class message screen of the role: the teacher's class, the parent's child, or one message alone.
  enum class Screen { TeacherClass, ParentClass, SingleMessage };
  // The user is signed in first.
  void open(Screen kind, const KLTMessageEntityPtr& message = nullptr) {
    controller = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    // TeacherClass sets just the class, ParentClass adds the child, and SingleMessage leaves the
    // class unset, which is what the refused note without a class relies on. All of it is set
    // before the controller is pushed.
    if (kind == Screen::TeacherClass) controller->setClassEntity(clazz);
    if (kind == Screen::ParentClass) {
      controller->setClassEntity(clazz);
      controller->setStudentEntity(child);
    }
    if (kind == Screen::SingleMessage) controller->setMessageEntity(message);
    navigation = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(navigation);
    screen->advance(0.3);
    navigation->pushViewController(controller, false);
    screen->advance(0.5);
  }
  // Dereferences the controller without a check, so open() must have run. The two helpers below go
  // through this one.
  KLTSenderToolViewModel& input() const { return *controller->senderToolViewModel; }
  KLTSenderTool& bar() const { return *input().sendTool(); }
  KPPlaceholderTextView& text() const { return *input().textView(); }
  // The text goes to whatever has the focus, so the input must be first responder before this is
  // called.
  void type(const std::string& s) {
    screen->driver->type(s);
    screen->advance(0.01);
  }
  // Besides the tap, this waits for the request to be answered and gives the bar time to move, so
  // callers can check the outcome at once.
  void send() {
    ASSERT_TRUE(screen->driver->tap(bar().btnSend));
    settle();
    screen->advance(0.3);
  }
  // One helper serves both the stubbed route and the request count, so the two can't drift apart.
  std::string commentPath() const { return AppFixture::pathOf("add_comments", "KLTMsgCommentService"); }
  // The outgoing messages stored on the device (not yet sent).
  std::vector<KLTMessageEntityPtr> outgoing() const { return KLTMessageEntity::findAllUnSentMessage(); }
  double rootHeight() const { return controller->view()->bounds().height(); }

  KLTClassEntityPtr clazz;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTMessageController> controller;
  std::shared_ptr<views::NavigationController> navigation;
};

TEST_F(SenderToolTest, ModesSetThePlaceholderTheLimitAndTheToolButtonAndKeepTypedText) {
  signIn(kTeacher);
  auto message = storeMessage({});
  open(Screen::TeacherClass);
  // The author's name in this comment is what the reply placeholder must show.
  auto comment = KLTComment::didReceiveComment(Json{{"oid", "k1"}, {"from_user_id", "t2"}, {"from_user_name", "李明"},
                                                    {"content", "收到"}},
                                               message->oid());
  struct Case {
    const char* name;
    // The cases run in order on one screen. The note case does nothing on entry, because a newly
    // opened screen is already in the note mode, so it has to come first.
    std::function<void()> enter;
    Mode mode;
    // An empty optional means that no placeholder is set at all, which is not the same as an empty
    // string.
    std::optional<std::string> placeholder;
    std::uint64_t limit;
    bool tool;
  } cases[] = {
      {"note", [] {}, Mode::Note, std::nullopt, 200, true},
      {"comment", [&] { input().showCommentAtMessage(views::DataRecord(message)); }, Mode::Comment, "回复:", 70, false},
      {"reply", [&] { input().showCommentAtMessage(views::DataRecord(message), comment); }, Mode::Reply, "回复李明:",
       70, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.enter();
    screen->advance(0.3);
    EXPECT_EQ(input().mode(), c.mode);
    EXPECT_EQ(text().placeholder(), c.placeholder);
    EXPECT_EQ(text().maxLength(), c.limit);
    EXPECT_EQ(bar().useTool(), c.tool);
    EXPECT_EQ(bar().btnTool->isHidden(), !c.tool);
    // Hiding alone wouldn't free the space: outside the note mode the tool button's width must
    // also fall from 34 to 0.
    EXPECT_DOUBLE_EQ(bar().btnTool->frame().width(), c.tool ? 34 : 0);
  }
  // Text typed for a comment stays when the user turns to a reply instead.
  input().showCommentAtMessage(views::DataRecord(message));
  type("好的");
  // Turning from the comment to the reply goes straight from one to the other, with no send or
  // close between.
  input().showCommentAtMessage(views::DataRecord(message), comment);
  EXPECT_EQ(text().text(), "好的");
  EXPECT_EQ(input().mode(), Mode::Reply);
  screen->advance(0.5);
  screen->screenshot("composer-reply-bar");
}

TEST_F(SenderToolTest, SendsReachTheServerAndTheStoreAsEachModeAsks) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::int64_t role;
    Screen screen;
    Mode mode;
    const char* typed;
    // Null means that no toast is checked for.
    const char* toast;
    std::optional<std::string> sentContent;   // add_comments content; nullopt: no comment request
    std::optional<std::string> storedNote;    // the note stored; nullopt: none
    // An empty value here demands that the request leave the field out, because it is compared
    // with the optional that the request returns.
    std::optional<std::string> studentId, toUserId, toUserName;
  } cases[] = {
      {"note trimmed", kTeacher, Screen::TeacherClass, Mode::Note, "  明天春游  ", nullptr, none, "明天春游", none, none,
       none},
      {"note blank", kTeacher, Screen::TeacherClass, Mode::Note, "   ", "请输入随手记的内容", none, none, none, none, none},
      {"note without class", kTeacher, Screen::SingleMessage, Mode::Note, "明天春游", "请先进入一个班级再记录", none,
       none, none, none, none},
      {"comment blank", kTeacher, Screen::TeacherClass, Mode::Comment, "   ", "请输入评论内容", none, none, none, none,
       none},
      {"comment untrimmed", kTeacher, Screen::TeacherClass, Mode::Comment, " 好的 ", nullptr, " 好的 ", none, none,
       none, none},
      {"reply to the author", kTeacher, Screen::TeacherClass, Mode::Reply, "收到", nullptr, "收到", none, none, "t2",
       "李明"},
      {"a parent's child", kParent, Screen::ParentClass, Mode::Comment, "谢谢老师", nullptr, "谢谢老师", none, "s1",
       none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    auto message = storeMessage({});
    // The message is passed for every kind of screen, but only SingleMessage uses it.
    open(c.screen, message);
    auto author = KLTComment::didReceiveComment(
        Json{{"oid", "k0"}, {"from_user_id", "t2"}, {"from_user_name", "李明"}, {"content", "收到"}}, message->oid());
    // Notes of earlier cases may still be on their way out meanwhile: only the notes this case adds count.
    std::set<KLTMessageEntityPtr> before;
    // The set compares pointers, not contents: a note counts as old only when the store hands out
    // the same object again.
    for (const auto& note : outgoing()) before.insert(note);
    // The id in the answer contains the case name, so the later search of the message's comments
    // can't be satisfied by a comment from another case.
    server.route("POST", commentPath(),
                 fixture::Reply::json(Json{{"oid", std::string("new-") + c.name}, {"message_id", *message->oid()},
                                           {"content", c.typed}, {"created_at", 1700000000000},
                                           {"from_user_id", "u1"}, {"from_user_name", "王芳"}}));
    // A note only needs the focus. The two comment modes are entered through the call that names
    // the message, and that call brings up the input itself.
    if (c.mode == Mode::Note) text().becomeFirstResponder();
    if (c.mode == Mode::Comment) input().showCommentAtMessage(views::DataRecord(message));
    if (c.mode == Mode::Reply) input().showCommentAtMessage(views::DataRecord(message), author);
    screen->advance(0.3);
    type(c.typed);
    send();

    if (c.toast) {
      EXPECT_TRUE(showsText(c.toast));
    }
    const auto requests = requestsTo(commentPath());
    // Notes and refused comments must cause no comment request at all. The ASSERT also guards the
    // access to the first request below.
    ASSERT_EQ(requests.size(), c.sentContent ? 1u : 0u);
    if (c.sentContent) {
      const auto& r = requests[0];
      EXPECT_EQ(r.field("message_id"), message->oid());
      EXPECT_EQ(r.field("content"), c.sentContent);
      EXPECT_EQ(r.field("user_type"), std::to_string(c.role));
      // Only the parent's case expects a student id, "s1", and only the reply expects an
      // addressee, "t2" with the name.
      EXPECT_EQ(r.field("student_id"), c.studentId);
      EXPECT_EQ(r.field("to_user_id"), c.toUserId);
      EXPECT_EQ(r.field("to_user_name"), c.toUserName);
      // The whole list is searched because it also holds the received comment made above.
      bool stored = false;
      for (const auto& comment : message->commentList())
        stored = stored || comment->oid() == std::string("new-") + c.name;
      EXPECT_TRUE(stored);
    }
    std::vector<KLTMessageEntityPtr> notes;
    for (const auto& note : outgoing())
      if (!before.count(note)) notes.push_back(note);
    ASSERT_EQ(notes.size(), c.storedNote ? 1u : 0u);
    if (c.storedNote) {
      // The first case types spaces around the words and expects them gone here, whereas the
      // comment case expects its spaces still in the request.
      EXPECT_EQ(notes.back()->content(), c.storedNote);
      EXPECT_EQ(notes.back()->clazz_id(), "c1");
    }
    // Every send ends in the note mode with the bar lowered and emptied of comment text.
    EXPECT_EQ(input().mode(), Mode::Note);
    EXPECT_FALSE(text().isFirstResponder());
    // For a note that was refused, the text left in the input isn't checked.
    if (c.mode != Mode::Note || c.storedNote) {
      EXPECT_EQ(text().text(), "");
    }
    screen->advance(2);
    // Each case opens a fresh controller, so the old one is taken off the stack and released. The
    // requests are cleared as well, since the next case counts from zero.
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    controller.reset();
    server.clearRequests();
  }
}

TEST_F(SenderToolTest, AFailedCommentComesBackAsTypedAndTheNextTapSendsIt) {
  signIn(kTeacher);
  auto message = storeMessage({});
  open(Screen::TeacherClass);
  // The error text in the body of the 500 answer is the one that must appear as the toast.
  server.route("POST", commentPath(), fixture::Reply::json(Json{{"error", "评论失败，请重试"}}, 500));
  input().showCommentAtMessage(views::DataRecord(message));
  screen->advance(0.3);
  type(" 明天见 ");
  send();
  EXPECT_TRUE(showsText("评论失败，请重试"));
  EXPECT_EQ(input().mode(), Mode::Comment);
  // The spaces at both ends must survive the failure, because comments are sent untrimmed.
  EXPECT_EQ(text().text(), " 明天见 ");
  EXPECT_TRUE(text().isFirstResponder());
  EXPECT_TRUE(message->commentList().empty());

  // Routes the same path again, now with a success, so the second tap gets a different answer.
  server.route("POST", commentPath(),
               fixture::Reply::json(Json{{"oid", "k9"}, {"message_id", *message->oid()}, {"content", " 明天见 "},
                                         {"created_at", 1700000000000}, {"from_user_id", "u1"}, {"from_user_name", "王芳"}}));
  screen->advance(2);
  // Nothing is typed and no message is chosen again: the retry works only if the input kept both
  // the text and the message it belongs to.
  send();
  // The failed attempt counts as a request too, so the retry is the second one.
  ASSERT_EQ(requestsTo(commentPath()).size(), 2u);
  EXPECT_EQ(requestsTo(commentPath())[1].field("content"), " 明天见 ");
  ASSERT_EQ(message->commentList().size(), 1u);
  EXPECT_EQ(input().mode(), Mode::Note);
}

TEST_F(SenderToolTest, TheBarRidesOnTheKeyboardAndRestsBelowTheScreen) {
  signIn(kTeacher);
  auto message = storeMessage({});
  open(Screen::TeacherClass);
  // At rest the bar's top is exactly at the bottom of the view, so all of its 48 points lie below
  // the visible part.
  EXPECT_DOUBLE_EQ(bar().frame().minY(), rootHeight());
  EXPECT_DOUBLE_EQ(bar().frame().height(), 48);
  input().showCommentAtMessage(views::DataRecord(message));
  screen->advance(0.5);
  // The status is 1 while the keyboard is up and goes back to 0 once the bar is closed.
  EXPECT_EQ(input().keyboardAndPanelStatus(), 1u);
  const double keyboard = views::Keyboard::shared().frame().height();
  EXPECT_DOUBLE_EQ(bar().frame().maxY(), rootHeight() - keyboard);
  // A picture tap on a card closes the bar and drops the comment.
  type("看到了");
  // The notification is posted directly, standing for the tap on a picture, so no card with a
  // picture is needed.
  foundation::NotificationCenter::defaultCenter().post(KLTRequireMessagePanelCloseNotification, std::any(true));
  screen->advance(0.5);
  EXPECT_EQ(input().mode(), Mode::Note);
  EXPECT_EQ(text().text(), "");
  EXPECT_EQ(input().keyboardAndPanelStatus(), 0u);
  // The same resting place as at the start, measured from the other edge: top at the view's
  // height, plus 48.
  EXPECT_DOUBLE_EQ(bar().frame().maxY(), rootHeight() + 48);
}

TEST_F(SenderToolTest, TheCountShowsFromTwentyLeftAndTheBarGrowsWithItsText) {
  signIn(kTeacher);
  open(Screen::TeacherClass);
  text().becomeFirstResponder();
  screen->advance(0.3);
  // The note limit is 200, so 179 characters leave 21 and the count stays hidden; one more leaves
  // 20 and shows it.
  type(std::string(179, 'a'));
  EXPECT_TRUE(bar().labCount->isHidden());
  type("a");
  EXPECT_FALSE(bar().labCount->isHidden());
  EXPECT_EQ(bar().labCount->text(), "20");

  const double L = bar().lineHeight;
  const double width = text().bounds().width();
  // Measures with the input's own font and width and no limit on height, so the expected values
  // follow the font in use instead of fixed numbers.
  auto heightOf = [&](const std::string& s) {
    return Additional::sizeWithFont(s, text().font(), {width, DBL_MAX}).height;
  };
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {{"one line", "好"}, {"two lines", "第一行\n第二行"}, {"five lines", "1\n2\n3\n4\n5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar().setContentText(c.content);
    screen->advance(0.1);
    const double h = heightOf(c.content);
    double expected = 48;
    if (h >= L && h + 1 <= 3 * L) expected = h + 48 - L;
    if (h + 1 > 3 * L) expected = 3 * L + 32;
    EXPECT_DOUBLE_EQ(bar().frame().height(), expected);
  }
  // Checked apart from the calculation above, to make sure that the five lines really reached the
  // upper limit.
  EXPECT_DOUBLE_EQ(bar().frame().height(), 3 * L + 32);
}

}  // namespace sendertooltest
