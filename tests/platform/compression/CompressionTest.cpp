/*
 * Checks deflate() and inflate() by round trips, by sample files from a data directory, by damaged
 * input and by output limits. The one-shot inflate() is first held to known data. The last test
 * then takes it as the reference for the two piecewise readers: Inflater, whose output is pulled
 * in pieces, and InflateStream, whose input is pushed in pieces. Failure shows as an empty
 * optional, and a separate flag tells an exceeded limit from a damaged stream.
 */
#include "platform/compression/Compression.h"

#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>

#include <gtest/gtest.h>

namespace compressiontest {

using compression::Bytes;
using compression::Format;

// The data directory comes from a macro that the build has to define as a string. An unreadable
// file fails the test but does not stop it: the caller gets empty Bytes and goes on.
Bytes readFile(const std::string& name) {
  std::ifstream in(std::string(KOLUMTA_COMPRESSION_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The same seed gives the same bytes on every run, so a failure can be repeated. The cast keeps
// the low eight bits of each 32-bit number.
Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(Compression, RoundTripsInEveryFormat) {
  // One byte, a long run that packs very small, noise that hardly packs at all, and nothing. The
  // 70000 noise bytes are more than one stored deflate block can hold (65535), so the output needs
  // several blocks.
  const std::vector<Bytes> inputs = {textBytes("a"), textBytes(std::string(100000, 'k')), randomBytes(70000, 7),
                                     Bytes{}};
  for (Format format : {Format::Zlib, Format::Gzip, Format::Raw}) {
    for (const auto& input : inputs) {
      auto packed = compression::deflate(input, format);
      ASSERT_TRUE(packed) << static_cast<int>(format);
      // The bound has to hold for the noise too, where the packed form can be longer than the
      // input.
      EXPECT_LE(packed->size(), compression::deflateBound(input.size(), format));
      auto back = compression::inflate(*packed, format);
      ASSERT_TRUE(back) << static_cast<int>(format) << " size " << input.size();
      EXPECT_EQ(*back, input);
      // Raw deflate data has no header for Auto to recognise, so only the two wrapped formats are
      // detected.
      if (format != Format::Raw) {
        auto detected = compression::inflate(*packed, Format::Auto);
        ASSERT_TRUE(detected);
        EXPECT_EQ(*detected, input);
      }
    }
  }
}

TEST(Compression, HeadersOfEachFormat) {
  const Bytes input = textBytes("hello hello hello");
  auto z = compression::deflate(input, Format::Zlib);
  auto g = compression::deflate(input, Format::Gzip);
  ASSERT_TRUE(z && g);
  // 0x78 is the usual first zlib byte (deflate with a 32 KB window), and 1F 8B opens every gzip
  // member.
  EXPECT_EQ((*z)[0], 0x78);
  EXPECT_EQ((*g)[0], 0x1F);
  EXPECT_EQ((*g)[1], 0x8B);
  // Auto is a choice for reading only; writing needs a definite format. Level 10 lies past zlib's
  // highest level, 9, while level 0 is valid and stores the data unpacked.
  EXPECT_FALSE(compression::deflate(input, Format::Auto));
  EXPECT_FALSE(compression::deflate(input, Format::Zlib, 10));
  EXPECT_TRUE(compression::deflate(input, Format::Zlib, 0));
}

// Streams written by Python's zlib and gzip modules (data/make_samples.py).
TEST(Compression, InflatesStreamsMadeElsewhere) {
  const Bytes expected = readFile("sample.txt");
  struct Case {
    const char* file;
    Format format;
    bool ok;
  };
  // Each sample is read as what it is, by detection, and as something it is not. The raw sample
  // must fail under Auto, since it has no header.
  const Case cases[] = {
      {"sample.zlib", Format::Zlib, true}, {"sample.zlib", Format::Auto, true}, {"sample.zlib", Format::Gzip, false},
      {"sample.gz", Format::Gzip, true},   {"sample.gz", Format::Auto, true},   {"sample.gz", Format::Zlib, false},
      {"sample.raw", Format::Raw, true},   {"sample.raw", Format::Auto, false}, {"sample.raw", Format::Zlib, false},
  };
  for (const auto& c : cases) {
    auto out = compression::inflate(readFile(c.file), c.format);
    EXPECT_EQ(out.has_value(), c.ok) << c.file << " as " << static_cast<int>(c.format);
    // A wrong format that inflates after all is already reported above, so the content is compared
    // only where success was expected.
    if (out && c.ok) {
      EXPECT_EQ(*out, expected) << c.file;
    }
  }
}

TEST(Compression, RejectsDamagedStreams) {
  const Bytes zlibSample = readFile("sample.zlib");
  const Bytes gzipSample = readFile("sample.gz");
  // Five bytes take away the four-byte Adler-32 checksum and the last byte before it.
  Bytes truncated(zlibSample.begin(), zlibSample.end() - 5);
  Bytes badChecksum = zlibSample;
  // The last byte of a zlib stream belongs to its checksum, so the packed data stays intact and
  // only the check can fail.
  badChecksum.back() ^= 0x01;
  Bytes badCrc = gzipSample;
  // A gzip member ends with a four-byte CRC and a four-byte length. Size - 6 is therefore the
  // third CRC byte, and the length stays right.
  badCrc[badCrc.size() - 6] ^= 0x40;
  Bytes garbage = textBytes("this is not compressed at all");
  for (const Bytes* bad : {&truncated, &badChecksum, &badCrc, &garbage}) {
    EXPECT_FALSE(compression::inflate(*bad, Format::Auto));
  }
  EXPECT_FALSE(compression::inflate(Bytes{}, Format::Auto));
  // Bytes after a complete stream do not spoil it.
  Bytes trailing = zlibSample;
  trailing.push_back(0xAA);
  EXPECT_TRUE(compression::inflate(trailing, Format::Zlib));
}

TEST(Compression, OutputLimitStopsInflationBombs) {
  const Bytes zeros(1 << 20, 0);
  auto packed = compression::deflate(zeros, Format::Gzip, 9);
  ASSERT_TRUE(packed);
  ASSERT_LT(packed->size(), 2000u);  // a tiny input that would grow a thousandfold
  // The limit is inclusive: 1048576 bytes pass with a limit of 1048576 and fail with 1048575. Zero
  // is a real limit, not a way to ask for none.
  EXPECT_TRUE(compression::inflate(*packed, Format::Auto, zeros.size()));
  EXPECT_FALSE(compression::inflate(*packed, Format::Auto, zeros.size() - 1));
  EXPECT_FALSE(compression::inflate(*packed, Format::Auto, 0));

  // One byte more than the default allows. The call below names no limit, so the default has to
  // refuse it.
  const Bytes big(compression::kDefaultInflateLimit + 1, 'x');
  auto bomb = compression::deflate(big, Format::Zlib, 9);
  ASSERT_TRUE(bomb);
  EXPECT_FALSE(compression::inflate(*bomb, Format::Auto));
}

TEST(Compression, GzipMembersInflateWholeAndTheLimitSaysSo) {
  const Bytes first = textBytes("第一段：明天上午九点在学校操场举行运动会。");
  const Bytes second = textBytes("第二段：请家长为孩子准备好运动服和水杯。");
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.end());
  // Two complete gzip members back to back are still one valid gzip stream, and its content is
  // both texts joined.
  Bytes members = *compression::deflate(first, Format::Gzip);
  const Bytes tail = *compression::deflate(second, Format::Gzip);
  members.insert(members.end(), tail.begin(), tail.end());
  for (Format format : {Format::Gzip, Format::Auto, Format::Any}) {
    SCOPED_TRACE(static_cast<int>(format));
    EXPECT_EQ(compression::inflate(members, format), joined);
    // Three bytes less cuts into the length field of the second member; the first one is still
    // whole.
    Bytes cut(members.begin(), members.end() - 3);
    EXPECT_FALSE(compression::inflate(cut, format)) << "a cut second member fails the whole";
    bool tooLarge = true;
    EXPECT_FALSE(compression::inflate(members, format, joined.size() - 1, &tooLarge));
    EXPECT_TRUE(tooLarge);
    // The limit fits the full text, so only the cut can be the cause. The flag is still true from
    // the call before, which shows that inflate() clears it.
    EXPECT_FALSE(compression::inflate(cut, format, joined.size(), &tooLarge));
    EXPECT_FALSE(tooLarge) << "a damaged stream is not a large one";
  }
  // Any tells zlib and raw deflate data from gzip by their first bytes.
  EXPECT_EQ(compression::inflate(readFile("sample.raw"), Format::Any), readFile("sample.txt"));
  EXPECT_EQ(compression::inflate(readFile("sample.zlib"), Format::Any), readFile("sample.txt"));
}

// The same streams read from an Inflater in output pieces, and fed to an InflateStream in input pieces, of every size
// that matters (a byte at a time splits every header, trailer and the join of the two members): the output, the end
// and the failure are inflate()'s.
TEST(Compression, AStreamReadOrFedInPiecesGivesWhatInflateGives) {
  const Bytes text = readFile("sample.txt");
  // The two members hold the two halves of the text, so together they must inflate to exactly the
  // sample.
  const Bytes half(text.begin(), text.begin() + std::ptrdiff_t(text.size() / 2));
  Bytes members = *compression::deflate(half, Format::Gzip);
  const Bytes rest = *compression::deflate(Bytes(text.begin() + std::ptrdiff_t(half.size()), text.end()), Format::Gzip);
  members.insert(members.end(), rest.begin(), rest.end());
  Bytes trailing = *compression::deflate(text, Format::Zlib);
  trailing.push_back(0x1f);  // ignored after the end, as inflate() ignores it
  const Bytes cut(members.begin(), members.end() - 3);
  Bytes damaged = members;
  // XOR with a nonzero value changes the byte whatever it was.
  damaged[damaged.size() / 3] ^= 0x55;
  struct Case {
    const char* name;
    Bytes data;
    Format format;
    std::size_t limit;
  } cases[] = {
      {"two gzip members", members, Format::Any, text.size()},
      {"zlib", readFile("sample.zlib"), Format::Any, text.size()},
      {"zlib and a byte after it", trailing, Format::Auto, text.size()},
      {"raw", readFile("sample.raw"), Format::Any, text.size()},
      {"raw, told", readFile("sample.raw"), Format::Raw, text.size()},
      {"a byte past the limit", members, Format::Gzip, text.size() - 1},
      {"cut", cut, Format::Any, text.size()},
      {"damaged", damaged, Format::Any, text.size()},
      {"nothing", Bytes{}, Format::Gzip, text.size()},
  };
  for (const Case& c : cases) {
    bool tooLarge = false;
    // The one-shot answer decides what both piecewise readers must report for this case.
    const auto whole = compression::inflate(c.data, c.format, c.limit, &tooLarge);
    // The last size is one more than the whole input, so everything goes in at once; for the empty
    // case it is 1.
    for (std::size_t piece :
         {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(4096), std::size_t(64 * 1024), c.data.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      compression::Inflater inflater(c.data, c.format, c.limit);
      Bytes read, buffer(piece);
      // read() answers 0 at the end and on failure alike, so ended() and failed() have to be asked
      // afterwards, and exactly one of them must be true.
      std::size_t got = 0;
      while ((got = inflater.read(buffer)) > 0) read.insert(read.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
      EXPECT_EQ(inflater.ended(), whole.has_value());
      EXPECT_EQ(inflater.failed(), !whole.has_value());
      EXPECT_EQ(inflater.tooLarge(), tooLarge);

      compression::InflateStream stream(c.format, c.limit);
      Bytes fed;
      const auto take = [&fed](std::span<const std::uint8_t> bytes) { fed.insert(fed.end(), bytes.begin(), bytes.end()); };
      bool fine = true;
      // The last piece is clipped to what is left: 10 bytes in pieces of 7 go in as 7 and 3. Empty
      // input never enters the loop, so finish() alone must report that failure.
      for (std::size_t at = 0; at < c.data.size() && fine; at += piece)
        fine = stream.write(std::span(c.data).subspan(at, std::min(piece, c.data.size() - at)), take);
      // finish() is skipped once a write has failed.
      const bool ended = fine && stream.finish(take);
      EXPECT_EQ(ended, whole.has_value());
      EXPECT_EQ(stream.tooLarge(), tooLarge);
      // Output may have been handed over before a failure, but never more than the limit.
      EXPECT_LE(fed.size(), c.limit);
      if (whole) {
        EXPECT_EQ(read, *whole);
        EXPECT_EQ(fed, *whole);
      }
    }
  }
}

}  // namespace compressiontest
