/*
 * Runs a sandbox school service as a child process and drives real app processes against it. Flow
 * steps go to the service as small HTTP forms, while checks read back its log file and state
 * database and the app's own store. Each test starts one sandbox before its apps, which take its
 * address and clock, and the tear-down stops the apps before it reads the log. The sign-in helpers
 * build on each other: start screen, code request, typed code, home, class row. They use fatal
 * assertions, which leave just the helper itself, so a caller has to look at HasFatalFailure()
 * before it goes on.
 */
#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Counts the sandboxes of this process; together with the process id it keeps the directories of
// test runs side by side apart.
std::atomic<int> sandboxCount{0};

// Percent-encodes byte by byte, so UTF-8 text works too: "三" is E4 B8 89 and becomes %E4%B8%89, a
// space becomes %20. The bytes must be unsigned, since a negative char would be invalid for
// isalnum and would index before the digits.
std::string formEncode(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', digits[c >> 4], digits[c & 15]};
    }
  }
  return out;
}

// One HTTP/1.1 request with a form to 127.0.0.1:port (the body of a POST or PUT, the query of a GET or DELETE), read
// up to the end of the reply body; the status is 0 when no whole reply came within the socket's time limit.
SandboxProcess::Reply sendForm(int port, const std::string& method, std::string path, std::string form) {
  // The form moves into the query, and clearing it makes the request go out with Content-Length 0
  // and no body.
  if (method == "GET" || method == "DELETE") {
    path += "?" + form;
    form.clear();
  }
  SandboxProcess::Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  // Ten seconds for each single send or receive, not for the whole exchange.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return reply;
  }
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
  std::size_t sent = 0;
  // One send may take just a part of the request, so the rest is sent in further rounds.
  // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
  // end the test process.
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  std::size_t bodyStart = std::string::npos, length = 0;
  char buffer[8192];
  for (;;) {
    // The head is parsed once, as soon as its blank line has arrived; it may come in pieces or
    // together with the start of the body.
    if (bodyStart == std::string::npos) {
      const auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        bodyStart = end + 4;
        std::string head = in.substr(0, end);
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto at = head.find("content-length:");
        // 15 is the length of "content-length:", and stoul skips the space after it. Without that
        // header the length stays 0 and the reply counts as whole when its head ends.
        if (at != std::string::npos) length = std::stoul(head.substr(at + 15));
      }
    }
    if (bodyStart != std::string::npos && in.size() >= bodyStart + length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A reply cut short by a timeout or a closed connection is dropped whole, so a caller sees
  // status 0 and not half a body.
  if (bodyStart == std::string::npos || in.size() < bodyStart + length || in.rfind("HTTP/1.", 0) != 0) return reply;
  // In "HTTP/1.1 200 OK" the first space is at 8, so the number is read from 9 on and atoi stops
  // after 200.
  reply.status = std::atoi(in.c_str() + in.find(' ') + 1);
  reply.body = in.substr(bodyStart, length);
  return reply;
}

}  // namespace

