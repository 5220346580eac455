#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/AutomationServer.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TestDriver.h"

namespace drivertest {

using namespace views;
using namespace std::chrono_literals;
using foundation::Json;

class Field : public View {
 public:
  using View::View;
  std::string text;
  int returns = 0;
  bool canBecomeFirstResponder() const override { return true; }
  void insertText(const std::string& t) override { text += t; }
  bool keyPressed(Key k) override {
    if (k == Key::Return) ++returns;
    if (k == Key::Delete) {  // one UTF-8 character
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty()) text.pop_back();
    }
    return true;
  }
};

std::shared_ptr<Label> label(const std::string& text, Rect frame, std::int64_t tag = 0) {
  auto l = std::make_shared<Label>(frame);
  l->setText(text);
  l->setTag(tag);
  return l;
}

// A small screen: a title, a row of two buttons, a hidden label, a clipped-away label, an input field.
struct Screen_ {
  std::shared_ptr<Window> window = Window::make(Size{320, 480}, 2, Window::Surface::Offscreen);
  std::shared_ptr<View> root = std::make_shared<View>();
  std::shared_ptr<Label> title = label("班级通知", Rect(20, 20, 200, 30), 1);
  std::shared_ptr<Label> right = label("发送", Rect(200, 80, 60, 30), 3);
  std::shared_ptr<Label> left = label("取消", Rect(20, 82, 60, 30), 2);
  std::shared_ptr<Label> hidden = label("隐藏", Rect(20, 200, 60, 30));
  std::shared_ptr<View> clip = std::make_shared<View>(Rect(0, 300, 100, 20));
  std::shared_ptr<Label> clipped = label("看不见", Rect(0, 40, 60, 20));
  std::shared_ptr<Field> field = std::make_shared<Field>(Rect(20, 400, 280, 40));
  std::vector<std::string> taps;

  Screen_() {
    root->setBackgroundColor(Color::white());
    window->setRootView(root);
    for (auto v : {title, right, left, hidden}) root->addSubview(v);
    hidden->setHidden(true);
    clip->setClipsToBounds(true);
    clip->addSubview(clipped);
    root->addSubview(clip);
    root->addSubview(field);
    for (auto l : {left, right}) {
      l->setUserInteractionEnabled(true);
      std::weak_ptr<Label> weak = l;
      l->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this, weak](GestureRecognizer&) {
        if (auto s = weak.lock()) taps.push_back(s->text());
      }));
    }
  }
};

TEST(TestDriver, FindsVisibleViewsAndReadsTextsInOrder) {
  Screen_ s;
  TestDriver d(s.window);
  EXPECT_EQ(d.visibleTexts(), (std::vector<std::string>{"班级通知", "取消", "发送"}));
  EXPECT_EQ(d.findByText("发送").size(), 1u);
  EXPECT_EQ(d.viewWithText("通知", false), s.title);
  EXPECT_EQ(d.viewWithText("隐藏"), nullptr);
  EXPECT_EQ(d.viewWithText("看不见"), nullptr);  // clipped away by its container
  EXPECT_EQ(d.findByTag(3), (std::vector<std::shared_ptr<View>>{s.right}));
  EXPECT_EQ(d.findByClass("Label").size(), 3u);
  EXPECT_EQ(d.findAll<Field>().size(), 1u);
  EXPECT_EQ(d.visibleRect(*s.clipped), Rect());
}

TEST(TestDriver, TapsLongPressesTypesAndSavesScreenshots) {
  dispatch::ScopedVirtualTime vt;
  Screen_ s;
  TestDriver d(s.window);
  EXPECT_TRUE(d.tapText("发送"));
  EXPECT_TRUE(d.tap(s.left));
  EXPECT_FALSE(d.tapText("隐藏"));
  EXPECT_EQ(s.taps, (std::vector<std::string>{"发送", "取消"}));

  int presses = 0;
  s.title->setUserInteractionEnabled(true);
  s.title->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
    if (g.state() == GestureState::Began) ++presses;
  }));
  EXPECT_TRUE(d.longPress(s.title));
  EXPECT_EQ(presses, 1);

  ASSERT_TRUE(s.field->becomeFirstResponder());
  d.type("你好");
  EXPECT_TRUE(d.pressDelete());
  EXPECT_TRUE(d.pressReturn());
  EXPECT_EQ(s.field->text, "你");
  EXPECT_EQ(s.field->returns, 1);

  const auto path = std::filesystem::temp_directory_path() / "kolumta-driver-shot.png";
  ASSERT_TRUE(d.saveScreenshot(path.string()));
  const Image shot = Image::fromFile(path.string());
  EXPECT_EQ(shot.pixelWidth(), 640);
  std::filesystem::remove(path);
}

