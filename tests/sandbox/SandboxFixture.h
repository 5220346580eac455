#pragma once
// A sandbox started in-process on a fresh data directory (seeded from sandbox/seed), its event loop on a thread of
// its own as in its executable, with a small HTTP and message-service client that talks to it over the network, as
// the app does. Waits run the main loop until the answer is there (dispatch::runMainUntil), never for a fixed time.
// What a test reads or changes in the sandbox directly, it does on the sandbox's thread (inSandbox).
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "contract/Contract.h"
#include "platform/dispatch/Dispatch.h"
#include "sandbox/SandboxServer.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/WireCodec.h"

namespace sandboxtest {

using sandbox::Json;
using Params = std::vector<std::pair<std::string, std::string>>;

inline const std::string kClientCode = "t58mnvpa//kxug7lefyzTaWulm";
inline const std::string kTeacher = "13800000001";
inline const std::string kTeacher2 = "13800000002";
inline const std::string kParent = "13900000001";   // children in both classes
inline const std::string kParent2 = "13900000002";  // a child in the second class
inline const std::string kClassA = "5b0000000000000000000001";
inline const std::string kClassB = "5b0000000000000000000002";
inline const std::string kChild = "5d0000000000000000000001";       // 王子涵, kParent's child in kClassA
inline const std::string kOtherChild = "5d0000000000000000000002";  // 李欣怡, kParent2's child in kClassB

// The sandbox's log lines, which it writes from its own thread.
class LogLines {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::size_t size() const { return lines().size(); }
  // Whether a line holds `text`.
  bool has(const std::string& text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Answer {
  int status = 0;  // 0: no HTTP answer (reset, timeout)
  Json body;       // null when the body is not JSON
  std::string raw;
};

inline QByteArray formOf(const Params& params) {
  QUrlQuery q;
  for (const auto& [k, v] : params) {
    q.addQueryItem(QString::fromStdString(k), QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(v))));
  }
  return q.query(QUrl::FullyEncoded).toUtf8();
}

// A message-service client: connects, decrypts and decodes what arrives, sends enciphered packages.
struct WsClient {
  std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
  std::vector<wire::Package> received;
  bool closed = false;
  int closeCode = 0;

  explicit WsClient(const std::string& url) {
    QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, socket.get(), [this](const QByteArray& data) {
      auto plain = wire::decrypt(wire::Bytes(data.begin(), data.end()));
      if (auto p = plain ? wire::decode(*plain) : std::nullopt) received.push_back(*p);
    });
    QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [this] {
      closed = true;
      closeCode = socket->closeCode();
    });
    socket->open(QUrl(QString::fromStdString(url)));
  }
  void sendPackage(const wire::Header& h, const wire::Bytes& body = {}) { sendRaw(wire::encrypt(wire::encode(h, body))); }
  void sendRaw(const wire::Bytes& frame) {
    socket->sendBinaryMessage(QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())));
  }
  // Waits for a package of that type (and flag) and returns the first such one.
  const wire::Package* waitFor(int mainType, int serviceType, std::uint32_t flag = 0) {
    const wire::Package* found = nullptr;
    dispatch::runMainUntil([&] {
      for (const auto& p : received) {
        if (p.header.mainType == mainType && p.header.serviceType == serviceType && (p.header.metaType & flag) == flag &&
            (flag != 0 || !p.header.has(wire::kMetaSendAck))) {
          found = &p;
          return true;
        }
      }
      return closed;
    });
    return found;
  }
  std::size_t count(int mainType, int serviceType) const {
    std::size_t n = 0;
    for (const auto& p : received) n += p.header.mainType == mainType && p.header.serviceType == serviceType;
    return n;
  }
  bool waitClosed() {
    dispatch::runMainUntil([&] { return closed; });
    return closed;
  }
};

class SandboxFixture : public ::testing::Test {
 protected:
  void SetUp() override { startServer(); }
  void TearDown() override {
    // Whatever the sandbox answered, pushed or accepted in this test kept the server contract (its log lines
    // outlive a restart of the server).
    stopServer();
    for (const auto& line : log.lines())
      if (line.rfind("CONTRACT: ", 0) == 0) ADD_FAILURE() << "the sandbox left the server contract: " << line.substr(10);
    if (HasFailure()) {
      for (const auto& line : log.lines()) std::cerr << "  sandbox: " << line << "\n";
    }
  }

