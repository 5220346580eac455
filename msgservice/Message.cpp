/*
 * Builds messages around one header and one body buffer, and turns them into packages and back. A
 * client message gets a fresh id and a header that matches its content, while a received one takes
 * its header from the first 84 bytes of the data. The body is stored as carried, so the
 * compression flag in the header must always agree with it. An inflated copy may be kept beside
 * the body, and whatever changes the body drops that copy. The small classes at the end only
 * preset types and content for particular kinds of message.
 */
#include "msgservice/Message.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "msgservice/Ciphers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

using foundation::Bytes;

// The size limit already has its unlimited default here, so pkgCount becomes 1 for a body and 0
// for none. Missing content and empty content give the same message.
KLTMSMessage::KLTMSMessage(std::optional<Bytes> content) {
  head_.setPkgId(pkgIdFromTimestamp());
  transData_ = content ? std::move(*content) : Bytes{};
  head_.setPkgCount(getPkgCount(transData_.size()));
  head_.setDataType(transData_.empty() ? KLTPkgDataEmpty : KLTPkgDataBinary);
}

// The data must hold at least 84 bytes, because the body is copied from that offset on; the
// callers see to it. The tag keeps this constructor apart from the one that takes content.
KLTMSMessage::KLTMSMessage(ReceivedTag, std::span<const std::uint8_t> data)
    : head_(KLTPackageHeader::initWithRevicedHeadData(data)),
      transData_(data.begin() + KLTPackageHeader::kHeadLength, data.end()),
      isRevicedPackage_(true),
      packageMaxSize_(kReceivedPackageSize) {}

std::shared_ptr<KLTMSMessage> KLTMSMessage::initWithContent(std::optional<Bytes> content) {
  return std::make_shared<KLTMSMessage>(std::move(content));
}

std::shared_ptr<KLTMSMessage> KLTMSMessage::initWithFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return initWithContent(std::move(bytes));
}

std::shared_ptr<KLTMSMessage> KLTMSMessage::initWithNetPackageData(std::span<const std::uint8_t> data) {
  if (data.size() < KLTPackageHeader::kHeadLength) return nullptr;
  return std::shared_ptr<KLTMSMessage>(new KLTMSMessage(ReceivedTag{}, data));
}

// The result is a plain KLTMSMessage even when the source is a subclass object. An already
// inflated body is copied along with the rest.
std::shared_ptr<KLTMSMessage> KLTMSMessage::initWithMessage(const KLTMSMessage& message) {
  auto copy = std::make_shared<KLTMSMessage>(message);
  copy->setPackageMaxSize(kReceivedPackageSize);
  return copy;
}

std::shared_ptr<KLTMSMessage> KLTMSMessage::mergePkgsToMessage(std::vector<KLTPackage> packages) {
  // Stable, so packages with equal indices keep the order they were given in.
  std::stable_sort(packages.begin(), packages.end(), [](const KLTPackage& a, const KLTPackage& b) {
    return a.head.pkgIndex() < b.head.pkgIndex();
  });
  // The pointers are taken after the sort, which moves the elements, and stay valid because the
  // vector lives until the join returns.
  std::vector<const KLTPackage*> ordered;
  ordered.reserve(packages.size());
  for (const auto& p : packages) ordered.push_back(&p);
  return mergeOrderedPkgs(std::move(ordered));
}

std::shared_ptr<KLTMSMessage> KLTMSMessage::mergeOrderedPkgs(std::vector<const KLTPackage*> ordered) {
  if (ordered.empty()) return nullptr;
  std::size_t total = 0;
  for (const auto* p : ordered) total += p->contentData.size();
  Bytes body;
  body.reserve(total);
  for (const auto* p : ordered) body.insert(body.end(), p->contentData.begin(), p->contentData.end());
  // Built from the first header alone, then given the joined body. Parts of 4000 and 200 bytes
  // give a body of 4200 bytes, and the header still carries the first package's index and count.
  auto message = std::shared_ptr<KLTMSMessage>(new KLTMSMessage(ReceivedTag{}, ordered.front()->head.headData()));
  message->transData_ = std::move(body);
  return message;
}

