// String ciphers, digest values and the key-value cache file.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/Ciphers.h"
#include "frame/KVStoreSource.h"
#include "platform/crypto/Crypto.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/kvstore/KeyValueStore.h"

namespace cipherscachetest {

using foundation::Json;

// Expected texts were produced with an independent AES tool (zero IV, PKCS#7 padding).
TEST(CiphersTest, StringEncryptionMatchesIndependentResults) {
  // A plain function pointer lets encrypt and encrypt128 share one table. Default arguments don't
  // pass through such a pointer, so each row names its password, and the built-in one is checked
  // separately after the loop.
  struct Case {
    const char* name;
    std::optional<std::string> (*op)(const std::string&, const std::string&);
    const char* text;
    const char* password;
    const char* expected;
  };
  // Each expected text is 24 characters, the Base64 length of one 16-byte block. The password
  // "12345678" gives the same cipher text through both functions, because 8 characters are filled
  // up to a 16-byte key either way. With encrypt, the key size grows with the password: 16
  // characters already use AES-192 and 24 use AES-256.
  const Case cases[] = {
      {"empty text: one block", AESBox::encrypt128, "", AESBox::kCachePassword, "pYfz4kIBqBISGQ1Icto92W=="},
      {"cache password", AESBox::encrypt128, "secret note", AESBox::kCachePassword, "+ARYDxhH0CZ5te2eM65nSV=="},
      {"8-character password, zero filled", AESBox::encrypt128, "hello", "12345678", "NrjrStoGrmkLAvWaJuKtvg=="},
      {"short password: AES-128", AESBox::encrypt, "hello", "12345678", "NrjrStoGrmkLAvWaJuKtvg=="},
      {"16 characters: AES-192", AESBox::encrypt, "hello", "1234567890123456", "dl/u/CFOHpQzt+XtzwDr5g=="},
      {"24 characters: AES-256", AESBox::encrypt, "hello", "123456789012345678901234", "+DKl1YIifW2yJHQWUb67gg=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is an optional: an empty one simply compares unequal to the expected text, so a
    // refused encryption fails its row without being dereferenced.
    EXPECT_EQ(c.op(c.text, c.password), c.expected);
  }
  EXPECT_EQ(AESBox::encrypt("班级"), "PprojSz7yVSSo6L7xBcMQY==");  // the built-in password
  // PKCS#7 always adds padding, so an empty text still becomes 16 bytes, and Base64 turns 16 bytes
  // into 24 characters.
  EXPECT_EQ(AESBox::encrypt128("", AESBox::kCachePassword)->size(), 24u);
}

TEST(CiphersTest, DecryptionInvertsAndRefusesDamagedInput) {
  // The passwords have 1, 16 and 30 characters, so the round trip covers differing key fillings,
  // and the text mixes multi-byte and ASCII characters.
  for (const char* password : {"k", "1234567890123456", "123456789012345678901234567890"}) {
    const auto cipher = AESBox::encrypt("班级 note", password);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(AESBox::decrypt(*cipher, password), "班级 note");
  }
  EXPECT_FALSE(AESBox::decrypt("not base64 of blocks", "k"));
  // A wrong password must give no text rather than garbage. Nothing random goes into the cipher
  // text, so this outcome is the same on each run.
  EXPECT_FALSE(AESBox::decrypt(*AESBox::encrypt("x", "right"), "wrong"));
  EXPECT_EQ(AESBox::decrypt128(*AESBox::encrypt128("x", AESBox::kCachePassword), AESBox::kCachePassword), "x");
}

TEST(CiphersTest, DataCipherUsesZeroFilledKeyAndIv) {
  // Key and IV are both shorter than the 16 bytes AES-128 needs, 8 and 4 characters, and are
  // filled with zeros. The five bytes of "hello" are padded to one block, hence 32 hex digits.
  const auto out = AES128::AES128EncryptWithKey(crypto::bytesOf("hello"), "12345678", std::string("1234"));
  ASSERT_TRUE(out);
  EXPECT_EQ(crypto::hex(*out), "149dbe06237cbe88584b366712fce2a0");
  EXPECT_EQ(crypto::textOf(*AES128::AES128DecryptWithKey(*out, "12345678", std::string("1234"))), "hello");
  // No IV is a zero IV.
  EXPECT_EQ(crypto::base64Encode(*AES128::AES128EncryptWithKey(crypto::bytesOf("hello"), "12345678", std::nullopt)),
            "NrjrStoGrmkLAvWaJuKtvg==");
  // Three bytes are not a whole number of 16-byte blocks, so there is nothing to decrypt and the
  // result is empty.
  EXPECT_FALSE(AES128::AES128DecryptWithKey({1, 2, 3}, "k", std::nullopt));
  EXPECT_FALSE(AES128::AES128Operation({1}, 7, "k", std::nullopt));
}

TEST(CiphersTest, HashValues) {
  // Both values are digests of empty input, whose texts are well known, so no sample data is
  // needed.
  const auto md5 = HashValue::md5HashWithData({});
  const auto sha = HashValue::sha256HashWithData({});
  EXPECT_EQ(md5.description(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(sha.description(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // An MD5 digest fills bytes 0 to 15 of the shared buffer, so index 16 is the first one past it.
  EXPECT_EQ(md5.value()[16], 0);  // the rest of the buffer stays zero
  EXPECT_EQ(md5, HashValue::initHashValueMD5HashWithBytes("", 0));
  // The same bytes under another type are another value.
  const auto sameBytes = HashValue::initWithBuffer(md5.value().data(), HashValue::SHA256);
  EXPECT_FALSE(sameBytes == md5);
  // A type that is neither digest kind copies nothing: the value keeps an empty buffer although
  // real bytes were passed in.
  EXPECT_EQ(HashValue::initWithBuffer(md5.value().data(), 7).value(), HashValue::Buffer{});
  std::uint64_t expected = 0;
  // The hash is the first eight digest bytes read as one integer in the machine's own byte order.
  // Copying with memcpy does the same here without any alignment concern.
  std::memcpy(&expected, md5.value().data(), 8);
  EXPECT_EQ(md5.hash(), expected);
  const auto copy = md5;
  EXPECT_EQ(copy, md5);
  // Equality looks at the type as well as the bytes, so the encoded form has to carry both.
  EXPECT_EQ(HashValue::decode(sha.encode()), sha);
}

class KVStoreSourceTest : public testing::Test {
 protected:
  // The whole cache folder goes before each test, so rows written by an earlier test or run can't
  // satisfy a lookup.
  void SetUp() override { std::filesystem::remove_all(std::filesystem::path(KVStoreSource::cacheFilePath()).parent_path()); }
};

TEST_F(KVStoreSourceTest, TheCacheFileHoldsBothTablesAndTheRowsOfEachKind) {
  KVStoreSource source;
  EXPECT_EQ(KVStoreSource::cacheFilePath(), foundation::Paths::cachesDirectory() + "/com.klt.KLT/CacheData.db");
  // The second argument says whether the text is encrypted. Reading takes the same flag, and it
  // has to match the one used for writing.
  source.putString("plain", false, "s1", KVStoreSource::kNoteTable);
  ASSERT_TRUE(std::filesystem::exists(KVStoreSource::cacheFilePath()));  // made by the first use at the latest
  source.putString("秘密", true, "s2", KVStoreSource::kNoteTable);
  EXPECT_EQ(source.getStringById("s1", false, KVStoreSource::kNoteTable), "plain");
  EXPECT_EQ(source.getStringById("s2", true, KVStoreSource::kNoteTable), "秘密");
  // Stored as a one-element array of the Base64 cipher text.
  const auto raw = source.getObjectForKey("s2", KVStoreSource::kNoteTable);
  ASSERT_TRUE(raw && raw->is_array());
  // The cipher text can be compared directly because the same text and password give the same
  // result each time.
  EXPECT_EQ((*raw)[0], *AESBox::encrypt128("秘密", AESBox::kCachePassword));

  source.saveNumber(42, "n", KVStoreSource::kHomeworkTable);
  EXPECT_EQ(source.getNumberForKey("n", KVStoreSource::kHomeworkTable), Json(42));
  source.saveObject({{"a", 1}}, "o", KVStoreSource::kHomeworkTable);
  EXPECT_FALSE(source.getNumberForKey("o", KVStoreSource::kHomeworkTable));  // not an array
  EXPECT_FALSE(source.getStringById("missing", false, KVStoreSource::kNoteTable));

  // The arguments are content, member and class. The row's key joins the last two as "12.34", so
  // one member can have a note for each class.
  source.savePublishedNote(std::string("带好作业本"), std::string("12"), std::string("34"));
  EXPECT_EQ(source.getPublishedNoteByMemberId("12", "34"),
            (Json{{"classId", "34"}, {"memberId", "12"}, {"content", "带好作业本"}}));
  EXPECT_TRUE(source.store()->get(KVStoreSource::kNoteTable, "12.34"));
  // Homework is found by the member id alone. The argument left as nullopt adds no field to the
  // stored object.
  source.savePublishedHomeworkWithBookInfo(Json{{"name", "Book"}}, std::string("12"), std::string("b1"),
                                           Json::array({"t1", "t2"}), std::nullopt);
  EXPECT_EQ(source.getPublishedHomeworkByMemberId("12"),
            (Json{{"memberId", "12"}, {"bookId", "b1"}, {"topicIdList", {"t1", "t2"}}, {"bookInfo", {{"name", "Book"}}}}));

  // Bad table names do nothing; a second instance sees the same file through the same connection.
  source.putString("x", false, "id", "bad name");
  EXPECT_FALSE(source.getStringById("id", false, "bad name"));
  KVStoreSource other;
  EXPECT_EQ(other.getStringById("s1", false, KVStoreSource::kNoteTable), "plain");
  // Both instances hand out the same store object, which is why a row written through one is
  // readable through the other.
  EXPECT_EQ(other.store(), source.store());
}

TEST_F(KVStoreSourceTest, ASecondWriteReplacesTheRowAndItsTime) {
  KVStoreSource source;
  // The clock counts milliseconds while the row keeps seconds: the second write, at
  // 1,000,000,500,000 ms, must be stored as 1,000,000,500.
  foundation::Clock::setFixedNow(1'000'000'000'000);
  source.putString("one", false, "k", KVStoreSource::kNoteTable);
  foundation::Clock::setFixedNow(1'000'000'500'000);
  source.putString("two", false, "k", KVStoreSource::kNoteTable);
  // The real clock comes back before the first assertion that can leave the test, so a failure
  // here can't freeze time for later tests.
  foundation::Clock::setNowSource(nullptr);
  const auto row = source.store()->get(KVStoreSource::kNoteTable, "k");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->json, "[\"two\"]");
  EXPECT_DOUBLE_EQ(std::stod(row->createdTime), 1'000'000'500.0);
}

}  // namespace cipherscachetest