SandboxProcess::SandboxProcess() {
  root_ = (fs::temp_directory_path() /
           ("kolumta-sandbox-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(sandboxCount++)))
              .string();
  // A former process with the same id may have left its directory behind; a new sandbox has to
  // begin without that state.
  fs::remove_all(root_);
  dataDir_ = root_ + "/data";
  fs::create_directories(dataDir_);
  logPath_ = root_ + "/sandbox.log";
}

// The process ends before its directory goes, as it may still write there. The error code overload
// keeps a failed removal from throwing out of a destructor.
SandboxProcess::~SandboxProcess() {
  stop();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

// Port 0 lets the system choose a free port, so the address is known only from the line the
// sandbox logs. The data directory is kept from one start to the next and goes in the destructor.
bool SandboxProcess::start() {
  stop();
  std::vector<std::string> args = {KOLUMTA_SANDBOX_EXECUTABLE, "--port", "0", "--data-dir", dataDir_,
                                   "--clock-start", std::to_string(clockStartMs())};
  const pid_t pid = spawnInOwnGroup(std::move(args), logPath_, /*append=*/false);
  if (pid < 0) return false;
  pid_ = pid;
  const std::string prefix = "listening http://127.0.0.1:";
  const bool listening = waitUntil([&] {
    // A child that has already ended will log nothing more, so the wait stops here rather than at
    // its limit.
    if (!running()) return true;
    for (const auto& line : logLines()) {
      if (line.rfind(prefix, 0) != 0) continue;
      url_ = line.substr(std::string("listening ").size());
      port_ = std::atoi(line.c_str() + prefix.size());
      return true;
    }
    return false;
  });
  if (!listening || port_ <= 0) {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    ADD_FAILURE() << "the sandbox did not say where it listens; its output:\n" << text.str();
    stop();
    return false;
  }
  return true;
}

// Asking also reaps: waitpid gives 0 while the child runs, and once it has ended collects it. The
// id is then cleared, so that no later call signals a process that was given the same number.
bool SandboxProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

void SandboxProcess::stop() {
  if (!running()) return;
  // running() serves as the probe, so the wait for the end also reaps the child and clears pid_.
  endProcessGroup(pid_, [this] { return running(); });
}

namespace {
// Joins the fields in the given order, with "&" before all but the first: {phone, 1}, {code, 2}
// gives "phone=1&code=2". No fields give an empty form.
std::string formOf(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string form;
  for (const auto& [key, value] : fields) form += (form.empty() ? "" : "&") + formEncode(key) + "=" + formEncode(value);
  return form;
}
}  // namespace

// A control request that is not answered with 200 fails the test without ending it, and the reply
// is still returned. apiSend leaves the status to its caller, because there an error reply can be
// what a test wants.
SandboxProcess::Reply SandboxProcess::control(const std::string& action,
                                              const std::vector<std::pair<std::string, std::string>>& fields) {
  const std::string form = formOf(fields);
  const Reply reply = sendForm(port_, "POST", "/control/" + action, form);
  EXPECT_EQ(reply.status, 200) << "control " << action << " " << form << " answered " << reply.body;
  return reply;
}

SandboxProcess::Reply SandboxProcess::apiPost(const std::string& name,
                                              const std::vector<std::pair<std::string, std::string>>& fields) {
  return apiSend("POST", name, fields);
}
SandboxProcess::Reply SandboxProcess::apiSend(const std::string& method, const std::string& name,
                                              const std::vector<std::pair<std::string, std::string>>& fields) {
  return sendForm(port_, method, "/api/" + name, formOf(fields));
}

// Signs in as a client without an app: the value and encryption of the first reply go back with
// the code in the second request. The result is "" if either reply is not a JSON object or names
// no session.
std::string SandboxProcess::sessionOf(const std::string& phone) {
  const Json code = apiPost("getVerifyCode", {{"phone", phone}, {"code", kClientCode}}).json();
  if (!code.is_object()) return "";
  const Json signedIn = apiPost("verifyAccount", {{"phone", phone},
                                                  {"rand_chars", kSandboxCode},
                                                  {"value", code.value("value", "")},
                                                  {"encryption", code.value("encryption", "")}})
                            .json();
  return signedIn.is_object() ? signedIn.value("session_id", "") : "";
}

std::string SandboxProcess::postAs(const std::string& phone, const std::string& classNumber, const std::string& text) {
  const Json message = control("post", {{"as", phone}, {"class", classNumber}, {"text", text}}).json();
  // value() yields null for a missing oid, so the type check fails and the result is "" without
  // touching an absent key.
  return message.is_object() && message.value("oid", Json()).is_string() ? message["oid"].get<std::string>() : "";
}

void SandboxProcess::revokeSession(const std::string& phone) { control("revoke-session", {{"phone", phone}}); }

void SandboxProcess::dealNotices(const std::string& phone) { control("deal-notices", {{"phone", phone}}); }

void SandboxProcess::advanceClock(double seconds) {
  control("advance-clock", {{"seconds", std::to_string(seconds)}});
}

std::int64_t SandboxProcess::clockMs() {
  // Moving the clock by nothing answers where it stands.
  const auto reply = control("advance-clock", {{"seconds", "0"}}).json();
  if (!reply.is_object() || !reply.contains("now") || !reply["now"].is_number_integer()) {
    ADD_FAILURE() << "the sandbox did not tell its clock";
    // The failure is already recorded; the start time merely gives the caller something to go on
    // with.
    return clockStartMs();
  }
  return reply["now"].get<std::int64_t>();
}

// 18 November 2026, 15:00 in the local time zone, so screens show the same hour on any machine
// while the milliseconds differ between zones. With tm_isdst at -1 mktime works out daylight
// saving itself. The cast comes before the multiplication so that it is done in 64 bits.
std::int64_t SandboxProcess::clockStartMs() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 10;  // November
  local.tm_mday = 18;
  local.tm_hour = 15;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

void SandboxProcess::fault(const std::string& path, const std::string& mode) {
  control("fault", {{"path", path}, {"mode", mode}});
}

void SandboxProcess::setMessageServiceUp(bool up) { control("message-service", {{"state", up ? "up" : "down"}}); }

// Reads the whole log from disk on each call, which is what lets the polling waits see new lines.
// The last line may still be incomplete if the sandbox is writing it.
std::vector<std::string> SandboxProcess::logLines() const {
  std::ifstream in(logPath_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the word after the arrow of each matching line, oldest first, "200" for the line above. As
// the prefix includes the arrow, a longer path that merely begins with this one does not match.
// Tests take the size before an action and wait for it to grow.
std::vector<std::string> SandboxProcess::outcomesOf(const std::string& method, const std::string& path) const {
  // "POST /api/getVerifyCode -> 200 (3 ms)"
  const std::string prefix = method + " " + path + " -> ";
  std::vector<std::string> out;
  for (const auto& line : logLines()) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string rest = line.substr(prefix.size());
    out.push_back(rest.substr(0, rest.find(' ')));
  }
  return out;
}

std::string SandboxProcess::lastOutcomeOf(const std::string& method, const std::string& path) const {
  const auto outcomes = outcomesOf(method, path);
  return outcomes.empty() ? "no request" : outcomes.back();
}

std::size_t SandboxProcess::countLines(const std::string& text) const {
  std::size_t n = 0;
  for (const auto& line : logLines()) n += line == text;
  return n;
}

// Looks in the sandbox's database, not through its API, so the lookup adds no request to the log.
// Anything but exactly one match gives "".
std::string SandboxProcess::userIdOf(const std::string& phone) const {
  const auto rows = queryStore(statePath(), "SELECT id FROM docs WHERE kind = 'users' AND json_extract(body, "
                                            "'$.phone') = '" + phone + "'");
  return rows.size() == 1 ? rows[0].at("id").value_or("") : "";
}

std::string SandboxProcess::classIdOf(const std::string& classNumber) const {
  // The class number stands without quotes because the JSON holds a number: SQLite never finds an
  // integer equal to a text here, so '400101' in quotes would match nothing. The phone above is a
  // text and needs its quotes.
  const auto rows = queryStore(statePath(), "SELECT id FROM docs WHERE kind = 'classes' AND json_extract(body, "
                                            "'$.clazz_number') = " + classNumber);
  return rows.size() == 1 ? rows[0].at("id").value_or("") : "";
}

std::string SandboxProcess::studentIdOf(const std::string& name) const {
  const auto rows = queryStore(statePath(), "SELECT id FROM docs WHERE kind = 'students' AND json_extract(body, "
                                            "'$.name') = '" + name + "'");
  return rows.size() == 1 ? rows[0].at("id").value_or("") : "";
}
std::vector<std::string> SandboxProcess::waitingMessageIds(const std::string& userId) const {
  std::vector<std::string> out;
  for (const auto& row : queryStore(statePath(), "SELECT json_extract(body, '$.n_data.message_id') AS id FROM outbox "
                                                 "WHERE main_type = 30 AND user_id = '" + userId + "'")) {
    const std::string id = row.at("id").value_or("");
    // A message can be in the outbox more than once. Each id is listed once, since storesMessages
    // compares the size of this list with a count of distinct ids.
    if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

// A fatal failure here makes the test framework skip the test body; TearDown still runs.
void SandboxTest::SetUp() { ASSERT_TRUE(sandbox.start()); }

// The apps stop first, so that none sends requests while the log is being checked. HasFailure() is
// asked again after the contract check, so a broken contract alone also prints the sandbox's log.
void SandboxTest::TearDown() {
  for (auto& app : apps) {
    if (HasFailure()) {
      std::string tail = app->stderrText();
      if (tail.size() > 4000) tail = tail.substr(tail.size() - 4000);
      std::fprintf(stderr, "---- an app's stderr (end) ----\n%s\n", tail.c_str());
    }
    app->stop();
  }
  apps.clear();
  // Whatever the sandbox answered, pushed or accepted in this flow kept the server contract.
  for (const auto& line : sandbox.logLines()) {
    if (line.rfind("CONTRACT: ", 0) == 0) ADD_FAILURE() << "the sandbox left the server contract: " << line.substr(10);
  }
  if (HasFailure()) {
    auto lines = sandbox.logLines();
    std::fprintf(stderr, "---- the sandbox's log (end) ----\n");
    // The last 60 lines: with 100 lines it starts at 40. The comparison comes first because 20 -
    // 60 would wrap around in an unsigned type.
    for (std::size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) {
      std::fprintf(stderr, "%s\n", lines[i].c_str());
    }
  }
  sandbox.stop();
}

// The app is created but not started. It lives on the heap, so the reference holds when further
// apps are added, until TearDown clears them.
AppProcess& SandboxTest::newApp() { return *apps.emplace_back(std::make_unique<AppProcess>()); }

bool SandboxTest::startApp(AppProcess& app) {
  AppProcess::Options options;
  options.server = sandbox.url();
  // The sandbox's present time, not its fixed start: after a test has moved the clock, a restarted
  // app begins at the school's time.
  options.clockStartMs = sandbox.clockMs();
  return app.start(options);
}

void SandboxTest::startAtSignIn(AppProcess& app) {
  ASSERT_TRUE(startApp(app));
  // The splash fades in over 0.5 s and stays 2 s; the guide fades in over 0.5 s. A swipe to its second page, then
  // its finish button (an invisible button over the lower part of the page).
  app.advance(2.5);
  app.advance(0.5);
  app.pan({{330, 300}, {200, 300}, {40, 300}}, 0.3);
  app.advance(1);
  // The y is 595, counted up from the bottom of a screen 667 high.
  app.tapAt(187.5, 667 - 50 - 22);
  ASSERT_TRUE(app.advanceUntil([&] { return atStartScreen(app); }));
}

void SandboxTest::requestCode(AppProcess& app, const std::string& phone) {
  ASSERT_TRUE(app.tapText("登录"));
  ASSERT_TRUE(app.advanceUntilText("发送验证码"));
  app.advance(1);  // the push ends; the number field has the keyboard
  // Types one byte at a time, which suits the ASCII digits of a number.
  for (const char ch : phone) app.type(std::string(1, ch));
  ASSERT_TRUE(app.waitForText(phone, false)) << "the number was not typed";
  ASSERT_TRUE(app.tapText("发送验证码"));
  ASSERT_TRUE(app.advanceUntil([&] { return atCodeScreen(app); }));
  app.advance(1);  // the push ends
}

// Typing is all it takes, as the code screen sends the request by itself after the digits. Nothing
// is awaited here; callers wait for the home or for the logged request.
void SandboxTest::typeCode(AppProcess& app, const std::string& digits) {
  for (const char ch : digits) app.type(std::string(1, ch));
}

void SandboxTest::signInToHome(AppProcess& app, const std::string& phone) {
  // The waiting ids are read before the sign-in, because afterwards the service hands them out and
  // the list would no longer tell what to expect. For an unknown phone the list is empty and the
  // wait for messages ends at once.
  const std::string userId = sandbox.userIdOf(phone);
  const auto waiting = userId.empty() ? std::vector<std::string>() : sandbox.waitingMessageIds(userId);
  startAtSignIn(app);
  if (HasFatalFailure()) return;
  requestCode(app, phone);
  if (HasFatalFailure()) return;
  typeCode(app);
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); }));
  // The new device asks the message service for what waited and fetches each message it names: the home is at
  // rest once all of them are stored (each one rebuilds its class rows).
  ASSERT_TRUE(app.advanceUntil([&] { return storesMessages(app, userId, waiting); }))
      << waiting.size() << " messages waited";
  ASSERT_TRUE(app.advanceUntilNoRequests());
}

// The notices are dealt with before the sign-in, so the app does not meet them. With shownFirst
// given, that text is the sign that the home is ready; otherwise the row itself is. It returns
// right after the tap, so the caller has to wait for the class screen.
void SandboxTest::openClassFromHome(AppProcess& app, const std::string& phone, const std::string& row,
                                    const std::string& shownFirst) {
  sandbox.dealNotices(phone);
  signInToHome(app, phone);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.advanceUntilText(shownFirst.empty() ? row : shownFirst, shownFirst.empty()));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText(row));
}

