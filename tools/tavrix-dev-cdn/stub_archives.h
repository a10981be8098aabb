// The setup archives the development CDN serves: real PE files (mingw-w64
// binutils) carrying a "STUB_BEHAVIOUR" resource for tavrix-stub-setup, a
// trust list naming a fresh code-signing certificate ("TRUSTED.JSON"), the
// list's signature by a TEST-ONLY trust-list key ("SIGNATURE.DAT"), and an
// Authenticode signature (osslsigncode) by that certificate, which the
// TEST-ONLY code-signing root of resources/keys/ issued. So every archive
// except the deliberately broken ones passes the installer's verification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"

namespace dev_cdn {

struct ArchiveSpec {
  std::string name;       // file <name>.arc
  std::string behaviour;  // STUB_BEHAVIOUR JSON
  std::string description;
  bool tampered = false;         // one signed byte changed after signing
  bool foreign_machine = false;  // an ARM64 image (another machine type here)
  // A copy of the signed certificate-table entry appended as a second one
  // (the table's size grown to cover it) after signing.
  bool second_certificate = false;
};

// Every archive BuildArchives makes, "success" first.
const std::vector<ArchiveSpec>& BuiltInArchives();

// resources/keys of the source tree, found upward from this program's
// directory; empty when not found.
base::FilePath FindKeysDir();

// Builds every built-in archive as <dir>/<name>.arc (plus the signing
// material under <dir>/signing and an index <dir>/archives.json). Keeps an
// existing complete set made from the same keys less than a week ago (the
// signing certificate lasts 30 days). The tools' output goes to
// <dir>/signing/tools.log. False with `error` on failure. Not safe against
// another process building into the same directory at the same time.
bool BuildArchives(const base::FilePath& keys_dir, const base::FilePath& dir, std::string* error);

// The built-in archive `name` made again with a "PADDING" resource of
// `padding` pseudo-random bytes inside its signed range (a large setup for
// measuring the download and the verification): <dir>/<name>-padding-<N>.arc,
// signed like the set in `dir` that BuildArchives made first. A padded
// archive newer than the set is kept. nullopt with
// `error` on failure.
std::optional<base::FilePath> BuildPaddedArchive(const base::FilePath& dir, const std::string& name, uint64_t padding,
                                                 std::string* error);

// Runs a program (searched in PATH) with its output appended to `log`;
// false with `error` when it cannot start or exits non-zero.
bool RunTool(const std::vector<std::string>& argv, const base::FilePath& working_directory, const base::FilePath& log,
             std::string* error);

}  // namespace dev_cdn
