#pragma once
// The end-to-end runs against the sandbox school service: `kolumta-sandbox` as a child process with a fresh data
// directory (seeded on its start, removed at the end), steered through its control paths and read back through
// its log (one line per request) and its state file; and the real executable (AppProcess) pointed at it, with the
// steps a person takes to sign in. Each test may run several apps against one sandbox.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/AppProcess.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {

// The seeded demo school (sandbox/README.md and the top README).
inline constexpr char kSandboxCode[] = "1234";
inline constexpr char kDemoTeacher[] = "13800000001";  // teaches both classes
inline constexpr char kDemoParent[] = "13900000001";   // a child in each class
inline constexpr char kClassNumber[] = "300201";
// What the app sends with a code request (the sandbox refuses others).
inline constexpr char kClientCode[] = "t58mnvpa//kxug7lefyzTaWulm";

class SandboxProcess {
 public:
  struct Reply {
    int status = 0;  // 0 when the sandbox did not answer
    std::string body;
    Json json() const { return Json::parse(body, nullptr, false); }
  };

  // Makes the data directory (empty); starts nothing yet.
  SandboxProcess();
  // Ends the child (its whole process group) and removes the data directory.
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  // Starts the sandbox on a free port and waits for the line that says where it listens; false (with the reason
  // added as a test failure) when it does not come up within the limit.
  bool start();
  // SIGTERM to its group, then SIGKILL when it has not gone within the limit.
  void stop();
  bool running();

  // "http://127.0.0.1:PORT/"
  const std::string& url() const { return url_; }
  std::string statePath() const { return dataDir_ + "/sandbox.sqlite"; }

  // ---- control paths (POST /control/<action> with a form)
  Reply control(const std::string& action, const std::vector<std::pair<std::string, std::string>>& fields);
  // A class message written as the member with that phone; the stored message's id, or "" (a failure is added).
  std::string postAs(const std::string& phone, const std::string& classNumber, const std::string& text);
  void revokeSession(const std::string& phone);
  // An operation posted as another phone would post it (the form carries its "session_id"), and the session of a
  // code sign-in of that phone: for what another member does while the app under test looks on.
  Reply apiPost(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields);
  // The same with another method (GET and DELETE carry the fields in the query).
  Reply apiSend(const std::string& method, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& fields);
  std::string sessionOf(const std::string& phone);
  // Every notice of that user counts as dealt with: the home then shows its class list with no notice list over it.
  void dealNotices(const std::string& phone);
  void fault(const std::string& path, const std::string& mode);
  // Takes the message service away (every connection cut, every handshake refused) or brings it back.
  void setMessageServiceUp(bool up);
  // Moves the school's clock on, as a test moves an app's virtual clock.
  void advanceClock(double seconds);
  // The school's clock now (milliseconds since 1970), where an app that starts now sets its virtual clock.
  std::int64_t clockMs();
  // Where the school's clock starts: a Wednesday afternoon in local time, the same in every run, so that what the
  // app shows of times and days, and what a few minutes or hours moved on show, never hang on the hour or the day
  // of the week at which the test runs (a run just before midnight would see a minute ago as yesterday).
  static std::int64_t clockStartMs();

  // ---- what the sandbox saw, from its log
  std::vector<std::string> logLines() const;
  // Requests of that method to that exact path, each line's outcome ("200", "401", "hang", "reset", …).
  std::vector<std::string> outcomesOf(const std::string& method, const std::string& path) const;
  // The outcome of the last such request, or "no request" when there was none.
  std::string lastOutcomeOf(const std::string& method, const std::string& path) const;
  std::size_t countLines(const std::string& text) const;

  // The user id of a phone in the sandbox's state.
  std::string userIdOf(const std::string& phone) const;
  // The class id of a class number.
  std::string classIdOf(const std::string& classNumber) const;
  // The id of the (one) child of that name.
  std::string studentIdOf(const std::string& name) const;
  // The class messages whose events wait for that user's receipt (the message service hands them to the next
  // device of theirs that asks).
  std::vector<std::string> waitingMessageIds(const std::string& userId) const;

 private:
  std::string root_, dataDir_, logPath_, url_;
  int port_ = 0;
  pid_t pid_ = -1;
};

class SandboxTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new app process (its own data directory) against the sandbox; owned by the test, stopped at its end.
  AppProcess& newApp();
  bool startApp(AppProcess& app);

  // ---- what a person does
  // Starts the app on a fresh data directory, goes through the splash and the guide to the sign-in start screen.
  void startAtSignIn(AppProcess& app);
  // From the start screen: the phone screen, the number key by key, the code asked for; ends on the code screen.
  void requestCode(AppProcess& app, const std::string& phone);
  // Types the four digits one at a time (the fourth sends the sign-in).
  void typeCode(AppProcess& app, const std::string& digits = kSandboxCode);
  // The whole code sign-in of a seeded member, ending at home once the class messages that waited for the member
  // (a seeded member's classes' latest messages) are fetched and stored and no request is in flight.
  void signInToHome(AppProcess& app, const std::string& phone);
  // Signs the member in with their seeded join requests dealt with (listed, they would cover the classes and take
  // the tap) and taps the home's row `row` once the home shows `shownFirst` (the row itself by default) and its
  // loads have ended (a reply rebuilds the list, which would take the row away mid-tap).
  void openClassFromHome(AppProcess& app, const std::string& phone, const std::string& row,
                         const std::string& shownFirst = "");
  // The same for the demo teacher and the class 三年级二班; ends on its message screen.
  void openDemoTeacherClass(AppProcess& app);
  // The demo teacher at home with her seeded join requests dealt with: her class list, its loads ended.
  void signInDemoTeacherToClassList(AppProcess& app);
  // From the home: the class row `row` tapped once the home's loads have ended; ends on its message screen.
  static void openClassRow(AppProcess& app, const std::string& row);
  // From a class message screen back to the home, and into the class of row `row` again.
  static void reopenClass(AppProcess& app, const std::string& row);
  // Wheels the list toward its end a part of a screen at a time until `text` shows, with every reply in and the
  // list at rest: a row read from the tree is then where a tap finds it (a tap on a moving list only stops it).
  static bool scrollUntilText(AppProcess& app, const std::string& text);
  // On a teacher's class message screen: the write button, "发消息", the text typed and "发送"; ends once the
  // service has taken the message and the app stores it as sent. The first-use hint over the button is gone.
  void writeMessage(AppProcess& app, const std::string& text);
  // Its first half: the write button, "发消息", the text typed and "发送" tapped; the app's clock stops there.
  static void tapSendOnNewMessage(AppProcess& app, const std::string& text);

  // ---- the steady state after a change
  // Ends the app and starts it again on the same data directory: the splash, then the automatic sign-in with the
  // stored session, ending at home once its loads have ended.
  void restartApp(AppProcess& app);
  // Moves the app's clock past every reload throttle of the screens (comments and read counts reload at most every
  // two minutes; the polls run every ten), so that the next opening of a screen asks the server again.
  static void advancePastReloads(AppProcess& app) { app.advance(601); }
  // Levels the school's clock with the app's, moving on whichever is behind, so that what the school stamps next
  // is the app's moment: the school's clock runs in real time and the app's only as the flow advances it, so the two
  // drift apart by however fast the machine runs the flow. Before a check of how long ago something came.
  void levelClocks(AppProcess& app);
  // The steady state after a change: after the next reload, and again after a restart, every text of `shown` is on
  // screen (waited for) and none of `gone` is.
  void expectSteady(AppProcess& app, const std::vector<std::string>& shown, const std::vector<std::string>& gone);

  // ---- what a person sees
  // The home screen: the side bar's left item carries the app's name.
  static bool atHome(AppProcess& app) { return app.showsText("Kolumta 班级"); }
  static bool atStartScreen(AppProcess& app) { return app.showsText("登录") && app.showsText("注册"); }
  static bool atCodeScreen(AppProcess& app) { return app.showsText("重发验证码", false); }
  // Stored users of the app's store file with a session.
  static std::vector<Row> storedSessions(AppProcess& app);
  // The top of a class screen's list where it is in sight: below the navigation bar, and below the class filter
  // bar of a parent's child screen (a tap above it lands on the bar).
  static double listTopOf(AppProcess& app);
  static double listTopOf(const Json& tree);  // in a view tree read before
  // Whether the app's store holds each of these messages for that user.
  static bool storesMessages(AppProcess& app, const std::string& userId, const std::vector<std::string>& messageIds);

  SandboxProcess sandbox;
  std::vector<std::unique_ptr<AppProcess>> apps;
};

}  // namespace e2e
