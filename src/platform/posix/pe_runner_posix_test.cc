// The PE runner with real files and real processes: the runner is a small
// shell script that reports what it received (its arguments, the bytes it
// reads through its program path, its descriptors) and exits as told.
#include "platform/pe_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/strings.h"
#include "platform/digest.h"
#include "tests/support/pe_fixtures.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// Writes what it got into $REPORT_DIR and exits with $EXIT_STATUS; reports
// $FULL_CODE (when set) through the exit-code channel first.
constexpr char kRunnerScript[] = R"(#!/bin/sh
out="$REPORT_DIR"
for a in "$@"; do printf '%s\n' "$a"; done > "$out/args"
cat "$1" > "$out/program"
ls /proc/$$/fd | sort -n | tr '\n' ' ' > "$out/fds"
stdio=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
printf '%s\n' "$stdio" > "$out/stdio"
printf '%s' "$TAVRIX_PE_EXIT_CODE_FD" > "$out/exit_fd_variable"
if [ -n "$FULL_CODE" ]; then printf '%s' "$FULL_CODE" >&4; fi
exit "${EXIT_STATUS:-0}"
)";

// Each test gets a 32-bit and a 64-bit PE built from the same resource script, the runner script
// made executable, and an empty report directory.
class PeRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    pe32_ = tavrix_test::BuildExecutable(tavrix_test::kPe32, tavrix_test::SourcePath("tests/data/pe/unversioned.rc"),
                                         dir_.path(), "setup32.exe", &log);
    ASSERT_FALSE(pe32_.empty()) << log;
    pe64_ =
        tavrix_test::BuildExecutable(tavrix_test::kPe32Plus, tavrix_test::SourcePath("tests/data/pe/unversioned.rc"),
                                     dir_.path(), "setup64.exe", &log);
    ASSERT_FALSE(pe64_.empty()) << log;
    runner_ = dir_.path() / "runner.sh";
    ASSERT_TRUE(base::WriteFileAtomically(runner_, kRunnerScript));
    ASSERT_EQ(chmod(runner_.c_str(), 0700), 0);
    report_ = dir_.path() / "report";
    ASSERT_TRUE(base::CreateDirectories(report_));
  }

  // A missing report gives an empty string, since the read's result is ignored.
  std::string Report(const std::string& name) {
    std::string text;
    base::ReadFileToString(report_ / name, &text);
    return text;
  }

  // Runs `program` through the script runner; the exit code, or nullopt
  // when it did not start (then *error says why).
  std::optional<uint32_t> Run(const base::FilePath& program, const std::vector<std::string>& arguments,
                              PeLaunchError* error) {
    // Capture happens here, so anything done to `program` after this call cannot reach the runner.
    SealedProgramImage image = SealedProgramImage::Capture(program);
    EXPECT_TRUE(image.IsValid());
    PeProcess process = LaunchPeProgram(image, arguments, error);
    // A launch that failed returns nullopt, leaving *error and errno as the launch set them.
    if (!process.IsValid()) return std::nullopt;
    EXPECT_EQ(*error, PeLaunchError::kNone);
    return process.WaitForExit();
  }

  tavrix_test::ScopedTempDir dir_;
  base::FilePath pe32_;
  base::FilePath pe64_;
  base::FilePath runner_;
  base::FilePath report_;
};

// The path is first overwritten in place (same inode), then replaced by rename; the sealed copy
// must survive both.
TEST_F(PeRunnerTest, SealedCopyKeepsTheCapturedBytesWhateverHappensToThePath) {
  std::string original;
  ASSERT_TRUE(base::ReadFileToString(pe32_, &original));
  SealedProgramImage image = SealedProgramImage::Capture(pe32_);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.size(), original.size());
  EXPECT_EQ(image.source_path(), pe32_);

  // The path is rewritten in place, then replaced by another file.
  ASSERT_TRUE(base::CopyFile(pe64_, pe32_));
  ASSERT_TRUE(base::WriteFileAtomically(pe32_, "replaced"));

  std::string sealed;
  ASSERT_TRUE(image.ReadContents(&sealed));
  EXPECT_EQ(sealed, original);
  std::string through_path;
  ASSERT_TRUE(base::ReadFileToString(image.ReadablePath(), &through_path));
  EXPECT_EQ(through_path, original);

  // Nobody can change the copy: not through a new writable open of its
  // path, not by changing its mode first, not by truncating it.
  int fd = open(image.ReadablePath().c_str(), O_WRONLY);
  if (fd >= 0) {
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(ftruncate(fd, 0), -1);
    close(fd);
  }
  // The chmod result is ignored; a mode change cannot lift the seals either.
  chmod(image.ReadablePath().c_str(), 0777);
  fd = open(image.ReadablePath().c_str(), O_RDWR);
  if (fd >= 0) {
    EXPECT_EQ(pwrite(fd, "x", 1, 0), -1);
    close(fd);
  }
  ASSERT_TRUE(image.ReadContents(&sealed));
  EXPECT_EQ(sealed, original);
}

