/*
 * Builds signed PE fixtures once per test program. A lazily constructed FixtureBuilder links two
 * minimal unsigned images, makes a CA and a code-signing leaf certificate with openssl, and signs
 * copies with osslsigncode, recording each path and the first failure in a SignedPeFiles. All the
 * public helpers go through that one static builder: NewPath hands out fresh numbered
 * subdirectories of its area, OsslsigncodeVerifies checks files against its CA, and RunTagTool
 * runs the built tag tool. The whole build happens on first use, so the first caller pays for
 * every tool run.
 */
#include "tests/support/signed_pe_fixtures.h"

#include <cstdlib>

namespace tavrix_test {
namespace {

// The smallest entry point the linker accepts; the images are never run.
constexpr char kEntryAsm[] = ".text\n.globl _start\n_start:\n  ret\n";

// Runs a tool found in PATH; false and the output in *error on failure.
bool Run(const std::vector<std::string>& argv, std::string* error, const base::FilePath& cwd = {}) {
  // Only the program name is resolved to a full path; the error message keeps the name as the
  // caller gave it.
  std::vector<std::string> resolved = argv;
  resolved[0] = FindProgram(argv[0]).string();
  RunResult result = RunProgram(resolved, {}, cwd);
  if (result.exit_code == 0) return true;
  *error = argv[0] + " exited with " + std::to_string(result.exit_code) + ": " + result.output;
  return false;
}

class FixtureBuilder {
 public:
  // dir is set before Build runs, so it is filled in even when the build fails partway.
  FixtureBuilder() {
    files_.dir = temp_.path();
    files_.ok = Build();
  }
  const SignedPeFiles& files() const { return files_; }
  const base::FilePath& root() const { return temp_.path(); }

 private:
  base::FilePath P(const std::string& name) const { return temp_.path() / name; }

  // Each image gets its own object file named after it, so the 32-bit and 64-bit links do not
  // overwrite each other's object.
  bool Link(const std::string& prefix, const std::string& out) {
    const std::string object = P(out + ".o").string();
    return Run({prefix + "as", P("entry.s").string(), "-o", object}, &files_.error) &&
           Run({prefix + "ld", "-e", "_start", "--subsystem", "windows", object, "-o", P(out).string()}, &files_.error);
  }

  // With -nest, osslsigncode adds the new signature next to the existing one instead of replacing
  // it; nested32.exe gets its two signatures this way.
  bool Sign(const std::string& in, const std::string& out, const std::string& hash, bool nest) {
    std::vector<std::string> argv = {"osslsigncode", "sign"};
    if (nest) argv.push_back("-nest");
    // The leaf certificate and key are made by Build's openssl steps, so every Sign must come
    // after them.
    argv.insert(argv.end(), {"-certs", P("leaf.crt").string(), "-key", P("leaf.key").string(), "-h", hash, "-in",
                             P(in).string(), "-out", P(out).string()});
    return Run(argv, &files_.error);
  }

  bool Build() {
    if (temp_.path().empty()) {
      files_.error = "no temporary directory";
      return false;
    }
    WriteFile(P("entry.s"), kEntryAsm);
    WriteFile(P("leaf.ext"), "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n");
    // The && chain stops at the first failing step and leaves that step's output in files_.error.
    // The leaf.ext file written above gives the leaf its code-signing usage. nested32.exe is
    // signed on top of sha1.exe, so the SHA-1 signing must come before it.
    const bool ok = Link("i686-w64-mingw32-", "unsigned32.exe") && Link("x86_64-w64-mingw32-", "unsigned64.exe") &&
                    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", P("ca.key").string(),
                         "-out", P("ca.crt").string(), "-days", "3650", "-subj", "/CN=Tavrix Tag Test CA", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
                        &files_.error) &&
                    Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", P("leaf.key").string(), "-out",
                         P("leaf.csr").string(), "-subj", "/CN=Tavrix Tag Test Signer"},
                        &files_.error) &&
                    Run({"openssl", "x509", "-req", "-in", P("leaf.csr").string(), "-CA", P("ca.crt").string(),
                         "-CAkey", P("ca.key").string(), "-set_serial", "2", "-days", "3650", "-extfile",
                         P("leaf.ext").string(), "-out", P("leaf.crt").string()},
                        &files_.error) &&
                    Sign("unsigned32.exe", "signed32.exe", "sha256", false) &&
                    Sign("unsigned64.exe", "signed64.exe", "sha256", false) &&
                    Sign("unsigned32.exe", "sha1.exe", "sha1", false) &&
                    Sign("sha1.exe", "nested32.exe", "sha256", true);
    // The paths are filled in even when ok is false, so a failing test can still report the file
    // it expected.
    files_.ca_certificate = P("ca.crt");
    files_.unsigned_pe32 = P("unsigned32.exe");
    files_.unsigned_pe32_plus = P("unsigned64.exe");
    files_.signed_pe32 = P("signed32.exe");
    files_.signed_pe32_plus = P("signed64.exe");
    files_.nested_pe32 = P("nested32.exe");
    return ok;
  }

  // In the build tree rather than in $TMPDIR: tests point TMPDIR at their
  // own short-lived directories, and the fixtures outlive every test.
  ScopedTempDir temp_{SharedTestDir()};
  SignedPeFiles files_;
};

// The function-local static builds the fixtures on the first call and keeps them until the process
// exits.
FixtureBuilder& Builder() {
  static FixtureBuilder builder;
  return builder;
}

}  // namespace

const SignedPeFiles& SignedPeFixtures() { return Builder().files(); }

base::FilePath NewPath(const std::string& name) {
  // Numbering starts at case1 and grows by one with each call, so every call gets a directory that
  // no earlier call used.
  static int counter = 0;
  // Going through Builder here also builds the fixtures if no one has asked for them yet.
  base::FilePath dir = Builder().root() / ("case" + std::to_string(++counter));
  base::CreateDirectories(dir);
  return dir / name;
}

bool OsslsigncodeVerifies(const base::FilePath& file, int* signatures, std::string* output) {
  RunResult result = RunProgram({FindProgram("osslsigncode").string(), "verify", "-CAfile",
                                 SignedPeFixtures().ca_certificate.string(), "-in", file.string()});
  if (output) *output = result.output;
  // -1 means osslsigncode printed no count at all, which is kept apart from a reported 0.
  if (signatures) {
    *signatures = -1;
    const std::string marker = "Number of verified signatures: ";
    size_t at = result.output.find(marker);
    // atoi reads the digits after the marker up to the first non-digit; for example, "Number of
    // verified signatures: 2\n" gives 2.
    if (at != std::string::npos) *signatures = std::atoi(result.output.c_str() + at + marker.size());
  }
  // The result is the exit status alone; the count is parsed whether or not verification passed.
  return result.exit_code == 0;
}

RunResult RunTagTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BuiltProgram("tavrix-tag").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

}  // namespace tavrix_test
