// PE fixtures for the tests, made at test time by the mingw-w64 binutils
// (windres, as, ld) from resource scripts: real PE32 and PE32+ files with
// known resources, never hand-made bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "tests/support/test_support.h"

namespace pe_test {

struct Toolchain {
  const char* name;    // for test names
  const char* prefix;  // tool name prefix
  bool pe32_plus;
  uint16_t machine;
};

inline void PrintTo(const Toolchain& tools, std::ostream* out) { *out << tools.name; }

inline constexpr Toolchain kPe32{"pe32", "/usr/bin/i686-w64-mingw32-", false, 0x14c};
inline constexpr Toolchain kPe32Plus{"pe32plus", "/usr/bin/x86_64-w64-mingw32-", true, 0x8664};

// Builds an executable from the resource script `rc` (its #include files are
// looked up in tests/data/pe) into `dir` as `name`. Empty path on failure,
// with the tools' output in *log.
inline base::FilePath BuildExecutable(const Toolchain& tools, const base::FilePath& rc, const base::FilePath& dir,
                                      const std::string& name, std::string* log) {
  const std::string data = tavrix_test::SourcePath("tests/data/pe").string();
  const std::string prefix = tools.prefix;
  const base::FilePath res = dir / (name + ".res.o");
  const base::FilePath entry = dir / (name + ".entry.o");
  const base::FilePath exe = dir / name;
  const std::vector<std::vector<std::string>> steps = {
      {prefix + "windres", "--preprocessor=cpp", "-I", data, rc.string(), "-O", "coff", "-o", res.string()},
      {prefix + "as", data + "/entry.s", "-o", entry.string()},
      {prefix + "ld", "-e", "_start", "--subsystem", "windows", entry.string(), res.string(), "-o", exe.string()},
  };
  for (const auto& step : steps) {
    tavrix_test::RunResult result = tavrix_test::RunProgram(step);
    if (result.exit_code != 0) {
      *log = step[0] + " failed (" + std::to_string(result.exit_code) + "): " + result.output;
      return {};
    }
  }
  return exe;
}

// The same for a resource script given as text.
inline base::FilePath BuildExecutableFromText(const Toolchain& tools, const std::string& rc_text,
                                              const base::FilePath& dir, const std::string& name, std::string* log) {
  const base::FilePath rc = dir / (name + ".rc");
  if (!base::WriteFileAtomically(rc, rc_text)) {
    *log = "cannot write " + rc.string();
    return {};
  }
  return BuildExecutable(tools, rc, dir, name, log);
}

// A version resource written out word by word as raw resource data (type
// 16, id 1), so tests can give it any date, length or signature while the
// tools still lay out the file. Values are 32-bit words of VS_FIXEDFILEINFO.
struct RawVersion {
  uint32_t signature = 0xFEEF04BD;
  uint16_t value_length = 52;  // wValueLength as stored
  uint32_t file_ms = 0x00010002, file_ls = 0x00030004;
  uint32_t product_ms = 0x00030014, product_ls = 0x0000009F;
  uint32_t date_ms = 0, date_ls = 0;
};

inline std::string RawVersionScript(const RawVersion& v) {
  auto dword = [](uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08XL", value);
    return std::string(text);
  };
  // wLength covers the header (6), the key with its NUL (32), the padding
  // to 32 bits (2) and the 52-byte value.
  std::string rc = "LANGUAGE 0, 0\n1 16\n{\n";
  rc += "  92, " + std::to_string(v.value_length) + ", 0,\n";
  rc += "  L\"VS_VERSION_INFO\\0\", 0,\n";
  rc += "  " + dword(v.signature) + ", " + dword(0x00010000) + ",\n";
  rc += "  " + dword(v.file_ms) + ", " + dword(v.file_ls) + ", " + dword(v.product_ms) + ", " + dword(v.product_ls) +
        ",\n";
  rc += "  " + dword(0x3F) + ", " + dword(0) + ", " + dword(0x40004) + ", " + dword(1) + ", " + dword(0) + ",\n";
  rc += "  " + dword(v.date_ms) + ", " + dword(v.date_ls) + "\n}\n";
  return rc;
}

}  // namespace pe_test
