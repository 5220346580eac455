// libFuzzer target over the receive path of the message-service client: whole-frame decryption, header checks,
// reassembly of multi-package messages and inflation of compressed bodies.
//
// Input: one flags byte, then frames, each a big-endian 16-bit length followed by that many bytes (the last frame
// takes what is left). Flags: 0x01 frames are enciphered with the built-in key; 0x02 forget held packages first;
// 0x04 also inflate each frame on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "msgservice/Ciphers.h"
#include "msgservice/MessageManager.h"

namespace {

KLTMSMessageManager& manager() {
  // One manager for the whole run, so that packages of one message may arrive in different inputs; its limits keep
  // what it holds small.
  KLTMSRevicedMessageManager::Limits limits;
  limits.maxMessageBytes = 1 << 20;
  limits.maxPendingMessages = 64;
  static auto instance = KLTMSMessageManager::create(limits);
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void feed(std::span<const std::uint8_t> frame, std::uint8_t flags) {
  if (flags & 0x04) {
    if (auto inflated = Compresse::uncompressZip(frame)) check(inflated->size() <= Compresse::kMaxInflatedSize);
  }
  std::optional<foundation::Bytes> plain;
  if (flags & 0x01) {
    plain = XXTea::xxteaDecryptData(frame);
    if (!plain) return;
    check(plain->size() + 8 > frame.size() && plain->size() + 4 <= frame.size() + 3);
    frame = *plain;
  }
  manager().revicedPackage(frame);
  if (auto message = KLTMSMessage::initWithNetPackageData(frame)) {
    (void)message->contentData();
    const auto pieces = message->multPackages();
    std::size_t total = 0;
    for (const auto& p : pieces) total += p.contentData.size();
    check(total == message->pkgData().size());
    (void)message->packageHeader().fieldsJson().dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  if (flags & 0x02) manager().resetData();
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  while (!rest.empty()) {
    std::size_t length = rest.size();
    if (rest.size() >= 2) {
      length = std::min<std::size_t>(std::size_t(rest[0]) << 8 | rest[1], rest.size() - 2);
      rest = rest.subspan(2);
    }
    feed(rest.first(length), flags);
    rest = rest.subspan(length);
  }
  check(manager().revicedManager().pendingMessageCount() <= 64);
  return 0;
}
