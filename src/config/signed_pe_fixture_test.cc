// Builds the signed PE fixtures of signed_pe_fixture.h (no tests here).
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/signed_pe_fixture.h"
#include "tests/support/test_support.h"

namespace tag_test {
namespace {

// The smallest entry point the linker accepts; the images are never run.
constexpr char kEntryAsm[] = ".text\n.globl _start\n_start:\n  ret\n";

base::FilePath FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    base::FilePath candidate = base::FilePath(dir.empty() ? "." : dir) / program;
    if (base::PathExists(candidate)) return candidate;
  }
  return base::FilePath(program);
}

// Runs a tool found in PATH; false and the output in *error on failure.
bool Run(const std::vector<std::string>& argv, std::string* error, const base::FilePath& cwd = {}) {
  std::vector<std::string> resolved = argv;
  resolved[0] = FindInPath(argv[0]).string();
  tavrix_test::RunResult result = tavrix_test::RunProgram(resolved, {}, cwd);
  if (result.exit_code == 0) return true;
  *error = argv[0] + " exited with " + std::to_string(result.exit_code) + ": " + result.output;
  return false;
}

// A private directory for the fixtures, removed at exit. It lives in the
// build tree rather than in $TMPDIR: tests point TMPDIR at their own
// short-lived directories, and the fixtures outlive every test.
class FixtureDir {
 public:
  FixtureDir() {
    base::FilePath parent = tavrix_test::BuiltProgram("tavrix-tag").parent_path().parent_path() / "test-tmp";
    base::CreateDirectories(parent);
    std::string pattern = (parent / "tag-fixtures-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~FixtureDir() {
    if (!path_.empty()) base::DeletePathRecursively(path_);
  }
  const base::FilePath& path() const { return path_; }

 private:
  base::FilePath path_;
};

class FixtureBuilder {
 public:
  FixtureBuilder() {
    files_.dir = temp_.path();
    files_.ok = Build();
  }
  const SignedPeFiles& files() const { return files_; }
  const base::FilePath& root() const { return temp_.path(); }

 private:
  base::FilePath P(const std::string& name) const { return temp_.path() / name; }

  bool Link(const std::string& prefix, const std::string& out) {
    const std::string object = P(out + ".o").string();
    return Run({prefix + "as", P("entry.s").string(), "-o", object}, &files_.error) &&
           Run({prefix + "ld", "-e", "_start", "--subsystem", "windows", object, "-o", P(out).string()},
               &files_.error);
  }

  bool Sign(const std::string& in, const std::string& out, const std::string& hash, bool nest) {
    std::vector<std::string> argv = {"osslsigncode", "sign"};
    if (nest) argv.push_back("-nest");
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
    const bool ok =
        Link("i686-w64-mingw32-", "unsigned32.exe") && Link("x86_64-w64-mingw32-", "unsigned64.exe") &&
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", P("ca.key").string(), "-out",
             P("ca.crt").string(), "-days", "3650", "-subj", "/CN=Tavrix Tag Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
            &files_.error) &&
        Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", P("leaf.key").string(), "-out",
             P("leaf.csr").string(), "-subj", "/CN=Tavrix Tag Test Signer"},
            &files_.error) &&
        Run({"openssl", "x509", "-req", "-in", P("leaf.csr").string(), "-CA", P("ca.crt").string(), "-CAkey",
             P("ca.key").string(), "-set_serial", "2", "-days", "3650", "-extfile", P("leaf.ext").string(), "-out",
             P("leaf.crt").string()},
            &files_.error) &&
        Sign("unsigned32.exe", "signed32.exe", "sha256", false) &&
        Sign("unsigned64.exe", "signed64.exe", "sha256", false) && Sign("unsigned32.exe", "sha1.exe", "sha1", false) &&
        Sign("sha1.exe", "nested32.exe", "sha256", true);
    files_.ca_certificate = P("ca.crt");
    files_.unsigned_pe32 = P("unsigned32.exe");
    files_.unsigned_pe32_plus = P("unsigned64.exe");
    files_.signed_pe32 = P("signed32.exe");
    files_.signed_pe32_plus = P("signed64.exe");
    files_.nested_pe32 = P("nested32.exe");
    return ok;
  }

  FixtureDir temp_;
  SignedPeFiles files_;
};

FixtureBuilder& Builder() {
  static FixtureBuilder builder;
  return builder;
}

class CaptureLogger : public corupdater::Logger {
 public:
  explicit CaptureLogger(std::shared_ptr<void> owner, std::mutex* lock, std::vector<ScopedLogCapture::Line>* lines)
      : owner_(std::move(owner)), lock_(lock), lines_(lines) {}
  void Emit(const corupdater::LogRecord& record) override {
    std::lock_guard<std::mutex> hold(*lock_);
    lines_->push_back({record.severity, record.function, record.text});
  }

 private:
  std::shared_ptr<void> owner_;  // keeps the lines alive as long as the logger
  std::mutex* lock_;
  std::vector<ScopedLogCapture::Line>* lines_;
};

}  // namespace

const SignedPeFiles& Fixtures() { return Builder().files(); }

base::FilePath NewPath(const std::string& name) {
  static int counter = 0;
  base::FilePath dir = Builder().root() / ("case" + std::to_string(++counter));
  base::CreateDirectories(dir);
  return dir / name;
}

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

void WriteFile(const base::FilePath& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

bool OsslsigncodeVerifies(const base::FilePath& file, int* signatures, std::string* output) {
  tavrix_test::RunResult result = tavrix_test::RunProgram(
      {FindInPath("osslsigncode").string(), "verify", "-CAfile", Fixtures().ca_certificate.string(), "-in",
       file.string()});
  if (output) *output = result.output;
  if (signatures) {
    *signatures = -1;
    const std::string marker = "Number of verified signatures: ";
    size_t at = result.output.find(marker);
    if (at != std::string::npos) *signatures = std::atoi(result.output.c_str() + at + marker.size());
  }
  return result.exit_code == 0;
}

ToolResult RunTagTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {tavrix_test::BuiltProgram("tavrix-tag").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  tavrix_test::RunResult result = tavrix_test::RunProgram(argv);
  return ToolResult{result.exit_code, result.output};
}

ScopedLogCapture::ScopedLogCapture() : shared_(std::make_shared<Shared>()) {
  corupdater::SetLogger(std::make_unique<CaptureLogger>(shared_, &shared_->lock, &shared_->lines));
}

ScopedLogCapture::~ScopedLogCapture() { corupdater::SetLogger(nullptr); }

std::vector<ScopedLogCapture::Line> ScopedLogCapture::lines() const {
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->lines;
}

void ScopedLogCapture::Clear() {
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->lines.clear();
}

}  // namespace tag_test
