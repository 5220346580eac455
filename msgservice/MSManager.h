#pragma once
// KLTMSManager: the process-wide client of the message service. It owns the one WebSocket connection (URL
// "<base address>/<session id>" with the "X-CLIENT-…" identification headers), writes queued messages one at a
// time on its own serial queue, enciphers and deciphers whole packages when encryption is on, keeps a heartbeat
// while connected, answers the service's acknowledgement requests, closes for good when the account signs in on
// another device, and tells its listeners about connections, drops, reachability and the application going to
// the background and coming back. Received messages reach the listeners of msMessageManager().
//
// Threads: socket events, application notifications, reachability reports and both timers (heartbeat and
// delayed reconnection) run on the main thread; writes run on the serial queue; every operation may be called
// from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "msgservice/MessageManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"

namespace net {
class WebSocket;
}

class KLTMSManager;
class KLTMSAutoConnectManager;

// The code and text reported with every disconnection.
struct KLTMSError {
  std::int64_t errCode = 0;
  std::string errDesc;

  KLTMSError() = default;
  KLTMSError(std::int64_t code, std::optional<std::string> desc)
      : errCode(code), errDesc(errDescWithCode(code, desc)) {}
  static KLTMSError errorWithCode(std::int64_t code, std::optional<std::string> desc) { return {code, desc}; }
  // 1001 and 1000 have texts of their own; any other code keeps the given text, or "未知原因" without one.
  static std::string errDescWithCode(std::int64_t code, const std::optional<std::string>& desc);
  // "<code> : <text>"
  std::string description() const;
};

// Listeners of the connection manager; every operation is optional.
class KLTMSManagerDelegate {
 public:
  virtual ~KLTMSManagerDelegate() = default;
  virtual void kltmsManagerNetworkUnReachability(KLTMSManager&) {}
  virtual void kltmsManagerNetworkReachability(KLTMSManager&) {}
  virtual void kltmsManagerwillConnect(KLTMSManager&) {}
  virtual void kltmsManagerDidConnect(KLTMSManager&) {}
  // The connection ended; `isAutoLogin` tells whether one of the quick automatic reconnections will follow (once
  // they are used up, the attempts go on at a slow pace).
  virtual void kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError&, bool /*isAutoLogin*/) {}
  // The account signed in on another device; the connection is closed for good.
  virtual void kltmsManagerUserLoginWithOtherDevice(KLTMSManager&, const KLTMSMessagePtr&) {}
  virtual void kltmsManagerWillEnterForeground(KLTMSManager&) {}
  virtual void kltmsManagerDidEnterBackground(KLTMSManager&) {}
};

// What the auto-connect manager tells the connection manager.
class KLTMSAutoConnectManagerDelegate {
 public:
  virtual ~KLTMSAutoConnectManagerDelegate() = default;
  virtual void msAutoConnectManagerNetworkReachability(KLTMSAutoConnectManager&) {}
  virtual void msAutoConnectManagerNetworkUnReachability(KLTMSAutoConnectManager&) {}
  virtual void msAutoConnectManagerLoginInOtherDevice(KLTMSAutoConnectManager&) {}
};

