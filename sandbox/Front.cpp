#include "sandbox/Front.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "sandbox/MessageHub.h"
#include "sandbox/wire/FormBody.h"

namespace sandbox {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using beast::error_code;

std::string FrontRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (wire::equalsIgnoringCase(key, name)) return value;
  return {};
}

// Named, not anonymous: Front::Impl holds its connections.
namespace frontconnections {

class Connection;

// Tells a connection of the bytes that came on its socket, as they come; limits nothing.
class ArrivalPolicy {
 public:
  Connection* owner = nullptr;

 private:
  friend class beast::rate_policy_access;
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::size_t available_read_bytes() const noexcept { return kAll; }
  std::size_t available_write_bytes() const noexcept { return kAll; }
  void transfer_read_bytes(std::size_t n) const noexcept;
  void transfer_write_bytes(std::size_t n) const noexcept;
  void on_timer() const noexcept {}
};

using Stream = beast::basic_stream<tcp, net::any_io_executor, ArrivalPolicy>;

// A request body that is read and dropped: the body of a route that takes none costs no memory.
struct DroppedBody {
  struct value_type {};
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, error_code& ec) {
      ec = {};
      return net::buffer_size(buffers);
    }
    void finish(error_code& ec) { ec = {}; }
  };
};

using HeadParser = http::request_parser<DroppedBody>;
using BodyParser = http::request_parser<http::string_body>;

constexpr std::size_t kReadPiece = 64u << 10;
constexpr std::int64_t kMaxCloseWaitMs = 5'000;
// What a closing connection drops at most, in bodies' worth, before it is cut: a cut with bytes unread is a reset,
// which can take the answer with it from a client still sending.
constexpr std::uint64_t kDroppedBodies = 8;

}  // namespace frontconnections

struct Front::Impl : std::enable_shared_from_this<Front::Impl> {
  Impl(net::io_context& io, FrontOptions options, FrontHandler& handler)
      : io(io), options(std::move(options)), handler(handler), acceptor(io), rest(io) {}

  net::io_context& io;
  FrontOptions options;
  FrontHandler& handler;
  tcp::acceptor acceptor;
  net::steady_timer rest;  // while accepting rests (out of descriptors, none to make way)
  std::unordered_set<frontconnections::Connection*> connections;
  std::atomic<std::size_t> open{0};
  std::size_t held = 0;  // bytes of half-read bodies and messages, all connections together

  std::int64_t now() const { return options.nowMs(); }
  void accept();
  bool makeWay(const std::string* peer);
  // Takes `n` more bytes into what half-read messages hold; false (and nothing taken) past the bound.
  bool hold(std::size_t n) {
    if (n > options.maxHeldBytes - std::min(options.maxHeldBytes, held)) return false;
    held += n;
    return true;
  }
  void release(std::size_t n) { held -= std::min(held, n); }
};