// Keeps nothing, since it is const: without a prior prepareContent(), each call on a compressed
// body inflates it again.
std::optional<Bytes> KLTMSMessage::contentData() const {
  if (!isCompressed()) return transData_;
  if (preparedContent_) return preparedContent_;
  return Compresse::uncompressZip(transData_);
}

bool KLTMSMessage::prepareContent() {
  if (!isCompressed()) return true;
  if (!preparedContent_) preparedContent_ = Compresse::uncompressZip(transData_);
  return preparedContent_.has_value();
}

// The inflated copy belongs to the old body, so both must change together or contentData() would
// return stale bytes.
void KLTMSMessage::setBody(Bytes body) {
  transData_ = std::move(body);
  preparedContent_.reset();
}

void KLTMSMessage::setIsCompressed(bool compressed) {
  if (compressed) {
    addMetaType(KLTPkgMetaCompressed);
  } else {
    removeMetaType(KLTPkgMetaCompressed);
  }
}

// The body is compressed before the header changes, so a failure also leaves out the other flags
// passed in the same call. A message already flagged as compressed is not compressed a second time
// when further flags are added.
void KLTMSMessage::addMetaType(std::uint32_t flags) {
  if (isDestationMetaType(flags)) return;
  // Only the compression flag changes the body; a failed compression leaves the message untouched.
  if ((flags & KLTPkgMetaCompressed) && !isCompressed() && !compressData()) return;
  head_.addMetaType(flags);
}

// Nothing happens unless all the given flags are set: asking to remove 0x4100 from a message that
// has only 0x100 leaves it compressed.
void KLTMSMessage::removeMetaType(std::uint32_t flags) {
  if (!isDestationMetaType(flags)) return;
  if ((flags & KLTPkgMetaCompressed) && !unCompressData()) return;
  head_.removeMetaType(flags);
}

// Changes only the body. The flag is left to the caller, as addMetaType() does; without it
// contentData() would return the compressed bytes as they are.
bool KLTMSMessage::compressData() {
  auto packed = Compresse::compressedGZipData(transData_);
  if (!packed) return false;
  setBody(std::move(*packed));
  return true;
}

bool KLTMSMessage::unCompressData() {
  auto plain = Compresse::unCompressedGZipData(transData_);
  if (!plain) return false;
  setBody(std::move(*plain));
  return true;
}

KLTPackage KLTMSMessage::package() const { return KLTPackage(transData_, head_, 1, 1); }

std::vector<KLTPackage> KLTMSMessage::multPackages() const {
  std::vector<KLTPackage> packages;
  // getPkgCount() gives 0 for an empty body, so the loop below would make no package; one empty
  // package still carries the header.
  if (transData_.empty()) {
    packages.emplace_back(Bytes{}, head_, 1, 1);
    return packages;
  }
  const std::uint32_t count = getPkgCount(transData_.size());
  // A limit of 0 means no splitting, in step with getPkgCount(), which then returns 1.
  const std::size_t piece = packageMaxSize_ == 0 ? transData_.size() : packageMaxSize_;
  packages.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = std::size_t(i) * piece;
    // Only the last piece can be shorter: 9000 bytes with a limit of 4000 give 0–4000, 4000–8000
    // and 8000–9000, numbered 1 to 3.
    const std::size_t end = std::min(transData_.size(), start + piece);
    packages.emplace_back(Bytes(transData_.begin() + start, transData_.begin() + end), head_, count, i + 1);
  }
  return packages;
}

std::uint32_t KLTMSMessage::getPkgCount(std::size_t length) const {
  if (length == 0) return 0;
  if (packageMaxSize_ == 0) return 1;
  // Rounds up: 4000 bytes give 7999 / 4000 = 1 package, 4001 bytes give 8000 / 4000 = 2.
  return static_cast<std::uint32_t>((length + packageMaxSize_ - 1) / packageMaxSize_);
}

