#include "sandbox/SandboxServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "contract/Contract.h"
#include "sandbox/Front.h"
#include "sandbox/KeptByBytes.h"
#include "sandbox/MessageHub.h"
#include "sandbox/Operations.h"
#include "sandbox/Pictures.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/FormBody.h"
#include "sandbox/wire/WireCodec.h"

namespace sandbox {

namespace fs = std::filesystem;

bool parseFaultMode(const std::string& name, FaultMode* mode) {
  static const std::map<std::string, FaultMode> names = {
      {"off", FaultMode::Off},         {"non-JSON", FaultMode::NonJson},        {"non-json", FaultMode::NonJson},
      {"null", FaultMode::Null},       {"wrong-types", FaultMode::WrongTypes}, {"wrong types", FaultMode::WrongTypes},
      {"500", FaultMode::ServerError}, {"hang", FaultMode::Hang},              {"reset", FaultMode::Reset}};
  auto it = names.find(name);
  if (it == names.end()) return false;
  *mode = it->second;
  return true;
}

namespace {

// Text replies of at least this many bytes go gzip-compressed to a client that accepts it (pictures are compressed
// already).
constexpr std::size_t kGzipFrom = 1024;
// Form fields (the query's and the body's together) one request may carry; a request with more is refused before
// the rest is read, so that no request holds the only thread for long.
constexpr std::size_t kMaxFormFields = 4096;
// What the log keeps of one field's value, in bytes.
constexpr std::size_t kMaxLoggedValue = 200;

// Every value of a reply replaced by one of another JSON type: texts become numbers, numbers and booleans texts,
// lists objects and objects lists.
Json wrongTypes(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      const Json& v = it.value();
      if (v.is_string()) out[it.key()] = 7;
      else if (v.is_number() || v.is_boolean()) out[it.key()] = "7";
      else if (v.is_array()) out[it.key()] = Json::object({{"0", "x"}});
      else if (v.is_object()) out[it.key()] = Json::array({wrongTypes(v)});
      else out[it.key()] = Json::array();
    }
    return out;
  }
  return Json::array();
}

// A file name under the uploads folder for a cloud-store key: the key's characters that are safe in a name, the
// rest as %XX, so no key can leave the folder.
std::string fileNameOfKey(const std::string& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
    else out += {'%', digits[c >> 4], digits[c & 15]};
  }
  if (out.empty() || out == "." || out == "..") out = "%2E" + out;
  return out;
}

