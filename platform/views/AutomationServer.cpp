/*
 * Lets another process drive the window through a Unix-domain socket, with one JSON request per
 * line and one JSON answer line for each. Once listen has opened the socket, accept makes a client
 * per connection, read cuts its bytes into lines, and handleLine and handle look up the command
 * and build the answer, which goes out through the client's buffer. The built-in commands mostly
 * check their fields and pass the work to driver_; announce pushes unasked event lines to the
 * connected clients. Sockets are watched by Qt's event loop, and a handler may run that loop
 * again, so clients are held by shared pointers and marked busy while they are being answered.
 */
#include "platform/views/AutomationServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Internal.h"

namespace views {

using foundation::Json;

namespace {

// 1,048,576 bytes. This bounds a request line, not an answer; a client that goes over it is told
// so and disconnected.
constexpr std::size_t kMaxLine = 1 << 20;

// A missing key and a value that isn't a number both give the fallback, so a wrongly typed
// optional field is ignored rather than refused.
double number(const Json& j, const char* key, double fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

// Lets clients end their lines with "\r\n" as well as "\n".
std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

namespace detail {

// One connected client on a plain Unix-domain socket, watched by the main thread's event loop: lines are read as
// they come, answers are written as far as the socket takes them and the rest when it can take more.
struct AutomationClient {
  // -1 once disconnected, which is what connected() tests.
  int fd = -1;
  std::unique_ptr<QSocketNotifier> readable;
  std::unique_ptr<QSocketNotifier> writable;
  // Bytes received but not yet answered; it may end in the middle of a line.
  std::string in;
  // Bytes the socket hasn't taken yet, in sending order.
  std::string out;
  // True while read is answering this client's lines. It keeps a nested read from answering out of
  // turn and flush from closing a half-closed client too early.
  bool busy = false;
  bool peerClosed = false;  // nothing more comes; the client goes once its answers are written

  // Dropping the last shared pointer to a client closes its connection.
  ~AutomationClient() { disconnect(); }
  bool connected() const { return fd >= 0; }
  void disconnect() {
    // A notifier may be the one whose signal is running: it goes once that is over.
    for (QSocketNotifier* notifier : {readable.release(), writable.release()}) {
      if (!notifier) continue;
      // Switched off at once, so the closed descriptor is no longer watched while deletion waits
      // for the event loop. release() has already emptied both pointers, which makes a second
      // disconnect harmless and is why flush tests `writable`.
      notifier->setEnabled(false);
      notifier->deleteLater();
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Writes what the socket takes now; the rest waits for the socket to be writable.
  void flush() {
    while (connected() && !out.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the process; MSG_DONTWAIT keeps a slow reader from blocking the main thread.
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        // The socket may take just part of the buffer; what is left stays at the front for the
        // next round.
        out.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        disconnect();
        return;
      }
    }
    // Watched only while bytes are waiting. A socket with room is writable all the time, so an
    // enabled notifier with nothing to send would fire without end.
    if (writable) writable->setEnabled(connected() && !out.empty());
    // While read is still working through lines more answers may follow, so the close is left to
    // the flush at the end of read.
    if (connected() && out.empty() && peerClosed && !busy) disconnect();
  }
  // Waits up to `limit` for everything to be handed to the system.
  void flushWithin(std::chrono::milliseconds limit) {
    // Measured in real time, so a virtual dispatch clock can't stretch or freeze the wait. The
    // thread blocks in poll meanwhile and runs no events.
    const auto end = std::chrono::steady_clock::now() + limit;
    flush();
    while (connected() && !out.empty()) {
      // Worked out anew each round, so interrupted or partial waits don't extend the limit. Less
      // than a millisecond left rounds to 0 and ends the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
      flush();
    }
  }
  // Goes behind whatever is still waiting, so lines leave whole and in order.
  void write(std::string_view text) {
    out.append(text);
    flush();
  }
};

}  // namespace detail

using detail::AutomationClient;

struct AutomationServer::Impl {
  int listening = -1;
  std::unique_ptr<QSocketNotifier> incoming;
  // The absolute path of the socket file, kept so that close removes the right one even if the
  // working folder has changed.
  std::string path;
  std::vector<std::shared_ptr<AutomationClient>> clients;
  // Set while accepting rests for want of descriptors; a new listen or close drops it, so a resume meant for an
  // earlier socket does nothing.
  std::shared_ptr<int> resting;
  static constexpr auto kRestAfterNoDescriptors = std::chrono::milliseconds(200);

  void accept(AutomationServer& server);
  void read(AutomationServer& server, const std::shared_ptr<AutomationClient>& client);
};

void AutomationServer::Impl::accept(AutomationServer& server) {
  // Takes every queued connection in one go, until accept4 reports that none is left.
  for (;;) {
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call, or a connection that ended while queued, says nothing about the next
      // one, so the loop goes on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors (or memory): the connection stays queued and the socket stays readable, so the event
      // loop would call again at once, for ever. Accepting rests a while on the dispatch clock instead.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        incoming->setEnabled(false);
        resting = std::make_shared<int>(0);
        // The token is tested before `this` is used: the Impl owns `resting`, so once it is
        // destroyed the token has expired and the pointer isn't touched.
        dispatch::mainQueue()->after(kRestAfterNoDescriptors, [this, token = std::weak_ptr<int>(resting)] {
          if (token.expired()) return;
          resting.reset();
          if (incoming) incoming->setEnabled(true);
        });
      }
      return;
    }
    auto client = std::make_shared<AutomationClient>();
    client->fd = fd;
    // The client owns the notifiers and they own these callbacks, so a strong pointer would keep
    // the client alive for ever. lock() holds it for the length of one call, even if it is dropped
    // from the list meanwhile.
    std::weak_ptr<AutomationClient> weak = client;
    client->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(client->readable.get(), &QSocketNotifier::activated, [this, &server, weak] {
      if (auto c = weak.lock()) read(server, c);
    });
    client->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    client->writable->setEnabled(false);
    QObject::connect(client->writable.get(), &QSocketNotifier::activated, [weak] {
      if (auto c = weak.lock()) c->flush();
    });
    // disconnect doesn't remove a client from the list; dead ones are swept out here and in
    // announce.
    std::erase_if(clients, [](const std::shared_ptr<AutomationClient>& c) { return !c->connected(); });
    clients.push_back(std::move(client));
  }
}

void AutomationServer::Impl::read(AutomationServer& server, const std::shared_ptr<AutomationClient>& client) {
  char buffer[65536];
  for (;;) {
    // Reads until the socket is empty before any line is answered, so one call can gather many
    // requests.
    const ssize_t n = ::recv(client->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      client->in.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {  // the client closed its end: what it sent is still answered, then it goes
      client->peerClosed = true;
      // A socket at its end stays readable, so the notifier would fire again and again.
      client->readable->setEnabled(false);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      client->disconnect();
      return;
    }
    break;
  }
  // Lines are answered one at a time; a handler that lets time pass runs the event loop, so a line arriving
  // meanwhile waits until the current one is answered.
  if (client->busy) return;
  client->busy = true;
  // The buffer is searched afresh each round, because a nested read may have added lines during
  // the last handler. A tail without a newline stays in it and gets no answer until its newline
  // arrives.
  for (std::size_t end; client->connected() && (end = client->in.find('\n')) != std::string::npos;) {
    if (end > kMaxLine) break;
    // Copied out before the erase, which would pull the bytes from under a view.
    const std::string line = trimmed(std::string_view(client->in).substr(0, end));
    client->in.erase(0, end + 1);
    const std::string answer = server.handleLine(line);
    // The handler may have run the event loop, and the connection may have failed meanwhile.
    if (!client->connected()) break;
    client->write(answer + "\n");
  }
  const std::size_t newline = client->in.find('\n');
  // Covers a complete line that stopped the loop and an unfinished one that is already too long.
  // Exactly 1,048,576 bytes pass; one more is refused, without waiting for a newline.
  if (client->connected() && (newline == std::string::npos ? client->in.size() : newline) > kMaxLine) {
    client->write(R"({"ok":false,"error":"line too long"})" "\n");
    // disconnect drops whatever is unsent, so the error gets up to a second to leave first.
    client->flushWithin(std::chrono::milliseconds(1000));
    client->disconnect();
  }
  // Must come before the flush below, which won't close a busy client.
  client->busy = false;
  if (client->peerClosed) client->flush();  // goes once everything is written
}

AutomationServer::AutomationServer(std::shared_ptr<Window> window)
    : driver_(std::move(window)), impl_(std::make_unique<Impl>()) {
  registerBuiltins();
}

// New connections stop first; then clearing the list disconnects the clients, whose callbacks
// refer to this server.
AutomationServer::~AutomationServer() {
  close();
  impl_->clients.clear();
}

bool AutomationServer::listen(const std::string& path, std::string* error) {
  close();
  // A relative name is meant as a path from the working folder.
  const std::string socketPath = std::filesystem::absolute(path).string();
  // `why` is built from errno before this runs, so the ::close here can't change the message.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (impl_->listening >= 0) ::close(impl_->listening);
    impl_->listening = -1;
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the closing zero byte: with Linux's 108 bytes, 107 characters fit. The
  // test comes before the unlink, so a path that is too long touches no file.
  if (socketPath.size() >= sizeof address.sun_path) return fail("the socket path is too long");
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ::unlink(socketPath.c_str());  // a stale socket of an earlier run
  impl_->listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl_->listening < 0) return fail(std::strerror(errno));
  if (::bind(impl_->listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(std::strerror(errno));
  ::chmod(socketPath.c_str(), S_IRUSR | S_IWUSR);  // the user's own
  // Connections are refused until this call, so the narrowed file mode is in place before the
  // first client can get in.
  if (::listen(impl_->listening, 16) != 0) return fail(std::strerror(errno));
  impl_->path = socketPath;
  impl_->incoming = std::make_unique<QSocketNotifier>(impl_->listening, QSocketNotifier::Read);
  QObject::connect(impl_->incoming.get(), &QSocketNotifier::activated, [this] { impl_->accept(*this); });
  return true;
}

// Ends listening but leaves connected clients served. Calling it again, or before any listen, does
// nothing more than drop a pending rest.
void AutomationServer::close() {
  impl_->resting.reset();
  if (impl_->listening < 0) return;
  // The notifier goes before its descriptor is closed, so it doesn't watch a closed number that
  // the system may hand out again.
  impl_->incoming.reset();
  ::close(impl_->listening);
  impl_->listening = -1;
  ::unlink(impl_->path.c_str());
}

void AutomationServer::announce(const Json& event) {
  // Invalid UTF-8 is replaced, where a plain dump would throw.
  const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::erase_if(impl_->clients, [](const std::shared_ptr<AutomationClient>& c) { return !c->connected(); });
  for (const auto& client : impl_->clients) {
    client->out.append(line);
    // A client that doesn't read can hold up the thread for a second, and several such clients add
    // up. What is still unsent then stays buffered and leaves when the socket has room.
    client->flushWithin(std::chrono::milliseconds(1000));
  }
}

bool AutomationServer::isListening() const { return impl_->listening >= 0; }

// A name already in use gets the new handler, built-in commands included.
void AutomationServer::registerCommand(const std::string& name, Handler handler) {
  handlers_[name] = std::move(handler);
}

std::string AutomationServer::handleLine(const std::string& line) {
  Json request;
  try {
    request = Json::parse(line);
  } catch (const std::exception&) {
    // The request couldn't be read, so this answer can't carry its id.
    return Json{{"ok", false}, {"error", "bad json"}}.dump();
  }
  return handle(request).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json AutomationServer::handle(const Json& request) {
  Json answer;
  // The order matters: contains comes before the [] lookup, which on a const object requires the
  // key to exist.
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
        // The handler's fields are laid over "ok", so one with the same name would replace it. A
        // result that isn't an object adds nothing.
        answer = {{"ok", true}};
        if (fields.is_object())
          for (auto& [k, v] : fields.items()) answer[k] = v;
      } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", e.what()}};
      }
    }
  }
  // Set last and on errors too, with whatever type the client sent, so it can match answers to
  // requests: an id of 7 comes back as 7.
  if (request.is_object() && request.contains("id")) answer["id"] = request["id"];
  return answer;
}

void AutomationServer::registerBuiltins() {
  // The view a request points at: by text, tag or point.
  auto target = [this](const Json& r) -> std::pair<std::shared_ptr<View>, std::optional<Point>> {
    if (r.contains("text") && r["text"].is_string()) {
      // Matching is exact unless the field is literally false; a 0 or "false" leaves it exact.
      // Text goes before tag and tag before x and y, so a request with both text and a point
      // ignores the point.
      const bool exact = !r.contains("exact") || r["exact"] != false;
      auto v = driver_.viewWithText(r["text"].get<std::string>(), exact);
      if (!v) throw std::runtime_error("no visible view with text: " + r["text"].get<std::string>());
      return {v, std::nullopt};
    }
    if (r.contains("tag") && r["tag"].is_number_integer()) {
      auto vs = driver_.findByTag(r["tag"].get<std::int64_t>());
      if (vs.empty()) throw std::runtime_error("no visible view with tag " + r["tag"].dump());
      // Where several views share the tag, the first one found is used.
      return {vs.front(), std::nullopt};
    }
    if (r.contains("x") && r.contains("y") && r["x"].is_number() && r["y"].is_number())
      return {nullptr, Point{r["x"].get<double>(), r["y"].get<double>()}};
    throw std::runtime_error("tap needs text, tag or x and y");
  };

  registerCommand("tree", [this](const Json&) { return Json{{"tree", driver_.tree()}}; });
  registerCommand("texts", [this](const Json&) { return Json{{"texts", driver_.visibleTexts()}}; });
  registerCommand("tap", [this, target](const Json& r) {
    // A null view means that target returned a point, so *point is set in the other branch.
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
    // Malformed entries were skipped above, so the count is of usable points:
    // [[10,10],["a",5],[10,200]] still pans, from the first to the last.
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
    // A missing key becomes an empty name and ends as an unknown key. A value that isn't a string
    // makes value() throw, which handle turns into an error answer.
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
    // Checked before the clock moves, so a refused request leaves time where it was.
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
    // JSON strings hold text, not raw bytes, so the PNG is sent as Base64, four characters for
    // every three bytes. With a string "path" the picture goes to a file instead and the answer
    // stays short.
    const QByteArray b64 =
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64();
    return Json{{"png", b64.toStdString()}};
  });
}

}  // namespace views
