// The installer tag: the readers on real signed files and on deliberately
// broken ones, the editor, and the tavrix-tag tool as a process.
#include "config/tag.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/tag_writer.h"
#include "platform/process.h"
#include "support/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/signed_pe_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using install_util::BuildDummyCertificate;
using install_util::EditCertificates;
using install_util::ExtractTagFromFakeCertificate;
using install_util::ExtractTagFromFakeCertificateData;
using install_util::QueryLegacyTag;
using install_util::ReadLegacyTag;
using tavrix_test::LogCapture;
using tavrix_test::NewPath;
using tavrix_test::ReadFile;
using tavrix_test::RunTagTool;
using tavrix_test::SignedPeFixtures;
using tavrix_test::WriteFile;

constexpr char kExtractFn[] = "install_util::ExtractTagFromFakeCertificate";
constexpr char kReadAllFn[] = "install_util::(anonymous namespace)::ReadAllBytesFromFile";

std::span<const uint8_t> Bytes(const std::string& text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint32_t ReadLE32(const std::string& file, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(file[offset + i])) << (8 * i);
  return value;
}
void WriteLE32(std::string* file, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) (*file)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// File offsets of the certificate directory entry and of the table.
size_t CertificateEntry(const std::string& file) {
  size_t pe = ReadLE32(file, 60);
  bool plus = static_cast<uint8_t>(file[pe + 24]) == 0x0b && static_cast<uint8_t>(file[pe + 25]) == 0x02;
  return pe + (plus ? 168 : 152);
}
size_t CertificateTable(const std::string& file) { return ReadLE32(file, CertificateEntry(file)); }

// The file with its certificates set replaced by `certificates`.
std::string WithCertificates(const std::string& file, const std::function<void(std::vector<std::string>*)>& edit) {
  std::string error;
  std::optional<std::string> out = EditCertificates(
      file,
      [&edit](std::vector<std::string> list) {
        edit(&list);
        return list;
      },
      &error);
  EXPECT_TRUE(out) << error;
  return out.value_or(std::string());
}

std::vector<std::string> CertificatesOf(const std::string& file) {
  std::vector<std::string> seen;
  WithCertificates(file, [&seen](std::vector<std::string>* list) { seen = *list; });
  return seen;
}

size_t CarrierCount(const std::string& file) {
  std::vector<std::string> list = CertificatesOf(file);
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const std::string& c) {
    return install_util::IsTagCarrierCertificate(Bytes(c));
  }));
}

std::string LegacyText(const std::string& file) {
  size_t size = 0;
  QueryLegacyTag(Bytes(file), nullptr, &size);
  if (size == 0) return std::string();
  std::string text(size, '\0');
  if (!QueryLegacyTag(Bytes(file), text.data(), &size)) return "<refused>";
  text.resize(size);
  return text;
}

class TagTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SignedPeFixtures().ok) << SignedPeFixtures().error; }
};

// ---------------------------------------------------------------------------
// tavrix-tag on osslsigncode-signed files.

struct SignedCase {
  const char* name;
  base::FilePath (*file)();
  int signatures;
};

const SignedCase kSignedCases[] = {
    {"pe32", [] { return SignedPeFixtures().signed_pe32; }, 1},
    {"pe32+", [] { return SignedPeFixtures().signed_pe32_plus; }, 1},
    {"pe32 nested sha1+sha256", [] { return SignedPeFixtures().nested_pe32; }, 2},
};

