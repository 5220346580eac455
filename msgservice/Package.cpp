/*
 * Turns packages into bytes and back. Received data is split at byte 84 into header and body,
 * while an outgoing package gets its length, count and index stamped into a copy of a header and
 * is then written out as one buffer. The header is kept as raw bytes throughout, so nothing is
 * converted on the way in or out.
 */
#include "msgservice/Package.h"

#include <cstring>

#include "msgservice/Ciphers.h"
#include "platform/foundation/Json.h"

KLTPackageHeader::KLTPackageHeader() {
  setMagicNum(KLTMSPkgDefConstants::kMagicNum);
  setVersion(1);
  setMetaType(KLTPkgMetaDefault);
  setDataType(KLTPkgDataBinary);
}

KLTPackageHeader KLTPackageHeader::initWithRevicedHeadData(std::span<const std::uint8_t> data) {
  KLTPackageHeader header;
  // Clears the defaults the constructor has just written. Otherwise input shorter than the header
  // would keep a valid magic number or version that was never received.
  header.head_.fill(0);
  std::memcpy(header.head_.data(), data.data(), std::min(data.size(), kHeadLength));
  return header;
}

std::string KLTPackageHeader::hexField(std::size_t offset, std::size_t width) const {
  return HexString::dataToHexString(std::span(head_).subspan(offset, width));
}

void KLTPackageHeader::setHexField(std::size_t offset, std::size_t width, std::string_view hex) {
  const auto bytes = HexData::stringToHexData(hex);
  // The smaller of the two sizes is copied: for an 8-byte field, 3 decoded bytes change the first
  // 3, and 10 lose their last 2.
  std::memcpy(head_.data() + offset, bytes.data(), std::min(bytes.size(), width));
}

foundation::Json KLTPackageHeader::fieldsJson() const {
  return foundation::Json{{"magicNum", magicNum()},     {"version", version()},       {"pkgId", pkgId()},
                          {"pkgCount", pkgCount()},     {"pkgIndex", pkgIndex()},     {"mainType", mainType()},
                          {"serviceType", serviceType()}, {"subType", subType()},     {"fromId", fromId()},
                          {"toId", toId()},             {"groupId", groupId()},       {"status", status()},
                          {"pkgLength", pkgLength()},   {"metaType", metaType()}};
}

KLTPackage::KLTPackage(foundation::Bytes data, const KLTPackageHeader& header, std::uint32_t pkgCount,
                       std::uint32_t pkgIndex)
    : head(header), contentData(std::move(data)) {
  // Measured on contentData because `data` has already been moved from. The other header fields,
  // ids and flags included, stay as passed in.
  head.setPkgLength(static_cast<std::uint32_t>(contentData.size()));
  head.setPkgCount(pkgCount);
  head.setPkgIndex(pkgIndex);
}

KLTPackage KLTPackage::initWithNetPackageData(std::span<const std::uint8_t> data) {
  KLTPackage package;
  package.head = KLTPackageHeader::initWithRevicedHeadData(data);
  // A package of exactly 84 bytes has an empty body. Whatever follows the header is taken as it
  // is, without comparing it with pkgLength.
  if (data.size() > KLTPackageHeader::kHeadLength) {
    package.contentData.assign(data.begin() + KLTPackageHeader::kHeadLength, data.end());
  }
  return package;
}

// pkgLength is written as it stands in the header, so code that replaces contentData has to set
// the length itself before calling this.
foundation::Bytes KLTPackage::packageData() const {
  foundation::Bytes out;
  out.reserve(KLTPackageHeader::kHeadLength + contentData.size());
  out.insert(out.end(), head.pkgHead().begin(), head.pkgHead().end());
  out.insert(out.end(), contentData.begin(), contentData.end());
  return out;
}

std::string KLTPackage::description() const { return "package header " + head.fieldsJson().dump(2); }

const std::map<std::string, std::array<std::uint8_t, 3>>& KLTMSPkgDefConstants::KLT_MS_Pkg_Types() {
  // Built on the first call and shared from then on; the returned reference stays valid until the
  // program ends.
  static const std::map<std::string, std::array<std::uint8_t, 3>> types = {
      {"SCSystemReady", {1, 0, 0}},
      {"SCACK", {1, 1, 0}},
      {"CSHeartBeat", {2, 1, 0}},
      {"SCMultiLogin", {2, 2, 0}},
      {"CSRequestOfflinePkg", {3, 1, 0}},
      {"UserLeaveClass", {20, 0, 2}},
      {"UserBeKickedOutFromClass", {20, 1, 2}},
      {"ClassDismissed", {20, 2, 2}},
      {"JoinClassRequest", {20, 10, 2}},
      {"JoinClassRejected", {20, 11, 2}},
      {"JoinClassAccepted", {20, 12, 2}},
      {"AddedIntoClass", {20, 20, 2}},
      {"ClassMessage", {30, 1, 3}},
      {"ClassMessageDeleted", {30, 2, 3}},
  };
  return types;
}
