#pragma once
// One message of the message service: a package header and a body. The client makes messages to send
// (heartbeats, the offline-message request, receipts, answers to acknowledgement requests, data messages) and
// the receive side makes them from received packages. A body flagged as compressed (metaType 0x100) is carried
// compressed and inflated when contentData() is read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgservice/Package.h"
#include "platform/foundation/JsonFwd.h"

class KLTMSMessage {
 public:
  // Messages the client makes are never split; received ones are cut in pieces of 4000 bytes when split.
  static constexpr std::uint32_t kUnlimitedPackageSize = 0xFFFFFFFFu;
  static constexpr std::uint32_t kReceivedPackageSize = 4000;

  // A message made by the client: a new default header with a fresh package id, pkgCount for the content,
  // dataType 1 with a body and 0 without, not compressed.
  explicit KLTMSMessage(std::optional<foundation::Bytes> content = std::nullopt);
  virtual ~KLTMSMessage() = default;

  static std::shared_ptr<KLTMSMessage> initWithContent(std::optional<foundation::Bytes> content);
  // The file's bytes as content (an unreadable file gives an empty body).
  static std::shared_ptr<KLTMSMessage> initWithFile(const std::string& path);
  // A received message: the first 84 bytes are the header, the rest the body. Nothing for fewer than 84 bytes.
  static std::shared_ptr<KLTMSMessage> initWithNetPackageData(std::span<const std::uint8_t> data);
  // A copy with the same header and the body as carried (compressed or not), split in pieces of 4000 bytes.
  static std::shared_ptr<KLTMSMessage> initWithMessage(const KLTMSMessage& message);
  std::shared_ptr<KLTMSMessage> mutableCopy() const { return initWithMessage(*this); }
  // A new T made from this message; T is constructible from a const KLTMSMessage& (its copy). Like every copy
  // made by initWithMessage, it would be split in pieces of 4000 bytes.
  template <class T>
  std::shared_ptr<T> toSubClassObject() const {
    auto copy = std::make_shared<T>(*this);
    copy->setPackageMaxSize(kReceivedPackageSize);
    return copy;
  }
  // One message from the packages of one package id, joined in index order under the header of the first;
  // nothing for an empty list.
  static std::shared_ptr<KLTMSMessage> mergePkgsToMessage(std::vector<KLTPackage> packages);
  // The same from packages already in index order, joined without copying them twice.
  static std::shared_ptr<KLTMSMessage> mergeOrderedPkgs(std::vector<const KLTPackage*> ordered);

  const KLTPackageHeader& packageHeader() const { return head_; }
  // Header access for callers that set fields the message operations below do not cover.
  KLTPackageHeader& mutableHeader() { return head_; }

  std::string pkgId() const { return head_.pkgId(); }
  std::string fromId() const { return head_.fromId(); }
  void setFromId(std::string_view id) { head_.setFromId(id); }
  std::string toId() const { return head_.toId(); }
  void setToId(std::string_view id) { head_.setToId(id); }
  std::string groupId() const { return head_.groupId(); }
  void setGroupId(std::string_view id) { head_.setGroupId(id); }
  std::int8_t status() const { return head_.status(); }
  void setStatus(std::int8_t v) { head_.setStatus(v); }
  std::uint8_t mainType() const { return head_.mainType(); }
  void setMainType(std::uint8_t v) { head_.setMainType(v); }
  std::uint8_t serviceType() const { return head_.serviceType(); }
  void setServiceType(std::uint8_t v) { head_.setServiceType(v); }
  std::uint8_t subType() const { return head_.subType(); }
  void setSubType(std::uint8_t v) { head_.setSubType(v); }
  void setMainType(std::uint8_t main, std::uint8_t service, std::uint8_t sub) {
    head_.setMainType(main);
    head_.setServiceType(service);
    head_.setSubType(sub);
  }
  std::uint8_t dataType() const { return head_.dataType(); }
  void setDataType(std::uint8_t v) { head_.setDataType(v); }
  std::uint32_t metaType() const { return head_.metaType(); }
  void setMetaType(std::uint32_t v) { head_.setMetaType(v); }
  bool isDestationMetaType(std::uint32_t flags) const { return head_.isDestationMetaType(flags); }
  // The source-platform bits of metaType.
  std::uint32_t sourcPlatfrom() const { return metaType() & 0xF8; }

  // The body as carried.
  const foundation::Bytes& pkgData() const { return transData_; }
  // The body, inflated when it is flagged as compressed; nothing when it does not inflate (or would pass 16 MB).
  std::optional<foundation::Bytes> contentData() const;
  // Inflates a compressed body once and keeps the result for contentData(); false when it does not inflate.
  // The receive side calls it before a message is handed to listeners on other threads.
  bool prepareContent();

