/*
 * Builds small Windows executables for tests by running the cross binutils named by a Toolchain's
 * prefix. windres compiles a resource script to a COFF object, as assembles the shared entry stub,
 * and ld links both into the image. BuildExecutableFromText writes script text to disk and then
 * takes the same path. RawVersionScript produces such text with a version resource spelled out as
 * literal words, so tests can build images whose version data the resource compiler would never
 * produce itself.
 */
#include "tests/support/pe_fixtures.h"

#include <cstdio>
#include <vector>

#include "tests/support/test_support.h"

namespace tavrix_test {

base::FilePath BuildExecutable(const Toolchain& tools, const base::FilePath& rc, const base::FilePath& dir,
                               const std::string& name, std::string* log) {
  // The -I on this directory lets a script's #include lines resolve against the fixture data, and
  // entry.s is taken from the same place.
  const std::string data = SourcePath("tests/data/pe").string();
  const std::string prefix = tools.prefix;
  const base::FilePath res = dir / (name + ".res.o");
  const base::FilePath entry = dir / (name + ".entry.o");
  const base::FilePath exe = dir / name;
  const std::vector<std::vector<std::string>> steps = {
      {prefix + "windres", "--preprocessor=cpp", "-I", data, rc.string(), "-O", "coff", "-o", res.string()},
      {prefix + "as", data + "/entry.s", "-o", entry.string()},
      {prefix + "ld", "-e", "_start", "--subsystem", "windows", entry.string(), res.string(), "-o", exe.string()},
  };
  // Steps run in order and the first nonzero exit stops the build, so ld never links after windres
  // or as has failed; the log then names only the failing tool.
  for (const auto& step : steps) {
    RunResult result = RunProgram(step);
    if (result.exit_code != 0) {
      *log = step[0] + " failed (" + std::to_string(result.exit_code) + "): " + result.output;
      // The empty path is the only failure signal callers get.
      return {};
    }
  }
  return exe;
}

base::FilePath BuildExecutableFromText(const Toolchain& tools, const std::string& rc_text, const base::FilePath& dir,
                                       const std::string& name, std::string* log) {
  const base::FilePath rc = dir / (name + ".rc");
  // The script is written beside the outputs as <name>.rc, so a second build with the same name in
  // the same dir replaces it.
  if (!base::WriteFileAtomically(rc, rc_text)) {
    *log = "cannot write " + rc.string();
    return {};
  }
  return BuildExecutable(tools, rc, dir, name, log);
}

std::string RawVersionScript(const RawVersion& v) {
  // Formats a value as an eight-digit hex literal with the L suffix that marks a 32-bit word in
  // raw resource data; for example, 0x10002 becomes 0x00010002L.
  auto dword = [](uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08XL", value);
    return std::string(text);
  };
  // wLength covers the header (6), the key with its NUL (32), the padding
  // to 32 bits (2) and the 52-byte value.
  std::string rc = "LANGUAGE 0, 0\n1 16\n{\n";
  // wLength stays 92 whatever value_length holds, so a test that changes wValueLength gets a
  // header that disagrees with the 52 bytes actually written.
  rc += "  92, " + std::to_string(v.value_length) + ", 0,\n";
  rc += "  L\"VS_VERSION_INFO\\0\", 0,\n";
  rc += "  " + dword(v.signature) + ", " + dword(0x00010000) + ",\n";
  rc += "  " + dword(v.file_ms) + ", " + dword(v.file_ls) + ", " + dword(v.product_ms) + ", " + dword(v.product_ls) +
        ",\n";
  // These words are the same for every RawVersion; only the signature, the versions, value_length
  // and the date vary between tests.
  rc += "  " + dword(0x3F) + ", " + dword(0) + ", " + dword(0x40004) + ", " + dword(1) + ", " + dword(0) + ",\n";
  rc += "  " + dword(v.date_ms) + ", " + dword(v.date_ls) + "\n}\n";
  return rc;
}

}  // namespace tavrix_test