namespace frontconnections {

// What every connection shares: its place among the front's connections, its address, when it last heard from its
// client, and one timer on the school's clock for whichever deadline it has now (deadline()), which an advance of
// the clock makes look again.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<Front::Impl> front, std::string peer)
      : front_(std::move(front)), peer_(std::move(peer)), timer_(front_->io), lastHeard_(Clock::now()) {
    front_->connections.insert(this);
    ++front_->open;
  }
  virtual ~Connection() {
    front_->release(held_);
    leave();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& peer() const { return peer_; }
  std::chrono::steady_clock::time_point lastHeard() const { return lastHeard_; }
  // Ends the connection at once, without a word to the client.
  virtual void cut() = 0;
  // Bytes that came and are not read yet count as come now (the school's clock is about to jump).
  virtual void noteWaitingBytes() {}
  // Bytes came on the socket.
  virtual void arrived(std::size_t n) {
    if (n > 0) lastHeard_ = Clock::now();
  }
  // Bytes left on the socket.
  virtual void wrote(std::size_t) {}

  // Looks again at the deadline: the state changed. A timer set for an earlier moment stays as it is (it looks
  // again when it fires), so that most changes of state cost no timer operation.
  void rearm() {
    const auto deadline = this->deadline();
    if (!deadline || (armedFor_ && *armedFor_ <= *deadline)) return;
    armedFor_ = deadline;
    const std::int64_t left = std::max<std::int64_t>(*deadline - front_->now(), 0);
    timer_.expires_after(std::chrono::milliseconds(left));
    timer_.async_wait([weak = weak_from_this()](error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->armedFor_.reset();
      self->check();
    });
  }

  // Acts on a deadline that has passed, at once; else waits for it. After the clock moved, a timer set before is
  // set again, as its moment in real time has changed.
  void check(bool clockMoved = false) {
    if (clockMoved) armedFor_.reset();
    const auto deadline = this->deadline();
    if (deadline && front_->now() >= *deadline) expired();
    else rearm();
  }

 protected:
  using Clock = std::chrono::steady_clock;
  // The school's time at which this connection must have moved on, or none.
  virtual std::optional<std::int64_t> deadline() const = 0;
  virtual void expired() = 0;

  std::int64_t now() const { return front_->now(); }
  const FrontOptions& options() const { return front_->options; }
  FrontHandler& handler() const { return front_->handler; }
  void log(const std::string& line) const { front_->handler.log(line); }
  // Holds `total` bytes of a half-read message from now on; false when the front's bound does not take them.
  bool holdTotal(std::size_t total) {
    if (total > held_) {
      if (!front_->hold(total - held_)) return false;
    } else {
      front_->release(held_ - total);
    }
    held_ = total;
    return true;
  }
  void heard() { lastHeard_ = Clock::now(); }
  // The connection ended: it no longer counts among the front's, whoever still holds its object.
  void leave() {
    if (!counted_) return;
    counted_ = false;
    front_->connections.erase(this);
    --front_->open;
  }

  std::shared_ptr<Front::Impl> front_;
  const std::string peer_;
  net::steady_timer timer_;

 private:
  Clock::time_point lastHeard_;
  std::size_t held_ = 0;
  bool counted_ = true;
  std::optional<std::int64_t> armedFor_;  // the school's time the timer is set for
};

void ArrivalPolicy::transfer_read_bytes(std::size_t n) const noexcept {
  if (owner) owner->arrived(n);
}

void ArrivalPolicy::transfer_write_bytes(std::size_t n) const noexcept {
  if (owner) owner->wrote(n);
}

// A close code and the log's words for a WebSocket error; code 0 for an end that is no protocol failure.
std::pair<int, std::string> failureOf(const error_code& ec) {
  using E = websocket::error;
  if (ec == E::message_too_big) return {1009, "a message past the largest package"};
  if (ec == E::bad_frame_payload) return {1007, "a text that is not UTF-8"};
  if (ec == E::bad_unmasked_frame) return {1002, "an unmasked frame"};
  if (ec == E::bad_reserved_bits) return {1002, "reserved bits"};
  if (ec == E::bad_opcode) return {1002, "an unknown opcode"};
  if (ec == E::bad_data_frame || ec == E::bad_continuation) return {1002, "a broken fragment sequence"};
  if (ec == E::bad_control_fragment || ec == E::bad_control_size) return {1002, "a broken control frame"};
  if (ec == E::bad_size || ec == E::bad_masked_frame) return {1002, "a broken frame head"};
  if (ec == E::bad_close_code || ec == E::bad_close_size || ec == E::bad_close_payload) return {1002, "a broken close"};
  return {0, ec.message()};
}

class WebSocketConnection;

// The message service's side of a WebSocket: what the hub holds. Its end cuts the connection.
class HubLink final : public HubConnection {
 public:
  HubLink(std::shared_ptr<WebSocketConnection> connection, std::string path);
  ~HubLink() override;
  const std::string& path() const override { return path_; }
  void sendBinary(const std::vector<std::uint8_t>& message) override;
  void close(int code, const std::string& reason) override;
  void abort() override;