TEST_F(PeRunnerTest, CaptureRefusesWhatIsNotARegularFile) {
  const base::FilePath link = dir_.path() / "link.exe";
  ASSERT_EQ(symlink(pe32_.c_str(), link.c_str()), 0);
  // O_NOFOLLOW refuses the link; the directory opens but fails the regular-file check.
  EXPECT_FALSE(SealedProgramImage::Capture(link).IsValid());
  EXPECT_FALSE(SealedProgramImage::Capture(dir_.path() / "missing.exe").IsValid());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(SealedProgramImage::Capture(dir_.path()).IsValid());
}

TEST_F(PeRunnerTest, RunnerGetsTheSealedProgramAndTheArgumentsAndNothingElse) {
  tavrix_test::ScopedEnvironment runner(kPeRunnerVariable, runner_.string());
  tavrix_test::ScopedEnvironment report("REPORT_DIR", report_.string());
  std::string original;
  ASSERT_TRUE(base::ReadFileToString(pe32_, &original));

  SealedProgramImage image = SealedProgramImage::Capture(pe32_);
  // The runner must still receive the bytes captured before this rewrite.
  ASSERT_TRUE(base::WriteFileAtomically(pe32_, "written after the capture"));
  // A descriptor of ours without close-on-exec must not reach the runner.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  PeLaunchError error;
  PeProcess process = LaunchPeProgram(image, {"--brand-name=x y", "--silent"}, &error);
  // Closed only after the launch, so it was open while the runner started.
  close(leaked);
  ASSERT_TRUE(process.IsValid());
  EXPECT_EQ(error, PeLaunchError::kNone);
  EXPECT_EQ(process.WaitForExit(), 0u);

  // The script prints only "$@", so the first line is the program path the runner got, not its own
  // name.
  EXPECT_EQ(Report("args"), "/proc/self/fd/3\n--brand-name=x y\n--silent\n");
  EXPECT_EQ(Report("program"), original);
  // 0-2, the program (3), the exit-code channel (4), and at most the one
  // the shell reads its script through.
  std::vector<std::string> fds = base::SplitString(std::string(base::TrimWhitespaceASCII(Report("fds"))), ' ');
  ASSERT_GE(fds.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(fds.begin(), fds.begin() + 5),
            (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_LE(fds.size(), 6u);
  EXPECT_EQ(Report("stdio"), "/dev/null\n/dev/null\n/dev/null\n");
  // The variable names descriptor 4, the one the channel was dup2'd onto.
  EXPECT_EQ(Report("exit_fd_variable"), "4");
}

TEST_F(PeRunnerTest, ExitCodes) {
  tavrix_test::ScopedEnvironment runner(kPeRunnerVariable, runner_.string());
  tavrix_test::ScopedEnvironment report("REPORT_DIR", report_.string());
  // (101 << 24) | 5 has low byte 5 and matches status 5, so the full code wins; (101 << 24) | 6
  // has low byte 6 and is ignored.
  struct Case {
    const char* name;
    const char* status;
    std::optional<std::string> full;
    uint32_t expected;
  } cases[] = {
      {"status alone", "3", std::nullopt, 3},
      {"full code agreeing with the status", "5", std::to_string((101u << 24) | 5u), (101u << 24) | 5u},
      {"full code that disagrees is ignored", "5", std::to_string((101u << 24) | 6u), 5},
      {"malformed report is ignored", "7", std::string("7x"), 7},
      {"zero", "0", std::string("0"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script exits with EXIT_STATUS, which becomes the wait status.
    tavrix_test::ScopedEnvironment status("EXIT_STATUS", std::string(c.status));
    tavrix_test::ScopedEnvironment full("FULL_CODE", c.full);
    PeLaunchError error;
    EXPECT_EQ(Run(pe32_, {}, &error), c.expected);
  }
}

TEST_F(PeRunnerTest, RefusesWhatThisMachineCannotRun) {
  tavrix_test::ScopedEnvironment runner(kPeRunnerVariable, runner_.string());
  tavrix_test::ScopedEnvironment report("REPORT_DIR", report_.string());
  PeLaunchError error;

  const base::FilePath not_pe = dir_.path() / "not-pe.exe";
  // Starts with MZ but holds no valid PE headers, so the parse fails.
  ASSERT_TRUE(base::WriteFileAtomically(not_pe, "MZ but nothing else"));
  EXPECT_EQ(Run(not_pe, {}, &error), std::nullopt);
  EXPECT_EQ(error, PeLaunchError::kBadFormat);
  EXPECT_EQ(errno, ENOEXEC);

  // The same PE with the machine type of another processor family.
  std::string image;
  ASSERT_TRUE(base::ReadFileToString(pe32_, &image));
  // The DOS header's little-endian field at 0x3C holds the offset of the PE signature; the machine
  // field follows that 4-byte signature.
  const uint32_t pe_offset = static_cast<uint8_t>(image[0x3C]) | static_cast<uint8_t>(image[0x3D]) << 8;
  // Chooses a machine type this build cannot run: arm64 on x86 hosts, i386 on an arm64 host.
  const uint16_t foreign = IsRunnablePeMachine(0xAA64) ? 0x14c : 0xAA64;
  image[pe_offset + 4] = static_cast<char>(foreign & 0xFF);
  image[pe_offset + 5] = static_cast<char>(foreign >> 8);
  const base::FilePath other = dir_.path() / "other-machine.exe";
  ASSERT_TRUE(base::WriteFileAtomically(other, image));
  EXPECT_EQ(Run(other, {}, &error), std::nullopt);
  EXPECT_EQ(error, PeLaunchError::kMachineTypeMismatch);
  // The machine check comes before the spawn, so the script never writes a report.
  EXPECT_FALSE(base::PathExists(report_ / "args")) << "the runner must not start";

#if defined(__x86_64__)
  EXPECT_TRUE(IsRunnablePeMachine(tavrix_test::kPe32.machine));
  EXPECT_TRUE(IsRunnablePeMachine(tavrix_test::kPe32Plus.machine));
  // Only on x86_64 does the 64-bit image pass the machine check.
  EXPECT_EQ(Run(pe64_, {}, &error), 0u);
#endif
}

TEST_F(PeRunnerTest, RunnerChoice) {
  tavrix_test::ScopedEnvironment report("REPORT_DIR", report_.string());
  PeLaunchError error;
  {
    // A path containing a slash is used as given, so the spawn fails with ENOENT and reports
    // kRunnerFailed.
    tavrix_test::ScopedEnvironment runner(kPeRunnerVariable, (dir_.path() / "no-such-runner").string());
    EXPECT_EQ(Run(pe32_, {}, &error), std::nullopt);
    EXPECT_EQ(error, PeLaunchError::kRunnerFailed);
    EXPECT_EQ(errno, ENOENT);
  }
  {
    // A bare name is looked up in PATH; unset, the runner is wine.
    tavrix_test::ScopedEnvironment path("PATH", dir_.path().string() + ":/usr/bin:/bin");
    tavrix_test::ScopedEnvironment runner(kPeRunnerVariable, std::string("runner.sh"));
    EXPECT_EQ(GetPeRunnerPath(), runner_);
    EXPECT_EQ(Run(pe32_, {}, &error), 0u);
    tavrix_test::ScopedEnvironment unset(kPeRunnerVariable, std::nullopt);
    // Only the file name is checked, because the result is either a wine found on PATH or the bare
    // name.
    EXPECT_EQ(GetPeRunnerPath().filename(), "wine");
  }
}

}  // namespace
}  // namespace platform