TEST_F(TagTest, ToolWritesATagThatStillVerifiesAndReadsBackUnchanged) {
  const std::string kTag = "banerid=1234&lang=tr&testids=1/a,2&utf8=\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87 x";
  for (const SignedCase& c : kSignedCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath original = c.file();
    const base::FilePath tagged = NewPath("tagged.exe");
    tavrix_test::RunResult set = RunTagTool({"set", original.string(), kTag, "--out", tagged.string()});
    ASSERT_EQ(set.exit_code, 0) << set.output;
    EXPECT_EQ(set.output, "");

    int signatures = 0;
    std::string verify_output;
    EXPECT_TRUE(tavrix_test::OsslsigncodeVerifies(tagged, &signatures, &verify_output)) << verify_output;
    EXPECT_EQ(signatures, c.signatures) << verify_output;
    {
      LogCapture log;
      EXPECT_EQ(ExtractTagFromFakeCertificate(tagged), kTag);
      EXPECT_TRUE(log.lines().empty());
    }
    tavrix_test::RunResult get = RunTagTool({"get", tagged.string()});
    EXPECT_EQ(get.exit_code, 0);
    EXPECT_EQ(get.output, kTag + "\n");

    // A second set replaces the carrier instead of adding one.
    ASSERT_EQ(RunTagTool({"set", tagged.string(), "second=2"}).exit_code, 0);
    EXPECT_EQ(ExtractTagFromFakeCertificate(tagged), "second=2");
    EXPECT_EQ(CarrierCount(ReadFile(tagged)), 1u);
    EXPECT_TRUE(tavrix_test::OsslsigncodeVerifies(tagged));

    // Removing gives back the signed file byte for byte (length octets,
    // padding, directory size and checksum included).
    const base::FilePath removed = NewPath("removed.exe");
    ASSERT_EQ(RunTagTool({"remove", tagged.string(), "--out", removed.string()}).exit_code, 0);
    EXPECT_EQ(ReadFile(removed), ReadFile(original));
    tavrix_test::RunResult none = RunTagTool({"get", removed.string()});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.output, "");
  }
}

TEST_F(TagTest, ToolWritesAndRemovesTheLegacyBlockBesideTheDummyCertificate) {
  const base::FilePath original = SignedPeFixtures().nested_pe32;
  const base::FilePath file = NewPath("legacy.exe");
  ASSERT_EQ(RunTagTool({"set", "--legacy", original.string(), "old=1&lang=kk", "--out", file.string()}).exit_code, 0);
  EXPECT_TRUE(tavrix_test::OsslsigncodeVerifies(file));
  EXPECT_EQ(ReadLegacyTag(file), "old=1&lang=kk");
  EXPECT_EQ(RunTagTool({"get", "--legacy", file.string()}).output, "old=1&lang=kk\n");
  EXPECT_EQ(RunTagTool({"get", file.string()}).exit_code, 1);  // no dummy certificate yet

  // A dummy certificate grows the signature; the legacy block moves along.
  ASSERT_EQ(RunTagTool({"set", file.string(), "new=2"}).exit_code, 0);
  EXPECT_EQ(ReadLegacyTag(file), "old=1&lang=kk");
  EXPECT_EQ(ExtractTagFromFakeCertificate(file), "new=2");
  int signatures = 0;
  EXPECT_TRUE(tavrix_test::OsslsigncodeVerifies(file, &signatures));
  EXPECT_EQ(signatures, 2);

  // Replacing the block with a shorter one, then removing both tags.
  ASSERT_EQ(RunTagTool({"set", "--legacy", file.string(), "s"}).exit_code, 0);
  EXPECT_EQ(ReadLegacyTag(file), "s");
  EXPECT_EQ(ExtractTagFromFakeCertificate(file), "new=2");
  ASSERT_EQ(RunTagTool({"remove", "--legacy", file.string()}).exit_code, 0);
  EXPECT_EQ(ReadLegacyTag(file), "");
  EXPECT_EQ(RunTagTool({"get", "--legacy", file.string()}).exit_code, 1);
  ASSERT_EQ(RunTagTool({"remove", file.string()}).exit_code, 0);
  EXPECT_EQ(ReadFile(file), ReadFile(original));
}

