/*
 * Checks incoming packages, joins them into messages and hands these to the listeners, and keeps
 * the lists of outgoing messages. A package that passes the header checks goes either to the
 * acknowledgement path or to the collector, which holds the parts of a message until the last one
 * arrives. What is refused on the way is counted by reason instead of being reported to the
 * listeners. Outgoing messages move from waiting to sending, and leave that list when acknowledged
 * or failed. Each of the three lists has its own mutex, and no two of them are held at once.
 */
#include "msgservice/MessageManager.h"

#include <algorithm>

// ---- KLTMSRevicedMessageManager

bool KLTMSRevicedMessageManager::isValidPkg(const KLTPackage& package) {
  // Indices start at 1, so a package with a count of 0 is never valid.
  const auto index = package.head.pkgIndex();
  return index >= 1 && index <= package.head.pkgCount();
}

// The caller must hold mutex_. Age is measured from the first part to arrive; later parts do not
// extend it.
std::size_t KLTMSRevicedMessageManager::expireLocked(dispatch::TimePoint now) {
  return std::erase_if(pending_, [&](const auto& entry) { return now - entry.second.started >= limits_.completionTime; });
}

KLTMSRevicedMessageManager::Outcome KLTMSRevicedMessageManager::addPkgToRevicedPkgs(KLTPackage package) {
  Outcome outcome;
  if (!isValidPkg(package)) {
    outcome.dropped = KLTMSDropReason::BadIndex;
    return outcome;
  }
  // Count and size are read now because the package is moved into the set further down.
  const std::uint32_t count = package.head.pkgCount();
  const std::size_t bytes = package.contentData.size();
  if (bytes > limits_.maxMessageBytes) {
    outcome.dropped = KLTMSDropReason::TooLarge;
    return outcome;
  }
  if (count == 1) {  // a whole message in one package: nothing to keep
    std::vector<const KLTPackage*> one{&package};
    outcome.message = KLTMSMessage::mergeOrderedPkgs(std::move(one));
    return outcome;
  }

  // Declared outside the locked block so that the bodies are joined after the mutex is released.
  std::vector<KLTPackage> complete;
  {
    std::lock_guard lock(mutex_);
    const auto now = dispatch::now();
    // Expiry comes before the lookup: it frees room under the limit on pending messages, and a
    // part that arrives too late starts a new set instead of joining an expired one.
    outcome.expired = expireLocked(now);
    const std::uint64_t key = package.head.pkgIdNumber();
    auto it = pending_.find(key);
    if (it == pending_.end()) {
      // Only a new message is refused when the table is full; parts of messages already pending
      // are still taken. The refusal is reported as TooLarge too.
      if (pending_.size() >= limits_.maxPendingMessages) {
        outcome.dropped = KLTMSDropReason::TooLarge;
        return outcome;
      }
      it = pending_.emplace(key, Pending{}).first;
      it->second.count = count;
      it->second.started = now;
    }
    Pending& set = it->second;
    // All parts of one id must state the same count. A part that disagrees is dropped, and the set
    // collected so far stays.
    if (set.count != count) {
      outcome.dropped = KLTMSDropReason::Conflicting;
      return outcome;
    }
    // Recording the index also detects repeats, before the size is added, so a part sent twice
    // does not count twice towards the limit.
    if (!set.indices.insert(package.head.pkgIndex()).second) {
      outcome.dropped = KLTMSDropReason::Duplicate;
      return outcome;
    }
    // With a limit of 10000 bytes and 8000 already held, a part of 4000 ends the whole set.
    if (set.bytes + bytes > limits_.maxMessageBytes) {
      pending_.erase(it);  // the whole message is too large: forget what came of it
      outcome.dropped = KLTMSDropReason::TooLarge;
      return outcome;
    }
    set.bytes += bytes;
    set.packages.push_back(std::move(package));
    // Enough as a test for completeness: the indices are distinct and each lies between 1 and
    // count, so as many indices as count means none is missing.
    if (set.indices.size() < set.count) return outcome;
    complete = std::move(set.packages);
    pending_.erase(it);
  }
  // Every index 1…count is present exactly once: place each package at its index, then join.
  std::vector<const KLTPackage*> ordered(complete.size());
  // Parts that arrived as 2, 3, 1 go to slots 1, 2, 0, which saves a sort. The pointers refer to
  // `complete`, which outlives the join.
  for (const auto& p : complete) ordered[p.head.pkgIndex() - 1] = &p;
  outcome.message = KLTMSMessage::mergeOrderedPkgs(std::move(ordered));
  return outcome;
}

