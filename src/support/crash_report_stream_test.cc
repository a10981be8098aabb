/*
 * Checks the exact byte layout of a built report stream and that malformed streams are refused. It
 * also checks that a fix-up in a hand-made dump rewrites only the last report stream, which then
 * parses with its file offset, and that failing fix-ups return false. U32 and Stored build the
 * expected encodings independently of the code under test, and MakeDump builds the dump the fix-up
 * reads.
 */
#include "support/crash_report_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace upload_file_minicrashpad {
namespace {

std::string U32(uint32_t v) {
  std::string out;
  // Same little-endian byte order as the code under test.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// 4-byte length, bytes, terminator; the empty string takes 5 bytes.
std::string Stored(const std::string& text) { return U32(static_cast<uint32_t>(text.size())) + text + '\0'; }

ReportInfo SampleInfo() {
  ReportInfo info;
  info.report_id = *base::ParseGuid("{01020304-0506-0708-090A-0B0C0D0E0F10}");
  info.client_id = *base::ParseGuid("{A1A2A3A4-B1B2-C1C2-D1D2-D3D4D5D6D7D8}");
  info.params = {{"ver", "26.12.0.1042"}, {"prod", "Tavrix"}, {"Z", ""}};
  return info;
}

TEST(ReportInfoStreamTest, LayoutAsBuilt) {
  const std::string stream = BuildReportInfoStream(SampleInfo());
  // Keys in ascending byte order: "Z" < "prod" < "ver"; each key then its
  // value in the string area; positions relative to the string area.
  const std::string strings =
      Stored("Z") + Stored("") + Stored("prod") + Stored("Tavrix") + Stored("ver") + Stored("26.12.0.1042");
  std::string expected = U32(1);
  // data1, data2 and data3 appear byte-reversed, data4 as written.
  expected += std::string("\x04\x03\x02\x01\x06\x05\x08\x07\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 16);
  expected += std::string("\xA4\xA3\xA2\xA1\xB2\xB1\xC2\xC1\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8", 16);
  // Three entries and a 56-byte string area give an annotations size of 84 and a 136-byte stream.
  expected += U32(4 + 8 * 3 + static_cast<uint32_t>(strings.size())) + U32(52) + U32(0) + U32(0) + U32(3);
  // Running offsets of the stored strings, which take 6, 5, 9, 11, 8 and 17 bytes: 0, 6, 11, 20,
  // 31, 39.
  expected += U32(0) + U32(6) + U32(11) + U32(20) + U32(31) + U32(39);
  expected += strings;
  EXPECT_EQ(stream, expected);

  std::optional<ReportInfo> parsed = ParseReportInfoStream(stream, std::nullopt);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->report_id, SampleInfo().report_id);
  EXPECT_EQ(parsed->client_id, SampleInfo().client_id);
  EXPECT_EQ(parsed->params, SampleInfo().params);
}

TEST(ReportInfoStreamTest, MalformedStreamsAreRefused) {
  const std::string good = BuildReportInfoStream(SampleInfo());
  struct Case {
    const char* what;
    size_t offset;  // where a 32-bit value is replaced
    uint32_t value;
  } cases[] = {
      {"version", 0, 2},
      {"annotations position", 40, 53},
      {"count beyond the stream", 52, 1000},
      {"key position beyond the strings", 56, 5000},
      {"string length beyond the stream", 56 + 24, 0x7fffffff},
  };
  // Each case breaks one check: 53 is not 52; count 1000 puts the entry table past the 136-byte
  // stream; key position 5000 lands outside the stream; offset 80 is the length word of the first
  // stored string.
  for (const Case& c : cases) {
    std::string bad = good;
    const std::string value = U32(c.value);
    bad.replace(c.offset, 4, value);
    EXPECT_FALSE(ParseReportInfoStream(bad, std::nullopt)) << c.what;
  }
  // Dropping one byte makes the annotations size of 84 disagree with the 83 bytes left.
  EXPECT_FALSE(ParseReportInfoStream(good.substr(0, good.size() - 1), std::nullopt)) << "truncated";
  EXPECT_FALSE(ParseReportInfoStream(good, 100)) << "relative positions read as fixed up";
}

// A minimal dump: header, a directory of `types`, each stream a copy of
// the report stream.
std::string MakeDump(const std::string& stream, const std::vector<uint32_t>& types) {
  // The code under test reads only the count at 8 and the directory position at 12; the last 16
  // header bytes stay zero.
  std::string dump =
      U32(0x504d444d) + U32(0xa793) + U32(static_cast<uint32_t>(types.size())) + U32(32) + std::string(16, '\0');
  // Streams follow the 12-byte directory entries back to back.
  uint32_t position = 32 + 12 * static_cast<uint32_t>(types.size());
  for (uint32_t type : types) {
    dump += U32(type) + U32(static_cast<uint32_t>(stream.size())) + U32(position);
    position += static_cast<uint32_t>(stream.size());
  }
  for (size_t i = 0; i < types.size(); ++i) dump += stream;
  return dump;
}

TEST(ReportInfoStreamTest, FixUpMakesPositionsAbsoluteInTheLastReportStream) {
  tavrix_test::ScopedTempDir dir;
  const base::FilePath path = dir.path() / "a.dmp";
  const std::string stream = BuildReportInfoStream(SampleInfo());
  ASSERT_TRUE(base::WriteFileAtomically(path, MakeDump(stream, {7, kReportInfoStreamType, kReportInfoStreamType})));
  ASSERT_TRUE(FixUpReportInfoStream(path, 3));

  std::optional<std::pair<std::string, uint32_t>> fixed = ReadDumpStream(path, kReportInfoStreamType);
  ASSERT_TRUE(fixed);
  // Header 32, three entries 36, then two earlier 136-byte copies: 340.
  const uint32_t last = 32 + 36 + 2 * static_cast<uint32_t>(stream.size());
  EXPECT_EQ(fixed->second, last);
  std::optional<ReportInfo> parsed = ParseReportInfoStream(fixed->first, fixed->second);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->params, SampleInfo().params);
  // The first copy is untouched.
  std::string whole;
  ASSERT_TRUE(base::ReadFileToString(path, &whole));
  // The first report copy sits right after the directory, at offset 68.
  EXPECT_EQ(whole.substr(32 + 36, stream.size()), stream);
  // A second fix-up finds the head already changed and refuses.
  EXPECT_FALSE(FixUpReportInfoStream(path, 3));
}

TEST(ReportInfoStreamTest, FixUpRefusesWhatItCannotTrust) {
  tavrix_test::ScopedTempDir dir;
  const std::string stream = BuildReportInfoStream(SampleInfo());
  struct Case {
    const char* what;
    std::string dump;
    uint32_t expected_count;
  } cases[] = {
      {"no report stream", MakeDump(stream, {3, 4}), 3},
      {"count differs", MakeDump(stream, {kReportInfoStreamType}), 2},
      {"truncated", MakeDump(stream, {kReportInfoStreamType}).substr(0, 32 + 12 + 40), 3},
  };
  // The truncated dump ends at 84 bytes, inside the stream that starts at 44, so reading its
  // 52-byte head fails.
  for (const Case& c : cases) {
    const base::FilePath path = dir.path() / "case.dmp";
    ASSERT_TRUE(base::WriteFileAtomically(path, c.dump));
    EXPECT_FALSE(FixUpReportInfoStream(path, c.expected_count)) << c.what;
  }
  // A file that cannot be opened fails too.
  EXPECT_FALSE(FixUpReportInfoStream(dir.path() / "missing.dmp", 3));
}

}  // namespace
}  // namespace upload_file_minicrashpad