std::string htmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Appends at most `limit` bytes of a text, cut where a UTF-8 character begins, with "…" when cut.
void appendCutForLog(std::string& out, std::string_view text, std::size_t limit = kMaxLoggedValue) {
  if (text.size() <= limit) {
    out += text;
    return;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  out += text.substr(0, end);
  out += "…(";
  out += std::to_string(text.size());
  out += " bytes)";
}

std::string cutForLog(std::string_view text, std::size_t limit = kMaxLoggedValue) {
  std::string out;
  appendCutForLog(out, text, limit);
  return out;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Whole answers of the reads asked most, as they went (compressed, checked against the contract when they were
// made), keyed by the request as it came (its query names the session, so who asks): the same request again, while
// the store has taken no write, gets the same bytes without their being built, checked or compressed again. Any
// write of the store (SandboxStore::changes) lets every one go, so an answer is never older than the last write.
// Bounded in bytes; the least recently asked goes first.
class KeptAnswers {
 public:
  // The reads whose reply depends on the store alone and on who asks (no clock, nothing kept outside the store),
  // and which write nothing.
  static bool keeps(std::string_view operation) {
    return operation == "get_clazz_messages" || operation == "getCurrentUserClassList";
  }

  struct Kept {
    FrontAnswer answer;
    std::string logged;  // what its log line ends with (the request's fields)
  };

  const Kept* find(const std::string& key, std::uint64_t changes) {
    if (changes != changes_) return nullptr;
    return kept_.find(key);
  }

  void keep(const std::string& key, std::uint64_t changes, Kept kept) {
    if (changes != changes_) {
      kept_.clear();
      changes_ = changes;
    }
    const std::size_t size = kept.answer.body.size();
    kept_.keep(key, std::move(kept), size);
  }

 private:
  std::uint64_t changes_ = 0;
  KeptByBytes<Kept> kept_{16u << 20};
};

struct SandboxServer::Impl final : FrontHandler {
  ServerOptions options;
  boost::asio::io_context io{1};
  std::unique_ptr<SandboxStore> store;
  std::unique_ptr<SchoolService> service;
  std::unique_ptr<MessageHub> hub;
  std::unique_ptr<Front> front;
  std::unique_ptr<boost::asio::signal_set> signals;
  std::map<std::string, FaultMode> faults;
  KeptAnswers kept;
  // While true, the message service is away: its handshakes are answered 503 (/control/message-service).
  bool messageServiceDown = false;
  std::uint16_t port = 0;
  std::string portFile;
  std::atomic<bool> running{false};

  void log(const std::string& line) override {
    if (options.log) options.log(line);
  }
  std::string uploadsDir() const { return options.dataDir + "/uploads"; }

  // ---- FrontHandler

  bool takesBody(const FrontRequest& head) override {
    if (head.method != "POST" && head.method != "PUT") return false;  // a GET's path is not even decoded
    const std::string path = wire::pathDecode(head.path);
    if (startsWith(path, "/api/")) {
      const contract::Operation* op = contract::Contract::shared().operation(std::string_view(path).substr(5));
      return op && head.method == op->method;
    }
    return head.method == "POST" && (path == "/upload" || startsWith(path, "/control/"));
  }

  std::string refused(const FrontRequest& head, int status, const std::string& text) override {
    const ApiReply reply = ApiReply::error(status, text);
    const std::string path = wire::pathDecode(head.path);
    if (const contract::Operation* op = contract::Contract::shared().operationAtPath(path); op && service)
      service->noteDepartures(contract::Contract::shared().checkReply(*op, reply.status, reply.body));
    log(cutForLog(head.method, 16) + " " + cutForLog(head.path) + " -> " + std::to_string(status) + " (0 ms)");
    return reply.body.dump();
  }

  std::optional<FrontAnswer> beforeWebSocket(const FrontRequest&) override {
    if (!messageServiceDown) return std::nullopt;
    // A handshake while the message service is away is answered as a gateway answers for a service that is down.
    log("WS /app/<session> -> 503: the message service is down");
    FrontAnswer answer;
    answer.status = 503;
    answer.contentType = "text/plain";
    return answer;
  }

  void webSocketOpened(std::unique_ptr<HubConnection> connection) override { hub->accept(std::move(connection)); }

  FrontAnswer answer(FrontRequest& request) override;

  // Whether a /control request comes from this machine for this sandbox: its Host names the sandbox's own address
  // and it carries no Origin of another (a page of any site a browser here shows could post there otherwise).
  bool ownControlRequest(const FrontRequest& request) const {
    const std::string suffix = ":" + std::to_string(port);
    const auto own = [&](const std::string& host) {
      const std::string lower = wire::lower(host);
      return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
    };
    if (!request.fromLoopback || !own(request.header("Host"))) return false;
    bool foreign = false;
    for (const auto& [name, value] : request.headers) {
      if (!wire::equalsIgnoringCase(name, "Origin")) continue;
      const std::string origin = wire::lower(value);
      foreign = foreign || !(startsWith(origin, "http://") && own(origin.substr(7)));
    }
    return !foreign;
  }

  // A reply against the server contract, and the request too when it was accepted (a refused request is the
  // client's fault, answered as the contract says). An operation the contract does not describe is a departure
  // only when the school served it.
  void checkContract(const std::string& path, const std::string& method, const wire::Pairs& params,
                     const ApiReply& reply) {
    const auto& contract = contract::Contract::shared();
    std::vector<std::string> found;
    if (const contract::Operation* op = contract.operationAtPath(path)) {
      if (reply.status == 200) found = contract.checkRequest(*op, method, params);
      // A reply given as text was joined from parts checked when they were made.
      if (!reply.text)
        for (auto& departure : contract.checkReply(*op, reply.status, reply.body)) found.push_back(std::move(departure));
    } else if (reply.status == 200) {
      found.push_back(path + ": served, but the contract does not describe it");
    }
    service->noteDepartures(found);
  }

  // The cloud store: a live token (SchoolService::uploadTokenUser), and a key that is free or already holds these
  // very bytes (an upload whose answer was lost comes again and gets the first answer). A key that holds other
  // data is never overwritten, as a cloud store refuses an existing key: no account can replace a picture that
  // other members are shown. `form` holds the request's multipart parts (none for a boundary that is too long).
  ApiReply upload(std::vector<wire::FormPart> form) {
    std::optional<std::string> token, key, data;
    for (auto& part : form) {
      if (part.name == "token") token = part.data;
      else if (part.name == "key") key = part.data;
      else if (part.name == "file") data = std::move(part.data);
    }
    if (!token || !service->uploadTokenUser(*token)) return ApiReply::error(401, "上传凭证无效");
    if (!data || data->empty()) return ApiReply::error(400, "缺少文件");
    const std::string hash = std::to_string(std::hash<std::string>{}(*data));
    if (!key || key->empty()) key = "upload-" + hash;
    const ApiReply stored{200, Json{{"key", *key}, {"hash", hash}}};
    const std::string target = uploadsDir() + "/" + fileNameOfKey(*key);
    if (std::error_code ec; fs::exists(target, ec)) {
      if (readFile(target) == *data) return stored;
      return ApiReply::error(409, "这个文件已经存在");
    }
    // Written aside and moved in whole (a link that refuses an existing name): a crash mid-write leaves no half
    // picture under the key.
    const std::string parts = options.dataDir + "/uploads.part";
    std::error_code ec;
    fs::create_directories(parts, ec);
    fs::create_directories(uploadsDir(), ec);
    std::string part = parts + "/XXXXXX";
    const int fd = ::mkstemp(part.data());
    bool written = fd >= 0;
    for (std::size_t at = 0; written && at < data->size();) {
      const ssize_t n = ::write(fd, data->data() + at, data->size() - at);
      if (n <= 0) written = false;
      else at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) written = ::fsync(fd) == 0 && written, ::close(fd);
    written = written && ::link(part.c_str(), target.c_str()) == 0;
    ::unlink(part.c_str());
    if (!written) return ApiReply::error(500, "文件写入失败");
    return stored;
  }

  ApiReply control(const std::string& action, const std::string& method, const wire::Pairs& params) {
    if (method != "POST") return ApiReply::error(405, "control paths take POST");
    auto param = [&](const char* name) { return wire::findValue(params, name).value_or(""); };
    if (action == "post") {
      return service->postAs(param("as"), param("class"), param("text"));
    }
    if (action == "revoke-session") {
      auto revoked = service->revokeSessionsOf(param("phone"));
      if (!revoked) return ApiReply::error(404, "没有这个手机号码的用户: " + param("phone"));
      hub->closeUser(*service->userIdOfPhone(param("phone")), "session revoked");
      return {200, Json{{"revoked", *revoked}}};
    }
    if (action == "deal-notices") {
      auto dealt = service->dealNoticesOf(param("phone"));
      if (!dealt) return ApiReply::error(404, "没有这个手机号码的用户: " + param("phone"));
      return {200, Json{{"dealt", *dealt}}};
    }
    if (action == "advance-clock") {
      const std::string seconds = param("seconds");
      char* end = nullptr;
      const double value = std::strtod(seconds.c_str(), &end);
      if (seconds.empty() || *end != '\0' || !(value >= 0)) return ApiReply::error(400, "seconds must be a number ≥ 0");
      front->clockMoving();
      service->advanceClock(static_cast<std::int64_t>(value * 1000));
      front->clockMoved();  // requests that stopped coming meanwhile time out now
      return {200, Json{{"now", service->nowMs()}}};
    }
    if (action == "message-service") {
      const std::string state = param("state");
      if (state != "down" && state != "up") return ApiReply::error(400, "state must be down or up");
      messageServiceDown = state == "down";
      // Going away cuts every connection, as a service that ends does: no close frame.
      if (messageServiceDown) hub->dropAll();
      return {200, Json{{"state", state}}};
    }
    if (action == "contract-departures") {
      return {200, Json{{"departures", service->departures()}}};
    }
    if (action == "fault") {
      FaultMode mode;
      if (param("path").empty() || param("path")[0] != '/') return ApiReply::error(400, "path must start with /");
      if (!parseFaultMode(param("mode"), &mode)) return ApiReply::error(400, "unknown mode: " + param("mode"));
      faults[param("path")] = mode;
      return {200, Json{{"path", param("path")}, {"mode", param("mode")}}};
    }
    return ApiReply::error(404, "no such control: " + action);
  }

  // The small pages under /web/. The report page of a message ("message_id") carries the in-page links the app's
  // report screen obeys: "klt:" and a command with its arguments joined by "_" — LookMessage (the viewer list),
  // ConfirmMessage (the confirm detail, on a message that asks to be confirmed), Homework_<homework id> for each
  // homework of the message, and Topic_<topic id>_<homework id>_<title> for each of its topics that some child
  // cannot do (the title percent-encoded, "_" included, so that it stays one part).
  std::string webPage(const std::string& page, const wire::Pairs& params) const {
    std::string title = "班级通";
    std::string links;
    if (page.rfind("help", 0) == 0) title = "使用帮助";
    else if (page.rfind("message_report", 0) == 0) {
      title = "确认报告";
      for (const auto& [key, value] : params)
        if (key == "message_id") links = reportLinks(value);
    } else if (page.rfind("topic", 0) == 0) title = "题目详情";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>这是沙盒服务的页面。</p>" + links + "</body></html>";
  }

  std::string reportLinks(const std::string& messageId) const {
    const auto message = store->get("messages", messageId);
    if (!message) return {};
    const auto escaped = htmlEscaped;
    const auto link = [&](const std::string& command, const std::string& text) {
      return "<li><a href=\"klt:" + escaped(command) + "\">" + escaped(text) + "</a></li>";
    };
    std::string out = "<ul>" + link("LookMessage", "查看情况");
    if (num(*message, "confirm_status") != 0) out += link("ConfirmMessage", "确认情况");
    // The homeworks of the message: those kept for it, and those its attachments name.
    std::map<std::string, Json> homeworks;
    for (const auto& [homeworkId, homework] : store->all("homeworks"))
      if (str(homework, "message_id") == messageId) homeworks[homeworkId] = homework;
    if (auto attachments = message->find("attachment"); attachments != message->end() && attachments->is_array())
      for (const auto& attachment : *attachments) {
        const Json data = attachment.is_object() ? attachment.value("data", Json()) : Json();
        const std::string homeworkId = str(data, "homework_id");
        if (str(attachment, "type") == "homework" && !homeworkId.empty() && !homeworks.count(homeworkId))
          homeworks[homeworkId] = store->get("homeworks", homeworkId).value_or(data);
      }
    for (const auto& [homeworkId, homework] : homeworks) {
      out += link("Homework_" + homeworkId, "作业：" + str(homework, "book_name"));
      std::map<std::string, int> cannotDo;
      for (const auto& [markId, mark] : store->all("problem_marks"))
        if (str(mark, "homework_id") == homeworkId) ++cannotDo[str(mark, "topic_id")];
      for (const auto& [topicId, children] : cannotDo) {
        const std::string stem = topicStem(homework, topicId);
        std::string encoded;  // "_" too, so that the title stays one part of the command
        for (const char ch : wire::percentEncode(stem)) encoded += ch == '_' ? std::string("%5F") : std::string(1, ch);
        out += link("Topic_" + topicId + "_" + homeworkId + "_" + encoded,
                    "不会做：" + stem + "（" + std::to_string(children) + "人）");
      }
    }
    return out + "</ul>";
  }

  // The "stem_txt" of a topic anywhere in a homework's chapters, or "".
  static std::string topicStem(const Json& node, const std::string& topicId) {
    if (!node.is_object()) return {};
    if (auto topics = node.find("topics"); topics != node.end() && topics->is_array())
      for (const auto& topic : *topics)
        if (str(topic, "oid") == topicId) return str(topic, "stem_txt");
    if (auto children = node.find("content_children"); children != node.end() && children->is_array())
      for (const auto& child : *children)
        if (auto stem = topicStem(child, topicId); !stem.empty()) return stem;
    return {};
  }

};

FrontAnswer SandboxServer::Impl::answer(FrontRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const std::string& method = request.method;
  const std::string& path = request.path;
  const std::string qpath = wire::pathDecode(path);
  // The fields of an operation close its log line (all but the session, each value cut), so a run can be read back.
  std::string fieldsText;
  const std::string* loggedFields = &fieldsText;  // a kept answer's, once one is found
  FrontAnswer out;
  // Built in one string: a line is written for every request, a kept answer's too.
  auto logLine = [&](std::string_view outcome) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::string line;
    line.reserve(64 + std::min(path.size(), kMaxLoggedValue) + loggedFields->size());
    appendCutForLog(line, method, 16);
    line += ' ';
    appendCutForLog(line, path);
    line += " -> ";
    line += outcome;
    line += " (";
    line += std::to_string(ms.count());
    line += " ms)";
    line += *loggedFields;
    log(line);
  };
  // The line is written before the reply leaves: whoever reads the log once the reply has come finds it there.
  // A long text reply goes gzip-compressed to a client that accepts it, as a web server's does.
  const bool gzipAccepted = wire::acceptsGzip(request.header("Accept-Encoding"));
  // `gzipped`: the body as a gzip member already, when its maker joined one.
  auto respond = [&](int status, std::string body, const char* type = "application/json; charset=utf-8",
                     std::optional<std::string> gzipped = std::nullopt) {
    logLine(std::to_string(status));
    out.status = status;
    out.contentType = type;
    if (gzipAccepted && body.size() >= kGzipFrom && wire::isTextType(type)) {
      // zlib's fastest level: at its default, compressing a page of messages cost nearly as much as making it.
      std::string packed = gzipped ? std::move(*gzipped) : wire::gzip(body, 1);
      if (!packed.empty()) {  // a body zlib could not compress goes as it is
        body = std::move(packed);
        out.headers.emplace_back("Content-Encoding", "gzip");
      }
    }
    out.body = std::move(body);
    return out;
  };
  auto respondJson = [&](const ApiReply& reply) {
    return respond(reply.status, reply.text ? *reply.text : reply.body.dump(), "application/json; charset=utf-8",
                   reply.gzipped);
  };

  if (auto fault = faults.find(path); fault != faults.end() && fault->second != FaultMode::Off) {
    switch (fault->second) {
      case FaultMode::NonJson: return respond(200, "<html><body>网关错误</body></html>", "text/html");
      case FaultMode::Null: return respond(200, "null");
      case FaultMode::ServerError: return respondJson(ApiReply::error(500, "服务器内部错误"));
      case FaultMode::Hang:  // the connection stays open without an answer
        logLine("hang");
        out.kind = FrontAnswer::Kind::Hang;
        return out;
      case FaultMode::Reset:
        logLine("reset");
        out.kind = FrontAnswer::Kind::Reset;
        return out;
      case FaultMode::WrongTypes:
      case FaultMode::Off: break;
    }
  }
  if (startsWith(qpath, "/control/") && !ownControlRequest(request))
    return respondJson(ApiReply::error(403, "control paths answer only to this machine, on the sandbox's own address"));

  // A read asked before and kept, while nothing has been written since.
  const bool keepable = method == "GET" && startsWith(qpath, "/api/") &&
                        KeptAnswers::keeps(std::string_view(qpath).substr(5)) && !faults.count(path);
  const std::string keptKey = keepable ? request.target + (gzipAccepted ? "\ngzip" : "\n") : std::string();
  const std::uint64_t changesBefore = store->changes();
  if (keepable) {
    if (const KeptAnswers::Kept* known = kept.find(keptKey, changesBefore)) {
      loggedFields = &known->logged;
      logLine(std::to_string(known->answer.status));
      return known->answer;
    }
  }

  // The query's pairs (a '+' in a query stays a plus sign), then the form body's (read only for a route that takes
  // one); a multipart body's parts stay for the upload, those without a file name joining the pairs too.
  std::string query;
  query.reserve(request.query.size());
  for (const char ch : request.query) {
    if (ch == '+') query += "%2B";
    else query += ch;
  }
  auto fields = wire::parseForm(query, kMaxFormFields);
  std::vector<wire::FormPart> parts;
  const std::string type = wire::lower(request.header("Content-Type"));
  if (fields && startsWith(type, "application/x-www-form-urlencoded")) {
    if (auto body = wire::parseForm(request.body, kMaxFormFields - fields->size())) {
      for (auto& pair : *body) fields->push_back(std::move(pair));
    } else {
      fields.reset();
    }
  } else if (fields && startsWith(type, "multipart/form-data")) {
    const auto boundary = wire::headerParameters(request.header("Content-Type"))["boundary"];
    parts = wire::parseMultipart(request.body, boundary);
    for (const auto& part : parts) {
      if (!part.fileName) fields->emplace_back(part.name, part.data);
    }
  }
  if (!fields) return respondJson(ApiReply::error(400, "表单字段太多"));
  const wire::Pairs& params = *fields;

  if (startsWith(qpath, "/api/")) {
    Json logged = Json::object();
    for (const auto& [name, value] : params)
      if (name != "session_id") logged[cutForLog(name)] = cutForLog(value);
    if (!logged.empty()) fieldsText = " " + logged.dump(-1, ' ', false, Json::error_handler_t::replace);
    ApiReply reply = service->handle(ApiRequest{method, qpath.substr(5), params});
    if (auto fault = faults.find(path); fault != faults.end() && fault->second == FaultMode::WrongTypes) {
      if (reply.text) reply.body = Json::parse(*std::exchange(reply.text, std::nullopt));
      reply.gzipped.reset();
      reply.body = wrongTypes(reply.body);  // a scripted fault: the contract is broken on purpose
    } else {
      checkContract(qpath, method, params, reply);
    }
    respondJson(reply);
    // Kept only when the read wrote nothing: a kept answer stands for the request's whole effect.
    if (keepable && reply.status == 200 && store->changes() == changesBefore)
      kept.keep(keptKey, changesBefore, {out, fieldsText});
    return out;
  }
  if (qpath == "/upload" && method == "POST") {
    const ApiReply reply = upload(std::move(parts));
    checkContract("/upload", method, params, reply);
    return respondJson(reply);
  }
  if (startsWith(qpath, "/files/") && method == "GET") {
    // The original without a query, a smaller JPEG for the size query; any other query is refused with 400, as the
    // contract describes only that one.
    std::optional<PictureSize> size;
    if (!request.query.empty() && !(size = parsePictureSize(request.query))) {
      const ApiReply refused = ApiReply::error(400, "图片处理参数无效");
      checkContract(qpath, "GET", params, refused);
      return respondJson(refused);
    }
    const auto data = readFile(uploadsDir() + "/" + fileNameOfKey(qpath.substr(7)));
    if (!data) {
      const ApiReply missing = ApiReply::error(404, "没有这个文件");
      checkContract(qpath, "GET", params, missing);
      return respondJson(missing);
    }
    checkContract(qpath, "GET", params, ApiReply{200, Json()});
    if (size) {
      if (auto sized = sizedPicture(*data, *size)) return respond(200, std::move(*sized), "image/jpeg");
    }
    return respond(200, *data, startsWith(*data, "\x89PNG") ? "image/png" : "image/jpeg");
  }
  if (startsWith(qpath, "/web/") && method == "GET")
    return respond(200, webPage(qpath.substr(5), params), "text/html; charset=utf-8");
  if (startsWith(qpath, "/control/")) return respondJson(control(qpath.substr(9), method, params));
  return respondJson(ApiReply::error(404, "没有这个地址"));
}

SandboxServer::SandboxServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

SandboxServer::~SandboxServer() {
  if (!impl_->portFile.empty()) {
    std::error_code ec;
    fs::remove(impl_->portFile, ec);
  }
  if (impl_->front) impl_->front->stop();
  impl_->hub.reset();
  // What the connections still have to do ends here, before their handler goes.
  impl_->io.restart();
  impl_->io.poll();
  impl_->front.reset();
}

bool SandboxServer::start(std::string* error) {
  auto& impl = *impl_;
  std::error_code ec;
  fs::create_directories(impl.options.dataDir, ec);
  if (!fs::is_directory(impl.options.dataDir, ec)) {
    if (error) *error = "cannot make the data directory " + impl.options.dataDir;
    return false;
  }
  impl.store = SandboxStore::open(impl.options.dataDir + "/sandbox.sqlite", error);
  if (!impl.store) return false;
  const std::int64_t realNow = SchoolService::realNowMs();
  const std::int64_t startMs = impl.options.clockStartMs.value_or(realNow);
  if (!impl.store->meta("seeded") && !SchoolService::seed(*impl.store, impl.options.seedDir, error, startMs))
    return false;
  // The seed's pictures are on the cloud store from the start.
  fs::create_directories(impl.uploadsDir(), ec);
  for (const auto& entry : fs::directory_iterator(impl.options.seedDir + "/pictures", ec)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = impl.uploadsDir() + "/" + fileNameOfKey(entry.path().filename().string());
    if (!fs::exists(target)) fs::copy_file(entry.path(), target, ec);
  }

  FrontOptions front;
  front.maxHeadBytes = impl.options.maxHeadBytes;
  front.maxBodyBytes = impl.options.maxBodyBytes;
  front.maxMessageBytes = MessageHub::kMaxMessageBytes;
  front.maxHeldBytes = impl.options.maxHeldBytes;
  front.requestTimeoutMs = impl.options.requestTimeoutMs;
  front.idleTimeoutMs = impl.options.idleTimeoutMs;
  front.maxConnectionsPerClient = impl.options.maxConnectionsPerClient;
  front.nowMs = [&impl, offset = startMs - realNow] {
    return impl.service ? impl.service->nowMs() : SchoolService::realNowMs() + offset;
  };
  impl.front = std::make_unique<Front>(impl.io, std::move(front), impl);
  if (!impl.front->listen(impl.options.port, error)) return false;
  impl.port = impl.front->port();
  impl.service = std::make_unique<SchoolService>(
      *impl.store, SchoolService::Options{baseUrl(), impl.options.dailyCodeLimit, startMs - realNow});
  impl.hub = std::make_unique<MessageHub>(*impl.service, *impl.store, impl.options.log);
  impl.service->onEvent = [hub = impl.hub.get()](const OutboxEntry& entry) { hub->push(entry); };
  impl.service->onCode = [this](const std::string& phone, const std::string& code) {
    impl_->log("code for " + phone + ": " + code);
  };
  impl.service->onDeparture = [this](const std::string& departure) { impl_->log("CONTRACT: " + departure); };
  impl.portFile = impl.options.dataDir + "/sandbox.port";
  std::ofstream(impl.portFile) << impl.port << "\n";
  return true;
}

void SandboxServer::run() {
  impl_->running = true;
  auto work = boost::asio::make_work_guard(impl_->io);
  impl_->io.run();
  impl_->running = false;
}

void SandboxServer::stop() { impl_->io.stop(); }

void SandboxServer::stopOnSignals() {
  impl_->signals = std::make_unique<boost::asio::signal_set>(impl_->io, SIGINT, SIGTERM);
  impl_->signals->async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) stop();
  });
}