class KLTMSManager : public std::enable_shared_from_this<KLTMSManager>,
                     public KLTMSMessageManagerDelegate,
                     public KLTMSInternalMessageManagerDelegate,
                     public KLTMSAutoConnectManagerDelegate {
 public:
  // The single manager of the process.
  static std::shared_ptr<KLTMSManager> shareInstance();
  // A manager of one's own (tests); it behaves like the single one.
  static std::shared_ptr<KLTMSManager> create();
  ~KLTMSManager() override;

  // The base address the session id is appended to, e.g. "ws://host:port/app".
  static void setWSServerAddress(std::string address);
  static std::string wsServerAddress();

  // Sets one request header; ignored when either is missing.
  void addWSLinkHeadField(std::optional<std::string> value, std::optional<std::string> field);
  net::Headers urlHeadFields() const;

  void addDelegate(const std::shared_ptr<KLTMSManagerDelegate>& delegate, dispatch::QueuePtr queue) {
    multicast_.addDelegate(delegate, std::move(queue));
  }
  void removeDelegate(const KLTMSManagerDelegate* delegate, const dispatch::QueuePtr& queue = nullptr) {
    multicast_.removeDelegate(delegate, queue);
  }

  // 0 connecting, 1 open, 2 closing, 3 closed (also without a socket).
  int connectState() const;

  bool openEncryption() const { return openEncryption_; }
  void setOpenEncryption(bool v) { openEncryption_ = v; }
  bool canCompress() const { return canCompress_; }
  void setCanCompress(bool v) { canCompress_ = v; }
  std::int64_t canCompressWithMinLimit() const { return canCompressWithMinLimit_; }
  void setCanCompressWithMinLimit(std::int64_t v) { canCompressWithMinLimit_ = v; }
  double heartBeatTimeInterval() const { return heartBeatTimeInterval_; }
  void setHeartBeatTimeInterval(double seconds) { heartBeatTimeInterval_ = seconds; }
  std::string msUserId() const;
  void setMsUserId(std::string id);
  std::string sessionId() const;
  const std::shared_ptr<KLTMSMessageManager>& msMessageManager() const { return msMessageManager_; }
  const std::shared_ptr<KLTMSAutoConnectManager>& autoLoginManager() const { return autoLoginManager_; }
  KLTMSSendMessageManager& sendMessageManager() { return sendMessageManager_; }
  const dispatch::QueuePtr& queue() const { return queue_; }

  // Connection.
  void connectWithSession(std::string sessionId, std::string msUserId);
  // Opens a new connection unless the network is down, one is open or no session is known.
  void connect();
  void reConnect();
  // Drops the current socket and reports the messages not yet acknowledged as cancelled.
  void unNetworkDisConnect();
  // Closes and switches automatic reconnection off.
  void disConnect();
  // Closes an open connection; the socket stays until its close is reported.
  void offLine();
  void reset();

  // Sending: each does nothing unless the connection is open; the message is changed in place.
  void sendToId(const KLTMSMessagePtr& message, const std::string& toId);
  void sendGroupId(const KLTMSMessagePtr& message, const std::string& groupId);
  void sendBoardCast(const KLTMSMessagePtr& message);
  void sendEcho(const KLTMSMessagePtr& message);
  void sendAck(const KLTMSMessagePtr& receipt);
  // Answers an acknowledgement request ahead of everything waiting.
  void sendAckCode(const KLTMSMessage& received);
  // A heartbeat ahead of everything waiting.
  void sendHeartBeat();
  void doNextMessage();
  void pressCompressStatusWithMessage(KLTMSMessage& message) const;
  bool isNeedCompressWithMessage(const KLTMSMessage& message) const;

  // Heartbeat on the main queue every heartBeatTimeInterval seconds.
  void addTimeOutRunLoop();
  void removeTimeOutRunLoop();
  bool heartBeatRunning() const;

  // Application life cycle (also reached through the application notifications).
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  void processLoginOnOtherDevice(const KLTMSMessagePtr& message);

  // Message bookkeeping events.
  void msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& message) override;
  void msMessageManagerSendMessageDidFailed(KLTMSMessageManager&, const KLTMSMessagePtr& message,
                                            const foundation::Error&) override;
  bool msMessageManagerReviceSendAck(KLTMSMessageManager&, const KLTMSMessagePtr& ack) override;
  void msMessageManagerDidSendSystemMessage(KLTMSMessageManager&, const KLTMSMessagePtr&) override {}
  bool msMessageManagerMessgeIsSendDone(KLTMSMessageManager&, const KLTPackage& package) override;
  std::vector<KLTMSMessagePtr> msMessageManagerNotSendDoneMessage(KLTMSMessageManager&) override;
  // Auto-connect manager events.
  void msAutoConnectManagerNetworkReachability(KLTMSAutoConnectManager&) override;
  void msAutoConnectManagerNetworkUnReachability(KLTMSAutoConnectManager&) override;

 private:
  KLTMSManager();
  void setUp();
  void setDefaultField();
  // Socket events; `generation` names the socket they came from, and events of any socket but the current one
  // are ignored (a dropped socket's late close must not tear down a fresh connection).
  void socketOpened(std::uint64_t generation);
  void socketReceived(std::uint64_t generation, const foundation::Bytes& data, bool isText);
  void socketEnded(std::uint64_t generation, std::int64_t code, std::optional<std::string> reason);
  std::shared_ptr<net::WebSocket> currentSocket() const;
  void enqueue(const KLTMSMessagePtr& message, bool first);

  mutable std::mutex mutex_;
  std::string innerSessionId_;
  std::string msUserId_;
  net::Headers urlHeadFields_;
  std::shared_ptr<net::WebSocket> socket_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<dispatch::Timer> heartBeatTimer_;

  std::atomic<bool> openEncryption_{false};
  std::atomic<bool> canCompress_{false};
  std::atomic<std::int64_t> canCompressWithMinLimit_{4000};
  std::atomic<double> heartBeatTimeInterval_{20.0};

  dispatch::QueuePtr queue_;
  KLTMSMulticastDelegate<KLTMSManagerDelegate> multicast_;
  std::shared_ptr<KLTMSMessageManager> msMessageManager_;
  KLTMSSendMessageManager sendMessageManager_;
  std::shared_ptr<KLTMSAutoConnectManager> autoLoginManager_;
  foundation::ObserverToken backgroundObserver_;
  foundation::ObserverToken foregroundObserver_;
};
