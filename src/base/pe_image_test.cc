// The PE reader on real PE32 and PE32+ files made by the mingw-w64 tools,
// and on broken copies of them (cut short, cyclic, oversized, pointing
// outside the file): every lookup answers or fails, never reads outside the
// buffer (the suite runs under AddressSanitizer).
#include "base/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/pe_fixtures.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

constexpr uint64_t kFixtureProductVersion = (3ull << 48) | (14ull << 32) | (0ull << 16) | 159ull;
constexpr uint64_t kFixtureFileVersion = (1ull << 48) | (2ull << 32) | (3ull << 16) | 4ull;

uint32_t Get32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}
void Put32(std::string* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void Put16(std::string* bytes, size_t offset, uint16_t value) {
  bytes->at(offset) = static_cast<char>(value & 0xFF);
  bytes->at(offset + 1) = static_cast<char>(value >> 8);
}

class PeImageTest : public testing::TestWithParam<tavrix_test::Toolchain> {
 protected:
  void SetUp() override {
    std::string log;
    base::FilePath versioned = tavrix_test::BuildExecutable(
        GetParam(), tavrix_test::SourcePath("tests/data/pe/versioned.rc"), dir_.path(), "versioned.exe", &log);
    ASSERT_FALSE(versioned.empty()) << log;
    ASSERT_TRUE(base::ReadFileToString(versioned, &file_));
    base::FilePath unversioned = tavrix_test::BuildExecutable(
        GetParam(), tavrix_test::SourcePath("tests/data/pe/unversioned.rc"), dir_.path(), "unversioned.exe", &log);
    ASSERT_FALSE(unversioned.empty()) << log;
    ASSERT_TRUE(base::ReadFileToString(unversioned, &unversioned_));
  }

  // File offset of the root resource directory.
  size_t ResourceRoot(const std::string& file) {
    std::optional<PeImage> image = PeImage::Parse(file);
    EXPECT_TRUE(image);
    std::optional<DataDirectory> dir = image->GetDataDirectory(kDirectoryResource);
    EXPECT_TRUE(dir);
    return image->RvaToFileOffset(dir->address).value();
  }

  // The file offset of the entry of the directory at `dir` (file offset)
  // whose id is `id`; the root's offset is `root`.
  size_t EntryWithId(const std::string& file, size_t dir, uint32_t id) {
    size_t count = static_cast<unsigned char>(file[dir + 12]) + (static_cast<unsigned char>(file[dir + 13]) << 8) +
                   static_cast<unsigned char>(file[dir + 14]) + (static_cast<unsigned char>(file[dir + 15]) << 8);
    for (size_t i = 0; i < count; ++i) {
      size_t entry = dir + 16 + 8 * i;
      if (Get32(file, entry) == id) return entry;
    }
    ADD_FAILURE() << "no entry " << id;
    return 0;
  }

  // The file offset of the version resource's data entry (type 16, id 1,
  // the only language).
  size_t VersionDataEntry(const std::string& file) {
    size_t root = ResourceRoot(file);
    size_t type = EntryWithId(file, root, kResourceTypeVersion);
    size_t names = root + (Get32(file, type + 4) & 0x7FFFFFFF);
    size_t name = EntryWithId(file, names, 1);
    size_t languages = root + (Get32(file, name + 4) & 0x7FFFFFFF);
    return root + Get32(file, languages + 16 + 4);
  }

  tavrix_test::ScopedTempDir dir_;
  std::string file_;
  std::string unversioned_;
};

TEST_P(PeImageTest, ReadsHeadersOfBothFormats) {
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->is_pe32_plus(), GetParam().pe32_plus);
  EXPECT_EQ(image->machine(), GetParam().machine);
  EXPECT_GT(image->section_count(), 0);
  ASSERT_TRUE(image->GetDataDirectory(kDirectoryResource));
  EXPECT_NE(image->GetDataDirectory(kDirectoryResource)->address, 0u);
  // Unsigned: no certificate table.
  EXPECT_FALSE(image->CertificateTable());
  EXPECT_FALSE(image->GetDataDirectory(16));
}

