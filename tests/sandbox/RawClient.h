#pragma once
// A client on a raw connection for the sandbox's tests: bytes written as given (pipelined, cut anywhere, broken on
// purpose), and the answers read back as they come.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"

namespace sandboxtest {

// One connection written byte for byte, and the answers read back as they come.
struct RawClient {
  struct Reply {
    int status = 0;  // 0: the connection closed before a whole answer came
    QByteArray head, body;
  };

  QTcpSocket socket;
  QByteArray in;

  explicit RawClient(std::uint16_t port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(dispatch::runMainUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  }

  // Writes and waits until the bytes are with the system (the server reads them meanwhile).
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    dispatch::runMainUntil([&] { return socket.bytesToWrite() == 0 || !connected(); });
  }
  bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

  // A whole answer, when one has come.
  std::optional<Reply> answer() {
    in += socket.readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    Reply reply;
    reply.head = in.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : reply.head.split('\n')) {
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    if (in.size() < end + 4 + length) return std::nullopt;
    reply.body = in.mid(end + 4, length);
    reply.status = reply.head.mid(9, 3).toInt();
    in.remove(0, end + 4 + length);
    return reply;
  }
  Reply next() {
    std::optional<Reply> reply;
    dispatch::runMainUntil([&] { return (reply = answer()) || !connected(); });
    if (!reply) reply = answer();
    return reply.value_or(Reply{});
  }
  bool waitClosed() {
    return dispatch::runMainUntil([&] {
      in += socket.readAll();
      return !connected();
    });
  }
};

}  // namespace sandboxtest
