// Setup launch: the command line of the browser's setup program, its run,
// and its exit code in readable form.
//
// The Installer operations of this step are defined with it
// (setup_launch.cc):
//   Installer::BuildSetupCommandLine(archive path, with_installer_data)
//   Installer::RunModule(archive path, command line)      (virtual slot 2)
//   Installer::RunModuleAndWait(command line text, out exit code)
//
// The verified bytes are the bytes that run. From the moment the installer
// locks the archive it holds a SealedSetupArchive: a sealed private copy of
// the archive (platform/pe_runner.h). Verification reads that copy
// (SealedArchivePathFor), and RunModuleAndWait starts that same copy for a
// command line whose program is the archive's path, so nothing written to
// the path after the lock (by any process) is verified or run. A command line
// whose program has no sealed copy held (the elevated copy, which gets only
// the text) is started from a copy taken at launch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_util.h"
#include "platform/pe_runner.h"

namespace lite_installer {

// The setup program's exit code in readable form: the name of its high
// byte and "(" the byte ")", or "Exit code: " and the byte, then
// "; error: " and the low 24 bits.
std::string FormatSetupExitCode(uint32_t code);

// The sealed copy of the setup archive, from the lock to the end of setup.
class SealedSetupArchive {
 public:
  // Copies and seals the archive at `archive_path` and makes the copy the
  // one verified and run for that path while this object lives. nullptr
  // when no copy can be made (logged, with the thread's last system error
  // describing it).
  static std::unique_ptr<SealedSetupArchive> Seal(const base::FilePath& archive_path);
  ~SealedSetupArchive();
  SealedSetupArchive(const SealedSetupArchive&) = delete;
  SealedSetupArchive& operator=(const SealedSetupArchive&) = delete;

  const base::FilePath& archive_path() const { return archive_path_; }
  // Where this process reads the sealed bytes.
  base::FilePath readable_path() const { return image_->ReadablePath(); }

 private:
  SealedSetupArchive(base::FilePath archive_path, std::shared_ptr<platform::SealedProgramImage> image)
      : archive_path_(std::move(archive_path)), image_(std::move(image)) {}
  base::FilePath archive_path_;
  std::shared_ptr<platform::SealedProgramImage> image_;
};

// The path verification reads for `archive_path`: the sealed copy's while a
// SealedSetupArchive for it is held, else `archive_path` itself.
base::FilePath SealedArchivePathFor(const base::FilePath& archive_path);

}  // namespace lite_installer
