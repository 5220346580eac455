#pragma once
// The message-service package: an 84-byte big-endian header followed by the body. One binary WebSocket message
// carries one package. A message may travel as several packages with the same package id, numbered from 1.
//
//  offset  width  field        offset  width  field
//   0       2     magicNum      23      4     metaType (flags)
//   2       1     version       27     12     fromId
//   3       8     pkgId         39     12     toId
//  11       4     pkgCount      51     12     groupId
//  15       4     pkgIndex      63      1     status (signed)
//  19       1     mainType      64     16     reserved, zero
//  20       1     serviceType   80      4     pkgLength (body bytes)
//  21       1     subType       84      …     body
//  22       1     dataType
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/JsonFwd.h"

// The 84 header bytes as they travel.
using KLTPackageHead = std::array<std::uint8_t, 84>;

// Flags of metaType.
enum KLTPkgMetaType : std::uint32_t {
  KLTPkgMetaDefault = 0x11,      // every new header
  KLTPkgMetaCompressed = 0x100,  // the body is a zlib stream
  KLTPkgMetaReceipt = 0x4000,    // the client's receipt of a package it received
  KLTPkgMetaSendAck = 0x8000,    // the service's acknowledgement of a package the client sent
};

// Kinds of body (dataType).
enum KLTPkgDataType : std::uint8_t {
  KLTPkgDataEmpty = 0,
  KLTPkgDataBinary = 1,
  KLTPkgDataJSON = 2,  // UTF-8 text of a JSON object
};

class KLTPackageHeader {
 public:
  static constexpr std::size_t kHeadLength = 84;
  static std::size_t headLength() { return kHeadLength; }

  // magic 0xCAFF, version 1, metaType 0x11, dataType 1, every other byte zero.
  KLTPackageHeader();
  // The first 84 bytes of a received package, as they stand (`data` must hold at least 84 bytes).
  static KLTPackageHeader initWithRevicedHeadData(std::span<const std::uint8_t> data);

  foundation::Bytes headData() const { return foundation::Bytes(head_.begin(), head_.end()); }
  const KLTPackageHead& pkgHead() const { return head_; }
  void setPkgHead(const KLTPackageHead& head) { head_ = head; }

  std::uint16_t magicNum() const { return static_cast<std::uint16_t>(read(0, 2)); }
  void setMagicNum(std::uint16_t v) { write(0, 2, v); }
  std::uint8_t version() const { return head_[2]; }
  void setVersion(std::uint8_t v) { head_[2] = v; }
  std::uint32_t pkgCount() const { return static_cast<std::uint32_t>(read(11, 4)); }
  void setPkgCount(std::uint32_t v) { write(11, 4, v); }
  std::uint32_t pkgIndex() const { return static_cast<std::uint32_t>(read(15, 4)); }
  void setPkgIndex(std::uint32_t v) { write(15, 4, v); }
  std::uint8_t mainType() const { return head_[19]; }
  void setMainType(std::uint8_t v) { head_[19] = v; }
  std::uint8_t serviceType() const { return head_[20]; }
  void setServiceType(std::uint8_t v) { head_[20] = v; }
  std::uint8_t subType() const { return head_[21]; }
  void setSubType(std::uint8_t v) { head_[21] = v; }
  std::uint8_t dataType() const { return head_[22]; }
  void setDataType(std::uint8_t v) { head_[22] = v; }
  std::uint32_t metaType() const { return static_cast<std::uint32_t>(read(23, 4)); }
  void setMetaType(std::uint32_t v) { write(23, 4, v); }
  std::int8_t status() const { return static_cast<std::int8_t>(head_[63]); }
  void setStatus(std::int8_t v) { head_[63] = static_cast<std::uint8_t>(v); }
  std::uint32_t pkgLength() const { return static_cast<std::uint32_t>(read(80, 4)); }
  void setPkgLength(std::uint32_t v) { write(80, 4, v); }

  // The eight id bytes as one big-endian number (the key the receive side groups packages by).
  std::uint64_t pkgIdNumber() const { return read(3, 8); }

  // Ids as lower-case hex text: 16 digits for pkgId, 24 for the others. A setter writes the decoded bytes from
  // the start of the field, at most the field's width; bytes it does not reach keep their content.
  std::string pkgId() const { return hexField(3, 8); }
  void setPkgId(std::string_view hex) { setHexField(3, 8, hex); }
  std::string fromId() const { return hexField(27, 12); }
  void setFromId(std::string_view hex) { setHexField(27, 12, hex); }
  std::string toId() const { return hexField(39, 12); }
  void setToId(std::string_view hex) { setHexField(39, 12, hex); }
  std::string groupId() const { return hexField(51, 12); }
  void setGroupId(std::string_view hex) { setHexField(51, 12, hex); }

  void addMetaType(std::uint32_t flags) { setMetaType(metaType() | flags); }
  void removeMetaType(std::uint32_t flags) { setMetaType(metaType() & ~flags); }
  // True when every bit of `flags` is set.
  bool isDestationMetaType(std::uint32_t flags) const { return (metaType() & flags) == flags; }

  // The header fields by name (dataType excluded), as the descriptions print them.
  foundation::Json fieldsJson() const;

  friend bool operator==(const KLTPackageHeader&, const KLTPackageHeader&) = default;

 private:
  std::uint64_t read(std::size_t offset, std::size_t width) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | head_[offset + i];
    return v;
  }
  void write(std::size_t offset, std::size_t width, std::uint64_t v) {
    for (std::size_t i = width; i-- > 0; v >>= 8) head_[offset + i] = static_cast<std::uint8_t>(v);
  }
  std::string hexField(std::size_t offset, std::size_t width) const;
  void setHexField(std::size_t offset, std::size_t width, std::string_view hex);

  KLTPackageHead head_{};
};

// A header and the body that follows it.
struct KLTPackage {
  KLTPackageHeader head;
  foundation::Bytes contentData;

  KLTPackage() = default;
  // A copy of `header` with pkgLength = data length and the given count and index.
  KLTPackage(foundation::Bytes data, const KLTPackageHeader& header, std::uint32_t pkgCount, std::uint32_t pkgIndex);
  // Header from the first 84 bytes, body = everything after them (`data` must hold at least 84 bytes).
  static KLTPackage initWithNetPackageData(std::span<const std::uint8_t> data);

  // The header bytes followed by the body.
  foundation::Bytes packageData() const;
  bool isCompressed() const { return head.isDestationMetaType(KLTPkgMetaCompressed); }
  bool isDestationMetaType(std::uint32_t flags) const { return head.isDestationMetaType(flags); }
  // "package header " and the header fields as pretty-printed JSON.
  std::string description() const;
};

// Names of the package constants and message types.
class KLTMSPkgDefConstants {
 public:
  static constexpr std::uint16_t kMagicNum = 0xCAFF;
  static std::uint16_t KLT_Pkg_MagicNum() { return kMagicNum; }
  // The 14 named types: name → {mainType, serviceType, subType}.
  static const std::map<std::string, std::array<std::uint8_t, 3>>& KLT_MS_Pkg_Types();
};
