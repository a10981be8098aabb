// PE fixtures for the tests, made at test time by the mingw-w64 binutils
// (windres, as, ld) from resource scripts: real PE32 and PE32+ files with
// known resources, never hand-made bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "base/file_util.h"

namespace tavrix_test {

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
base::FilePath BuildExecutable(const Toolchain& tools, const base::FilePath& rc, const base::FilePath& dir,
                               const std::string& name, std::string* log);

// The same for a resource script given as text.
base::FilePath BuildExecutableFromText(const Toolchain& tools, const std::string& rc_text, const base::FilePath& dir,
                                       const std::string& name, std::string* log);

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

std::string RawVersionScript(const RawVersion& v);

}  // namespace tavrix_test