// Counts parts, not messages: two pending messages with 3 and 1 parts received give 4.
std::size_t KLTMSRevicedMessageManager::pendingPackageCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [key, set] : pending_) n += set.packages.size();
  return n;
}

std::size_t KLTMSRevicedMessageManager::pendingMessageCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void KLTMSRevicedMessageManager::resetData() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

// ---- KLTMSSendMessageManager

void KLTMSSendMessageManager::addMessage(KLTMSMessagePtr message) {
  if (!message) return;
  std::lock_guard lock(waitingMutex_);
  willSendMessages_.push_back(std::move(message));
}

// For messages that must overtake the queue. Of several inserted this way, the last one goes out
// first.
void KLTMSSendMessageManager::insertMessageAtFirstIndex(KLTMSMessagePtr message) {
  if (!message) return;
  std::lock_guard lock(waitingMutex_);
  willSendMessages_.push_front(std::move(message));
}

KLTMSMessagePtr KLTMSSendMessageManager::nextMessage() {
  KLTMSMessagePtr message;
  {
    std::lock_guard lock(waitingMutex_);
    if (willSendMessages_.empty()) return nullptr;
    message = std::move(willSendMessages_.front());
    willSendMessages_.pop_front();
  }
  // The message is listed as sending before the caller receives it, so an acknowledgement that
  // comes right after the write finds it. The waiting lock is already released here.
  std::lock_guard lock(sendingMutex_);
  sendingMessages_.push_back(message);
  return message;
}

// Matches by package id, since the acknowledgement is a different object from the message sent.
// Returns false when no message with that id is being sent, as for a repeated acknowledgement.
bool KLTMSSendMessageManager::processSendDoneMessageWith(const KLTMSMessage& ack) {
  const auto id = ack.packageHeader().pkgIdNumber();
  std::lock_guard lock(sendingMutex_);
  auto it = std::find_if(sendingMessages_.begin(), sendingMessages_.end(),
                         [&](const KLTMSMessagePtr& m) { return m->packageHeader().pkgIdNumber() == id; });
  if (it == sendingMessages_.end()) return false;
  sendingMessages_.erase(it);
  return true;
}

// The message joins the failed list before it leaves the sending list, so for a moment it may be
// seen in both but not missing from both. Removal compares the pointers, not the ids.
void KLTMSSendMessageManager::appendToFailedMessage(const KLTMSMessagePtr& message) {
  if (!message) return;
  {
    std::lock_guard lock(failedMutex_);
    failedMessages_.push_back(message);
  }
  std::lock_guard lock(sendingMutex_);
  std::erase(sendingMessages_, message);
}

// Returns a copy of the list, so the caller can walk it without the lock; the messages themselves
// are shared.
std::vector<KLTMSMessagePtr> KLTMSSendMessageManager::sendFailedMessages() const {
  std::lock_guard lock(failedMutex_);
  return failedMessages_;
}

std::vector<KLTMSMessagePtr> KLTMSSendMessageManager::sendingMessages() const {
  std::lock_guard lock(sendingMutex_);
  return sendingMessages_;
}

std::vector<KLTMSMessagePtr> KLTMSSendMessageManager::unSendMessages() const {
  std::lock_guard lock(waitingMutex_);
  return {willSendMessages_.begin(), willSendMessages_.end()};
}

// The lists are emptied one after another, each under its own lock, not as a single step.
void KLTMSSendMessageManager::resetData() {
  {
    std::lock_guard lock(waitingMutex_);
    willSendMessages_.clear();
  }
  {
    std::lock_guard lock(sendingMutex_);
    sendingMessages_.clear();
  }
  std::lock_guard lock(failedMutex_);
  failedMessages_.clear();
}

// ---- KLTMSMessageManager

std::shared_ptr<KLTMSMessageManager> KLTMSMessageManager::create(KLTMSRevicedMessageManager::Limits limits) {
  // The manager must be owned by a shared_ptr from the start, because its methods call
  // shared_from_this().
  return std::shared_ptr<KLTMSMessageManager>(new KLTMSMessageManager(limits));
}

// Only announces the message to the listeners; it puts nothing in a queue itself. The lambda holds
// the manager and the message, so both live as long as the call does.
void KLTMSMessageManager::sendMessage(const KLTMSMessagePtr& message) {
  sendStatus_ = 1;
  auto self = shared_from_this();
  multicast_.invoke([self, message](KLTMSMessageManagerDelegate& l) { l.msMessageManagerWillSendMessage(*self, message); });
}