TEST_F(TagTest, ToolRefusesBadInputWithOneClearLine) {
  const base::FilePath truncated = NewPath("truncated.exe");
  {
    std::string signed_file = ReadFile(SignedPeFixtures().signed_pe32);
    WriteFile(truncated, signed_file.substr(0, CertificateTable(signed_file) + 100));
  }
  const base::FilePath text = NewPath("notes.txt");
  WriteFile(text, "just some text, certainly not an executable\n");
  const base::FilePath tiny = NewPath("tiny.exe");
  WriteFile(tiny, "MZ");
  const base::FilePath empty = NewPath("empty.exe");
  WriteFile(empty, "");
  const std::string missing = (NewPath("x").parent_path() / "missing.exe").string();
  const base::FilePath out = NewPath("never-written.exe");

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"get", SignedPeFixtures().unsigned_pe32.string()}, "is not signed"},
      {{"set", SignedPeFixtures().unsigned_pe32_plus.string(), "a=1", "--out", out.string()}, "is not signed"},
      {{"set", "--legacy", SignedPeFixtures().unsigned_pe32.string(), "a=1", "--out", out.string()}, "is not signed"},
      {{"get", truncated.string()}, "truncated file"},
      {{"set", truncated.string(), "a=1", "--out", out.string()}, "truncated file"},
      {{"get", text.string()}, "not a PE file"},
      {{"remove", text.string(), "--out", out.string()}, "not a PE file"},
      {{"get", tiny.string()}, "truncated PE file"},
      {{"get", empty.string()}, "not a PE file (the file is empty)"},
      {{"set", empty.string(), "a=1", "--out", out.string()}, "not a PE file"},
      {{"get", missing}, "cannot read the file"},
      {{"set", "--legacy", SignedPeFixtures().signed_pe32_plus.string(), "a=1", "--out", out.string()}, "PE32+"},
      {{"set", SignedPeFixtures().signed_pe32.string(), std::string(70000, 'x'), "--out", out.string()}, "too long"},
      {{"set", SignedPeFixtures().signed_pe32.string(), "", "--out", out.string()}, "empty"},
      {{}, "no command given"},
      {{"frob", "x"}, "unknown command frob"},
      {{"get"}, "get needs FILE"},
      {{"set", SignedPeFixtures().signed_pe32.string()}, "set needs FILE and TEXT"},
      {{"get", "--bogus", SignedPeFixtures().signed_pe32.string()}, "unknown option --bogus"},
      {{"remove", SignedPeFixtures().signed_pe32.string(), "--out"}, "--out needs a file name"},
      {{"get", SignedPeFixtures().signed_pe32.string(), "--out", out.string()}, "get takes no --out"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a.substr(0, 40);
    SCOPED_TRACE(joined);
    tavrix_test::RunResult result = RunTagTool(c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_EQ(result.output.rfind("tavrix-tag: ", 0), 0u) << result.output;
  }
  EXPECT_FALSE(base::PathExists(out));

  tavrix_test::RunResult untagged = RunTagTool({"get", SignedPeFixtures().signed_pe32.string()});
  EXPECT_EQ(untagged.exit_code, 1);
  EXPECT_EQ(untagged.output, "");
  tavrix_test::RunResult help = RunTagTool({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("usage: tavrix-tag get [--legacy] FILE"), std::string::npos);
}

TEST_F(TagTest, ToolEditsInPlaceAndLeavesAFileItCannotTagUntouched) {
  const base::FilePath file = NewPath("in-place.exe");
  WriteFile(file, ReadFile(SignedPeFixtures().signed_pe32));
  ASSERT_EQ(RunTagTool({"set", file.string(), "--", "-dash=1"}).exit_code, 0);
  EXPECT_EQ(ExtractTagFromFakeCertificate(file), "-dash=1");

  // Data after the certificate table: growing the table would overwrite it.
  const base::FilePath trailing = NewPath("trailing.exe");
  const std::string with_trailer = ReadFile(SignedPeFixtures().signed_pe32) + std::string(16, '\x42');
  WriteFile(trailing, with_trailer);
  tavrix_test::RunResult result = RunTagTool({"set", trailing.string(), "a=1"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.output.find("data follows the certificate table"), std::string::npos) << result.output;
  EXPECT_EQ(ReadFile(trailing), with_trailer);
}

// ---------------------------------------------------------------------------
// The dummy-certificate reader on deliberately built files.

TEST_F(TagTest, UnsignedFileGivesNoTagAndOneErrorLineAndNoLegacyTag) {
  for (const base::FilePath& file : {SignedPeFixtures().unsigned_pe32, SignedPeFixtures().unsigned_pe32_plus}) {
    LogCapture log;
    EXPECT_EQ(ExtractTagFromFakeCertificate(file), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, corupdater::LOG_ERROR);
    EXPECT_EQ(log.lines()[0].function, kExtractFn);
    EXPECT_EQ(log.lines()[0].text.rfind("Failed to find certificate table in " + file.string() + " - ", 0), 0u)
        << log.lines()[0].text;
    EXPECT_EQ(ReadLegacyTag(file), "");
  }
}

TEST_F(TagTest, SignedFileWithoutDummyCertificatesGivesNoTagSilently) {
  for (const SignedCase& c : kSignedCases) {
    LogCapture log;
    EXPECT_EQ(ExtractTagFromFakeCertificate(c.file()), "") << c.name;
    EXPECT_EQ(ReadLegacyTag(c.file()), "") << c.name;
    EXPECT_TRUE(log.lines().empty()) << c.name;
  }
}

TEST_F(TagTest, CarriersAreConcatenatedInOrderAndOnlyWellFormedOnesCount) {
  const std::string signed_file = ReadFile(SignedPeFixtures().nested_pe32);
  // The tag's length says 2 where the extension holds more: the rest is ignored.
  std::string short_length = BuildDummyCertificate("&bXXX");
  short_length[short_length.find(std::string("\x00\x05&bXXX", 7))+1] = '\x02';
  // The length claims more bytes than the extension holds.
  std::string long_length = BuildDummyCertificate("zz");
  long_length[long_length.find(std::string("\x00\x02zz", 4)) + 1] = '\x09';

  struct Case {
    const char* name;
    std::vector<std::string> carriers;
    std::string expected;
  };
  const Case cases[] = {
      {"two carriers in order", {BuildDummyCertificate("a=1"), BuildDummyCertificate("&b=2")}, "a=1&b=2"},
      {"critical fourth extension", {BuildDummyCertificate("x=1", /*critical_tag_extension=*/true)}, ""},
      {"critical one skipped", {BuildDummyCertificate("x=1", true), BuildDummyCertificate("y=2")}, "y=2"},
      {"bytes after L ignored", {BuildDummyCertificate("a=1"), short_length}, "a=1&b"},
      {"L past the extension", {long_length, BuildDummyCertificate("k=v")}, "k=v"},
      {"empty tag", {BuildDummyCertificate(""), BuildDummyCertificate("k=v")}, "k=v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::FilePath file = NewPath("carriers.exe");
    WriteFile(file, WithCertificates(signed_file, [&c](std::vector<std::string>* list) {
                list->insert(list->end(), c.carriers.begin(), c.carriers.end());
              }));
    LogCapture log;
    EXPECT_EQ(ExtractTagFromFakeCertificate(file), c.expected);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(tavrix_test::OsslsigncodeVerifies(file));
  }
}

TEST_F(TagTest, CertificateSetWhoseLastElementOverrunsDropsEveryTag) {
  const base::FilePath file = NewPath("overrun.exe");
  WriteFile(file, WithCertificates(ReadFile(SignedPeFixtures().signed_pe32), [](std::vector<std::string>* list) {
              list->push_back(BuildDummyCertificate("a=1"));
              list->push_back(std::string("\x30\x82\x01\x00\x00\x00", 6));  // claims 256 bytes, 2 remain
            }));
  LogCapture log;
  EXPECT_EQ(ExtractTagFromFakeCertificate(file), "");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].function, kExtractFn);
  EXPECT_EQ(log.lines()[0].text.rfind("Invalid ASN1 format of certificate table in " + file.string() + " - ", 0), 0u)
      << log.lines()[0].text;
  // The tool reports the same fault instead of "no tag".
  tavrix_test::RunResult get = RunTagTool({"get", file.string()});
  EXPECT_EQ(get.exit_code, 2);
  EXPECT_NE(get.output.find("malformed signature"), std::string::npos) << get.output;
}

TEST_F(TagTest, FilesThatCannotBeReadLogTheReasonAndTheFailure) {
  const base::FilePath missing = NewPath("x").parent_path() / "missing.exe";
  const base::FilePath directory = NewPath("x").parent_path();
  for (const base::FilePath& path : {missing, directory}) {
    LogCapture log;
    EXPECT_EQ(ExtractTagFromFakeCertificate(path), "");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].function, kReadAllFn);
    EXPECT_EQ(log.lines()[0].text.rfind("Can't open file " + path.string() + " - ", 0), 0u) << log.lines()[0].text;
    EXPECT_EQ(log.lines()[1].function, kExtractFn);
    EXPECT_EQ(log.lines()[1].text.rfind("Failed to read file " + path.string() + " - ", 0), 0u) << log.lines()[1].text;
    EXPECT_EQ(ReadLegacyTag(path), "");
  }
  const base::FilePath empty = NewPath("empty.exe");
  WriteFile(empty, "");
  LogCapture log;
  EXPECT_EQ(ExtractTagFromFakeCertificate(empty), "");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text.rfind("Failed to find certificate table in ", 0), 0u);
  EXPECT_EQ(ReadLegacyTag(empty), "");
}