// Appends in call order without looking at the index, and leaves the header as it is.
void KLTMSMessage::addPkgToMessage(const KLTPackage& package) {
  transData_.insert(transData_.end(), package.contentData.begin(), package.contentData.end());
  preparedContent_.reset();
}

void KLTMSMessage::addPkgsToMessage(const std::vector<KLTPackage>& packages) {
  for (const auto& p : packages) addPkgToMessage(p);
}

std::string KLTMSMessage::pkgIdFromTimestamp() {
  // The last id handed out; a new id is the current millisecond, or one more than the last when the clock has
  // not moved on (or went back), so ids stay unique and close to the time they were made.
  static std::atomic<std::uint64_t> last{0};
  const auto now = static_cast<std::uint64_t>(foundation::Clock::nowMs());
  std::uint64_t previous = last.load();
  std::uint64_t next;
  do {
    // A failed exchange reloads `previous`, so the candidate is worked out again from the id
    // another thread has just taken. With a last id of 1000 and a clock at 990, the next id is
    // 1001.
    next = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, next));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits per digit, so 16 digits hold the whole 64-bit number and small
  // values keep leading zeros.
  for (int i = 15; i >= 0; --i, next >>= 4) text[i] = kDigits[next & 0xF];
  return text;
}

std::string KLTMSMessage::description() const { return foundation::Json{{"header", head_.fieldsJson()}}.dump(2); }

KLTAckMessage::KLTAckMessage(std::uint8_t type) : KLTMSMessage(dataWithType(type)) { setMainType(1, 1, 0); }

std::shared_ptr<KLTAckMessage> KLTAckMessage::initWithMessage(const KLTMSMessage& received) {
  // The answer is a new message with its own id and an uncompressed body. Content that does not
  // inflate gives an empty body.
  auto ack = std::make_shared<KLTAckMessage>(KLTMSMessage(received.contentData()));
  ack->setMainType(1, 1, 0);
  return ack;
}

Bytes KLTAckMessage::dataWithType(std::uint8_t) { return Bytes{'p', 'i', 'n', 'g'}; }

KLTHeartBeatMessage::KLTHeartBeatMessage(std::uint8_t serviceType) : KLTMSMessage(std::nullopt) {
  setMainType(2, serviceType, 0);
}

KLTEchoMessage::KLTEchoMessage(std::string_view text) : KLTMSMessage(Bytes(text.begin(), text.end())) {
  setMainType(7, 1, 0);
}

KLTBoardCastMessage::KLTBoardCastMessage(std::string_view text) : KLTMSMessage(Bytes(text.begin(), text.end())) {
  setMainType(8, 0, 0);
  setGroupId("ffffffffffffffffffffffff");
}

KLTRequesOffineMessage::KLTRequesOffineMessage() : KLTMSMessage(std::nullopt) { setMainType(3, 1, 0); }

std::shared_ptr<KLTRequesOffineMessage> KLTRequesOffineMessage::initWithReady() {
  return std::make_shared<KLTRequesOffineMessage>();
}

std::shared_ptr<KLTRequesOffineMessage> KLTRequesOffineMessage::initWithRevicedMessage(const KLTMSMessage& received) {
  auto receipt = std::make_shared<KLTRequesOffineMessage>();
  const auto& from = received.packageHeader();
  auto& head = receipt->head_;
  // Replaces the fresh id from the constructor, so the receipt carries the id of the message it
  // answers. Sender and receiver are copied as they came, not swapped.
  head.setPkgId(from.pkgId());
  head.setPkgCount(from.pkgCount());
  head.setPkgIndex(from.pkgIndex());
  head.setMainType(from.mainType());
  head.setServiceType(from.serviceType());
  head.setSubType(from.subType());
  head.setGroupId(from.groupId());
  head.setFromId(from.fromId());
  head.setToId(from.toId());
  // Written to the header directly: the receipt's body stays empty whatever the received flags say.
  head.setMetaType(from.metaType() | KLTPkgMetaReceipt);
  return receipt;
}
