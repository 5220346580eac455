/*
 * Compares the crypto functions with published test vectors and checks that they refuse malformed
 * input. AES-CBC is run in both directions, the digests one way, and Base64 both ways, including
 * its tolerance for characters outside the alphabet. Binary values are written as hex text:
 * fromHex() turns them into bytes for the calls, and crypto::hex() turns results back for
 * comparison.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Crypto.h"

namespace cryptotest {

using crypto::Bytes;

// Takes two digits at a time and leaves out a trailing odd one: "0a1" gives the single byte 0x0A.
// Text that is not hex makes std::stoi throw.
Bytes fromHex(const std::string& h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// NIST SP 800-38A, F.2: the same four plaintext blocks under AES-128, -192 and -256 in CBC mode.
const std::string kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kIv = "000102030405060708090a0b0c0d0e0f";

// Both fields are hex. The key's length picks the AES variant: 32, 48 or 64 digits make 16, 24 or
// 32 bytes.
struct CbcVector {
  const char* key;
  const char* cipher;
};

TEST(CryptoTest, AesCbcMatchesNistVectorsAndAddsOnePaddingBlock) {
  const CbcVector vectors[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.key);
    auto out = crypto::aesCbcEncrypt(fromHex(kPlain), fromHex(v.key), fromHex(kIv));
    ASSERT_TRUE(out);
    // The plaintext is exactly 64 bytes, and padding must still add something for decryption to
    // remove, so a full block of 16 follows: 80.
    ASSERT_EQ(out->size(), 80u);  // four blocks and one block of padding
    // The published ciphertext has no padding block, so only the first 64 bytes can be compared.
    EXPECT_EQ(crypto::hex(Bytes(out->begin(), out->begin() + 64)), v.cipher);
    auto back = crypto::aesCbcDecrypt(*out, fromHex(v.key), fromHex(kIv));
    ASSERT_TRUE(back);
    EXPECT_EQ(crypto::hex(*back), kPlain);
  }
}

TEST(CryptoTest, AesRefusesBadKeysIvsAndCiphertexts) {
  const Bytes key(16, 1), iv(16, 0);
  EXPECT_FALSE(crypto::aesCbcEncrypt({1, 2}, Bytes(15, 1), iv));
  EXPECT_FALSE(crypto::aesCbcEncrypt({1, 2}, key, Bytes(8, 0)));
  EXPECT_FALSE(crypto::aesCbcDecrypt(Bytes(15, 0), key, iv));  // not whole blocks
  // No valid ciphertext is empty, because even an empty plaintext encrypts to one block, as the
  // end of this test shows.
  EXPECT_FALSE(crypto::aesCbcDecrypt({}, key, iv));
  auto c = crypto::aesCbcEncrypt(crypto::bytesOf("hello"), key, iv);
  ASSERT_TRUE(c);
  // Padding is the only check here, and a wrong key can by chance produce padding that looks
  // valid. The fixed inputs keep the outcome the same on each run; other values need trying out
  // first.
  EXPECT_FALSE(crypto::aesCbcDecrypt(*c, Bytes(16, 2), iv));  // wrong key: padding does not check out
  auto empty = crypto::aesCbcEncrypt({}, key, iv);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 16u);
}

TEST(CryptoTest, DigestsMatchPublishedVectors) {
  // RFC 1321 appendix A.5 and FIPS 180-2 examples.
  const std::pair<const char*, const char*> md5[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  };
  for (auto [in, out] : md5) EXPECT_EQ(crypto::hex(crypto::md5(crypto::bytesOf(in))), out) << in;
  // The last message has 56 bytes. With the end marker and the eight-byte length it no longer fits
  // one 64-byte block, so it covers padding that spills into a second.
  const std::pair<const char*, const char*> sha[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (auto [in, out] : sha) EXPECT_EQ(crypto::hex(crypto::sha256(crypto::bytesOf(in))), out) << in;
}

TEST(CryptoTest, Base64RoundTripsRfc4648VectorsAndSkipsForeignCharacters) {
  // Lengths 0 to 6 cover each padding case: one byte left over gives "==", two give "=", and none
  // gives no padding.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(crypto::base64Encode(crypto::bytesOf(plain)), encoded);
    auto back = crypto::base64Decode(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(crypto::textOf(*back), plain);
  }
  EXPECT_EQ(crypto::textOf(*crypto::base64Decode("Zm9v\nYmFy")), "foobar");
  // Without the space and the star, "Zm9v" is left, which is "foo".
  EXPECT_EQ(crypto::textOf(*crypto::base64Decode("Zm 9v*")), "foo");
  EXPECT_FALSE(crypto::base64Decode("Zm9vY"));  // one dangling character holds no byte
  // Each byte value once. The values 252 to 254 encode as "/P3+", so the two characters beyond
  // letters and digits occur, and the 256th byte is left over and needs "==".
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
  }();
  EXPECT_EQ(*crypto::base64Decode(crypto::base64Encode(all)), all);
}

}  // namespace cryptotest