void SandboxTest::openDemoTeacherClass(AppProcess& app) {
  openClassFromHome(app, kDemoTeacher, "三年级二班");
  if (HasFatalFailure()) return;
  // The welcome tip names the class number.
  ASSERT_TRUE(app.advanceUntilText(kClassNumber, false)) << app.state().dump() << "\n" << app.tree().dump();
  app.advance(1);
}

void SandboxTest::signInDemoTeacherToClassList(AppProcess& app) {
  sandbox.dealNotices(kDemoTeacher);
  signInToHome(app, kDemoTeacher);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.advanceUntilText("三年级二班"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
}

void SandboxTest::openClassRow(AppProcess& app, const std::string& row) {
  ASSERT_TRUE(app.advanceUntilNoRequests());
  // The row shows once the screen that led here has slid away.
  ASSERT_TRUE(app.advanceUntilText(row)) << app.state().dump() << "\n" << app.tree().dump();
  ASSERT_TRUE(app.tapText(row)) << app.state().dump() << "\n" << app.tree().dump();
  // The row's title alone would not prove that the tap worked, so the wait asks the app which
  // controller is on top.
  ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }));
  app.advance(1);
}

// Needs the class screen on top: the tap at its upper left corner leads back to the home, and the
// row opens a new screen.
void SandboxTest::reopenClass(AppProcess& app, const std::string& row) {
  app.tapAt(20, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); }));
  openClassRow(app, row);
}

