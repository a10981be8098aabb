// Cabinet extraction from memory, on cabinets written by gcab (an
// independent writer) and edited byte by byte where a test needs a fault.
#include "platform/cabinet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using tavrix_test::RunProgram;
using tavrix_test::ScopedTempDir;

struct InputFile {
  std::string name;
  std::string content;
};

// A cabinet made by gcab from `files` (in this order; one folder). MSZIP
// unless `compress` is false.
std::string GcabCabinet(const std::vector<InputFile>& files, bool compress = true) {
  ScopedTempDir dir;
  std::vector<std::string> argv = {tavrix_test::FindProgram("gcab").string(), "-c", "-n"};
  if (compress) argv.push_back("-z");
  argv.push_back((dir.path() / "out.cab").string());
  for (const InputFile& file : files) {
    EXPECT_TRUE(base::WriteFileAtomically(dir.path() / file.name, file.content));
    argv.push_back((dir.path() / file.name).string());
  }
  const tavrix_test::RunResult run = RunProgram(argv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string cabinet;
  EXPECT_TRUE(base::ReadFileToString(dir.path() / "out.cab", &cabinet));
  return cabinet;
}

uint32_t GetU32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

void PutU32(std::string* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>(value >> (8 * i));
}

// Bytes no compressor can shrink, so that a file spans several blocks.
std::string Incompressible(size_t size) {
  std::string text(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return text;
}

TEST(CabinetTest, ExtractsTheWantedFileOrEveryFile) {
  const std::string document = "//c2lnbmF0dXJl\n{\"brand_id\": \"tavrix\"}\n";
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "MSZIP" : "stored");
    const std::string cabinet = GcabCabinet({{"brand_config", document}, {"extra", "x"}, {"empty", ""}}, compress);

    CabinetFiles files = {{"stale", "left from an earlier call"}};
    EXPECT_TRUE(ExtractCabinetFile(cabinet, "brand_config", &files));
    EXPECT_EQ(files, (CabinetFiles{{"brand_config", document}}));

    EXPECT_TRUE(ExtractCabinetFile(cabinet, "", &files));
    EXPECT_EQ(files, (CabinetFiles{{"brand_config", document}, {"empty", ""}, {"extra", "x"}}));
  }
}

TEST(CabinetTest, TheWantedNameMatchesExactly) {
  const std::string cabinet = GcabCabinet({{"Brand_Config", "upper"}, {"brand_config.bak", "longer"}});
  for (const char* wanted : {"brand_config", "brand_config.ba", "BRAND_CONFIG"}) {
    SCOPED_TRACE(wanted);
    CabinetFiles files;
    EXPECT_TRUE(ExtractCabinetFile(cabinet, wanted, &files));  // read fine, nothing chosen
    EXPECT_TRUE(files.empty());
  }
  CabinetFiles files;
  EXPECT_TRUE(ExtractCabinetFile(cabinet, "Brand_Config", &files));
  EXPECT_EQ(files, (CabinetFiles{{"Brand_Config", "upper"}}));
}

TEST(CabinetTest, FilesSpanningManyBlocksComeOutWhole) {
  // 32 KiB blocks: the second file starts inside the first's last block.
  const std::string big = Incompressible(100000);
  const std::string text(70000, 'a');
  const std::string cabinet = GcabCabinet({{"big", big}, {"text", text}, {"tail", "end"}});
  CabinetFiles files;
  ASSERT_TRUE(ExtractCabinetFile(cabinet, "", &files));
  EXPECT_EQ(files["big"], big);
  EXPECT_EQ(files["text"], text);
  EXPECT_EQ(files["tail"], "end");
  // Only the last file: the decoder must skip through the others.
  ASSERT_TRUE(ExtractCabinetFile(cabinet, "tail", &files));
  EXPECT_EQ(files, (CabinetFiles{{"tail", "end"}}));
}

TEST(CabinetTest, BytesThatAreNoCabinetGiveNothing) {
  const std::string cabinet = GcabCabinet({{"brand_config", "{}"}});
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "{\"brand_id\": \"tavrix\"}"},
      {"signature only", "MSCF"},
      {"header cut short", cabinet.substr(0, 30)},
      {"file table cut short", cabinet.substr(0, 50)},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    CabinetFiles files = {{"stale", "x"}};
    EXPECT_FALSE(ExtractCabinetFile(bytes, "", &files));
    EXPECT_TRUE(files.empty());
  }
}

