// The package header layout, ids as text, the type table, the cipher and the body compression.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "WireCodec.h"
#include "msgservice/Ciphers.h"
#include "msgservice/Package.h"

namespace packagetest {

using foundation::Bytes;

// A file that can't be opened fails the running test by name, but EXPECT_TRUE does not stop it, so
// the caller goes on with empty bytes. Binary mode keeps the bytes as stored.
Bytes readData(const std::string& name) {
  std::ifstream in(std::string(KOLUMTA_MSGSERVICE_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PackageHeader, NewHeaderBytes) {
  KLTPackageHeader header;
  // The whole 84 bytes are compared, so a default written one place off fails as surely as a wrong
  // value. Offsets not set below must be zero.
  Bytes expected(84, 0);
  expected[0] = 0xCA;
  expected[1] = 0xFF;
  expected[2] = 0x01;
  expected[22] = 0x01;
  expected[26] = 0x11;
  EXPECT_EQ(header.headData(), expected);
  EXPECT_EQ(KLTPackageHeader::headLength(), 84u);
}

// The setters are checked by a separate decoder, then the same bytes go back through the client's
// own reader. The bytes within a number differ, as in 0x01020304, so a reversed byte order would
// show.
TEST(PackageHeader, FieldsLandAtTheirOffsets) {
  KLTPackageHeader h;
  h.setPkgId("0123456789abcdef");
  h.setPkgCount(0x01020304);
  h.setPkgIndex(0x05060708);
  h.setMainType(30);
  h.setServiceType(1);
  h.setSubType(3);
  h.setDataType(2);
  h.setMetaType(0x8111);
  // Capital digits go in, but the id reads back in lower case, since the header holds the twelve
  // bytes and not the text.
  h.setFromId("AABBCCDDEEFF001122334455");
  h.setToId("000000000000000000000000");
  h.setGroupId("ffffffffffffffffffffffff");
  h.setStatus(-2);
  h.setPkgLength(0x0A0B0C0D);

  auto decoded = wire::decode(h.headData());
  ASSERT_TRUE(decoded);
  const auto& w = decoded->header;
  EXPECT_EQ(w.magic, 0xCAFF);
  EXPECT_EQ(w.pkgId, 0x0123456789abcdefULL);
  EXPECT_EQ(w.count, 0x01020304u);
  EXPECT_EQ(w.index, 0x05060708u);
  EXPECT_EQ(w.mainType, 30);
  EXPECT_EQ(w.serviceType, 1);
  EXPECT_EQ(w.subType, 3);
  EXPECT_EQ(w.dataType, 2);
  EXPECT_EQ(w.metaType, 0x8111u);
  EXPECT_EQ(w.fromId, "aabbccddeeff001122334455");
  EXPECT_EQ(w.toId, std::string(24, '0'));
  EXPECT_EQ(w.groupId, std::string(24, 'f'));
  EXPECT_EQ(w.status, -2);
  EXPECT_EQ(*w.length, 0x0A0B0C0Du);

  // And back: a header read from bytes made by the test-side encoder answers the same values.
  const auto back = KLTPackageHeader::initWithRevicedHeadData(h.headData());
  EXPECT_EQ(back, h);
  EXPECT_EQ(back.pkgId(), "0123456789abcdef");
  EXPECT_EQ(back.fromId(), "aabbccddeeff001122334455");
  EXPECT_EQ(back.status(), -2);
  // 0x8111 contains all the bits of 0x8000 and of 0x8011, and shares none with 0x4000.
  EXPECT_TRUE(back.isDestationMetaType(0x8000));
  EXPECT_TRUE(back.isDestationMetaType(0x8011));
  EXPECT_FALSE(back.isDestationMetaType(0x4000));
}

TEST(PackageHeader, ShortIdKeepsTheRestOfTheField) {
  KLTPackageHeader h;
  h.setToId("ffffffffffffffffffffffff");
  h.setToId("0102");  // two bytes: the other ten stay
  EXPECT_EQ(h.toId(), "0102ffffffffffffffffffff");
  // Twenty digits make ten bytes; the last two, 88 and 99, are dropped instead of running on past
  // the field.
  h.setPkgId("00112233445566778899");  // longer than the field: only eight bytes are written
  EXPECT_EQ(h.pkgId(), "0011223344556677");
  // The test sets no sender id, so zeros here show that neither of the writes above reached it.
  EXPECT_EQ(h.fromId(), std::string(24, '0'));
}

TEST(PackageHeader, MetaFlags) {
  KLTPackageHeader h;
  h.addMetaType(KLTPkgMetaCompressed);
  EXPECT_EQ(h.metaType(), 0x111u);
  // Removal clears just the bits named: 0x111 without 0x11 leaves 0x100.
  h.removeMetaType(0x11);
  EXPECT_EQ(h.metaType(), 0x100u);
}

TEST(Package, BuildAndSplit) {
  KLTPackageHeader h;
  h.setMainType(30);
  // The constructor fills in the package's own header: the length from the four body bytes, then
  // the count 3 and the index 2 from the last two arguments.
  KLTPackage p(wire::bytesOf("body"), h, 3, 2);
  EXPECT_EQ(p.head.pkgLength(), 4u);
  EXPECT_EQ(p.head.pkgCount(), 3u);
  EXPECT_EQ(p.head.pkgIndex(), 2u);
  const Bytes frame = p.packageData();
  // 84 header bytes and 4 body bytes. The check is fatal because the decoded frame is dereferenced
  // below.
  ASSERT_EQ(frame.size(), 88u);
  auto decoded = wire::decode(frame);
  EXPECT_EQ(decoded->body, wire::bytesOf("body"));

  // Exactly 84 bytes: an empty body; pkgLength is taken as written.
  wire::Header w;
  w.length = 99;
  auto empty = KLTPackage::initWithNetPackageData(wire::encode(w));
  EXPECT_TRUE(empty.contentData.empty());
  EXPECT_EQ(empty.head.pkgLength(), 99u);
  EXPECT_NE(p.description().find("\"pkgIndex\": 2"), std::string::npos);
}

TEST(PackageTypes, TableOfNamedTypes) {
  const auto& types = KLTMSPkgDefConstants::KLT_MS_Pkg_Types();
  // The size catches a name added or dropped. Seven of the 14 entries have their numbers pinned
  // below, and at() throws for a name that is gone.
  EXPECT_EQ(types.size(), 14u);
  using T = std::array<std::uint8_t, 3>;
  EXPECT_EQ(types.at("SCSystemReady"), (T{1, 0, 0}));
  EXPECT_EQ(types.at("SCACK"), (T{1, 1, 0}));
  EXPECT_EQ(types.at("CSHeartBeat"), (T{2, 1, 0}));
  EXPECT_EQ(types.at("SCMultiLogin"), (T{2, 2, 0}));
  EXPECT_EQ(types.at("CSRequestOfflinePkg"), (T{3, 1, 0}));
  EXPECT_EQ(types.at("AddedIntoClass"), (T{20, 20, 2}));
  EXPECT_EQ(types.at("ClassMessageDeleted"), (T{30, 2, 3}));
  EXPECT_EQ(KLTMSPkgDefConstants::KLT_Pkg_MagicNum(), 0xCAFF);
}

// ---- XXTEA

TEST(XXTea, FixedVectorsWithTheBuiltInKey) {
  // Computed with the published routine (see WireCodec.h), not with the client's code.
  struct Vector {
    std::string plain;
    std::string cipherHex;
  };
  const Vector vectors[] = {
      {"a", "dce33b5db073f686"},
      {"ping", "ed9b305c5664aede"},
      {"Kolumta", "538d48043e1334017457a2bd"},
  };
  // The client's cipher and the test-side one must both give the fixed bytes, so a mistake shared
  // by the two can't pass as agreement. Lengths 1, 4 and 7 seal to 8, 8 and 12 bytes.
  for (const auto& v : vectors) {
    auto out = XXTea::xxteaEncryptData(wire::bytesOf(v.plain));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, wire::fromHex(v.cipherHex)) << v.plain;
    EXPECT_EQ(wire::encrypt(wire::bytesOf(v.plain)), wire::fromHex(v.cipherHex));
    auto back = XXTea::xxteaDecryptData(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, wire::bytesOf(v.plain));
  }
  // Sixteen bytes fill four words exactly, with no padding; the length word still follows, which
  // makes 20 bytes of cipher text.
  Bytes sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(*XXTea::xxteaEncryptData(sixteen), wire::fromHex("9ad0d0b4a74c1e8c446bfde22f4de915cec66fc0"));
}

TEST(XXTea, AgreesWithTheReferenceOnManyLengths) {
  // Steps of 7 go through all four remainders modulo 4 (1, 8, 15, 22 and so on), so each amount of
  // padding from none to three bytes is covered.
  for (std::size_t len = 1; len <= 300; len += 7) {
    Bytes plain(len);
    for (std::size_t i = 0; i < len; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + len);
    auto mine = XXTea::xxteaEncryptData(plain);
    ASSERT_TRUE(mine);
    // Length rounded up to whole words, plus one word for the length itself: 8 bytes give 2 + 1
    // words, so 12 bytes.
    EXPECT_EQ(mine->size(), 4 * ((len + 3) / 4 + 1));
    EXPECT_EQ(*mine, wire::encrypt(plain)) << len;
    EXPECT_EQ(wire::decrypt(*mine), plain);
  }
}

TEST(XXTea, KeyRules) {
  const Bytes plain = wire::bytesOf("hello, class");
  // The explicit size is needed: built from the literal alone, the string would end at the first
  // zero and hold just "abc". Equal results show that a short key is filled up with zeros to 16
  // bytes.
  const std::string padded("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  EXPECT_EQ(XXTea::encrypt(plain, wire::bytesOf("abc")), XXTea::encrypt(plain, wire::bytesOf(padded)));
  // Key bytes past the sixteenth have no effect.
  EXPECT_EQ(*XXTea::xxteaEncryptDataWithKey(plain, "0123456789abcdefXYZW"),
            *XXTea::xxteaEncryptDataWithKey(plain, "0123456789abcdef"));
  // An empty key or an empty plain text gives no value, not an empty result, so callers must check
  // before they dereference.
  EXPECT_FALSE(XXTea::xxteaEncryptDataWithKey(plain, ""));
  EXPECT_FALSE(XXTea::xxteaEncryptDataWithKey(Bytes{}, "key"));
  EXPECT_EQ(XXTea::xxteaEncryptDataWithKey(plain, "key")->size(), 16u);
  // A wrong key shows as a failed length check.
  auto sealed = *XXTea::xxteaEncryptDataWithKey(plain, "right key");
  EXPECT_FALSE(XXTea::xxteaDecryptDataWithKey(sealed, "wrong key"));
}

TEST(XXTea, DecryptionLengthChecks) {
  // Lengths 1, 4 and 5 give 8, 8 and 12 bytes and decrypt back.
  for (std::size_t len : {1u, 4u, 5u}) {
    Bytes plain(len, 0x5A);
    auto sealed = XXTea::xxteaEncryptData(plain);
    EXPECT_EQ(sealed->size(), len == 5 ? 12u : 8u);
    EXPECT_EQ(*XXTea::xxteaDecryptData(*sealed), plain);
  }
  // Four bytes are a single word, which leaves no room for both data and a length word.
  EXPECT_FALSE(XXTea::xxteaDecryptData(Bytes(4, 1)));
  EXPECT_FALSE(XXTea::xxteaDecryptData(Bytes{}));
  // A length word outside 4m−7…4m−4: encipher words whose last word says 100 for a 12-byte buffer.
  std::uint32_t key[4];
  wire::keyWords(wire::kKey, key);
  // With m = 3 words, the length word included, the range is 4·3−7 = 5 to 4·3−4 = 8. So 5 and 8
  // pass as the two ends, 4 and 9 fail just outside them.
  for (std::uint32_t claimed : {100u, 4u, 9u, 8u, 5u}) {
    std::uint32_t v[3] = {1, 2, claimed};
    wire::btea(v, 3, key);
    Bytes cipher(12);
    std::memcpy(cipher.data(), v, 12);
    auto out = XXTea::xxteaDecryptData(cipher);
    EXPECT_EQ(out.has_value(), claimed >= 5 && claimed <= 8) << claimed;
  }
  // Bytes that are not a whole number of words are read as zero-filled words; they fail the length check.
  auto sealed = *XXTea::xxteaEncryptData(wire::bytesOf("12345678"));
  // Eight plain bytes seal to 12; without the last one, 11 remain and are still read as three
  // words.
  sealed.pop_back();
  EXPECT_FALSE(XXTea::xxteaDecryptData(sealed));
}

// ---- hex text

TEST(Hex, TextAndBytes) {
  EXPECT_EQ(HexData::stringToHexData("0aFf"), (Bytes{0x0A, 0xFF}));
  // A last digit without a partner is dropped.
  EXPECT_EQ(HexData::stringToHexData("abc"), (Bytes{0xAB}));
  EXPECT_EQ(HexData::stringToHexData(""), Bytes{});
  // A pair counts as far as its leading digits go: "zz" has none and gives 0, "1g" gives 1. Bad
  // text therefore yields bytes and no error.
  EXPECT_EQ(HexData::stringToHexData("zz1g"), (Bytes{0x00, 0x01}));
  EXPECT_EQ(HexString::dataToHexString(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(HexString::dataToHexString(Bytes{}), "");
}

// ---- the four zlib forms of bodies

TEST(Compresse, FourForms) {
  const Bytes json = readData("body.json");
  // Streams made by Python's zlib and gzip.
  const Bytes zlibBody = readData("body.zlib");
  const Bytes gzipBody = readData("body.gz");
  // Despite its name, this form reads zlib streams and refuses gzip, while uncompressZip accepts
  // both.
  EXPECT_EQ(*Compresse::unCompressedGZipData(zlibBody), json);
  EXPECT_FALSE(Compresse::unCompressedGZipData(gzipBody));
  EXPECT_EQ(*Compresse::uncompressZip(zlibBody), json);
  EXPECT_EQ(*Compresse::uncompressZip(gzipBody), json);

  // The names are crossed here too: the first call makes a zlib stream, which starts with 0x78,
  // the second a gzip one, which starts with 1F 8B.
  auto z = Compresse::compressedGZipData(json);
  auto g = Compresse::compressedZipData(json);
  ASSERT_TRUE(z && g);
  EXPECT_EQ((*z)[0], 0x78);
  EXPECT_EQ((*g)[0], 0x1F);
  EXPECT_EQ((*g)[1], 0x8B);
  EXPECT_EQ(*Compresse::uncompressZip(*z), json);
  EXPECT_EQ(*Compresse::uncompressZip(*g), json);
  EXPECT_EQ(*Compresse::unCompressedGZipData(*z), json);

  // Empty input is a success with an empty result, distinct from the missing value that stands for
  // failure.
  EXPECT_EQ(*Compresse::compressedZipData(Bytes{}), Bytes{});
  EXPECT_EQ(*Compresse::uncompressZip(Bytes{}), Bytes{});
  EXPECT_FALSE(Compresse::uncompressZip(json));
  // The last four bytes of a zlib stream are its checksum. Cutting three leaves the compressed
  // data whole but the stream unfinished, and that must be refused.
  Bytes truncated(zlibBody.begin(), zlibBody.end() - 3);
  EXPECT_FALSE(Compresse::uncompressZip(truncated));
}

}  // namespace packagetest