TEST_P(PeImageTest, FindsNamedResourcesWithoutRegardToCase) {
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->FindResource(u"TRUSTED_JSON", u"TRUSTED.JSON"), "{\"trusted_info\":{}}");
  EXPECT_EQ(image->FindResource(u"trusted_json", u"Trusted.Json"), "{\"trusted_info\":{}}");
  EXPECT_EQ(image->FindResource(u"SIGNATURE_DAT", u"SIGNATURE.DAT"), std::string("\x03\x00sig", 5));
  EXPECT_EQ(image->FindResource(u"BIN", u"PAYLOAD"), "payload bytes");
  // A name is not an id and the other way round.
  EXPECT_FALSE(image->FindResource(u"TRUSTED_JSON", u"SIGNATURE.DAT"));
  EXPECT_FALSE(image->FindResource(u"BIN", u"PAYLOAD2"));
  EXPECT_FALSE(image->FindResource(u"BI", u"PAYLOAD"));
  EXPECT_FALSE(image->FindResource(kResourceTypeRcData, u"101"));
  EXPECT_FALSE(image->FindResource(u"RCDATA", 101));
}

TEST_P(PeImageTest, FindsIntegerResourcesByLanguage) {
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  struct Case {
    uint16_t id;
    std::optional<uint16_t> language;
    std::optional<std::string> expected;
  } cases[] = {
      {101, 0x409, "english"},
      {101, 0x407, "german"},
      {101, 0x40C, std::nullopt},
      {101, std::nullopt, "german"},  // no neutral entry: the first listed
      {102, std::nullopt, "neutral"},
      {102, 0x409, "english-102"},
      {102, kLanguageNeutral, "neutral"},
      {103, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> data = image->FindResource(kResourceTypeRcData, c.id, c.language);
    EXPECT_EQ(data ? std::optional<std::string>(std::string(*data)) : std::nullopt, c.expected)
        << c.id << " " << c.language.value_or(0xFFFF);
  }
  EXPECT_EQ(image->FindResource(kResourceTypeRcData, ResourceId::FromText(u"#101"), 0x409), "english");
  EXPECT_EQ(image->FindResource(ResourceId::FromText(u"#10"), ResourceId::FromText(u"#102")), "neutral");
  EXPECT_EQ(image->FindFirstResource(u"BIN"), "payload bytes");
}

TEST_P(PeImageTest, ReadsTheVersionResource) {
  std::optional<FixedFileInfo> info = ReadFixedFileInfo(file_);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->product_version, kFixtureProductVersion);
  EXPECT_EQ(info->file_version, kFixtureFileVersion);
  EXPECT_EQ(info->file_os, 0x40004u);
  EXPECT_EQ(info->file_type, 1u);
  EXPECT_EQ(info->file_date, 0u);
  EXPECT_FALSE(ReadFixedFileInfo(unversioned_));
  ASSERT_TRUE(PeImage::Parse(unversioned_));
  EXPECT_EQ(PeImage::Parse(unversioned_)->FindResource(kResourceTypeRcData, 101), "no version here");
}

TEST_P(PeImageTest, CutAtEveryOffsetNeverReadsOutside) {
  // Each prefix of the file: parsing and every lookup either fail or give
  // the true answer.
  for (size_t length = 0; length <= file_.size(); ++length) {
    // An allocation of exactly `length` bytes, so ASan sees any overread.
    std::unique_ptr<char[]> bytes = std::make_unique<char[]>(length);
    std::memcpy(bytes.get(), file_.data(), length);
    const std::string_view cut(bytes.get(), length);
    std::optional<FixedFileInfo> info = ReadFixedFileInfo(cut);
    if (info) {
      EXPECT_EQ(info->product_version, kFixtureProductVersion) << length;
    }
    if (std::optional<PeImage> image = PeImage::Parse(cut)) {
      std::optional<std::string_view> json = image->FindResource(u"TRUSTED_JSON", u"TRUSTED.JSON");
      if (json) {
        EXPECT_EQ(*json, "{\"trusted_info\":{}}") << length;
      }
      (void)image->FindResource(kResourceTypeRcData, 102);
      (void)image->FindFirstResource(u"BIN");
    }
  }
  // The version block ends at `end`: a file cut there still has it, one
  // byte less does not.
  const size_t entry = VersionDataEntry(file_);
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  const size_t end = *image->RvaToFileOffset(Get32(file_, entry)) + Get32(file_, entry + 4);
  ASSERT_LE(end, file_.size());
  EXPECT_TRUE(ReadFixedFileInfo(file_.substr(0, end)));
  EXPECT_FALSE(ReadFixedFileInfo(file_.substr(0, end - 1)));
}