// Header and structure faults, each applied to a tagged PE32 and PE32+ file.
TEST_F(TagTest, HeaderAndStructureFaultsGiveTheirErrorLine) {
  const char kFind[] = "Failed to find certificate table in ";
  const char kAsn1[] = "Invalid ASN1 format of certificate table in ";
  struct Case {
    const char* name;
    std::function<void(std::string*)> mutate;
    const char* expected;
  };
  const Case cases[] = {
      {"63 bytes", [](std::string* f) { f->resize(63); }, kFind},
      {"e_lfanew past the end", [](std::string* f) { WriteLE32(f, 60, 0xFFFFFF00u); }, kFind},
      {"no PE signature", [](std::string* f) { (*f)[ReadLE32(*f, 60)] = 'X'; }, kFind},
      {"unknown magic", [](std::string* f) { (*f)[ReadLE32(*f, 60) + 24] = 0x0c; }, kFind},
      {"cut inside the directory entry", [](std::string* f) { f->resize(CertificateEntry(*f) + 6); }, kFind},
      {"zero table offset",  [](std::string* f) { WriteLE32(f, CertificateEntry(*f), 0); }, kFind},
      {"table one byte too long",
       [](std::string* f) { WriteLE32(f, CertificateEntry(*f) + 4, ReadLE32(*f, CertificateEntry(*f) + 4) + 1); },
       kFind},
      {"table offset past the end", [](std::string* f) { WriteLE32(f, CertificateEntry(*f), 0x7FFFFFF0u); }, kFind},
      {"indefinite ContentInfo length", [](std::string* f) { (*f)[CertificateTable(*f) + 9] = '\x80'; }, kFind},
      {"five length bytes", [](std::string* f) { (*f)[CertificateTable(*f) + 9] = '\x85'; }, kFind},
      {"ContentInfo longer than the file",
       [](std::string* f) {
         size_t t = CertificateTable(*f);
         (*f)[t + 9] = '\x84';
         WriteLE32(f, t + 10, 0xFFFFFFFFu);
       },
       kAsn1},
      {"indefinite [0] content length", [](std::string* f) { (*f)[CertificateTable(*f) + 8 + 4 + 11 + 1] = '\x80'; },
       kAsn1},
      {"ContentInfo cut short",
       [](std::string* f) {
         size_t t = CertificateTable(*f);
         (*f)[t + 10] = 0;
         (*f)[t + 11] = 0x20;
       },
       kAsn1},
  };
  for (const base::FilePath& source : {SignedPeFixtures().signed_pe32, SignedPeFixtures().signed_pe32_plus}) {
    std::string error;
    std::optional<std::string> tagged =
        install_util::SetDummyCertificateTag(ReadFile(source), "k=v", &error);
    ASSERT_TRUE(tagged) << error;
    for (const Case& c : cases) {
      SCOPED_TRACE(source.filename().string() + ": " + c.name);
      std::string file = *tagged;
      c.mutate(&file);
      LogCapture log;
      platform::SetLastSystemError(EACCES);  // left by some earlier call
      EXPECT_EQ(ExtractTagFromFakeCertificateData(Bytes(file), "f.exe"), "");
      ASSERT_EQ(log.lines().size(), 1u);
      // The error names the fault in the bytes.
      const int error = c.expected == kFind ? ENODATA : EBADMSG;
      EXPECT_EQ(log.lines()[0].text.rfind(std::string(c.expected) + "f.exe - " + std::to_string(error) + ", ", 0), 0u)
          << log.lines()[0].text;
    }
  }
}