TEST(CabinetTest, ACorruptCabinetKeepsTheFilesCompletedBeforeTheFault) {
  const std::string cabinet = GcabCabinet({{"first", "complete before the fault"}, {"second", Incompressible(90000)}});
  ASSERT_GT(cabinet.size(), 90000u);
  const std::vector<std::pair<const char*, size_t>> faults = {
      {"last data block", cabinet.size() - 40},
      {"cut off", 0},
  };
  for (const auto& [label, position] : faults) {
    SCOPED_TRACE(label);
    std::string damaged = cabinet;
    if (position) {
      damaged[position] = static_cast<char>(damaged[position] ^ 0x5a);
    } else {
      damaged.resize(cabinet.size() - 1000);
    }
    CabinetFiles files;
    EXPECT_FALSE(ExtractCabinetFile(damaged, "", &files));
    EXPECT_EQ(files, (CabinetFiles{{"first", "complete before the fault"}}));
  }
}

TEST(CabinetTest, ACabinetOfAMultiCabinetSetIsRefused) {
  // Turn a single cabinet into the first of a set: the "next cabinet" flag
  // and its two names after the fixed header, with every offset moved on.
  const std::string single = GcabCabinet({{"brand_config", "{}"}});
  const std::string names = std::string("next.cab\0disk2\0", 15);
  std::string first = single.substr(0, 36) + names + single.substr(36);
  first[30] = 0x02;                                      // flags: MSCAB_HDR_NEXTCAB
  PutU32(&first, 8, GetU32(first, 8) + names.size());    // cabinet size
  PutU32(&first, 16, GetU32(first, 16) + names.size());  // first file entry
  const size_t folder = 36 + names.size();
  PutU32(&first, folder, GetU32(first, folder) + names.size());  // first data block

  CabinetFiles files;
  EXPECT_TRUE(ExtractCabinetFile(single, "", &files));
  EXPECT_FALSE(ExtractCabinetFile(first, "", &files));
  EXPECT_TRUE(files.empty());
}

TEST(CabinetTest, DecompressionStopsAtTheBound) {
  const std::string zeros(kMaxCabinetDecompressedBytes + 1, '\0');
  const std::string cabinet = GcabCabinet({{"small", "kept"}, {"bomb", zeros}, {"after", "never reached"}});
  ASSERT_LT(cabinet.size(), 1u << 20);  // a small cabinet that expands past the bound

  CabinetFiles files;
  EXPECT_FALSE(ExtractCabinetFile(cabinet, "", &files));
  EXPECT_EQ(files, (CabinetFiles{{"small", "kept"}}));

  // Skipping through the large file to reach a later one counts as well.
  EXPECT_FALSE(ExtractCabinetFile(cabinet, "after", &files));
  EXPECT_TRUE(files.empty());

  // Exactly the bound is allowed.
  const std::string limit(kMaxCabinetDecompressedBytes, 'z');
  EXPECT_TRUE(ExtractCabinetFile(GcabCabinet({{"limit", limit}}), "", &files));
  EXPECT_EQ(files["limit"].size(), kMaxCabinetDecompressedBytes);
}

TEST(CabinetTest, ALaterFileOfTheSameNameReplacesTheEarlierOne) {
  // gcab refuses two inputs of one name, so rename the second in place.
  std::string cabinet = GcabCabinet({{"config_a", "first"}, {"config_b", "second"}});
  const size_t at = cabinet.rfind("config_b");
  ASSERT_NE(at, std::string::npos);
  cabinet[at + 7] = 'a';
  CabinetFiles files;
  EXPECT_TRUE(ExtractCabinetFile(cabinet, "", &files));
  EXPECT_EQ(files, (CabinetFiles{{"config_a", "second"}}));
}

// Extracts "brand_config" from the cabinet file args[0]; 0 when it holds
// exactly args[1] (hex).
TAVRIX_TEST_CHILD(ExtractBrandConfig) {
  std::string cabinet;
  if (args.size() != 2 || !base::ReadFileToString(args[0], &cabinet)) return 2;
  CabinetFiles files;
  ExtractCabinetFile(cabinet, "brand_config", &files);
  const std::string& content = files["brand_config"];
  return base::LowerHex(content.data(), content.size()) == args[1] ? 0 : 1;
}

TEST(CabinetTest, ADamagedStreamNeverCopiesLeftoverHeapBytes) {
  // A fuzzer-found cabinet whose MSZIP data refers back to window bytes
  // nothing wrote: they come out as zeros, never as earlier heap content.
  // The child's allocator (under AddressSanitizer) fills every new block
  // with 0x5c, as reused heap memory would be.
  const base::FilePath cabinet = tavrix_test::SourcePath("fuzz/corpus/cabinet/regression-unwritten-window.cab");
  Process child =
      tavrix_test::StartChild("ExtractBrandConfig", {cabinet.string(), "78000000"},
                              {{"ASAN_OPTIONS", "max_malloc_fill_size=4194304:malloc_fill_byte=92:detect_leaks=0"}});
  EXPECT_EQ(child.WaitForExit(), 0);
}

}  // namespace
}  // namespace platform