TEST_P(PeImageTest, RejectsBrokenHeaders) {
  std::optional<PeImage> good = PeImage::Parse(file_);
  ASSERT_TRUE(good);
  const size_t pe = Get32(file_, 0x3C);
  const size_t optional_header = pe + 24;
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  } cases[] = {
      {"no MZ", [](std::string* f) { (*f)[0] = 'X'; }},
      {"e_lfanew past the end", [&](std::string* f) { Put32(f, 0x3C, static_cast<uint32_t>(f->size() - 2)); }},
      {"e_lfanew huge", [](std::string* f) { Put32(f, 0x3C, 0xFFFFFFF0u); }},
      {"no PE signature", [&](std::string* f) { (*f)[pe + 1] = 'X'; }},
      {"unknown magic", [&](std::string* f) { Put16(f, optional_header, 0x107); }},
      {"optional header past the end", [&](std::string* f) { Put16(f, pe + 20, 0xFFFF); }},
      {"optional header too small", [&](std::string* f) { Put16(f, pe + 20, 8); }},
      {"section count past the end", [&](std::string* f) { Put16(f, pe + 6, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    std::string damaged = file_;
    c.damage(&damaged);
    EXPECT_FALSE(PeImage::Parse(damaged)) << c.what;
    EXPECT_FALSE(ReadFixedFileInfo(damaged)) << c.what;
  }
  EXPECT_FALSE(PeImage::Parse(""));
  EXPECT_FALSE(PeImage::Parse("MZ"));
}

TEST_P(PeImageTest, FewerDataDirectoriesHideTheResources) {
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  std::string damaged = file_;
  // NumberOfRvaAndSizes sits just before the first directory entry.
  Put32(&damaged, *image->data_directory_offset(0) - 4, 2);
  std::optional<PeImage> fewer = PeImage::Parse(damaged);
  ASSERT_TRUE(fewer);
  EXPECT_FALSE(fewer->GetDataDirectory(kDirectoryResource));
  EXPECT_FALSE(ReadFixedFileInfo(damaged));
  // A count beyond 16 is capped at the 16 the format defines.
  Put32(&damaged, *image->data_directory_offset(0) - 4, 0xFFFFFFFF);
  ASSERT_TRUE(PeImage::Parse(damaged));
  EXPECT_FALSE(PeImage::Parse(damaged)->GetDataDirectory(16));
  EXPECT_TRUE(ReadFixedFileInfo(damaged));
}

TEST_P(PeImageTest, SurvivesHostileResourceTrees) {
  const size_t root = ResourceRoot(file_);
  const size_t version_type = EntryWithId(file_, root, kResourceTypeVersion);
  const size_t data_entry = VersionDataEntry(file_);
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  } cases[] = {
      // The type's subdirectory is the root itself, so the walk meets type
      // entries again at every level: it must stop at depth three.
      {"cyclic subdirectory", [&](std::string* f) { Put32(f, version_type + 4, 0x80000000u); }},
      {"subdirectory outside", [&](std::string* f) { Put32(f, version_type + 4, 0xFFFFFFF0u); }},
      {"leaf is a directory", [&](std::string* f) {
         size_t names = root + (Get32(*f, version_type + 4) & 0x7FFFFFFF);
         size_t languages = root + (Get32(*f, names + 16 + 4) & 0x7FFFFFFF);
         Put32(f, languages + 16 + 4, 0x80000000u);
       }},
      {"huge entry counts", [&](std::string* f) {
         Put16(f, root + 12, 0xFFFF);
         Put16(f, root + 14, 0xFFFF);
       }},
      {"data outside every section", [&](std::string* f) { Put32(f, data_entry, 0x7FFFFFF0u); }},
      {"data size huge", [&](std::string* f) { Put32(f, data_entry + 4, 0xFFFFFFFFu); }},
      {"data runs past its section", [&](std::string* f) { Put32(f, data_entry + 4, 0x10000u); }},
      {"data entry outside", [&](std::string* f) {
         size_t names = root + (Get32(*f, version_type + 4) & 0x7FFFFFFF);
         size_t languages = root + (Get32(*f, names + 16 + 4) & 0x7FFFFFFF);
         Put32(f, languages + 16 + 4, 0x7FFFFFF0u);
       }},
  };
  for (const Case& c : cases) {
    std::string damaged = file_;
    c.damage(&damaged);
    std::optional<PeImage> image = PeImage::Parse(damaged);
    ASSERT_TRUE(image) << c.what;
    EXPECT_FALSE(ReadFixedFileInfo(damaged)) << c.what;
    (void)image->FindResource(u"TRUSTED_JSON", u"TRUSTED.JSON");
    (void)image->FindResource(kResourceTypeVersion, kResourceTypeVersion);
    (void)image->FindFirstResource(kResourceTypeVersion);
  }
  // A name entry whose string lies outside the section matches nothing.
  std::string damaged = file_;
  Put32(&damaged, root + 16, 0xFFFFFFF0u);
  std::optional<PeImage> image = PeImage::Parse(damaged);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->FindResource(u"BIN", u"PAYLOAD"));
  EXPECT_TRUE(image->FindResource(u"TRUSTED_JSON", u"TRUSTED.JSON"));
}