TEST(TestDriver, PanAndSwipeBackDeliverAnEdgePan) {
  dispatch::ScopedVirtualTime vt;
  Screen_ s;
  TestDriver d(s.window);
  std::vector<GestureState> edge;
  double lastX = 0;
  auto back = std::make_shared<ScreenEdgePanGestureRecognizer>([&](GestureRecognizer& g) {
    edge.push_back(g.state());
    lastX = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr).x;
  });
  s.root->addGestureRecognizer(back);
  d.swipeBack();
  ASSERT_GE(edge.size(), 3u);
  EXPECT_EQ(edge.front(), GestureState::Began);
  EXPECT_EQ(edge.back(), GestureState::Ended);
  EXPECT_NEAR(lastX, 320 * 0.75 - 2, 1e-6);
  edge.clear();
  d.pan({{100, 100}, {200, 100}, {200, 200}});  // not from the edge
  EXPECT_TRUE(edge.empty());
}

TEST(TestDriver, TreeListsVisibleViews) {
  Screen_ s;
  TestDriver d(s.window);
  const Json tree = d.tree();
  EXPECT_EQ(tree["class"], "Window");
  const Json& root = tree["children"][0];
  EXPECT_EQ(root["class"], "View");
  std::vector<std::string> texts;
  for (const auto& c : root["children"])
    if (c.contains("text")) texts.push_back(c["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"班级通知", "发送", "取消"}));
  EXPECT_EQ(root["children"][1]["frame"], Json({200, 80, 60, 30}));
  EXPECT_EQ(root["children"][1]["tag"], 3);
}

// A flicked list is marked as moving in the tree until it comes to rest; a wheel moves it at once and stops it.
TEST(TestDriver, AMovingListIsMarkedInTheTreeUntilItRests) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{320, 480}, 2, Window::Surface::Offscreen);
  auto list = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
  list->setContentSize({320, 5000});
  list->addSubview(label("第一行", Rect(0, 0, 320, 40)));
  window->setRootView(list);
  TestDriver d(window);
  const auto moving = [&] { return d.tree()["children"][0].value("moving", false); };
  EXPECT_FALSE(moving());
  d.pan({{160, 400}, {160, 100}}, 0.1);
  EXPECT_TRUE(list->isDecelerating());
  EXPECT_TRUE(moving());
  d.advance(10);
  EXPECT_FALSE(moving());

  d.pan({{160, 400}, {160, 100}}, 0.1);
  ASSERT_TRUE(moving());
  const double before = list->contentOffset().y;
  EXPECT_TRUE(d.scrollWheel({160, 240}, {0, 200}));
  EXPECT_DOUBLE_EQ(list->contentOffset().y, before + 200);
  EXPECT_FALSE(moving());
}