 private:
  std::shared_ptr<WebSocketConnection> connection_;
  const std::string path_;
};

// A connection after its WebSocket handshake: Beast's stream reads the client's frames (masked ones only, a message
// of at most maxMessageBytes, pings answered) and writes the server's, one message at a time from a queue.
class WebSocketConnection final : public Connection {
 public:
  WebSocketConnection(std::shared_ptr<Front::Impl> front, std::string peer, Stream stream)
      : Connection(std::move(front), std::move(peer)), ws_(std::move(stream)) {
    ws_.next_layer().rate_policy().owner = this;
    ws_.read_message_max(options().maxMessageBytes);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.erase(http::field::server); }));
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { settled_ = arrivals_; });
  }
  ~WebSocketConnection() override { ws_.next_layer().rate_policy().owner = nullptr; }

  // Answers the handshake whose bytes (and any frames behind them) are `received`, then hands the connection to
  // the message service.
  void accept(const std::string& received, std::string path) {
    ws_.async_accept(net::buffer(received), [self = shared(), path = std::move(path)](error_code ec) mutable {
      if (ec) {
        self->log("WS handshake refused: " + ec.message());
        self->cut();
        return;
      }
      self->state_ = State::Open;
      self->settled_ = self->arrivals_;
      self->heard();
      auto link = std::make_unique<HubLink>(self, std::move(path));
      self->link_ = link.get();
      self->handler().webSocketOpened(std::move(link));
      self->read();
    });
  }

  void send(const std::vector<std::uint8_t>& message) {
    if (state_ != State::Open) return;
    queued_ += message.size();
    // A client that takes nothing while its messages pile up is cut, as one that stops taking a message.
    if (queued_ > 2 * options().maxMessageBytes) {
      log("WS connection cut: its client takes no messages");
      cut();
      return;
    }
    outbox_.push_back(message);
    if (!writing_) writeNext();
  }

  void close(int code, const std::string& reason) {
    if (state_ != State::Open) return;
    state_ = State::Closing;
    closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    if (!writing_) sendClose();
  }

  void cut() override {
    error_code ignored;
    ws_.next_layer().socket().close(ignored);
    timer_.cancel();
    leave();
  }

  void detach() { link_ = nullptr; }

 private:
  enum class State { Handshake, Open, Closing, Ended };

  std::shared_ptr<WebSocketConnection> shared() {
    return std::static_pointer_cast<WebSocketConnection>(shared_from_this());
  }

  void arrived(std::size_t n) override {
    Connection::arrived(n);
    if (n == 0) return;
    lastArrival_ = now();
    if (arrivals_++ == settled_) rearm();  // a frame began: it must end within the request time
  }

  void noteWaitingBytes() override {
    error_code ec;
    if (state_ != State::Ended && ws_.next_layer().socket().available(ec) > 0 && !ec) arrived(1);
  }

  // Beast writes the close frame itself when the client closes or breaks the protocol; from then on the client
  // has a while to close its side.
  void wrote(std::size_t) override {
    if (!ws_.is_open() && !closeStarted_ && state_ != State::Handshake) {
      closeStarted_ = now();
      rearm();
    }
  }

  void read() {
    ws_.async_read_some(in_, kReadPiece, [self = shared()](error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(error_code ec) {
    if (ec) {
      ended(ec);
      return;
    }
    if (!holdTotal(in_.size())) {
      log("WS message of " + userOf() + " -> closed 1013: the server holds too much of half-read messages");
      if (link_ && link_->onProtocolError) link_->onProtocolError(1013, "server busy");
      close(1013, "server busy");
    }
    if (state_ != State::Open) {  // closing: what still comes is dropped
      in_.consume(in_.size());
      holdTotal(0);
    } else if (ws_.is_message_done()) {
      settled_ = arrivals_;
      if (ws_.got_binary() && state_ == State::Open && link_ && link_->onBinary) {
        const auto data = in_.data();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        link_->onBinary(std::vector<std::uint8_t>(bytes, bytes + data.size()));
      }
      in_.consume(in_.size());
      holdTotal(0);
    }
    rearm();
    read();
  }

  void ended(const error_code& ec) {
    if (state_ == State::Ended) return;
    const bool open = state_ == State::Open;
    state_ = State::Ended;
    timer_.cancel();
    const auto [code, text] = failureOf(ec);
    if (code != 0 && open && link_ && link_->onProtocolError) link_->onProtocolError(code, text);
    cut();
    if (link_ && link_->onDisconnected) {
      auto* link = link_;
      link_ = nullptr;
      link->onDisconnected();
    }
  }

  void writeNext() {
    writing_ = true;
    writeStarted_ = now();
    rearm();
    ws_.async_write(net::buffer(outbox_.front()), [self = shared()](error_code ec, std::size_t) {
      self->queued_ -= std::min(self->queued_, self->outbox_.front().size());
      self->outbox_.pop_front();
      self->writing_ = false;
      if (ec) {
        self->cut();
        return;
      }
      self->heard();
      if (!self->outbox_.empty() && self->state_ == State::Open) self->writeNext();
      else if (self->state_ == State::Closing) self->sendClose();
      self->rearm();
    });
  }

  void sendClose() {
    if (!closeStarted_) closeStarted_ = now();
    rearm();
    ws_.async_close(closeReason_, [self = shared()](error_code ec) {
      if (ec) self->cut();
    });
  }

  std::string userOf() const { return link_ ? link_->path() : std::string("-"); }

  std::optional<std::int64_t> deadline() const override {
    std::optional<std::int64_t> at;
    const auto sooner = [&](std::int64_t t) { at = at ? std::min(*at, t) : t; };
    if (state_ == State::Ended) return std::nullopt;
    if (writing_) sooner(writeStarted_ + options().requestTimeoutMs);
    if (closeStarted_) sooner(*closeStarted_ + closeWait());
    if (arrivals_ != settled_) sooner(lastArrival_ + options().requestTimeoutMs);
    return at;
  }

  void expired() override {
    if (closeStarted_ && !closeForced_ && now() >= *closeStarted_ + closeWait()) {
      // The client did not close its side: closing the socket for reading too ends Beast's wait for it as an end
      // of stream would, so the close still reports why it came. Cut if even that is not heard.
      closeForced_ = true;
      error_code ignored;
      ws_.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
      rearm();
      return;
    }
    if (arrivals_ != settled_ && now() >= lastArrival_ + options().requestTimeoutMs)
      log("WS message of " + userOf() + " stopped coming: connection cut");
    cut();
  }

  std::int64_t closeWait() const { return std::min(options().idleTimeoutMs, kMaxCloseWaitMs) + (closeForced_ ? 1000 : 0); }

  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  State state_ = State::Handshake;
  HubLink* link_ = nullptr;
  std::deque<std::vector<std::uint8_t>> outbox_;
  std::size_t queued_ = 0;
  bool writing_ = false;
  std::int64_t writeStarted_ = 0;
  websocket::close_reason closeReason_;
  std::optional<std::int64_t> closeStarted_;
  bool closeForced_ = false;
  // Reads of the socket that brought bytes, and how many of them had ended in a whole message or control frame:
  // while the two differ a frame is on its way and must go on coming.
  std::uint64_t arrivals_ = 0, settled_ = 0;
  std::int64_t lastArrival_ = 0;
};

HubLink::HubLink(std::shared_ptr<WebSocketConnection> connection, std::string path)
    : connection_(std::move(connection)), path_(std::move(path)) {}
HubLink::~HubLink() {
  connection_->detach();
  connection_->cut();
}
void HubLink::sendBinary(const std::vector<std::uint8_t>& message) { connection_->send(message); }
void HubLink::close(int code, const std::string& reason) { connection_->close(code, reason); }
void HubLink::abort() { connection_->cut(); }

// Whether a Sec-WebSocket-Key is 16 bytes in base64: 22 characters of its alphabet and "==".
bool isWebSocketKey(const std::string& key) {
  if (key.size() != 24 || key.compare(22, 2, "==") != 0) return false;
  return std::all_of(key.begin(), key.begin() + 22,
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; });
}

std::string trimmed(beast::string_view text) { return wire::trim(std::string_view(text.data(), text.size())); }

// One HTTP connection: requests read by Beast's parser one after the other, each answered before the next is read.
class HttpConnection final : public Connection {
 public:
  HttpConnection(std::shared_ptr<Front::Impl> front, std::string peer, tcp::socket socket, bool loopback)
      : Connection(std::move(front), std::move(peer)),
        stream_(std::move(socket)),
        buffer_(options().maxHeadBytes + kReadPiece),
        loopback_(loopback) {
    stream_.rate_policy().owner = this;
  }
  ~HttpConnection() override { stream_.rate_policy().owner = nullptr; }

  void start() { nextRequest(); }

  void cut() override {
    error_code ignored;
    stream_.socket().close(ignored);
    timer_.cancel();
    phase_ = Phase::Ended;
    leave();
  }

 private:
  enum class Phase { Idle, Head, Body, Answering, Writing, Hang, Closing, Ended };

  std::shared_ptr<HttpConnection> shared() { return std::static_pointer_cast<HttpConnection>(shared_from_this()); }

  void arrived(std::size_t n) override {
    Connection::arrived(n);
    if (n == 0) return;
    lastArrival_ = now();
    if (phase_ == Phase::Idle) {
      phase_ = Phase::Head;
      since_ = lastArrival_;  // a head must be whole within the request time of its first byte
      rearm();
    } else if (phase_ == Phase::Body) {
      since_ = lastArrival_;  // a body must go on coming
    }
  }

  void noteWaitingBytes() override {
    error_code ec;
    const bool reading = phase_ == Phase::Idle || phase_ == Phase::Head || phase_ == Phase::Body;
    if (reading && stream_.socket().available(ec) > 0 && !ec) arrived(1);
  }

  void nextRequest() {
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(options().maxHeadBytes));
    // The body's limit is set once the head is whole: Beast would refuse a declared length before the head's other
    // faults could be told.
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_.reset();
    request_ = FrontRequest();
    phase_ = buffer_.size() > 0 ? Phase::Head : Phase::Idle;
    since_ = now();
    rearm();
    parse();
  }

  http::basic_parser<true>& parser() {
    if (body_) return *body_;
    return *head_;
  }

  // Feeds what the buffer holds to the parser, element by element; reads more when it needs more.
  void parse() {
    for (;;) {
      if (phase_ == Phase::Body && parser().is_done()) {
        answer();
        return;
      }
      error_code ec;
      const std::size_t used = parser().put(buffer_.data(), ec);
      buffer_.consume(used);
      // A body's parser asks for more by taking nothing.
      if (ec == http::error::need_more || (!ec && used == 0 && !parser().is_done())) {
        if (ec && phase_ == Phase::Body && bareLineEnd()) {
          refuse(400, "分块格式无效");
          return;
        }
        read();
        return;
      }
      if (ec) {
        refuseFault(ec);
        return;
      }
      if (phase_ == Phase::Head && parser().is_header_done() && !afterHead()) return;
      if (body_ && !holdTotal(std::max<std::size_t>(body_->content_length().value_or(0), body_->get().body().size()))) {
        refuse(503, "服务器正忙");
        return;
      }
    }
  }

  // Whether what waits of a chunked body's line (a chunk's size, a trailer) ends a line in a bare LF, which the
  // parser would never take for a line's end: it would wait for one for ever.
  bool bareLineEnd() const {
    const auto data = buffer_.data();
    const std::string_view waiting(static_cast<const char*>(data.data()), data.size());
    const std::size_t lf = waiting.find('\n');
    return lf != std::string_view::npos && (lf == 0 || waiting[lf - 1] != '\r');
  }

  void read() {
    const std::size_t room = beast::read_size(buffer_, kReadPiece);
    if (room == 0) {
      refuse(431, "请求头太大");
      return;
    }
    reading_ = true;
    stream_.async_read_some(buffer_.prepare(room), [self = shared()](error_code ec, std::size_t n) {
      self->reading_ = false;
      self->buffer_.commit(n);
      // A connection cut while its read was done but not yet handed over (a move of the school's clock passed its
      // deadline, or it made way for another) reads nothing more: parse() would take the request in no reading
      // phase and go round for ever on the thread every connection shares.
      if (ec || self->phase_ == Phase::Ended) {
        self->end();
        return;
      }
      if (self->refusing_) {  // a refusal is on its way: what still comes is dropped
        self->dropped_ += n;
        self->buffer_.consume(self->buffer_.size());
        if (self->phase_ == Phase::Closing) self->drain();
        return;
      }
      self->parse();
    });
  }

  // The head is whole: what the parser allows and the sandbox does not is refused here, a WebSocket handshake
  // goes to the message service, and the body is kept or dropped by its route. False when the request is done with.
  bool afterHead() {
    auto& request = head_->get();
    fillHead(request);
    const auto lengths = request.count(http::field::content_length);
    const auto coding = request.find(http::field::transfer_encoding);
    const auto upgrade = request.find(http::field::upgrade);
    if (request.version() != 10 && request.version() != 11) return refuse(400, "不支持的协议版本");
    if (request.method() == http::verb::connect) return refuse(400, "不支持的请求方法");
    if (lengths > 1) return refuse(400, "Content-Length 重复");
    if (coding != request.end() && !beast::iequals(trimmed(coding->value()), "chunked"))
      return refuse(501, "不支持的传输编码");
    if (upgrade != request.end()) {
      if (!beast::iequals(trimmed(upgrade->value()), "websocket")) return refuse(400, "不支持的协议升级");
      if (request.method() != http::verb::get || head_->chunked() || head_->content_length().value_or(0) > 0)
        return refuse(400, "WebSocket 握手不带请求体");
      openWebSocket();
      return false;
    }
    if (head_->content_length().value_or(0) > options().maxBodyBytes) return refuse(413, "请求太大");
    phase_ = Phase::Body;
    since_ = lastArrival_;  // what came of the body came with the head
    rearm();
    if (handler().takesBody(request_)) {
      body_.emplace(std::move(*head_));
      body_->body_limit(options().maxBodyBytes);
      if (!holdTotal(static_cast<std::size_t>(body_->content_length().value_or(0)))) return refuse(503, "服务器正忙");
    } else {
      head_->body_limit(options().maxBodyBytes);
    }
    return true;
  }

  template <class Request>
  void fillHead(const Request& request) {
    request_.method = std::string(request.method_string());
    request_.target = std::string(request.target());
    const auto mark = request_.target.find('?');
    request_.path = request_.target.substr(0, mark);
    request_.query = mark == std::string::npos ? std::string() : request_.target.substr(mark + 1);
    request_.headers.clear();
    for (const auto& field : request)
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request_.fromLoopback = loopback_;
  }

  void answer() {
    phase_ = Phase::Answering;
    rearm();
    if (body_) request_.body = std::move(body_->get().body());
    const bool keepAlive = body_ ? body_->get().keep_alive() : head_->get().keep_alive();
    const unsigned version = body_ ? body_->get().version() : head_->get().version();
    FrontAnswer answer = handler().answer(request_);
    request_.body = std::string();
    holdTotal(0);
    switch (answer.kind) {
      case FrontAnswer::Kind::Hang:
        phase_ = Phase::Hang;
        since_ = now();
        rearm();
        refusing_ = true;  // what the client sends on is dropped; the read notices when it goes
        buffer_.consume(buffer_.size());
        drain();
        return;
      case FrontAnswer::Kind::Reset: {
        error_code ignored;
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
        cut();
        return;
      }
      case FrontAnswer::Kind::Reply:
        write(std::move(answer), keepAlive, version, request_.method == "HEAD");
        return;
    }
  }

  void write(FrontAnswer answer, bool keepAlive, unsigned version, bool headOnly = false) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(version == 10 ? 10 : 11);
    response->result(static_cast<unsigned>(answer.status));
    if (http::int_to_status(static_cast<unsigned>(answer.status)) == http::status::unknown) response->reason("Error");
    response->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) response->set(name, value);
    response->keep_alive(keepAlive);
    if (!keepAlive) response->set(http::field::connection, "close");
    response->body() = std::move(answer.body);
    response->prepare_payload();
    if (headOnly) response->body().clear();
    phase_ = Phase::Writing;
    since_ = now();
    rearm();
    auto write = [self = shared(), response, keepAlive](error_code ec, std::size_t) {
      if (ec || self->phase_ == Phase::Ended) {  // cut while the answer went out: no next request
        self->end();
        return;
      }
      self->heard();
      if (keepAlive) self->nextRequest();
      else self->closeGently();
    };
    if (headOnly) {
      auto header = std::make_shared<std::string>();
      std::ostringstream out;
      out << response->base();
      *header = out.str();
      net::async_write(stream_, net::buffer(*header), [header, write](error_code ec, std::size_t n) { write(ec, n); });
      return;
    }
    http::async_write(stream_, *response, std::move(write));
  }

  // A refusal of what the parser found wrong.
  void refuseFault(const error_code& ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) refuse(431, "请求头太大");
    else if (ec == http::error::body_limit) refuse(413, "请求太大");
    else if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) refuse(400, "分块格式无效");
    else if (ec == http::error::bad_content_length) refuse(400, "Content-Length 无效");
    else if (ec == http::error::bad_transfer_encoding) refuse(400, "Content-Length 与分块传输冲突");
    else refuse(400, "请求无效");
  }

  // Answers the request under way with an error and closes the connection once the answer is out.
  bool refuse(int status, const std::string& text) {
    if (request_.method.empty()) {  // refused before its head was whole: what came of its request line
      const auto data = buffer_.data();
      const std::string_view came(static_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 512));
      const std::string_view line = came.substr(0, came.find_first_of("\r\n"));
      const std::size_t space = line.find(' ');
      request_.method = std::string(line.substr(0, std::min<std::size_t>(space, 16)));
      if (space != std::string_view::npos) {
        const std::string_view target = line.substr(space + 1);
        request_.path = std::string(target.substr(0, target.find_first_of(" ?")));
      }
    }
    refusing_ = true;
    FrontAnswer answer;
    answer.status = status;
    answer.body = handler().refused(request_, status, text);
    holdTotal(0);
    body_.reset();
    write(std::move(answer), false, 11);
    return false;
  }

  // Closes for sending and drops what still comes (drain) until the client closes: closing both ways with bytes unread
  // would answer them with a reset, which can take the answer with it. A client that sends on past kDroppedBodies
  // bodies' worth, or does not close within the request time, is cut.
  void closeGently() {
    phase_ = Phase::Closing;
    since_ = now();
    rearm();
    refusing_ = true;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (reading_) return;  // the read under way drains on
    buffer_.consume(buffer_.size());
    drain();
  }

  void drain() {
    reading_ = true;
    stream_.async_read_some(buffer_.prepare(kReadPiece), [self = shared()](error_code ec, std::size_t n) {
      self->reading_ = false;
      self->buffer_.commit(n);
      self->buffer_.consume(self->buffer_.size());
      self->dropped_ += n;
      if (ec || self->dropped_ > kDroppedBodies * self->options().maxBodyBytes) {
        self->cut();
        return;
      }
      self->drain();
    });
  }

  // The client went away, or its connection was cut.
  void end() {
    if (phase_ == Phase::Ended) return;
    cut();
  }

  // A WebSocket handshake: checked here (one key of 16 bytes, version 13), then answered by Beast's WebSocket
  // stream, to which the connection passes with what came behind the handshake.
  void openWebSocket() {
    const auto& request = head_->get();
    const auto single = [&](http::field field) {
      return request.count(field) == 1 ? std::string(request[field]) : std::string();
    };
    if (!isWebSocketKey(trimmed(single(http::field::sec_websocket_key))) ||
        trimmed(single(http::field::sec_websocket_version)) != "13") {
      refuse(400, "WebSocket 握手无效");
      return;
    }
    if (auto refusal = handler().beforeWebSocket(request_)) {
      write(std::move(*refusal), false, 11);
      return;
    }
    std::ostringstream head;
    head << request.base();
    std::string received = head.str();
    const auto rest = buffer_.data();
    received.append(static_cast<const char*>(rest.data()), rest.size());
    buffer_.consume(buffer_.size());
    phase_ = Phase::Ended;
    timer_.cancel();
    leave();
    stream_.rate_policy().owner = nullptr;
    auto ws = std::make_shared<WebSocketConnection>(front_, peer_, std::move(stream_));
    ws->accept(received, wire::pathDecode(request_.path));
  }

  std::optional<std::int64_t> deadline() const override {
    switch (phase_) {
      case Phase::Idle:
      case Phase::Hang: return since_ + options().idleTimeoutMs;
      case Phase::Head:
      case Phase::Body:
      case Phase::Writing:
      case Phase::Closing: return since_ + options().requestTimeoutMs;
      case Phase::Answering:
      case Phase::Ended: return std::nullopt;
    }
    return std::nullopt;
  }

  void expired() override {
    switch (phase_) {
      case Phase::Head:
      case Phase::Body: refuse(408, "请求超时"); return;
      case Phase::Writing:
        log("connection of " + peer_ + " cut: its client takes no answer");
        cut();
        return;
      default: cut(); return;
    }
  }

  Stream stream_;
  beast::flat_buffer buffer_;
  const bool loopback_;
  std::optional<HeadParser> head_;
  std::optional<BodyParser> body_;
  FrontRequest request_;
  Phase phase_ = Phase::Idle;
  std::int64_t since_ = 0;  // when the phase began (a body's: its last bytes)
  std::int64_t lastArrival_ = 0;  // when bytes last came
  std::uint64_t dropped_ = 0;
  bool reading_ = false;   // a read of the socket is under way
  bool refusing_ = false;  // the connection ends with a refusal or a close; nothing more is parsed
};

}  // namespace frontconnections