// Every truncation and many byte changes of a file with both tags: the
// readers give the whole tag or nothing, and never read outside the bytes
// (the sanitizers watch every access).
TEST_F(TagTest, TruncatedAndCorruptedFilesNeverReadOutsideTheFile) {
  std::string error;
  std::optional<std::string> tagged =
      install_util::SetDummyCertificateTag(ReadFile(SignedPeFixtures().signed_pe32), "a=1", &error);
  ASSERT_TRUE(tagged) << error;
  tagged = install_util::SetLegacyTag(*tagged, "legacy=1", &error);
  ASSERT_TRUE(tagged) << error;
  const std::string& file = *tagged;
  const size_t table = CertificateTable(file);

  LogCapture log;
  // Every length through the headers' fields and the table; in the
  // section data, which no reader looks at, every 29th.
  for (size_t length = 0; length <= file.size(); length += (length < 512 || length + 64 >= table) ? 1 : 29) {
    // An exact-size copy, so that a read past `length` is a heap overflow.
    std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    std::string dummy = ExtractTagFromFakeCertificateData(prefix, "cut.exe");
    EXPECT_TRUE(dummy.empty() || (dummy == "a=1" && length == file.size())) << length;
    std::string legacy = LegacyText(std::string(prefix.begin(), prefix.end()));
    EXPECT_TRUE(legacy.empty() || (legacy == "legacy=1" && length >= file.size() - 2)) << length;
    log.Clear();
  }
  const uint8_t kValues[] = {0x00, 0x7f, 0x80, 0x84, 0xff};
  size_t extracted = 0;
  for (size_t at = table; at < file.size(); ++at) {
    for (uint8_t value : kValues) {
      std::vector<uint8_t> changed(file.begin(), file.end());
      changed[at] = value;
      extracted += ExtractTagFromFakeCertificateData(changed, "changed.exe").size();
      (void)LegacyText(std::string(changed.begin(), changed.end()));
    }
    log.Clear();
  }
  EXPECT_GT(extracted, 0u);
}

