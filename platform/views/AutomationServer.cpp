#include "platform/views/AutomationServer.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Internal.h"

namespace views {

using foundation::Json;

namespace {

constexpr qsizetype kMaxLine = 1 << 20;

double number(const Json& j, const char* key, double fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

struct AutomationServer::Impl {
  QLocalServer server;
  std::string path;
  std::vector<QPointer<QLocalSocket>> clients;
};

AutomationServer::AutomationServer(std::shared_ptr<Window> window)
    : driver_(std::move(window)), impl_(std::make_unique<Impl>()) {
  registerBuiltins();
  QObject::connect(&impl_->server, &QLocalServer::newConnection, [this] {
    while (QLocalSocket* socket = impl_->server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      impl_->clients.emplace_back(socket);
      // Lines are answered one at a time; a handler that lets time pass runs the event loop, so a line arriving
      // meanwhile waits until the current one is answered.
      auto busy = std::make_shared<bool>(false);
      QPointer<QLocalSocket> guard(socket);
      auto pump = std::make_shared<std::function<void()>>();
      *pump = [this, guard, busy, pump] {
        if (*busy || !guard) return;
        *busy = true;
        while (guard && guard->canReadLine()) {
          const QByteArray line = guard->readLine(kMaxLine + 1);
          if (line.size() > kMaxLine && !line.endsWith('\n')) {
            guard->write(R"({"ok":false,"error":"line too long"})" "\n");
            guard->disconnectFromServer();
            break;
          }
          const std::string answer = handleLine(line.trimmed().toStdString());
          if (!guard) break;
          guard->write(QByteArray::fromStdString(answer + "\n"));
          guard->flush();
        }
        if (guard && !guard->canReadLine() && guard->bytesAvailable() > kMaxLine) {
          guard->write(R"({"ok":false,"error":"line too long"})" "\n");
          guard->disconnectFromServer();
        }
        *busy = false;
      };
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [pump] { (*pump)(); });
      // Break the cycle between the pump and its own capture when the socket goes.
      QObject::connect(socket, &QObject::destroyed, [pump] { *pump = nullptr; });
    }
  });
}

AutomationServer::~AutomationServer() { close(); }

bool AutomationServer::listen(const std::string& path, std::string* error) {
  close();
  // Qt reads a relative name as a name in its own runtime folder; a path is meant as given.
  const std::string socketPath = std::filesystem::absolute(path).string();
  QLocalServer::removeServer(QString::fromStdString(socketPath));
  impl_->server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!impl_->server.listen(QString::fromStdString(socketPath))) {
    if (error) *error = impl_->server.errorString().toStdString();
    return false;
  }
  impl_->path = socketPath;
  return true;
}

void AutomationServer::close() {
  if (impl_->server.isListening()) impl_->server.close();
}

void AutomationServer::announce(const Json& event) {
  const QByteArray line =
      QByteArray::fromStdString(event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  std::erase_if(impl_->clients, [](const QPointer<QLocalSocket>& c) { return c.isNull(); });
  for (const auto& client : impl_->clients) {
    if (client->state() != QLocalSocket::ConnectedState) continue;
    client->write(line);
    client->flush();
    client->waitForBytesWritten(1000);
  }
}

bool AutomationServer::isListening() const { return impl_->server.isListening(); }

void AutomationServer::registerCommand(const std::string& name, Handler handler) {
  handlers_[name] = std::move(handler);
}

std::string AutomationServer::handleLine(const std::string& line) {
  Json request;
  try {
    request = Json::parse(line);
  } catch (const std::exception&) {
    return Json{{"ok", false}, {"error", "bad json"}}.dump();
  }
  return handle(request).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json AutomationServer::handle(const Json& request) {
  Json answer;
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    answer = {{"ok", false}, {"error", "missing cmd"}};
  } else {
    const std::string cmd = request["cmd"].get<std::string>();
    auto it = handlers_.find(cmd);
    if (it == handlers_.end()) {
      answer = {{"ok", false}, {"error", "unknown command: " + cmd}};
    } else {
      try {
        Json fields = it->second(request);
        answer = {{"ok", true}};
        if (fields.is_object())
          for (auto& [k, v] : fields.items()) answer[k] = v;
      } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", e.what()}};
      }
    }
  }
  if (request.is_object() && request.contains("id")) answer["id"] = request["id"];
  return answer;
}

void AutomationServer::registerBuiltins() {
  // The view a request points at: by text, tag or point.
  auto target = [this](const Json& r) -> std::pair<std::shared_ptr<View>, std::optional<Point>> {
    if (r.contains("text") && r["text"].is_string()) {
      const bool exact = !r.contains("exact") || r["exact"] != false;
      auto v = driver_.viewWithText(r["text"].get<std::string>(), exact);
      if (!v) throw std::runtime_error("no visible view with text: " + r["text"].get<std::string>());
      return {v, std::nullopt};
    }
    if (r.contains("tag") && r["tag"].is_number_integer()) {
      auto vs = driver_.findByTag(r["tag"].get<std::int64_t>());
      if (vs.empty()) throw std::runtime_error("no visible view with tag " + r["tag"].dump());
      return {vs.front(), std::nullopt};
    }
    if (r.contains("x") && r.contains("y") && r["x"].is_number() && r["y"].is_number())
      return {nullptr, Point{r["x"].get<double>(), r["y"].get<double>()}};
    throw std::runtime_error("tap needs text, tag or x and y");
  };

  registerCommand("tree", [this](const Json&) { return Json{{"tree", driver_.tree()}}; });
  registerCommand("texts", [this](const Json&) { return Json{{"texts", driver_.visibleTexts()}}; });
  registerCommand("tap", [this, target](const Json& r) {
    auto [view, point] = target(r);
    if (view)
      driver_.tap(view);
    else
      driver_.tap(*point);
    return Json::object();
  });
  registerCommand("longPress", [this, target](const Json& r) {
    auto [view, point] = target(r);
    const double seconds = number(r, "seconds", 0.8);
    if (view)
      driver_.longPress(view, seconds);
    else
      driver_.longPress(*point, seconds);
    return Json::object();
  });
  registerCommand("pan", [this](const Json& r) {
    std::vector<Point> path;
    if (r.contains("path") && r["path"].is_array())
      for (const auto& p : r["path"])
        if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number())
          path.push_back({p[0].get<double>(), p[1].get<double>()});
    if (path.size() < 2) throw std::runtime_error("pan needs a path of at least two [x, y] points");
    driver_.pan(path, number(r, "seconds", 0.3));
    return Json::object();
  });
  registerCommand("wheel", [this](const Json& r) {
    if (!r.contains("x") || !r.contains("y") || !r["x"].is_number() || !r["y"].is_number())
      throw std::runtime_error("wheel needs x and y");
    const Point at{r["x"].get<double>(), r["y"].get<double>()};
    return Json{{"handled", driver_.scrollWheel(at, {number(r, "dx", 0), number(r, "dy", 0)})}};
  });
  registerCommand("type", [this](const Json& r) {
    if (!r.contains("text") || !r["text"].is_string()) throw std::runtime_error("type needs text");
    driver_.type(r["text"].get<std::string>());
    return Json::object();
  });
  registerCommand("key", [this](const Json& r) {
    const std::string key = r.value("key", std::string());
    bool handled;
    if (key == "return")
      handled = driver_.pressReturn();
    else if (key == "delete")
      handled = driver_.pressDelete();
    else if (key == "left")
      handled = driver_.pressKey(Key::Left);
    else if (key == "right")
      handled = driver_.pressKey(Key::Right);
    else if (key == "up")
      handled = driver_.pressKey(Key::Up);
    else if (key == "down")
      handled = driver_.pressKey(Key::Down);
    else if (key == "escape")
      handled = driver_.pressKey(Key::Escape);
    else if (key == "tab")
      handled = driver_.pressKey(Key::Tab);
    else
      throw std::runtime_error("unknown key: " + key);
    return Json{{"handled", handled}};
  });
  // Input-method composition in the first responder: "compose" shows text as marked text, "commit" and
  // "cancelComposition" end it.
  registerCommand("compose", [this](const Json& r) {
    if (!r.contains("text") || !r["text"].is_string()) throw std::runtime_error("compose needs text");
    return Json{{"handled", driver_.composeText(r["text"].get<std::string>())}};
  });
  registerCommand("commit", [this](const Json&) { return Json{{"handled", driver_.commitComposition()}}; });
  registerCommand("cancelComposition", [this](const Json&) { return Json{{"handled", driver_.cancelComposition()}}; });
  registerCommand("swipeBack", [this](const Json&) {
    driver_.swipeBack();
    return Json::object();
  });
  // Time on the socket moves only on a virtual clock: waiting in real time would answer nothing a client could
  // not wait for itself.
  registerCommand("advance", [this](const Json& r) {
    if (!dispatch::VirtualTime::isInstalled()) throw std::runtime_error("advance needs --virtual-time");
    const double seconds = number(r, "seconds", 0);
    if (seconds < 0 || seconds > 24 * 3600) throw std::runtime_error("advance takes 0 to 86400 seconds");
    driver_.advance(seconds);
    return Json::object();
  });
  registerCommand("screenshot", [this](const Json& r) {
    if (r.contains("path") && r["path"].is_string()) {
      const std::string path = r["path"].get<std::string>();
      if (!driver_.saveScreenshot(path)) throw std::runtime_error("cannot write " + path);
      return Json{{"path", path}};
    }
    const auto png = driver_.snapshot().pngData();
    const QByteArray b64 =
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64();
    return Json{{"png", b64.toStdString()}};
  });
}

}  // namespace views