using frontconnections::Connection;
using frontconnections::HttpConnection;

void Front::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
    if (!self->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors (or memory) the connection stays queued and would be offered again at once, for ever:
      // the longest-idle connection makes way instead, or, with none, accepting rests a while.
      const bool exhausted = ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
                             ec == net::error::no_memory || ec.value() == ENFILE;
      if (exhausted && !self->makeWay(nullptr)) {
        self->handler.log("accepting rests: " + ec.message());
        self->rest.expires_after(std::chrono::milliseconds(200));
        self->rest.async_wait([self](error_code waited) {
          if (!waited) self->accept();
        });
        return;
      }
      // Any other failure (a connection aborted while queued) concerns that connection alone: the next is taken.
      // Logged, so that an accept that failed for ever would show as a flood of lines.
      if (!exhausted) self->handler.log("accept failed: " + ec.message());
      self->accept();
      return;
    }
    error_code peerError;
    const auto remote = socket.remote_endpoint(peerError);
    const std::string peer = peerError ? std::string() : remote.address().to_string();
    const std::size_t same = static_cast<std::size_t>(std::count_if(
        self->connections.begin(), self->connections.end(), [&](const Connection* c) { return c->peer() == peer; }));
    if (same >= self->options.maxConnectionsPerClient && !self->makeWay(&peer)) {
      socket.close(peerError);
    } else {
      socket.set_option(tcp::no_delay(true), peerError);
      const bool loopback = !peerError && remote.address().is_loopback();
      std::make_shared<HttpConnection>(self, peer, std::move(socket), loopback)->start();
    }
    self->accept();
  });
}