TEST(AutomationServer, CommandsOverTheSocket) {
  Screen_ s;
  AutomationServer server(s.window);
  const auto path = (std::filesystem::temp_directory_path() / ("kolumta-auto-" + std::to_string(::getpid()))).string();
  std::string error;
  ASSERT_TRUE(server.listen(path, &error)) << error;
  server.registerCommand("openURL", [](const Json& r) { return Json{{"opened", r.at("url")}}; });

  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5s));
  auto ask = [&](const std::string& line) {
    socket.write(QByteArray::fromStdString(line + "\n"));
    socket.flush();
    EXPECT_TRUE(dispatch::runMainUntil([&] { return socket.canReadLine(); }, 5s)) << line;
    return Json::parse(socket.readLine().toStdString());
  };

  Json texts = ask(R"({"cmd":"texts","id":7})");
  EXPECT_EQ(texts["ok"], true);
  EXPECT_EQ(texts["id"], 7);
  EXPECT_EQ(texts["texts"], Json({"班级通知", "取消", "发送"}));
  EXPECT_EQ(ask(R"({"cmd":"tap","text":"发送"})")["ok"], true);
  EXPECT_EQ(ask(R"({"cmd":"tap","x":50,"y":97})")["ok"], true);
  EXPECT_EQ(s.taps, (std::vector<std::string>{"发送", "取消"}));
  Json missing = ask(R"({"cmd":"tap","text":"没有"})");
  EXPECT_EQ(missing["ok"], false);
  EXPECT_NE(missing["error"].get<std::string>().find("没有"), std::string::npos);
  EXPECT_EQ(ask(R"({"cmd":"tree"})")["tree"]["class"], "Window");
  // Nothing under the point scrolls: the wheel is not handled.
  EXPECT_EQ(ask(R"({"cmd":"wheel","x":50,"y":97,"dy":100})")["handled"], false);
  EXPECT_EQ(ask(R"({"cmd":"wheel","dy":100})")["ok"], false);
  ASSERT_TRUE(s.field->becomeFirstResponder());
  EXPECT_EQ(ask(R"({"cmd":"type","text":"ab"})")["ok"], true);
  EXPECT_EQ(ask(R"({"cmd":"key","key":"delete"})")["handled"], true);
  EXPECT_EQ(s.field->text, "a");
  EXPECT_EQ(ask(R"({"cmd":"key","key":"f1"})")["ok"], false);
  EXPECT_EQ(ask(R"({"cmd":"openURL","url":"kolumta://x"})")["opened"], "kolumta://x");
  EXPECT_EQ(ask(R"({"cmd":"push"})")["error"], "unknown command: push");
  EXPECT_EQ(ask("not json")["error"], "bad json");
  EXPECT_EQ(ask(R"({"nocmd":1})")["error"], "missing cmd");
  const Json shot = ask(R"({"cmd":"screenshot"})");
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(shot["png"].get<std::string>()));
  EXPECT_TRUE(png.startsWith("\x89PNG"));
  // Two requests in one write are answered in order.
  socket.write("{\"cmd\":\"texts\",\"id\":1}\n{\"cmd\":\"texts\",\"id\":2}\n");
  socket.flush();
  ASSERT_TRUE(dispatch::runMainUntil([&] {
    return socket.bytesAvailable() > 0 && QByteArray(socket.peek(1 << 16)).count('\n') >= 2;
  }, 5s));
  EXPECT_EQ(Json::parse(socket.readLine().toStdString())["id"], 1);
  EXPECT_EQ(Json::parse(socket.readLine().toStdString())["id"], 2);
  socket.disconnectFromServer();
  server.close();
}

TEST(AutomationServer, OverlongLineClosesTheConnection) {
  Screen_ s;
  AutomationServer server(s.window);
  const auto path = (std::filesystem::temp_directory_path() / ("kolumta-auto2-" + std::to_string(::getpid()))).string();
  ASSERT_TRUE(server.listen(path));
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5s));
  socket.write(QByteArray((1 << 20) + 100, 'x'));
  socket.flush();
  EXPECT_TRUE(dispatch::runMainUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10s));
}

// UndefinedBehaviorSanitizer checks an object's dynamic type at the first call through a pointer of each class, and
// reads the object's vtable through a pipe to do so: while the process has no descriptor left that check cannot run
// and reports a sound object as of no type. The code of the test that runs then is left out of the check, and the
// objects the server calls then are called once before (see warmTypeChecks).
#if defined(__clang__) || defined(__GNUC__)
#define DRIVERTEST_NO_TYPE_CHECK __attribute__((no_sanitize("vptr")))
#else
#define DRIVERTEST_NO_TYPE_CHECK
#endif

// Counts the activations of the notifier watching the listening socket at `path`.
class AcceptWatch : public QObject {
 public:
  explicit AcceptWatch(std::string path) : path_(std::move(path)) {}
  int activations = 0;

