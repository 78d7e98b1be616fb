/*
 * Tests TSetupQLNZip by restoring archives built byte by byte with fixture::Bytes. An archive is a
 * header with a -3 text record, then member records. Each member record is a u32 member number, a
 * u32 DOS date-time and the "qLNZ" magic, followed by blocks. A block is an i32 length: negative
 * means stored bytes, positive a zlib stream. A tag of -4 ends a member, -2 ends the archive, and
 * -1 with a volume number continues in the next volume. The fixture's event hooks log into
 * events_, redirect each member to \mN, and refuse members in skip_. The tests check the order of
 * events, output contents, failures, cancellation and read-ahead across members and volumes.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/fs/filetime.h"
#include "platform/text/text.h"
#include "platform/testing/testing.h"
#include "setup/package/archive.h"
#include "setup/package/tests/fixture.h"

namespace pk = setup::package;
namespace fs = platform::fs;
namespace fsys = std::filesystem;

namespace {

// Buffer sized by compressBound, then cut to the size compress2 reports. Level 6 is used
// throughout as the usual block writer.
std::string Compressed(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(size);
  return out;
}

// An archive header and its empty text record.
fixture::Bytes Header(std::uint32_t total, std::uint32_t count) {
  fixture::Bytes b;
  // 12 is the length of the 12-character name that follows. The trailing -3 tag with a zero-length
  // text is the text record that every restore reports first as "text ''".
  b.u32(12).raw("Quillon 2002").u32(total).u32(count).i32(-3).u32(0);
  return b;
}

// Ways other zlib writers may make a block's stream: any level, any window, many deflate
// blocks with flush points.
std::string Deflated(const std::string& data, int level, int windowBits = 15, int flushEvery = 0) {
  // A windowBits of 9 gives a 512-byte window. flushEvery > 0 feeds the input in slices with
  // Z_FULL_FLUSH after each; 0 feeds it all at once.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  char buffer[4096];
  // Loops while deflate filled the whole 4096-byte buffer, because a full buffer means more output
  // may be pending.
  auto pump = [&](const char* in, std::size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  const std::size_t step = flushEvery ? static_cast<std::size_t>(flushEvery) : data.size();
  for (std::size_t at = 0; at < data.size(); at += step) {
    pump(data.data() + at, std::min(step, data.size() - at), flushEvery ? Z_FULL_FLUSH : Z_NO_FLUSH);
  }
  // An empty Z_FINISH pass emits the final block and the Adler-32 trailer.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A zlib stream that starts with `count` empty stored deflate blocks (5 bytes each), so that
// it is much longer than what it holds.
std::string WithEmptyBlocks(const std::string& data, int count) {
  // A zlib header written by hand, then empty stored deflate blocks. Each block is a header byte
  // with the final bit clear, LEN 0 and NLEN 0xFFFF, which makes 5 bytes.
  std::string out = "\x78\x01";
  for (int i = 0; i < count; ++i) out += std::string("\x00\x00\x00\xff\xff", 5);
  z_stream z{};
  // A windowBits of -15 makes a raw deflate stream with no zlib header or trailer, so it can
  // follow the hand-written header and empty blocks.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string raw(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = static_cast<uInt>(raw.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  deflateEnd(&z);
  // The zlib trailer is the Adler-32 of the uncompressed data, written big-endian below.
  const uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                              static_cast<uInt>(data.size()));
  out += raw;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((check >> shift) & 0xFF);
  return out;
}

// A negative length marks the bytes as stored. "hello" becomes i32 -5 and then the 5 bytes.
void StoredBlock(fixture::Bytes& b, const std::string& data) { b.i32(-static_cast<std::int32_t>(data.size())).raw(data); }
void ZlibBlock(fixture::Bytes& b, const std::string& data) {
  std::string z = Compressed(data);
  b.i32(static_cast<std::int32_t>(z.size())).raw(z);
}
// Writes a given stream unchanged under a positive length, for streams that Compressed does not
// make.
void RawBlock(fixture::Bytes& b, const std::string& stream) { b.i32(static_cast<std::int32_t>(stream.size())).raw(stream); }

// Text that compresses, different in every piece.
std::string Piece(int n, std::size_t size = 65536) {
  // Each character is one of 'a'..'h' raised by 0, 1 or 2. n shifts both the letter and the raise,
  // so pieces differ while still compressing. The default size of 65536 makes one full block.
  std::string piece(size, '\0');
  for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>("abcdefgh"[(i * 7 + n) % 8] + (i / 977 + n) % 3);
  return piece;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // files_ maps the C:\out destination onto root_ / "out", which is why Member and Exists read
  // from there.
  ArchiveTest() : root_(platform::testing::NewTempDir("archive")), files_(root_, fs::Flavor::Desktop), zip_(files_) {
    zip_.OnBeforeRestore = [this](std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t) {
      events_.push_back("before " + std::to_string(member));
      // Appending \mN gives each member its own file, named after its member number.
      destination += u"\\m" + platform::text::AsciiToWide(std::to_string(member));
      // Members listed in skip_ are refused.
      allow = !skip_.count(member);
    };
    zip_.OnAfterRestore = [this](std::uint32_t member, const std::u16string&, fs::File&, std::uint32_t) {
      events_.push_back("after " + std::to_string(member));
    };
    zip_.OnFileLocked = [this](std::uint32_t member, const std::u16string&, fs::ErrorCode) { events_.push_back("locked " + std::to_string(member)); };
    zip_.OnArchiveError = [this](int status) { events_.push_back("error " + std::to_string(status)); };
    zip_.OnArchiveText = [this](const std::string& text) { events_.push_back("text '" + text + "'"); };
    zip_.OnProgress = [this](int, int percent, bool&) { percents_.push_back(percent); };
  }

  // Restores from memory into C:\out, returning Restore's result.
  bool Restore(const std::string& bytes) {
    pk::MemorySource source(bytes);
    return zip_.Restore(source, 0, root_ / "archive.001", u"C:\\out");
  }
  std::string Member(int n) { return platform::testing::ReadFileBytes(root_ / "out" / ("m" + std::to_string(n))); }
  bool Exists(int n) { return fsys::exists(root_ / "out" / ("m" + std::to_string(n))); }

  fsys::path root_;
  fs::FileSystem files_;
  pk::TSetupQLNZip zip_;
  std::vector<std::string> events_;
  std::vector<int> percents_;
  std::set<std::uint32_t> skip_;
};

TEST_F(ArchiveTest, RestoresStoredAndCompressedBlocksWithTheirDates) {
  std::string big(150000, '\0');
  // 150000 bytes split into blocks of 65536, 65536 and 18928. The last one is stored, so member 1
  // mixes zlib and stored blocks.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("abcdefgh"[i % 8] + (i / 977) % 3);
  // The total is the 5 bytes of "hello" plus big; that total is what makes the last progress
  // report 100.
  fixture::Bytes b = Header(static_cast<std::uint32_t>(5 + big.size()), 2);
  b.u32(0).u32(fixture::kDate1).raw("qLNZ");
  StoredBlock(b, "hello");
  b.i32(-4);
  b.u32(1).u32(fixture::kDate2).raw("qLNZ");
  ZlibBlock(b, big.substr(0, 65536));
  ZlibBlock(b, big.substr(65536, 65536));
  StoredBlock(b, big.substr(131072));
  b.i32(-4).i32(-2);

  ASSERT_TRUE(Restore(b.data));
  EXPECT_EQ(zip_.Status(), 0);
  EXPECT_EQ(zip_.FilesWritten(), 2);
  EXPECT_EQ(Member(0), "hello");
  EXPECT_EQ(Member(1), big);
  EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "after 0", "before 1", "after 1"}));
  ASSERT_FALSE(percents_.empty());
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));
  EXPECT_EQ(percents_.back(), 100);

  // The stored DOS date-time (local time) became the file's last write time.
  auto info = files_.GetInfo(u"C:\\out\\m1");
  ASSERT_TRUE(info);
  // The file time is converted back to local time and then to DOS form, so it can be compared with
  // the stored value. The date sits in the high 16 bits and the time in the low 16 bits.
  auto local = fs::FileTimeToLocalFileTime(info->times.lastWrite);
  auto dos = fs::FileTimeToDosDateTime(*local);
  EXPECT_EQ((static_cast<std::uint32_t>(dos->date) << 16) | dos->time, fixture::kDate2);
}

TEST_F(ArchiveTest, AnArchiveWithoutMembersRestoresNothing) {
  fixture::Bytes b = Header(0, 0);
  b.i32(-2);
  EXPECT_TRUE(Restore(b.data));
  EXPECT_EQ(zip_.FilesWritten(), 0);
  // With no members, the output folder is not even created.
  EXPECT_FALSE(fsys::exists(root_ / "out"));
}

TEST_F(ArchiveTest, BlocksOfExactly65536BytesAreAcceptedAndLargerOutputFails) {
  const std::string full(65536, 'z');
  fixture::Bytes ok = Header(2 * 65536, 1);
  ok.u32(0).u32(0).raw("qLNZ");
  StoredBlock(ok, full);
  ZlibBlock(ok, full);
  ok.i32(-4).i32(-2);
  // 65536 bytes is the largest block, whether stored or compressed; the member is the two blocks
  // joined.
  ASSERT_TRUE(Restore(ok.data));
  EXPECT_EQ(Member(0), full + full);

  fixture::Bytes over = Header(65537, 1);
  over.u32(0).u32(0).raw("qLNZ");
  // This stream inflates to 65537 bytes, one more than a block may produce.
  ZlibBlock(over, full + "!");
  over.i32(-4).i32(-2);
  events_.clear();
  EXPECT_FALSE(Restore(over.data));
  EXPECT_EQ(zip_.Status(), pk::TSetupQLNZip::kStatusDecompressionFailed);
  // kStatusDecompressionFailed is reported to OnArchiveError as status 2.
  EXPECT_EQ(events_.back(), "error 2");
}

TEST_F(ArchiveTest, DamagedDataFailsAndSkippedMembersAreNotDecompressed) {
  std::string bad = Compressed("some text to damage");
  // Flips two bytes inside the deflate data, just past the 2-byte zlib header.
  bad[5] ^= 0x55;
  bad[6] ^= 0x55;
  fixture::Bytes b = Header(20, 2);
  b.u32(0).u32(0).raw("qLNZ").i32(static_cast<std::int32_t>(bad.size())).raw(bad).i32(-4);
  b.u32(1).u32(0).raw("qLNZ");
  StoredBlock(b, "fine!");  // (a stored block of 4 bytes would read as the member's end)
  b.i32(-4).i32(-2);

  skip_ = {0};  // passed over by seeking: its damage is never seen
  EXPECT_TRUE(Restore(b.data));
  EXPECT_FALSE(Exists(0));
  EXPECT_EQ(Member(1), "fine!");

  skip_.clear();
  events_.clear();
  // Without the skip, the damaged block is inflated, and the restore fails before member 1.
  EXPECT_FALSE(Restore(b.data));
  EXPECT_EQ(zip_.Status(), 2);
  // The restore stopped at the damaged member.
  EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "error 2"}));
}

TEST_F(ArchiveTest, AMemberWithoutItsMagicIsRaisedToTheCaller) {
  fixture::Bytes b = Header(1, 1);
  b.u32(0).u32(0).raw("zip!").i32(-1).raw("x").i32(-4).i32(-2);
  try {
    Restore(b.data);
    ADD_FAILURE() << "restored";
  } catch (const pk::ArchiveFormatError& e) {
    // A wrong magic is thrown as ArchiveFormatError instead of making Restore return false. Busy()
    // is false afterwards even so.
    EXPECT_STREQ(e.what(), "Invalid Quillon zip file type.");
  }
  EXPECT_FALSE(zip_.Busy());
}

TEST_F(ArchiveTest, TruncatedOrImpossibleArchivesFailWithoutReadingPastTheirEnd) {
  fixture::Bytes b = Header(10, 2);
  b.u32(0).u32(0).raw("qLNZ");
  StoredBlock(b, "0123456789");
  b.i32(-4).i32(-2);
  // Every proper prefix of a valid archive must fail, from zero bytes up to one byte short.
  for (std::size_t keep = 0; keep < b.size(); ++keep) {
    pk::MemorySource source(std::string_view(b.data).substr(0, keep));
    EXPECT_FALSE(zip_.Restore(source, 0, root_ / "a", u"C:\\out")) << keep;
  }
  fixture::Bytes huge = Header(1, 1);
  // INT32_MIN as a stored length claims 2^31 bytes.
  huge.u32(0).u32(0).raw("qLNZ").i32(INT32_MIN).i32(-4).i32(-2);  // a stored block of 2 GiB in a tiny file
  EXPECT_FALSE(Restore(huge.data));
  fixture::Bytes tag = Header(1, 1);
  tag.i32(-7).i32(-2);  // no record has this tag
  EXPECT_FALSE(Restore(tag.data));
}

TEST_F(ArchiveTest, ALockedDestinationIsSkippedAndTheRestContinues) {
  ASSERT_TRUE(files_.CreateDirectories(u"C:\\out"));
  platform::testing::WriteFileBytes(root_ / "out" / "m0", "old");
  // The read-only file plays the locked destination: OnFileLocked fires, m0 keeps "old", and
  // Restore still succeeds.
  ASSERT_TRUE(files_.SetAttributes(u"C:\\out\\m0", fs::FILE_ATTRIBUTE_READONLY));
  fixture::Bytes b = Header(6, 2);
  b.u32(0).u32(0).raw("qLNZ");
  StoredBlock(b, "new");
  b.i32(-4).u32(1).u32(0).raw("qLNZ");
  StoredBlock(b, "two");
  b.i32(-4).i32(-2);
  EXPECT_TRUE(Restore(b.data));
  EXPECT_EQ(Member(0), "old");
  EXPECT_EQ(Member(1), "two");
  EXPECT_NE(std::find(events_.begin(), events_.end(), "locked 0"), events_.end());
}

TEST_F(ArchiveTest, ProgressIsMappedIntoItsWindowAndCanCancel) {
  fixture::Bytes b = Header(4 * 65536, 1);
  b.u32(0).u32(0).raw("qLNZ");
  for (int i = 0; i < 4; ++i) StoredBlock(b, std::string(65536, 'p'));
  b.i32(-4).i32(-2);
  // The progress range 0..100 is mapped onto 50..80. Four equal blocks give 25, 50, 75 and 100
  // percent, which become 57.5→58, 65, 72.5→73 and 80. The final report adds a second 80.
  zip_.SetProgressWindow(50, 80);
  ASSERT_TRUE(Restore(b.data));
  EXPECT_EQ(percents_, (std::vector<int>{58, 65, 73, 80, 80}));

  percents_.clear();
  zip_.OnProgress = [this](int, int percent, bool& proceed) {
    percents_.push_back(percent);
    proceed = false;
  };
  // Cancelling at the first report makes Restore return false, yet Status stays 0, since a cancel
  // is not an error.
  EXPECT_FALSE(Restore(b.data));
  EXPECT_EQ(percents_.size(), 1u);
  EXPECT_EQ(zip_.Status(), 0);
}

TEST_F(ArchiveTest, BlocksOfOtherZlibWritersRestore) {
  struct Case {
    const char* what;
    std::string stream;
    std::string data;
  } cases[] = {
      {"level 0: stored deflate blocks", Deflated(Piece(0), 0), Piece(0)},
      {"level 1", Deflated(Piece(1), 1), Piece(1)},
      {"level 9", Deflated(Piece(2), 9), Piece(2)},
      {"a window of 512 bytes", Deflated(Piece(3), 6, 9), Piece(3)},
      {"a full flush every 1,000 bytes", Deflated(Piece(4), 6, 15, 1000), Piece(4)},
      {"bytes after the stream's end", Deflated(Piece(5), 6) + "padding", Piece(5)},
      {"a short last piece", Deflated("tail", 6), "tail"},
      {"60,000 empty deflate blocks: longer than one read", WithEmptyBlocks(Piece(6, 3000), 60000), Piece(6, 3000)},
  };
  // 60000 empty blocks of 5 bytes make a 300000-byte stream, which this check confirms is longer
  // than four kBlockSize reads.
  ASSERT_GT(cases[7].stream.size(), 4 * pk::kBlockSize);
  // One member of all of them, and with stored blocks between (more blocks than are read
  // ahead at once).
  fixture::Bytes b = Header(0, 1);
  // A header total of 0 is enough here, as only the output is checked.
  b.u32(0).u32(0).raw("qLNZ");
  std::string expected;
  for (const Case& c : cases) {
    RawBlock(b, c.stream);
    StoredBlock(b, "|stored|");
    expected += c.data + "|stored|";
  }
  b.i32(-4).i32(-2);
  ASSERT_TRUE(Restore(b.data));
  EXPECT_EQ(Member(0), expected);

  // Each alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Bytes one = Header(static_cast<std::uint32_t>(c.data.size()), 1);
    one.u32(0).u32(0).raw("qLNZ");
    RawBlock(one, c.stream);
    one.i32(-4).i32(-2);
    ASSERT_TRUE(Restore(one.data));
    EXPECT_EQ(Member(0), c.data);
  }
}

TEST_F(ArchiveTest, ADamagedBlockStopsTheRestoreAfterTheBlocksBeforeIt) {
  std::string wrongCheck = Compressed(Piece(9));
  // Flipping the last byte spoils the stored Adler-32, so the data inflates but fails its check.
  wrongCheck.back() ^= 1;  // the Adler-32 of the data
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  // A stream that needs a preset dictionary, which the restore is never given.
  ASSERT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>("dictionary"), 10), Z_OK);
  std::string withDictionary(1000, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("dictionary text"));
  z.avail_in = 15;
  z.next_out = reinterpret_cast<Bytef*>(withDictionary.data());
  z.avail_out = 1000;
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  withDictionary.resize(z.total_out);
  deflateEnd(&z);
  std::string longAndCut = WithEmptyBlocks(Piece(6, 3000), 60000);
  // Dropping 6 bytes removes the 4-byte check and two bytes of deflate data.
  longAndCut.resize(longAndCut.size() - 6);
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"wrong check value", wrongCheck},
      {"cut short", Compressed(Piece(9)).substr(0, 200)},
      {"no bytes", ""},
      {"a preset dictionary", withDictionary},
      {"a wrong header", "\x78\x9d" + Compressed(Piece(9)).substr(2)},
      {"long and cut short", longAndCut},
      {"more than 65,536 bytes", Compressed(Piece(9) + "!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Six good blocks (more than are read ahead), the damaged one, a good one.
    fixture::Bytes b = Header(0, 2);
    b.u32(0).u32(0).raw("qLNZ");
    std::string before;
    for (int i = 0; i < 6; ++i) {
      ZlibBlock(b, Piece(i));
      before += Piece(i);
    }
    RawBlock(b, c.stream);
    ZlibBlock(b, Piece(7));
    b.i32(-4).u32(1).u32(0).raw("qLNZ");
    StoredBlock(b, "never");
    b.i32(-4).i32(-2);
    events_.clear();
    EXPECT_FALSE(Restore(b.data));
    EXPECT_EQ(zip_.Status(), pk::TSetupQLNZip::kStatusDecompressionFailed);
    EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "error 2"}));
    // Member 0 keeps exactly the six good blocks; the good block after the damage is never
    // written, and member 1 is never created.
    EXPECT_EQ(Member(0), before);
    EXPECT_FALSE(Exists(1));
  }
}

TEST_F(ArchiveTest, AnArchiveCutInsideCompressedBlocksKeepsTheWholeBlocksBeforeTheCut) {
  fixture::Bytes b = Header(6 * 65536, 1);
  b.u32(0).u32(0).raw("qLNZ");
  std::vector<std::size_t> ends;  // where each block ends in the archive
  std::string all;
  for (int i = 0; i < 6; ++i) {
    ZlibBlock(b, Piece(i));
    ends.push_back(b.size());
    all += Piece(i);
  }
  b.i32(-4).i32(-2);
  // Cuts start 10 bytes before the first block's end and move in steps of 997 bytes, landing at
  // many points inside blocks.
  for (std::size_t keep = ends[0] - 10; keep < b.size(); keep += 997) {
    SCOPED_TRACE(keep);
    // whole counts the blocks that end at or before the cut. For example, a cut one byte past
    // ends[1] gives 2, so the member must hold exactly 2 * 65536 bytes.
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= keep) ++whole;
    events_.clear();
    pk::MemorySource source(std::string_view(b.data).substr(0, keep));
    EXPECT_FALSE(zip_.Restore(source, 0, root_ / "a", u"C:\\out"));
    EXPECT_EQ(zip_.Status(), pk::TSetupQLNZip::kStatusDecompressionFailed);
    // However the cut falls, the failure is reported exactly once.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "error 2"), 1);
    EXPECT_EQ(Member(0), all.substr(0, whole * 65536));
  }
}

TEST_F(ArchiveTest, CancellingStopsAfterTheCompressedBlockThatWasReported) {
  fixture::Bytes b = Header(6 * 65536, 1);
  b.u32(0).u32(0).raw("qLNZ");
  for (int i = 0; i < 6; ++i) ZlibBlock(b, Piece(i));
  b.i32(-4).i32(-2);
  zip_.OnProgress = [this](int, int percent, bool& proceed) {
    percents_.push_back(percent);
    // proceed turns false on the second report, after the second block was written; both blocks
    // stay in the file.
    proceed = percents_.size() < 2;
  };
  EXPECT_FALSE(Restore(b.data));
  EXPECT_EQ(percents_.size(), 2u);
  EXPECT_EQ(Member(0), Piece(0) + Piece(1));
  // The next restore with the same object starts clean.
  zip_.OnProgress = nullptr;
  // The cancel left nothing behind on the object: the same archive now restores in full.
  EXPECT_TRUE(Restore(b.data));
  EXPECT_EQ(Member(0).size(), 6u * 65536);
}

// Blocks are read and inflated ahead across member boundaries; these archives have members
// of many small blocks, so that later members are in flight while earlier ones are written.
std::string Damaged(const std::string& data) {
  std::string z = Compressed(data);
  // Flips a byte in the middle and the last byte of the Adler-32 trailer, so the stream fails
  // whatever the inflater checks first.
  z[z.size() / 2] ^= 0x55;
  z.back() ^= 1;
  return z;
}

TEST_F(ArchiveTest, EventsKeepTheirOrderWhileLaterMembersAreReadAhead) {
  // Members 0..3 of two compressed blocks, then 100 members of no bytes (more records than
  // are read ahead), a member of a stored block longer than a read-ahead slot holds and one
  // that a slot holds, and a last compressed member.
  const std::string longStored(300000, 's'), stored(100000, 't');
  // 107 members: 0..3, the 100 empty ones 4..103, then 104, 105 and 106.
  fixture::Bytes b = Header(0, 107);
  for (int m = 0; m < 4; ++m) {
    b.u32(static_cast<std::uint32_t>(m)).u32(fixture::kDate1).raw("qLNZ");
    ZlibBlock(b, Piece(2 * m));
    ZlibBlock(b, Piece(2 * m + 1, 1000));
    b.i32(-4);
  }
  for (int m = 4; m < 104; ++m) b.u32(static_cast<std::uint32_t>(m)).u32(0).raw("qLNZ").i32(-4);
  b.u32(104).u32(0).raw("qLNZ");
  ZlibBlock(b, Piece(20));
  StoredBlock(b, longStored);
  ZlibBlock(b, Piece(21));
  b.i32(-4).u32(105).u32(0).raw("qLNZ");
  StoredBlock(b, stored);
  ZlibBlock(b, Piece(22));
  b.i32(-4).u32(106).u32(0).raw("qLNZ");
  ZlibBlock(b, Piece(23));
  b.i32(-4).i32(-2);
  zip_.OnProgress = [this](int, int, bool&) { events_.push_back("p"); };

  ASSERT_TRUE(Restore(b.data));
  std::vector<std::string> expected{"text ''"};
  // Each block's progress report lands between its own member's before and after, even though
  // later members were read ahead.
  auto member = [&](int m, int blocks) {
    expected.push_back("before " + std::to_string(m));
    for (int i = 0; i < blocks; ++i) expected.push_back("p");
    expected.push_back("after " + std::to_string(m));
  };
  for (int m = 0; m < 4; ++m) member(m, 2);
  for (int m = 4; m < 104; ++m) member(m, 0);
  member(104, 3);
  member(105, 2);
  member(106, 1);
  // The extra report comes after the last member.
  expected.push_back("p");  // the final 100 %
  EXPECT_EQ(events_, expected);
  EXPECT_EQ(zip_.FilesWritten(), 107);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(Member(m), Piece(2 * m) + Piece(2 * m + 1, 1000)) << m;
  for (int m = 4; m < 104; ++m) {
    ASSERT_TRUE(Exists(m)) << m;
    EXPECT_EQ(Member(m), "") << m;
  }
  EXPECT_EQ(Member(104), Piece(20) + longStored + Piece(21));
  EXPECT_EQ(Member(105), stored + Piece(22));
  EXPECT_EQ(Member(106), Piece(23));
}

TEST_F(ArchiveTest, AFailureInALaterMemberIsReportedAtThatMember) {
  // Member 0 is written whole before member 1's fault is met, however far ahead it was read.
  struct Case {
    const char* what;
    // Called once member 1 has written its first good block.
    std::function<void(fixture::Bytes&)> member1;  // after its first good block
    bool cut;                                      // the archive ends inside member 1
  } cases[] = {
      {"a damaged block", [](fixture::Bytes& b) { RawBlock(b, Damaged(Piece(5))); }, false},
      {"a block cut short", [](fixture::Bytes& b) { RawBlock(b, Compressed(Piece(5)).substr(0, 100)); }, false},
      {"the archive cut inside a block", [](fixture::Bytes& b) { b.raw(Compressed(Piece(5)).substr(0, 100)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Bytes b = Header(0, 3);
    b.u32(0).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(0));
    ZlibBlock(b, Piece(1));
    b.i32(-4).u32(1).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(2));
    if (c.cut) {
      ZlibBlock(b, Piece(3));
      // In the cut case, the length prefix claims the whole compressed block, but only 100 of its
      // bytes follow and the file ends there.
      b.i32(static_cast<std::int32_t>(Compressed(Piece(5)).size()));
      c.member1(b);
    } else {
      c.member1(b);
      ZlibBlock(b, Piece(3));
      b.i32(-4).u32(2).u32(0).raw("qLNZ");
      ZlibBlock(b, Piece(4));
      b.i32(-4).i32(-2);
    }
    events_.clear();
    EXPECT_FALSE(Restore(b.data));
    EXPECT_EQ(zip_.Status(), pk::TSetupQLNZip::kStatusDecompressionFailed);
    EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "after 0", "before 1", "error 2"}));
    EXPECT_EQ(Member(0), Piece(0) + Piece(1));
    // In the cut case, Piece(3)'s whole block comes before the cut and is kept; otherwise the bad
    // block comes right after Piece(2).
    EXPECT_EQ(Member(1), c.cut ? Piece(2) + Piece(3) : Piece(2));
    EXPECT_FALSE(Exists(2));
    // Cleared so each case starts from an empty output folder.
    fsys::remove_all(root_ / "out");
  }

  // A later member without its magic is raised to the caller after the members before it.
  fixture::Bytes b = Header(0, 2);
  b.u32(0).u32(0).raw("qLNZ");
  ZlibBlock(b, Piece(0));
  b.i32(-4).u32(1).u32(0).raw("zip!");
  ZlibBlock(b, Piece(1));
  b.i32(-4).i32(-2);
  events_.clear();
  EXPECT_THROW(Restore(b.data), pk::ArchiveFormatError);
  // "before 1" is logged before the wrong magic is thrown.
  EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "after 0", "before 1"}));
  EXPECT_EQ(Member(0), Piece(0));
  EXPECT_FALSE(zip_.Busy());
}

TEST_F(ArchiveTest, AMemberPassedOverAfterItsBlocksWereReadAheadIsNotWritten) {
  // Member 1's blocks are read ahead while member 0 is written; then it is refused (or its
  // file is locked): nothing of it is written, its damaged block is never reported, and
  // every block still counts for the progress.
  ASSERT_TRUE(files_.CreateDirectories(u"C:\\out"));
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "refused");
    fixture::Bytes b = Header(0, 3);
    b.u32(0).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(0, 1000));
    b.i32(-4).u32(1).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(1));
    RawBlock(b, Damaged(Piece(2)));
    // Member 1 has 11 blocks: Piece(1), the damaged one, and Piece(3) to Piece(11).
    for (int i = 3; i < 12; ++i) ZlibBlock(b, Piece(i));
    b.i32(-4).u32(2).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(12));
    b.i32(-4).i32(-2);
    fsys::remove(root_ / "out" / "m1");
    if (locked) {
      platform::testing::WriteFileBytes(root_ / "out" / "m1", "old");
      ASSERT_TRUE(files_.SetAttributes(u"C:\\out\\m1", fs::FILE_ATTRIBUTE_READONLY));
      skip_.clear();
    } else {
      skip_ = {1};
    }
    events_.clear();
    int progress = 0;
    zip_.OnProgress = [&](int, int, bool&) { ++progress; };
    ASSERT_TRUE(Restore(b.data));
    std::vector<std::string> expected{"text ''", "before 0", "after 0", "before 1"};
    if (locked) expected.push_back("locked 1");
    expected.insert(expected.end(), {"before 2", "after 2"});
    EXPECT_EQ(events_, expected);
    // One report per block, written or not: member 0 has 1, member 1 has 11, member 2 has 1, and
    // the final report adds 1.
    EXPECT_EQ(progress, 1 + 11 + 1 + 1);
    EXPECT_EQ(Member(0), Piece(0, 1000));
    EXPECT_EQ(Member(2), Piece(12));
    if (locked) {
      EXPECT_EQ(Member(1), "old");
      // Read-only is cleared so the next pass can remove m1.
      ASSERT_TRUE(files_.SetAttributes(u"C:\\out\\m1", fs::FILE_ATTRIBUTE_NORMAL));
    } else {
      EXPECT_FALSE(Exists(1));
    }
  }
}

TEST_F(ArchiveTest, CancellingWhileLaterMembersAreInFlightStopsThere) {
  fixture::Bytes b = Header(0, 4);
  for (int m = 0; m < 4; ++m) {
    b.u32(static_cast<std::uint32_t>(m)).u32(0).raw("qLNZ");
    ZlibBlock(b, Piece(2 * m));
    ZlibBlock(b, Piece(2 * m + 1));
    b.i32(-4);
  }
  b.i32(-2);
  int progress = 0;
  // The third report is member 1's first block. Returning proceed false there stops the restore
  // after that block.
  zip_.OnProgress = [&](int, int, bool& proceed) { proceed = ++progress < 3; };  // at member 1's first block
  EXPECT_FALSE(Restore(b.data));
  EXPECT_EQ(zip_.Status(), 0);
  EXPECT_EQ(progress, 3);
  // The member being written when the cancel came is closed as it stands.
  EXPECT_EQ(events_, (std::vector<std::string>{"text ''", "before 0", "after 0", "before 1", "after 1"}));
  EXPECT_EQ(Member(0), Piece(0) + Piece(1));
  EXPECT_EQ(Member(1), Piece(2));
  EXPECT_FALSE(Exists(2));
  EXPECT_FALSE(Exists(3));

  // Cancel() from an event works the same, and the next restore starts clean.
  zip_.OnProgress = nullptr;
  zip_.OnAfterRestore = [this](std::uint32_t member, const std::u16string&, fs::File&, std::uint32_t) {
    // A Cancel() from member 2's after-event stops the restore before member 3 begins.
    if (member == 2) zip_.Cancel();
  };
  fsys::remove_all(root_ / "out");
  EXPECT_FALSE(Restore(b.data));
  EXPECT_TRUE(Exists(2));
  EXPECT_FALSE(Exists(3));
  zip_.OnAfterRestore = nullptr;
  // Restores everything again, with no event cancelling this time.
  EXPECT_TRUE(Restore(b.data));
  for (int m = 0; m < 4; ++m) EXPECT_EQ(Member(m), Piece(2 * m) + Piece(2 * m + 1)) << m;
}

class VolumeTest : public ArchiveTest {
 protected:
  // Member 0 = "abc" + "def" over two volumes; member 1 = "xyz" in the second.
  void WriteVolumes(const fsys::path& second) {
    // Header total 9 is the three 3-byte blocks. Volume one ends member 0 with tag -1 and next
    // volume 2. Volume two has no header: it opens with "qLNZ" and carries on member 0, with no
    // member number or date.
    fixture::Bytes one = Header(9, 2);
    one.u32(0).u32(fixture::kDate1).raw("qLNZ");
    StoredBlock(one, "abc");
    one.i32(-4).i32(-1).u32(2);
    platform::testing::WriteFileBytes(root_ / "setup.001", one.data);
    fixture::Bytes two;
    two.raw("qLNZ");
    StoredBlock(two, "def");
    two.i32(-4).u32(1).u32(0).raw("qLNZ");
    StoredBlock(two, "xyz");
    two.i32(-4).i32(-2);
    platform::testing::WriteFileBytes(second, two.data);
  }
};

TEST_F(VolumeTest, AMemberContinuesInTheNextVolume) {
  WriteVolumes(root_ / "setup.002");
  // RestoreFile finds setup.002 through NextVolumePath, without asking.
  ASSERT_TRUE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
  EXPECT_EQ(Member(0), "abcdef");
  EXPECT_EQ(Member(1), "xyz");
  EXPECT_EQ(zip_.FilesWritten(), 2);
}

TEST_F(VolumeTest, AMissingVolumeIsAskedFor) {
  WriteVolumes(root_ / "elsewhere.bin");
  std::vector<std::uint32_t> asked;
  zip_.OnNeedVolume = [&](std::uint32_t volume, fsys::path& path, bool&) {
    asked.push_back(volume);
    // The handler receives the expected path and may replace it; here it points at the renamed
    // file.
    EXPECT_EQ(path, root_ / "setup.002");
    path = root_ / "elsewhere.bin";
  };
  ASSERT_TRUE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
  EXPECT_EQ(asked, std::vector<std::uint32_t>{2});
  EXPECT_EQ(Member(0), "abcdef");

  zip_.OnNeedVolume = [](std::uint32_t, fsys::path&, bool& proceed) { proceed = false; };
  // Refusing in OnNeedVolume makes RestoreFile return false.
  EXPECT_FALSE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
  zip_.OnNeedVolume = nullptr;  // nobody to ask: the restore ends instead of waiting forever
  EXPECT_FALSE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
}

TEST_F(VolumeTest, ASkippedMemberIsSkippedInTheNextVolumeToo) {
  WriteVolumes(root_ / "setup.002");
  skip_ = {0};
  // Refusing member 0 also drops its "def" part in volume two; member 1 is still written.
  ASSERT_TRUE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
  EXPECT_FALSE(Exists(0));
  EXPECT_EQ(Member(1), "xyz");
}

TEST_F(VolumeTest, MembersOfCompressedBlocksAcrossVolumesKeepTheirOrder) {
  // Volume 1: member 0, and member 1's first blocks; volume 2 (asked for, found elsewhere):
  // the rest of member 1, and member 2. The volume is asked for only when the restore comes
  // to it, after member 1's first part is written.
  fixture::Bytes one = Header(0, 3);
  one.u32(0).u32(0).raw("qLNZ");
  ZlibBlock(one, Piece(0));
  ZlibBlock(one, Piece(1, 5000));
  // Member 1 starts in volume one with two blocks and continues in volume two.
  one.i32(-4).u32(1).u32(fixture::kDate2).raw("qLNZ");
  ZlibBlock(one, Piece(2));
  ZlibBlock(one, Piece(3));
  one.i32(-4).i32(-1).u32(2);
  platform::testing::WriteFileBytes(root_ / "setup.001", one.data);
  fixture::Bytes two;
  two.raw("qLNZ");
  ZlibBlock(two, Piece(4));
  // A 7-byte piece, to end member 1 with a tiny block.
  ZlibBlock(two, Piece(5, 7));
  two.i32(-4).u32(2).u32(0).raw("qLNZ");
  ZlibBlock(two, Piece(6));
  two.i32(-4).i32(-2);
  platform::testing::WriteFileBytes(root_ / "elsewhere.bin", two.data);
  zip_.OnNeedVolume = [&](std::uint32_t volume, fsys::path& path, bool&) {
    events_.push_back("volume " + std::to_string(volume));
    path = root_ / "elsewhere.bin";
  };
  for (bool skipTwo : {false, true}) {
    SCOPED_TRACE(skipTwo);
    events_.clear();
    skip_ = skipTwo ? std::set<std::uint32_t>{1} : std::set<std::uint32_t>{};
    fsys::remove_all(root_ / "out");
    ASSERT_TRUE(zip_.RestoreFile(root_ / "setup.001", u"C:\\out"));
    std::vector<std::string> expected{"text ''", "before 0", "after 0", "before 1"};
    if (!skipTwo) expected.push_back("after 1");
    // When member 1 is written, its "after" event comes before volume 2 is asked for. Its
    // continuation brings no new before or after, yet the file still holds all four pieces.
    expected.insert(expected.end(), {"volume 2", "before 2", "after 2"});
    EXPECT_EQ(events_, expected);
    EXPECT_EQ(Member(0), Piece(0) + Piece(1, 5000));
    if (skipTwo) {
      EXPECT_FALSE(Exists(1));
    } else {
      EXPECT_EQ(Member(1), Piece(2) + Piece(3) + Piece(4) + Piece(5, 7));
    }
    EXPECT_EQ(Member(2), Piece(6));
  }
}

TEST(VolumePaths, TakeTheLastThreeDigits) {
  // The extension is replaced by the volume number, zero-padded to three digits. A name with no
  // extension gets one, and only the last three digits of 1234 are kept.
  EXPECT_EQ(pk::NextVolumePath("/a/setup.001", 2), fsys::path("/a/setup.002"));
  EXPECT_EQ(pk::NextVolumePath("/a/setup", 12), fsys::path("/a/setup.012"));
  EXPECT_EQ(pk::NextVolumePath("/a/setup.exe", 1234), fsys::path("/a/setup.234"));
}

}  // namespace