  void startServer(int codeLimit = 0, std::optional<std::int64_t> clockStartMs = std::nullopt) {
    stopServer();
    sandbox::ServerOptions options;
    options.clockStartMs = clockStartMs;
    options.dataDir = dir.path().toStdString();
    options.seedDir = KOLUMTA_SANDBOX_SEED_DIR;
    options.dailyCodeLimit = codeLimit;
    options.maxBodyBytes = 64 * 1024;
    options.log = [this](const std::string& line) { log.add(line); };
    configure(options);
    server = std::make_unique<sandbox::SandboxServer>(options);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    loop = std::thread([s = server.get()] { s->run(); });
  }

  void stopServer() {
    if (!server) return;
    server->stop();
    if (loop.joinable()) loop.join();
    server.reset();
  }

  // Runs `work` on the sandbox's thread, where its school and store live, and returns what it returns.
  template <class Work>
  auto inSandbox(Work work) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
      server->call(work);
    } else {
      std::optional<Result> result;
      server->call([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  // A fixture that needs other limits than these sets them here.
  virtual void configure(sandbox::ServerOptions&) {}

  std::string url(const std::string& path) const { return server->baseUrl() + path; }

  Answer request(const std::string& method, const std::string& path, const Params& params = {},
                 const QByteArray& rawBody = {}, const QByteArray& contentType = "application/x-www-form-urlencoded",
                 int timeoutMs = 0) {
    const bool inQuery = method == "GET" || method == "DELETE";
    QUrl target(QString::fromStdString(url(path)));
    if (inQuery && !params.empty()) target.setQuery(QString::fromUtf8(formOf(params)));
    QNetworkRequest req(target);
    if (timeoutMs > 0) req.setTransferTimeout(timeoutMs);
    QByteArray body = rawBody.isNull() && !inQuery ? formOf(params) : rawBody;
    if (!inQuery) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = network.sendCustomRequest(req, QByteArray::fromStdString(method), body);
    dispatch::runMainUntil([reply] { return reply->isFinished(); });
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.raw = reply->readAll().toStdString();
    answer.body = Json::parse(answer.raw, nullptr, false);
    if (answer.body.is_discarded()) answer.body = Json();
    reply->deleteLater();
    return answer;
  }
  Answer api(const std::string& method, const std::string& name, Params params, const std::string& session = "") {
    if (!session.empty()) params.emplace_back("session_id", session);
    Answer answer = request(method, "api/" + name, params);
    // Checked here as the app reads it, also a reply the sandbox joined from parts it checked one by one.
    const auto& contract = contract::Contract::shared();
    if (const auto* op = contract.operation(name); op && !answer.body.is_null())
      for (const auto& departure : contract.checkReply(*op, answer.status, answer.body))
        ADD_FAILURE() << name << ": the reply leaves the server contract: " << departure;
    return answer;
  }

  // Code sign-in; the reply of verifyAccount.
  Json signIn(const std::string& phone) {
    auto code = api("POST", "getVerifyCode", {{"phone", phone}, {"code", kClientCode}});
    EXPECT_EQ(code.status, 200) << code.raw;
    auto signedIn = api("POST", "verifyAccount",
                        {{"phone", phone}, {"rand_chars", sandbox::kSignInCode},
                         {"value", code.body.value("value", "")}, {"encryption", code.body.value("encryption", "")}});
    EXPECT_EQ(signedIn.status, 200) << signedIn.raw;
    return signedIn.body;
  }
  std::string sessionOf(const std::string& phone) { return signIn(phone).value("session_id", ""); }

  std::unique_ptr<WsClient> connect(const std::string& session) {
    auto client = std::make_unique<WsClient>("ws://127.0.0.1:" + std::to_string(server->port()) + "/app/" + session);
    return client;
  }

  // Sends a message with a key of its own: the first of a test "17000000000001", then counting up; a key
  // given sends that key (a send repeated).
  Json sendMessage(const std::string& session, const std::string& classId, const std::string& text,
                   std::optional<std::string> key = std::nullopt) {
    if (!key) key = std::to_string(17000000000001 + sentMessages++);
    auto reply = api("POST", "send_clazz_messages",
                     {{"clazz_id", classId}, {"message", Json{{"content", text}, {"confirm_status", 0},
                                                              {"message_key", *key}}.dump()}},
                     session);
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply.body;
  }

  QTemporaryDir dir;
  QNetworkAccessManager network;
  LogLines log;
  std::int64_t sentMessages = 0;
  std::unique_ptr<sandbox::SandboxServer> server;
  std::thread loop;
};

}  // namespace sandboxtest