// Looks before it scrolls, so a text already on the screen is found without moving the list. A
// step of 300 is less than half the screen's height of 667, so successive views overlap. After 40
// looks it gives up with false.
bool SandboxTest::scrollUntilText(AppProcess& app, const std::string& text) {
  for (int step = 0; step < 40; ++step) {
    if (!app.advanceUntilSettled()) return false;
    if (app.showsText(text)) return true;
    app.wheel(187, 350, 300);
  }
  return false;
}

void SandboxTest::tapSendOnNewMessage(AppProcess& app, const std::string& text) {
  // The write button: 44 × 44, 14 from the bottom right corner.
  app.tapAt(375 - 14 - 22, 667 - 14 - 22);
  ASSERT_TRUE(app.advanceUntilText("发消息"));
  ASSERT_TRUE(app.tapText("发消息"));
  ASSERT_TRUE(app.advanceUntilText("发送"));
  app.advance(1);
  app.type(text);
  app.advance(0.5);
  ASSERT_TRUE(app.tapText("发送"));
}

// Waits first for the sandbox to log one more send request, then for the app's own row to reach
// state 1. The text must be new to the app's store: with a second row of the same content the size
// is 2 and the wait runs to its limit.
void SandboxTest::writeMessage(AppProcess& app, const std::string& text) {
  const std::string send = apiPath("KLTMessageService", "send_clazz_messages");
  const auto sent = sandbox.outcomesOf("POST", send).size();
  tapSendOnNewMessage(app, text);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.outcomesOf("POST", send).size() > sent; }));
  ASSERT_TRUE(app.advanceUntil([&] {
    auto rows = queryStore(app.storePath(), "SELECT state FROM KLTMessageEntity WHERE content = '" + text + "'");
    return rows.size() == 1 && rows[0]["state"] == std::optional<std::string>("1");
  }));
}