 protected:
  DRIVERTEST_NO_TYPE_CHECK bool eventFilter(QObject* object, QEvent* event) override {
    // Notifiers first: the events of other objects are of many kinds, each of which would be type-checked.
    auto* notifier = qobject_cast<QSocketNotifier*>(object);
    if (notifier && event->type() == QEvent::SockAct) {
      sockaddr_un address{};
      socklen_t size = sizeof address;
      if (::getsockname(static_cast<int>(notifier->socket()), reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
          address.sun_family == AF_UNIX && path_ == address.sun_path)
        ++activations;
    }
    return false;
  }

 private:
  std::string path_;
};

// A socket notifier called through its pointer, as the server's is when its accept fails for want of descriptors,
// and the kind of event a notifier's activation sends, read as the watch reads it.
void warmTypeChecks(int fd) {
  auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  notifier->setEnabled(false);
  const auto event = std::make_unique<const QEvent>(QEvent::SockAct);
  EXPECT_EQ(event->type(), QEvent::SockAct);
  // The server's mark of a rest and the end of the rest it sets on the main queue.
  auto resting = std::make_shared<int>(0);
  dispatch::mainQueue()->after(std::chrono::milliseconds(1), [token = std::weak_ptr<int>(resting)] {});
}

// Takes every descriptor the process may have, runs the event loop a few turns and gives them back; returns the
// error that said none was left.
DRIVERTEST_NO_TYPE_CHECK int withoutDescriptors(int like, AcceptWatch& watch, int& whileOut) {
  rlimit saved{};
  if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return errno;
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return errno;
  std::vector<int> taken;
  for (int fd; (fd = ::dup(like)) >= 0;) taken.push_back(fd);
  const int noDescriptor = errno;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  whileOut = watch.activations;
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  return noDescriptor;
}

// Dispatch starts its timer thread at the first timer, and that thread's first step is type-checked as above. Under
// load a thread started just before the descriptors are taken may first run while none is left, so the thread is
// started, and seen to fire a timer in real time, before the test moves to the virtual clock.
void startTimerThread() {
  auto fired = std::make_shared<bool>(false);
  dispatch::mainQueue()->after(1ms, [fired] { *fired = true; });
  ASSERT_TRUE(dispatch::runMainUntil([fired] { return *fired; }, 5s));
}

TEST(AutomationServer, AcceptingRestsWhileTheProcessHasNoDescriptorsLeftAndThenResumes) {
  ASSERT_NO_FATAL_FAILURE(startTimerThread());
  dispatch::ScopedVirtualTime time;
  Screen_ s;
  AutomationServer server(s.window);
  const auto path = (std::filesystem::temp_directory_path() / ("kolumta-auto3-" + std::to_string(::getpid()))).string();
  ASSERT_TRUE(server.listen(path));
  // A client connects while descriptors remain; its connection waits in the server's queue.
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // Every descriptor the process may have is taken while the event loop turns.
  warmTypeChecks(client);
  AcceptWatch watch(path);
  QCoreApplication::instance()->installEventFilter(&watch);
  int whileOut = 0;
  const int noDescriptor = withoutDescriptors(client, watch, whileOut);
  EXPECT_EQ(noDescriptor, EMFILE);
  // The failed accept does not come round again on every turn of the event loop.
  EXPECT_GE(whileOut, 1);
  EXPECT_LE(whileOut, 2) << "the event loop kept calling accept";
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(watch.activations, whileOut) << "accepting rests until its time is up";
  QCoreApplication::instance()->removeEventFilter(&watch);

  // After the rest the waiting client is accepted and answered.
  dispatch::VirtualTime::advance(std::chrono::seconds(1));
  const std::string line = "{\"cmd\":\"texts\",\"id\":5}\n";
  ASSERT_EQ(::send(client, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  std::string answer;
  EXPECT_TRUE(dispatch::runMainUntil([&] {
    char buffer[4096];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    return answer.find('\n') != std::string::npos;
  }, 5s));
  EXPECT_EQ(Json::parse(answer.substr(0, answer.find('\n')))["id"], 5) << answer;
  ::close(client);
  server.close();
}

}  // namespace drivertest