TEST_P(PeImageTest, CertificateTableIsBoundsChecked) {
  std::optional<PeImage> image = PeImage::Parse(file_);
  ASSERT_TRUE(image);
  const size_t entry = *image->data_directory_offset(kDirectoryCertificate);
  std::string damaged = file_;
  Put32(&damaged, entry, static_cast<uint32_t>(damaged.size() - 8));
  Put32(&damaged, entry + 4, 8);
  ASSERT_TRUE(PeImage::Parse(damaged)->CertificateTable());
  EXPECT_EQ(PeImage::Parse(damaged)->CertificateTable()->data(), damaged.data() + damaged.size() - 8);
  Put32(&damaged, entry + 4, 9);
  EXPECT_FALSE(PeImage::Parse(damaged)->CertificateTable());
  Put32(&damaged, entry, 0xFFFFFFFFu);
  Put32(&damaged, entry + 4, 0xFFFFFFFFu);
  EXPECT_FALSE(PeImage::Parse(damaged)->CertificateTable());
}

INSTANTIATE_TEST_SUITE_P(Formats, PeImageTest, testing::Values(tavrix_test::kPe32, tavrix_test::kPe32Plus),
                         [](const testing::TestParamInfo<tavrix_test::Toolchain>& info) { return info.param.name; });

// The version block itself, taken from a real file and then damaged.
class VersionResourceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    base::FilePath exe = tavrix_test::BuildExecutable(
        tavrix_test::kPe32, tavrix_test::SourcePath("tests/data/pe/versioned.rc"), dir_.path(), "v.exe", &log);
    ASSERT_FALSE(exe.empty()) << log;
    ASSERT_TRUE(base::ReadFileToString(exe, &file_));
    std::optional<PeImage> image = PeImage::Parse(file_);
    ASSERT_TRUE(image);
    std::optional<std::string_view> block = image->FindResource(kResourceTypeVersion, kVersionInfoResourceId);
    ASSERT_TRUE(block);
    block_ = std::string(*block);
  }
  tavrix_test::ScopedTempDir dir_;
  std::string file_;
  std::string block_;
};

TEST_F(VersionResourceTest, DamagedBlocksFail) {
  ASSERT_TRUE(ParseVersionResource(block_));
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  } cases[] = {
      {"fixed part of 51 bytes", [](std::string* b) { Put16(b, 2, 51); }},
      {"no fixed part", [](std::string* b) { Put16(b, 2, 0); }},
      {"wrong signature", [](std::string* b) { Put32(b, 40, 0xFEEF04BE); }},
      {"wrong key", [](std::string* b) { (*b)[6] = 'W'; }},
      {"length beyond the data", [](std::string* b) { Put16(b, 0, 0xFFFF); }},
      {"length shorter than the fixed part", [](std::string* b) { Put16(b, 0, 60); }},
      {"cut inside the fixed part", [](std::string* b) { b->resize(70); }},
  };
  for (const Case& c : cases) {
    std::string damaged = block_;
    c.damage(&damaged);
    EXPECT_FALSE(ParseVersionResource(damaged)) << c.what;
  }
  for (size_t length = 0; length < 92; ++length) EXPECT_FALSE(ParseVersionResource(block_.substr(0, length)));
}

TEST(ResourceIdTest, TextForm) {
  EXPECT_TRUE(ResourceId::FromText(u"#1").is_integer());
  EXPECT_EQ(ResourceId::FromText(u"#65535").id(), 65535);
  EXPECT_FALSE(ResourceId::FromText(u"#65536").is_integer());
  EXPECT_FALSE(ResourceId::FromText(u"#").is_integer());
  EXPECT_FALSE(ResourceId::FromText(u"#1a").is_integer());
  EXPECT_EQ(ResourceId::FromText(u"TRUSTED.JSON").name(), u"TRUSTED.JSON");
}

}  // namespace
}  // namespace installer