// Needs a signed-in app, because nothing is typed here and the home is reached through the session
// in the store.
void SandboxTest::restartApp(AppProcess& app) {
  app.stop();
  ASSERT_TRUE(startApp(app));
  // The splash stays at least two seconds; the stored session signs in meanwhile.
  app.advance(2.5);
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(app); })) << app.tree().dump();
  ASSERT_TRUE(app.advanceUntilNoRequests());
}

// Neither clock can go back, so the one behind is moved forward. With the app at 15:00:10 and the
// school at 15:00:04 the school gains 6 seconds. Dividing as a double keeps the milliseconds.
void SandboxTest::levelClocks(AppProcess& app) {
  const Json state = app.state();
  ASSERT_TRUE(state.contains("clockMs") && state["clockMs"].is_number_integer()) << state.dump();
  const std::int64_t appMs = state["clockMs"].get<std::int64_t>();
  const std::int64_t schoolMs = sandbox.clockMs();
  if (appMs > schoolMs) sandbox.advanceClock(static_cast<double>(appMs - schoolMs) / 1000);
  if (schoolMs > appMs) app.advance(static_cast<double>(schoolMs - appMs) / 1000);
}

void SandboxTest::expectSteady(AppProcess& app, const std::vector<std::string>& shown,
                               const std::vector<std::string>& gone) {
  // The reload comes first, on the running app; the restart then shows whether the same holds from
  // stored data.
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "after the next reload");
    if (restarted) {
      restartApp(app);
      if (HasFatalFailure()) return;
    } else {
      advancePastReloads(app);
      ASSERT_TRUE(app.advanceUntilNoRequests());
    }
    EXPECT_TRUE(app.advanceUntil([&] {
      return std::all_of(shown.begin(), shown.end(), [&](const std::string& text) { return app.showsText(text); });
    })) << app.tree().dump();
    // Checked after the wait for the shown texts, since on a screen not yet filled an absent text
    // would prove nothing.
    for (const auto& text : gone) EXPECT_FALSE(app.showsText(text)) << text;
  }
}

