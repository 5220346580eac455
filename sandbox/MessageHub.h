#pragma once
// The message service: WebSocket connections on "/app/<session id>" of the sandbox's port. Every binary frame
// is one XXTEA-enciphered package (84-byte header, body). On connecting, a live session gets the system-ready
// message; the client's offline request is answered with every business event still waiting for its receipt;
// every package the client sends is acknowledged (its header with the send-ack flag, no body), heartbeats
// included; a receipt settles its event. Events are pushed at once to every open connection of their member. A
// second session of the same member connecting tells the older connections that the account signed in elsewhere.
// Unknown sessions and garbage frames are closed with a reason. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWebSocket;

namespace sandbox {

class SchoolService;
class SandboxStore;
struct OutboxEntry;

class MessageHub {
 public:
  // The largest frame and message a connection takes: one package with the largest body a receiver inflates
  // (16 MiB), its 84-byte header and its cipher's words, with room to spare. Past it the connection closes with
  // 1009 before the rest is read.
  static constexpr std::size_t kMaxMessageBytes = (16u << 20) + (64u << 10);

  MessageHub(SchoolService& service, SandboxStore& store, std::function<void(const std::string&)> log);
  ~MessageHub();

  // Takes a socket whose handshake the HTTP server accepted.
  void accept(std::unique_ptr<QWebSocket> socket);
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
