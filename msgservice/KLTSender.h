#pragma once
// An older forwarder of a message's sending steps: each call reaches the delegate on a later turn of the main
// queue. The sender pool reports through its own notifications and does not use it.
#include <memory>

#include "store/KLTMessageEntity.h"

class KLTSenderProtocol {
 public:
  virtual ~KLTSenderProtocol() = default;
  virtual void willSendMessage(const KLTMessageEntityPtr& message) { (void)message; }
  virtual void didSendMessage(const KLTMessageEntityPtr& message) { (void)message; }
  virtual void failSendMessage(const KLTMessageEntityPtr& message) { (void)message; }
};

class KLTSender {
 public:
  void initSender() {}

  std::shared_ptr<KLTSenderProtocol> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KLTSenderProtocol>& d) { delegate_ = d; }

  // Each queues the same call on the delegate on the main queue; a delegate gone by then is not called.
  void willSendMessage(const KLTMessageEntityPtr& message) const;
  void didSendMessage(const KLTMessageEntityPtr& message) const;
  void failSendMessage(const KLTMessageEntityPtr& message) const;

 private:
  std::weak_ptr<KLTSenderProtocol> delegate_;
};