// ---------------------------------------------------------------------------
// The legacy reader.

TEST_F(TagTest, LegacyBlockEdgeCases) {
  const std::string signed_file = ReadFile(SignedPeFixtures().signed_pe32);
  std::string error;
  auto with_block = [&](const std::string& text) {
    std::optional<std::string> out = install_util::SetLegacyTag(signed_file, text, &error);
    EXPECT_TRUE(out) << error;
    return out.value_or(std::string());
  };
  auto block_at = [](const std::string& file) {
    size_t table = CertificateTable(file);
    size_t n = (static_cast<uint8_t>(file[table + 10]) << 8) | static_cast<uint8_t>(file[table + 11]);
    return table + ((n + 19) & 0x1FFF8);
  };

  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  std::string wrong_magic = with_block("abc");
  wrong_magic[block_at(wrong_magic)] = 't';
  std::string too_long = with_block("abc");
  too_long[block_at(too_long) + 5] = 4;  // claims 4 bytes; 3 and the padding's first zero fit, so cut the file
  too_long.resize(block_at(too_long) + 6 + 3);
  std::string no_pe = with_block("abc");
  no_pe[ReadLE32(no_pe, 60) + 1] = 'X';
  std::string short_form = with_block("abc");
  short_form[CertificateTable(short_form) + 9] = '\x83';
  const Case cases[] = {
      {"plain", with_block("a=1&b=2"), "a=1&b=2"},
      {"zero length", with_block(""), ""},
      {"trailing zero removed", with_block(std::string("abc\0", 4)), "abc"},
      {"only one zero removed", with_block(std::string("ab\0\0", 4)), std::string("ab\0", 3)},
      {"wrong magic", wrong_magic, ""},
      {"text past the end of the file", too_long, ""},
      {"no PE signature", no_pe, ""},
      {"not a two-byte length", short_form, ""},
      {"no block", signed_file, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::FilePath path = NewPath("legacy.exe");
    WriteFile(path, c.file);
    LogCapture log;
    EXPECT_EQ(ReadLegacyTag(path), c.expected);
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(TagTest, LegacyQueryNeedsABufferLargerThanTheText) {
  std::string error;
  std::optional<std::string> file =
      install_util::SetLegacyTag(ReadFile(SignedPeFixtures().signed_pe32), "12345", &error);
  ASSERT_TRUE(file) << error;
  size_t size = 0;
  EXPECT_FALSE(QueryLegacyTag(Bytes(*file), nullptr, &size));
  EXPECT_EQ(size, 6u);
  char buffer[6];
  size = 5;
  EXPECT_FALSE(QueryLegacyTag(Bytes(*file), buffer, &size));
  EXPECT_EQ(size, 6u);
  size = sizeof(buffer);
  ASSERT_TRUE(QueryLegacyTag(Bytes(*file), buffer, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(buffer, "12345");
  size = 100;
  EXPECT_FALSE(QueryLegacyTag(Bytes(ReadFile(SignedPeFixtures().signed_pe32)), buffer, &size));
  EXPECT_EQ(size, 0u);
}

// ---------------------------------------------------------------------------
// The dummy certificate itself.

TEST(DummyCertificateTest, IsCanonicalDerThatX509ParsersAccept) {
  for (bool critical : {false, true}) {
    const std::string tag = "a=1&b=" + std::string(300, 'z');
    const std::string der = BuildDummyCertificate(tag, critical);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x509, nullptr);
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(der.data()) + der.size());
    unsigned char* encoded = nullptr;
    int length = i2d_X509(x509, &encoded);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(length)), der);
    OPENSSL_free(encoded);

    ASSERT_EQ(X509_get_ext_count(x509), 4);
    X509_EXTENSION* extension = X509_get_ext(x509, 3);
    EXPECT_EQ(X509_EXTENSION_get_critical(extension), critical ? 1 : 0);
    ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
    std::string content(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        static_cast<size_t>(ASN1_STRING_length(value)));
    EXPECT_EQ(content, std::string("\x01\x32", 2) + tag);

    char name[128];
    X509_NAME_oneline(X509_get_subject_name(x509), name, sizeof(name));
    EXPECT_STREQ(name, "/CN=Dummy certificate");
    X509_NAME_oneline(X509_get_issuer_name(x509), name, sizeof(name));
    EXPECT_STREQ(name, "/CN=Unknown issuer");
    X509_free(x509);

    EXPECT_TRUE(install_util::IsTagCarrierCertificate(Bytes(der)));
  }
}

TEST_F(TagTest, OrdinaryCertificatesAreNotCarriers) {
  std::vector<std::string> certificates = CertificatesOf(ReadFile(SignedPeFixtures().signed_pe32));
  ASSERT_FALSE(certificates.empty());
  for (const std::string& certificate : certificates) {
    EXPECT_FALSE(install_util::IsTagCarrierCertificate(Bytes(certificate)));
  }
  std::string almost = BuildDummyCertificate("x");
  almost[almost.find("Dummy")] = 'd';
  EXPECT_FALSE(install_util::IsTagCarrierCertificate(Bytes(almost)));
}

}  // namespace
