/*
 * Keeps the list of open WebSocket links and runs the package exchange on them. accept sets a
 * link's callbacks, turns away a session without a user and greets the others; from then on the
 * client's frames reach onFrame, which deciphers, checks and acknowledges them. Outgoing packages,
 * pushed events among them, pass through send, which enciphers, and closes with a status pass
 * through drop; both do nothing once open is false. An ended connection stays in the list until a
 * later accept, so the raw pointers its callbacks hold stay valid while they run.
 */
#include "sandbox/MessageHub.h"

#include <algorithm>

#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/WireCodec.h"

namespace sandbox {

namespace {

// Counted in bytes of the body before compression: 3999 go out plain, 4000 are compressed.
constexpr std::size_t kCompressFrom = 4000;

}  // namespace

// open falls as soon as a close begins, gone only in onDisconnected, so an entry can be closed and
// still wait for its link to end. userId stays empty for a refused session, which the log shows as
// "-".
struct MessageHub::Connection {
  std::unique_ptr<HubConnection> link;
  std::string userId;
  std::string sessionId;
  bool open = true;   // takes and sends packages
  bool gone = false;  // disconnected; freed at the next accept
};

MessageHub::MessageHub(SchoolService& service, SandboxStore& store, std::function<void(const std::string&)> log)
    : service_(service), store_(store), log_(std::move(log)) {}

// The callbacks capture this and a raw Connection pointer, so they are cleared before abort; none
// can then run into a hub that is being destroyed.
MessageHub::~MessageHub() {
  for (auto& c : connections_) {
    c->link->onBinary = nullptr;
    c->link->onProtocolError = nullptr;
    c->link->onDisconnected = nullptr;
    c->link->abort();
  }
}

std::size_t MessageHub::connectionCount() const {
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->open; }));
}

void MessageHub::accept(std::unique_ptr<HubConnection> link) {
  const std::string& path = link->path();
  // "/app/abc" gives the session "abc"; any other path gives an empty one. path is a reference got
  // from the link and is still used after the move below, which hands over the pointer and leaves
  // the link object where it is.
  const std::string session = path.rfind("/app/", 0) == 0 ? path.substr(5) : std::string();
  auto userId = service_.userOfSession(session);
  // Connections that ended are freed here, outside their own callbacks.
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->gone; }),
                     connections_.end());
  auto connection = std::make_unique<Connection>();
  connection->link = std::move(link);
  // The vector holds unique_ptrs, so this address stays the same when the vector grows or drops
  // other entries.
  Connection* c = connection.get();
  connections_.push_back(std::move(connection));
  c->link->onDisconnected = [this, c] {
    c->open = false;
    c->gone = true;
    if (log_) log_("WS close " + (c->userId.empty() ? std::string("-") : c->userId));
  };
  c->link->onProtocolError = [this, c](int code, const std::string& reason) {
    c->open = false;
    if (log_) log_("WS frame from " + (c->userId.empty() ? std::string("-") : c->userId) + " -> closed " +
                   std::to_string(code) + ": " + reason);
  };
  // Refused only after onDisconnected is set, so that this entry too is marked gone and freed
  // later. onBinary is not set yet, so nothing the client sends is handled.
  if (!userId) {
    if (log_) log_("WS " + path + " -> refused: unknown or revoked session");
    drop(c, 4001, "unknown or revoked session");
    return;
  }
  c->userId = *userId;
  c->sessionId = session;
  c->link->onBinary = [this, c](std::vector<std::uint8_t> message) { onFrame(c, message); };
  if (log_) log_("WS /app/<session> -> open for " + c->userId);
  // A member holds a few connections at most: the oldest makes way for a new one, so that one account cannot
  // hold the connections that others need.
  std::size_t held = 0;
  // Goes from the newest to the oldest, as new entries are added at the end. With a limit of 4,
  // the three newest others stay and the fourth is dropped, which makes four with the new one.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    Connection* other = it->get();
    if (other == c || !other->open || other->userId != c->userId) continue;
    if (++held >= kMaxConnectionsPerUser) {
      if (log_) log_("WS connection of " + c->userId + " closed to make way for a new one");
      drop(other, 1008, "too many connections of this account");
    }
  }
  // The same member on another session: the older connections hear that the account signed in elsewhere.
  for (auto& other : connections_) {
    // Runs after the limit was applied, so a connection just dropped is no longer open and gets no
    // notice. Connections on the same session are not told either.
    if (other.get() != c && other->open && other->userId == c->userId && other->sessionId != session) {
      wire::Header h;
      h.mainType = 2;
      h.serviceType = 2;
      h.pkgId = static_cast<std::uint64_t>(service_.nowMs());
      h.dataType = 0;
      h.toId = other->userId;
      send(other.get(), wire::encode(h));
    }
  }
  wire::Header ready;
  ready.mainType = 1;
  ready.pkgId = static_cast<std::uint64_t>(service_.nowMs());
  ready.dataType = 0;
  ready.toId = c->userId;
  send(c, wire::encode(ready));
}

