// Setup launch: the command line of the browser's setup program, its run,
// and its exit code in readable form.
//
// The Installer operations of this step are defined with it
// (setup_launch.cc):
//   Installer::BuildSetupCommandLine(archive path, with_installer_data)
//   Installer::RunModule(sealed archive, command line)    (virtual slot 2)
//   Installer::RunModuleAndWait(sealed archive, command line text, out
//                               exit code)
//
// The verified bytes are the bytes that run. From the moment the installer
// locks the archive it holds a SealedSetupArchive: a sealed private copy of
// the archive (platform/pe_runner.h) that no process can change. That object
// is handed on explicitly: verification reads its bytes (module()), and
// RunModule / RunModuleAndWait start that same copy. Nothing is ever looked
// up or copied again by path at launch, so nothing written to the archive's
// path after the lock (by any process) is verified or run.
//
// The setup command line is text (the system passes it to the program as
// one string, and the elevated copy receives it so), and the program's
// arguments are split from it again. RunModuleAndWait refuses a text whose
// program is not exactly the sealed archive's path: a path that the printing
// rule cannot carry (a double quote together with a blank, text that is not
// UTF-8, ...) would otherwise reach setup as another file's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_util.h"
#include "pipeline/module_file.h"
#include "platform/pe_runner.h"

namespace lite_installer {

// The setup program's exit code in readable form: the name of its high
// byte and "(" the byte ")", or "Exit code: " and the byte, then
// "; error: " and the low 24 bits.
std::string FormatSetupExitCode(uint32_t code);

// The sealed copy of the setup archive, from the lock to the end of setup.
class SealedSetupArchive {
 public:
  // Copies and seals the archive at `archive_path`. nullptr when no copy
  // can be made (logged, with the thread's last system error describing it).
  static std::unique_ptr<SealedSetupArchive> Seal(const base::FilePath& archive_path);
  // Takes a sealed copy made elsewhere (the master's, handed to its
  // elevated copy). nullptr when `image` is invalid.
  static std::unique_ptr<SealedSetupArchive> FromImage(platform::SealedProgramImage image) {
    if (!image.IsValid()) return nullptr;
    return std::unique_ptr<SealedSetupArchive>(new SealedSetupArchive(std::move(image)));
  }
  SealedSetupArchive(const SealedSetupArchive&) = delete;
  SealedSetupArchive& operator=(const SealedSetupArchive&) = delete;

  // The archive the copy was taken from: the setup program's path on its
  // command line and the name log lines give it.
  const base::FilePath& archive_path() const { return image_.source_path(); }
  // The sealed bytes, to start.
  const platform::SealedProgramImage& image() const { return image_; }
  // The sealed bytes as the verifier reads them, named by the archive.
  install_util::ModuleFile module() const { return {image_.ReadablePath(), archive_path()}; }

 private:
  explicit SealedSetupArchive(platform::SealedProgramImage image) : image_(std::move(image)) {}
  platform::SealedProgramImage image_;
};

}  // namespace lite_installer
