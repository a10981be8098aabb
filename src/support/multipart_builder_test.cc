#include "support/multipart_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "platform/gzip.h"
#include "tests/support/test_support.h"

namespace upload_file_minicrashpad {
namespace {

std::string ReadAll(HTTPBodyStream* stream, size_t piece = 7) {
  std::string out;
  std::vector<uint8_t> buffer(piece);
  while (true) {
    int64_t n = stream->GetBytesBuffer(buffer.data(), buffer.size());
    EXPECT_GE(n, 0);
    if (n <= 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
}

std::FILE* FileWith(const tavrix_test::ScopedTempDir& dir, const std::string& bytes) {
  const base::FilePath path = dir.path() / "attachment";
  EXPECT_TRUE(base::WriteFileAtomically(path, bytes));
  return std::fopen(path.c_str(), "rb");
}

TEST(MultipartBuilderTest, BodyHasFieldsThenAttachmentsInNameOrder) {
  tavrix_test::ScopedTempDir dir;
  MultipartBuilder builder;
  builder.SetBoundaryForTesting("B");
  builder.SetFormData("ver", "1.2");
  builder.SetFormData("a\"b", "x");
  builder.SetFormData("upload_file_minidump", "replaced by the attachment below");
  ASSERT_TRUE(
      builder.SetFileAttachment("upload_file_minidump", "u%1.dmp", FileWith(dir, std::string("\0\r\n", 3)), ""));
  builder.SetFormData("prod", "Tavrix");
  std::unique_ptr<HTTPBodyStream> body = builder.GetBodyStream();
  const std::string expected =
      "--B\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n\r\nx\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"prod\"\r\n\r\nTavrix\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"ver\"\r\n\r\n1.2\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"u%251.dmp\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string("\0\r\n", 3) + "\r\n--B--\r\n";
  EXPECT_EQ(ReadAll(body.get()), expected);
  EXPECT_EQ(builder.GetContentHeaders(),
            (std::map<std::string, std::string>{{"Content-Type", "multipart/form-data; boundary=B"}}));

  std::optional<std::vector<MultipartPart>> parts = ParseMultipartFormData(expected, "B");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_EQ((*parts)[0].name, "a%22b");
  EXPECT_TRUE((*parts)[3].is_file);
  EXPECT_EQ((*parts)[3].file_name, "u%251.dmp");
  EXPECT_EQ((*parts)[3].data, std::string("\0\r\n", 3));
}

TEST(MultipartBuilderTest, NamesAreEncodedAndContentTypesChecked) {
  EXPECT_EQ(EncodeMimeField("a\nb\rc\"d%e f"), "a%0ab%0dc%22d%25e f");
  tavrix_test::ScopedTempDir dir;
  MultipartBuilder builder;
  std::FILE* file = FileWith(dir, "x");
  EXPECT_FALSE(builder.SetFileAttachment("f", "f", file, "text/plain; charset=utf-8"));
  std::fclose(file);
  EXPECT_TRUE(builder.SetFileAttachment("f", "f", FileWith(dir, "x"), "application/x-dmp+v1.0_a"));
}

TEST(MultipartBuilderTest, BoundaryIsRandomAndWellFormed) {
  const std::string a = GenerateBoundaryString();
  EXPECT_TRUE(std::regex_match(a, std::regex("---MultipartBoundary-[0-9A-Za-z]{32}---"))) << a;
  EXPECT_EQ(a.size(), 56u);
  EXPECT_NE(a, GenerateBoundaryString());
}

TEST(MultipartBuilderTest, GzipBodyDecompressesToThePlainBody) {
  // Large enough for several deflate rounds and reads.
  std::string value;
  for (int i = 0; i < 20000; ++i) value += std::to_string(i * 7919 % 10007) + ",";
  std::string plain, compressed;
  for (bool gzip : {false, true}) {
    MultipartBuilder builder;
    builder.SetBoundaryForTesting("B");
    builder.SetGzipEnabled(gzip);
    builder.SetFormData("v", value);
    std::unique_ptr<HTTPBodyStream> body = builder.GetBodyStream();
    (gzip ? compressed : plain) = ReadAll(body.get(), 1000);
    if (gzip) {
      EXPECT_EQ(builder.GetContentHeaders().at("Content-Encoding"), "gzip");
    }
  }
  ASSERT_GT(compressed.size(), 10u);
  EXPECT_EQ(compressed.substr(0, 2), "\x1f\x8b");
  EXPECT_LT(compressed.size(), plain.size());
  std::string decompressed;
  ASSERT_TRUE(platform::GunzipString(compressed, 1 << 24, &decompressed));
  EXPECT_EQ(decompressed, plain);
  EXPECT_FALSE(platform::GunzipString(compressed.substr(0, compressed.size() - 3), 1 << 24, &decompressed));
  EXPECT_FALSE(platform::GunzipString(compressed, 100, &decompressed)) << "output limit";
}

TEST(MultipartBuilderTest, ParserRefusesMalformedBodies) {
  const char* bodies[] = {
      "",
      "--B\r\n",
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n",           // no closing boundary
      "--B\r\nContent-Disposition: attachment\r\n\r\nx\r\n--B--\r\n",             // not form-data
      "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--B--\r\n",    // open quote
      "--C\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--C--\r\n",  // other boundary
  };
  for (const char* body : bodies) EXPECT_FALSE(ParseMultipartFormData(body, "B")) << body;
  EXPECT_TRUE(ParseMultipartFormData("--B--\r\n", "B"));
}

}  // namespace
}  // namespace upload_file_minicrashpad
