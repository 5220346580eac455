#pragma once
// The message service: WebSocket connections on "/app/<session id>" of the sandbox's port. Every binary frame
// is one XXTEA-enciphered package (84-byte header, body). On connecting, a live session gets the system-ready
// message; the client's offline request is answered with every business event still waiting for its receipt;
// every package the client sends is acknowledged (its header with the send-ack flag, no body), heartbeats
// included; a receipt settles its event. Events are pushed at once to every open connection of their member. A
// second session of the same member connecting tells the older connections that the account signed in elsewhere;
// a member holds kMaxConnectionsPerUser connections at most. Unknown sessions and garbage frames are closed with a
// reason. The event loop's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

// One message-service connection whose handshake was answered, as the hub uses it. The callbacks are set by the
// hub once it takes the connection and are called from the event loop, never inside a call of this interface;
// onDisconnected is called once, last.
class HubConnection {
 public:
  virtual ~HubConnection() = default;
  // The decoded path of the handshake's request, "/app/<session id>".
  virtual const std::string& path() const = 0;
  // Sends one binary message; nothing once the connection is closing.
  virtual void sendBinary(const std::vector<std::uint8_t>& message) = 0;
  // Sends a close frame with the status and reason; the connection ends when the client has taken it.
  virtual void close(int code, const std::string& reason) = 0;
  // Cuts the connection without a close frame.
  virtual void abort() = 0;

  std::function<void(std::vector<std::uint8_t> message)> onBinary;  // a whole binary message of the client
  // The client broke the protocol; the connection is closing with that status.
  std::function<void(int code, const std::string& reason)> onProtocolError;
  std::function<void()> onDisconnected;
};

class SchoolService;
class SandboxStore;
struct OutboxEntry;

class MessageHub {
 public:
  // The largest frame and message a connection takes: one package with the largest body a receiver inflates
  // (16 MiB), its 84-byte header and its cipher's words, with room to spare. Past it the connection closes with
  // 1009 before the rest is read.
  static constexpr std::size_t kMaxMessageBytes = (16u << 20) + (64u << 10);
  // Open connections of one member; a new one past it closes the oldest (1008).
  static constexpr std::size_t kMaxConnectionsPerUser = 4;

  MessageHub(SchoolService& service, SandboxStore& store, std::function<void(const std::string&)> log);
  ~MessageHub();

  // Takes a connection whose handshake was answered.
  void accept(std::unique_ptr<HubConnection> connection);
  // Sends an event to the member's open connections (it stays in the outbox until its receipt).
  void push(const OutboxEntry& entry);
  // Closes every connection of the member (its sessions were revoked).
  void closeUser(const std::string& userId, const std::string& reason);
  // Cuts every connection without a close frame (the service went away).
  void dropAll();
  std::size_t connectionCount() const;

 private:
  struct Connection;
  void onFrame(Connection* connection, const std::vector<std::uint8_t>& frame);
  void send(Connection* connection, const std::vector<std::uint8_t>& package);
  void drop(Connection* connection, int code, const std::string& reason);

  SchoolService& service_;
  SandboxStore& store_;
  std::function<void(const std::string&)> log_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace sandbox