  bool isCompressed() const { return isDestationMetaType(KLTPkgMetaCompressed); }
  bool isCompressData() const { return isCompressed(); }
  // The compression switch: YES compresses the body and sets 0x100, NO inflates it and clears the flag.
  void setIsCompressed(bool compressed);
  // When the flags are not all set yet: sets them and compresses the body (left as it was if that fails).
  void addMetaType(std::uint32_t flags);
  // When the flags are all set: inflates the body and clears them (left as it was if the body does not inflate).
  void removeMetaType(std::uint32_t flags);
  bool compressData();
  bool unCompressData();

  // One package with a copy of the header, the body as carried, count 1 and index 1.
  KLTPackage package() const;
  // The body cut in pieces of at most packageMaxSize bytes, numbered 1…count.
  std::vector<KLTPackage> multPackages() const;
  // ⌈length / packageMaxSize⌉.
  std::uint32_t getPkgCount(std::size_t length) const;
  void addPkgToMessage(const KLTPackage& package);
  void addPkgsToMessage(const std::vector<KLTPackage>& packages);

  // A fresh package id: the time in milliseconds, as 16 hex digits, and never the same twice in one process (two
  // ids asked for in one millisecond take consecutive numbers), so an acknowledgement settles exactly one message.
  static std::string pkgIdFromTimestamp();

  bool isRevicedPackage() const { return isRevicedPackage_; }
  void setIsRevicedPackage(bool v) { isRevicedPackage_ = v; }
  std::uint32_t packageMaxSize() const { return packageMaxSize_; }
  void setPackageMaxSize(std::uint32_t v) { packageMaxSize_ = v; }

  // {"header": {…}} pretty-printed.
  std::string description() const;

 protected:
  struct ReceivedTag {};
  KLTMSMessage(ReceivedTag, std::span<const std::uint8_t> data);
  // The body replaced; drops the prepared content.
  void setBody(foundation::Bytes body);

  KLTPackageHeader head_;

 private:
  foundation::Bytes transData_;
  std::optional<foundation::Bytes> preparedContent_;
  bool isRevicedPackage_ = false;
  std::uint32_t packageMaxSize_ = kUnlimitedPackageSize;
};

using KLTMSMessagePtr = std::shared_ptr<KLTMSMessage>;

// The answer to the service's acknowledgement request (1, 1, 0).
class KLTAckMessage : public KLTMSMessage {
 public:
  // Body "ping"; the type is not used.
  explicit KLTAckMessage(std::uint8_t type = 0);
  // The copy of a message (see toSubClassObject).
  explicit KLTAckMessage(const KLTMSMessage& message) : KLTMSMessage(message) {}
  // The answer to a received request: its content echoed.
  static std::shared_ptr<KLTAckMessage> initWithMessage(const KLTMSMessage& received);
  static foundation::Bytes dataWithType(std::uint8_t type);
  std::uint8_t ackType() const { return 0; }
};

// A heartbeat (2, serviceType, 0) with an empty body; the client uses service type 1.
class KLTHeartBeatMessage : public KLTMSMessage {
 public:
  explicit KLTHeartBeatMessage(std::uint8_t serviceType = 1);
  explicit KLTHeartBeatMessage(const KLTMSMessage& message) : KLTMSMessage(message) {}
};

// An echo (7, 1, 0) carrying a text.
class KLTEchoMessage : public KLTMSMessage {
 public:
  explicit KLTEchoMessage(std::string_view text);
  explicit KLTEchoMessage(const KLTMSMessage& message) : KLTMSMessage(message) {}
};

// A broadcast (8, 0, 0) to the group "ffffffffffffffffffffffff" carrying a text.
class KLTBoardCastMessage : public KLTMSMessage {
 public:
  explicit KLTBoardCastMessage(std::string_view text);
  explicit KLTBoardCastMessage(const KLTMSMessage& message) : KLTMSMessage(message) {}
};

// The offline-message request (3, 1, 0), and the receipt of a received message.
class KLTRequesOffineMessage : public KLTMSMessage {
 public:
  // The offline-message request (as initWithReady).
  KLTRequesOffineMessage();
  explicit KLTRequesOffineMessage(const KLTMSMessage& message) : KLTMSMessage(message) {}
  // The request for the messages kept while the client was away; empty body.
  static std::shared_ptr<KLTRequesOffineMessage> initWithReady();
  // The receipt: the received header's id, count, index, types and ids unchanged, metaType with 0x4000 added,
  // empty body.
  static std::shared_ptr<KLTRequesOffineMessage> initWithRevicedMessage(const KLTMSMessage& received);
};