void KLTMSMessageManager::revicedPackage(std::span<const std::uint8_t> data) {
  // Must come first: the checks below read the leading bytes and the header, which need all 84
  // bytes.
  if (data.size() < KLTPackageHeader::kHeadLength) {
    countDrop(KLTMSDropReason::TooShort);
    return;
  }
  if (data[0] != 0xCA || data[1] != 0xFF) {
    countDrop(KLTMSDropReason::BadMagic);
    return;
  }
  KLTPackage package = KLTPackage::initWithNetPackageData(data);
  if (!KLTMSRevicedMessageManager::isValidPkg(package)) {
    countDrop(KLTMSDropReason::BadIndex);
    return;
  }
  // The length field must agree with the bytes that came: a package cut short or padded is not trusted.
  if (package.head.pkgLength() != package.contentData.size()) {
    countDrop(KLTMSDropReason::LengthMismatch);
    return;
  }
  // The acknowledgement path also gets the raw bytes, from which it builds a message of its own;
  // the other path takes the package over.
  if (isPackageSendAck(package)) {
    processSendPkgStatus(package, data);
  } else {
    processRevicedBussnessDataPkg(std::move(package));
  }
}

void KLTMSMessageManager::processRevicedBussnessDataPkg(KLTPackage package) {
  auto outcome = revicedManager_.addPkgToRevicedPkgs(std::move(package));
  // One drop is counted for each expired message, however many parts it had. Expired messages and
  // a refusal of the current package can come from the same call.
  for (std::size_t i = 0; i < outcome.expired; ++i) countDrop(KLTMSDropReason::Expired);
  if (outcome.dropped) countDrop(*outcome.dropped);
  // Empty while parts are still missing, as well as after a drop.
  if (!outcome.message) return;
  KLTMSMessagePtr message = std::move(outcome.message);
  // A compressed body is inflated once here, so that a body that does not inflate never reaches a listener and
  // the listeners read the prepared content.
  if (!message->prepareContent()) {
    countDrop(KLTMSDropReason::BadBody);
    return;
  }
  auto self = shared_from_this();
  // Main types 1 and 2 are acknowledgement requests and heartbeats, which go to a separate
  // callback so that listeners for data do not see them.
  if (message->mainType() == 1 || message->mainType() == 2) {
    multicast_.invoke(
        [self, message](KLTMSMessageManagerDelegate& l) { l.msMessageManagerDidRevicedSystemMsg(*self, message); });
  } else {
    multicast_.invoke([self, message](KLTMSMessageManagerDelegate& l) { l.msMessageManagerDidReviced(*self, message); });
  }
}

void KLTMSMessageManager::processSendPkgStatus(const KLTPackage& package, std::span<const std::uint8_t> data) {
  auto internal = internalDelegate_.lock();
  auto ack = KLTMSMessage::initWithNetPackageData(data);
  if (isSystemMsgPkg(package)) {
    // An acknowledged system message is settled with the internal delegate alone; the listeners
    // are not told.
    if (internal && internal->msMessageManagerReviceSendAck(*this, ack)) {
      internal->msMessageManagerDidSendSystemMessage(*this, ack);
    }
    return;
  }
  if (internal) {
    internal->msMessageManagerMessgeIsSendDone(*this, package);
    // The internal delegate decides whether the acknowledgement counts: false ends it here.
    // Without an internal delegate the listeners are told directly.
    if (!internal->msMessageManagerReviceSendAck(*this, ack)) return;
  }
  auto self = shared_from_this();
  multicast_.invoke([self, ack](KLTMSMessageManagerDelegate& l) { l.msMessageManagerDidSendMessage(*self, ack); });
}

// The unfinished messages come from the internal delegate, so without one nothing is reported.
// Each message gets a callback of its own.
void KLTMSMessageManager::cancelSend() {
  auto internal = internalDelegate_.lock();
  if (!internal) return;
  auto self = shared_from_this();
  for (auto& message : internal->msMessageManagerNotSendDoneMessage(*this)) {
    multicast_.invoke(
        [self, message](KLTMSMessageManagerDelegate& l) { l.msMessageManagerCancelledMessage(*self, message); });
  }
}

// Forgets half-received messages but keeps the drop counters, which go on adding up.
void KLTMSMessageManager::resetData() {
  sendStatus_ = 0;
  revicedManager_.resetData();
}

// The counters are read one by one, so the sum may miss drops counted meanwhile.
std::uint64_t KLTMSMessageManager::droppedTotal() const {
  std::uint64_t total = 0;
  for (const auto& d : drops_) total += d.load();
  return total;
}