void MessageHub::send(Connection* c, const std::vector<std::uint8_t>& package) {
  if (!c->open) return;
  c->link->sendBinary(wire::encrypt(package));
}

// open is cleared before the close, so a second drop or a later send does nothing. The entry is
// not erased here, which lets callers drop while they loop over connections_.
void MessageHub::drop(Connection* c, int code, const std::string& reason) {
  if (!c->open) return;
  c->open = false;
  c->link->close(code, reason);
}

void MessageHub::push(const OutboxEntry& entry) {
  for (auto& c : connections_) {
    if (!c->open || c->userId != entry.userId) continue;
    wire::Header h;
    h.pkgId = entry.pkgId;
    h.mainType = static_cast<std::uint8_t>(entry.mainType);
    h.serviceType = static_cast<std::uint8_t>(entry.serviceType);
    h.subType = static_cast<std::uint8_t>(entry.subType);
    h.dataType = 2;
    // A sender or group id that is not in hex form is replaced by the service's own id.
    h.fromId = wire::isHexId(entry.fromId) ? entry.fromId : std::string(wire::kServiceId);
    h.toId = entry.userId;
    h.groupId = wire::isHexId(entry.groupId) ? entry.groupId : std::string(wire::kServiceId);
    wire::Bytes body = wire::bytesOf(entry.body);
    if (body.size() >= kCompressFrom) {
      body = wire::compress(body);
      // The flag has to be in the header before encode, as it tells the receiver to inflate the
      // body.
      h.metaType |= wire::kMetaCompressed;
    }
    send(c.get(), wire::encode(h, body));
  }
}

void MessageHub::closeUser(const std::string& userId, const std::string& reason) {
  for (auto& c : connections_) {
    if (c->userId == userId) drop(c.get(), 4001, reason);
  }
}

void MessageHub::dropAll() {
  for (auto& c : connections_) {
    if (!c->open) continue;
    c->open = false;
    c->link->abort();
  }
}

void MessageHub::onFrame(Connection* c, const std::vector<std::uint8_t>& frame) {
  const auto plain = wire::decrypt(frame);
  const auto package = plain ? wire::decode(*plain) : std::nullopt;
  // Parts count from 1: index 3 of count 2 is refused, and a count of 0 refuses every index.
  if (!package || package->header.magic != 0xCAFF || package->header.index < 1 ||
      package->header.index > package->header.count) {
    if (log_) log_("WS frame from " + c->userId + " -> closed: not a package");
    drop(c, 1007, "not a package");
    return;
  }
  const wire::Header& in = package->header;
  if (in.has(wire::kMetaCompressed) && !wire::inflate(package->body)) {
    if (log_) log_("WS frame from " + c->userId + " -> closed: body does not inflate");
    drop(c, 1007, "body does not inflate");
    return;
  }
  // Answering an acknowledgement with another could go on without end.
  if (in.has(wire::kMetaSendAck)) return;  // the client does not acknowledge; nothing to settle
  std::string what;
  if (in.has(wire::kMetaReceipt)) {
    what = store_.ackOutbox(c->userId, in.pkgId) ? "receipt" : "receipt (unknown package)";
  } else if (in.mainType == 2 && in.serviceType == 1) {
    what = "heartbeat";
  } else if (in.mainType == 3 && in.serviceType == 1) {
    what = "offline request";
  } else {
    what = "package " + std::to_string(in.mainType) + "." + std::to_string(in.serviceType);
  }
  // The copy keeps the client's pkgId, by which it can match the answer. The answer is a single
  // package without a body, so part 2 of 3 is answered as 1 of 1, and the length that belonged to
  // the client's body is cleared.
  wire::Header ack = in;
  ack.metaType |= wire::kMetaSendAck;
  ack.dataType = 0;
  ack.count = 1;
  ack.index = 1;
  ack.length.reset();
  // The line is written before the answer leaves, so whoever has the answer finds the line.
  std::vector<OutboxEntry> pending;
  // The comparison needs what as it was set above, before the count is added for the log.
  if (what == "offline request") {
    pending = store_.pendingOutbox(c->userId);
    what += ", " + std::to_string(pending.size()) + " waiting";
  }
  if (log_) log_("WS " + what + " from " + c->userId + " -> ack");
  send(c, wire::encode(ack));
  // The events follow the acknowledgement. push goes by member, so the member's other open
  // connections get them too.
  for (const auto& entry : pending) push(entry);
}

}  // namespace sandbox