double SandboxTest::listTopOf(AppProcess& app) { return listTopOf(app.tree()); }

// 64 is the least value. A visible filter bar with its top at 64 and a height of 44 moves the
// list's top to 108; of several bars the lowest edge counts, and hidden ones are passed over.
double SandboxTest::listTopOf(const Json& tree) {
  double top = 64;
  for (const auto& bar : nodesOfClass(tree, "KLTFilterView"))
    if (!bar.value("hidden", false)) top = std::max(top, topOf(bar) + bar["frame"][3].get<double>());
  return top;
}

// True once each id has a row for this user. The ids must be distinct: two ids need two distinct
// oids, and a repeated id could never be matched by the count.
bool SandboxTest::storesMessages(AppProcess& app, const std::string& userId, const std::vector<std::string>& messageIds) {
  if (messageIds.empty()) return true;
  std::string list;
  for (const auto& id : messageIds) list += (list.empty() ? "'" : ",'") + id + "'";
  const auto rows = queryStore(app.storePath(), "SELECT DISTINCT oid FROM KLTMessageEntity WHERE user_id = '" + userId +
                                                    "' AND oid IN (" + list + ")");
  return rows.size() == messageIds.size();
}

// A session that is NULL and one that is an empty text both count as none, so an empty result
// means that nobody is signed in on this app.
std::vector<Row> SandboxTest::storedSessions(AppProcess& app) {
  return queryStore(app.storePath(),
                    "SELECT phone, oid, session_id, user_type FROM KLTUserEntity WHERE session_id IS NOT NULL AND "
                    "session_id != ''");
}

}  // namespace e2e