bool Front::Impl::makeWay(const std::string* peer) {
  Connection* oldest = nullptr;
  for (Connection* c : connections) {
    if (peer && c->peer() != *peer) continue;
    if (!oldest || c->lastHeard() < oldest->lastHeard()) oldest = c;
  }
  if (!oldest) return false;
  handler.log("connection of " + oldest->peer() + " closed to make way for a new one");
  oldest->cut();
  return true;
}

Front::Front(net::io_context& io, FrontOptions options, FrontHandler& handler)
    : impl_(std::make_shared<Impl>(io, std::move(options), handler)) {}

Front::~Front() { stop(); }

bool Front::listen(std::uint16_t port, std::string* error) {
  error_code ec;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  impl_->accept();
  return true;
}

std::uint16_t Front::port() const {
  error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Front::clockMoving() {
  for (Connection* c : impl_->connections) c->noteWaitingBytes();
}

void Front::clockMoved() {
  const std::vector<Connection*> all(impl_->connections.begin(), impl_->connections.end());
  for (Connection* c : all) c->check(true);
}

void Front::stop() {
  error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->rest.cancel();
  const std::vector<Connection*> all(impl_->connections.begin(), impl_->connections.end());
  for (Connection* c : all) c->cut();
}

std::size_t Front::connectionCount() const { return impl_->open.load(); }

}  // namespace sandbox
