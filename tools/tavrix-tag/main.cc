// tavrix-tag: reads, writes and removes the installer tag of a signed
// installer executable, for the download server.
//
//   tavrix-tag get [--legacy] FILE
//   tavrix-tag set [--legacy] FILE TEXT [--out OUT]
//   tavrix-tag remove [--legacy] FILE [--out OUT]
//
// Without --legacy the tag is the dummy certificate inside the signature;
// with it, the legacy block after the signature (PE32 files only). Writes go
// to OUT, or replace FILE (atomically: a new file is renamed over it).
// Every written file is read back with the installer's own readers before
// it is stored.
//
// Exit codes: 0 done; 1 "get" found no tag (nothing printed); 2 bad usage or
// bad input, with one line on standard error.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_util.h"
#include "config/tag.h"
#include "config/tag_writer.h"
#include "platform/mapped_file.h"
#include "platform/process.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoTag = 1;
constexpr int kExitError = 2;

constexpr char kUsage[] =
    "usage: tavrix-tag get [--legacy] FILE\n"
    "       tavrix-tag set [--legacy] FILE TEXT [--out OUT]\n"
    "       tavrix-tag remove [--legacy] FILE [--out OUT]\n"
    "\n"
    "Reads, writes or removes the installer tag of a signed PE file (PE32 or\n"
    "PE32+). The tag is kept in the certificate table, which the Authenticode\n"
    "signature does not cover, so the signature stays valid.\n"
    "\n"
    "  get      print the tag text and a line break; exit 1 (printing nothing)\n"
    "           when the file carries no tag\n"
    "  set      write TEXT as the tag (at most 65535 bytes), replacing an\n"
    "           earlier one\n"
    "  remove   remove the tag (a file without one is written unchanged)\n"
    "\n"
    "  --legacy    use the legacy \"Tact\" block after the signature (PE32\n"
    "              only) instead of the dummy certificate\n"
    "  --out OUT   write the result to OUT instead of replacing FILE\n"
    "  --          end of options\n"
    "\n"
    "Exit codes: 0 done, 1 no tag (get), 2 bad usage or bad input.\n";

struct Options {
  std::string command;
  bool legacy = false;
  std::optional<std::string> out;
  std::vector<std::string> operands;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavrix-tag: %s\n", message.c_str());
  return kExitError;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "tavrix-tag: %s (see tavrix-tag --help)\n", message.c_str());
  return kExitError;
}

std::string SystemErrorText() { return platform::SystemErrorMessage(platform::GetLastSystemError()); }

std::span<const uint8_t> AsBytes(std::string_view text) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Parses the arguments after the program name; nullopt after printing the
// reason.
std::optional<Options> ParseArguments(const std::vector<std::string>& args, int* exit_code) {
  Options options;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--legacy") {
      options.legacy = true;
    } else if (!options_ended && arg == "--out") {
      if (i + 1 == args.size()) {
        *exit_code = UsageError("--out needs a file name");
        return std::nullopt;
      }
      options.out = args[++i];
    } else if (!options_ended && arg.rfind("--out=", 0) == 0) {
      options.out = arg.substr(6);
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      *exit_code = UsageError("unknown option " + arg);
      return std::nullopt;
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.operands.push_back(arg);
    }
  }
  size_t wanted = 0;
  if (options.command == "get" || options.command == "remove") {
    wanted = 1;
  } else if (options.command == "set") {
    wanted = 2;
  } else {
    *exit_code = UsageError(options.command.empty() ? "no command given" : "unknown command " + options.command);
    return std::nullopt;
  }
  if (options.operands.size() != wanted) {
    *exit_code = UsageError(options.command == "set" ? "set needs FILE and TEXT" : options.command + " needs FILE");
    return std::nullopt;
  }
  if (options.command == "get" && options.out) {
    *exit_code = UsageError("get takes no --out");
    return std::nullopt;
  }
  if (options.out && options.out->empty()) {
    *exit_code = UsageError("--out needs a file name");
    return std::nullopt;
  }
  return options;
}

int Get(const Options& options) {
  const std::string& path = options.operands[0];
  // A mapping: the checks below look at the headers and the certificate
  // table only, so a large file is not read for them.
  platform::MappedFile file;
  if (!file.Open(path)) {
    const std::string reason = SystemErrorText();
    // An empty file cannot be mapped; it is simply not an executable.
    if (base::GetFileSize(path) == std::optional<uint64_t>(0)) return Fail(path + ": not a PE file (the file is empty)");
    return Fail(path + ": cannot read the file: " + reason);
  }
  std::string error;
  if (!install_util::CheckSignedImage(file.bytes(), &error)) return Fail(path + ": " + error);
  std::string tag = options.legacy ? install_util::ReadLegacyTag(path)
                                   : install_util::ExtractTagFromFakeCertificate(path);
  if (tag.empty()) return kExitNoTag;
  tag.push_back('\n');
  if (std::fwrite(tag.data(), 1, tag.size(), stdout) != tag.size() || std::fflush(stdout) != 0) {
    return Fail("cannot write to standard output");
  }
  return kExitOk;
}

// What the installer's readers find in `file` for the chosen placement.
std::string ReadBack(const Options& options, std::string_view file, const std::string& path) {
  if (!options.legacy) return install_util::ExtractTagFromFakeCertificateData(AsBytes(file), path);
  size_t size = 0;
  install_util::QueryLegacyTag(AsBytes(file), nullptr, &size);
  if (size == 0) return std::string();
  std::string text(size, '\0');
  if (!install_util::QueryLegacyTag(AsBytes(file), text.data(), &size)) return std::string();
  text.resize(size);
  return text;
}

int Edit(const Options& options) {
  const std::string& path = options.operands[0];
  const bool set = options.command == "set";
  std::string contents;
  if (!base::ReadFileToString(path, &contents)) return Fail(path + ": cannot read the file: " + SystemErrorText());

  std::string error;
  std::optional<std::string> result;
  if (set) {
    const std::string& text = options.operands[1];
    if (text.empty()) return UsageError("the tag text is empty (use remove to remove a tag)");
    result = options.legacy ? install_util::SetLegacyTag(contents, text, &error)
                            : install_util::SetDummyCertificateTag(contents, text, &error);
  } else {
    result = options.legacy ? install_util::RemoveLegacyTag(contents, &error)
                            : install_util::RemoveDummyCertificateTag(contents, &error);
  }
  if (!result) return Fail(path + ": " + error);

  const std::string expected = set ? options.operands[1] : std::string();
  if (ReadBack(options, *result, path) != expected) {
    return Fail(path + ": the written tag does not read back; the file was left unchanged");
  }
  const std::string target = options.out.value_or(path);
  if (!base::WriteFileAtomically(target, *result)) return Fail(target + ": cannot write the file: " + SystemErrorText());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--") break;
  }
  int exit_code = kExitError;
  std::optional<Options> options = ParseArguments(args, &exit_code);
  if (!options) return exit_code;
  return options->command == "get" ? Get(*options) : Edit(*options);
}