void SandboxServer::call(const std::function<void()>& work) const {
  if (!impl_->running || impl_->io.get_executor().running_in_this_thread()) {
    work();
    return;
  }
  std::promise<void> done;
  boost::asio::post(impl_->io, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t SandboxServer::port() const { return impl_->port; }

std::string SandboxServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/"; }

SchoolService& SandboxServer::service() { return *impl_->service; }

SandboxStore& SandboxServer::store() { return *impl_->store; }

void SandboxServer::setFault(const std::string& path, FaultMode mode) {
  call([&] { impl_->faults[path] = mode; });
}

std::size_t SandboxServer::connectionCount() const {
  std::size_t n = 0;
  call([&] { n = impl_->hub ? impl_->hub->connectionCount() : 0; });
  return n;
}

std::size_t SandboxServer::httpConnectionCount() const { return impl_->front ? impl_->front->connectionCount() : 0; }

std::vector<std::string> SandboxServer::contractDepartures() const {
  std::vector<std::string> out;
  call([&] {
    if (impl_->service) out = impl_->service->departures();
  });
  return out;
}

std::optional<std::pair<int, std::string>> postControl(std::uint16_t port, const std::string& action,
                                                       const std::string& form) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::beast::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  if (ec) return std::nullopt;
  http::request<http::string_body> request(http::verb::post, "/control/" + action, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.keep_alive(false);
  request.body() = form;
  request.prepare_payload();
  http::write(socket, request, ec);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(socket, buffer, response, ec);
  if (ec) return std::nullopt;
  return std::make_pair(static_cast<int>(response.result_int()), response.body());
}

}  // namespace sandbox
