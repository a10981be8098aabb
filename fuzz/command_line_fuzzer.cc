// Fuzz target for the command line: splitting, parsing, printing, quoting
// and the install-mode accessors.
//
// The input is read twice: as UTF-16 units (little-endian pairs; a trailing
// odd byte is ignored) and as UTF-8. For each reading it checks:
// - the printed form of a parsed command line parses back to the same
//   switch map (and the same program when that is not empty and can be
//   written at all; an empty program prints as the parameter part that
//   follows a program);
// - every parsed name is a lower-case token and "semi-silent" implies
//   "silent" and "uac-enabled";
// - every non-empty split argument survives QuoteArgument and a new split;
// - a value appended in code survives printing and parsing (less trailing
//   white space, which parsing trims from every argument);
// - every accessor answers consistently with the switch map.
// Any mismatch aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "cmdline/command_line.h"
#include "cmdline/install_modes.h"

namespace {

using lite_installer::CommandLine;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "command_line_fuzzer: check failed: %s\n", what);
    std::abort();
  }
}

std::u16string TrimTrailingWhitespace(std::u16string_view text) {
  size_t end = text.size();
  while (end > 0 && base::IsUnicodeWhitespace(text[end - 1])) --end;
  return std::u16string(text.substr(0, end));
}

// A program the first argument's rule can carry: one holding a double
// quote must not start with one or hold a blank.
bool IsRepresentableProgram(std::u16string_view program) {
  if (program.find(u'"') == std::u16string_view::npos) return true;
  return program.front() != u'"' && program.find_first_of(u" \t") == std::u16string_view::npos;
}

CommandLine Reparse(const CommandLine& command_line) {
  std::u16string printed = command_line.GetCommandLineString();
  if (command_line.program().empty()) printed.insert(0, u"prog");
  return CommandLine::FromString(printed);
}

void CheckRoundTrip(const CommandLine& command_line) {
  const CommandLine reparsed = Reparse(command_line);
  Check(reparsed.switches() == command_line.switches(), "printed form re-parses to the same switches");
  if (command_line.program().empty() || !IsRepresentableProgram(command_line.program())) return;
  Check(reparsed.program() == command_line.program(), "printed form re-parses to the same program");
  Check(reparsed.GetCommandLineString() == command_line.GetCommandLineString(), "printing is stable");
}

void CheckAccessors(const CommandLine& command_line) {
  for (const auto& [name, value] : command_line.switches()) {
    for (char c : name) {
      Check(c >= 0x21 && c <= 0x7E && c != '"', "switch name is a token");
      Check(!base::IsAsciiUpper(static_cast<unsigned char>(c)), "switch name is lower case");
    }
    Check(command_line.HasSwitch(name), "HasSwitch finds a stored name");
    Check(command_line.HasSwitch(base::ToUpperASCII(name)), "HasSwitch ignores ASCII case");
    Check(command_line.GetSwitchValueNative(name) == value, "GetSwitchValueNative");
    Check(command_line.GetSwitchValueASCII(name) == base::NarrowLowByte(value), "GetSwitchValueASCII");
  }
  if (command_line.HasSwitch("semi-silent")) {
    Check(command_line.HasSwitch("silent") && command_line.HasSwitch("uac-enabled"),
          "semi-silent expands to silent + uac-enabled");
    Check(command_line.GetSwitchValueNative("silent").empty(), "expanded silent has no value");
  }
  Check(lite_installer::IsSilentMode(command_line) == command_line.HasSwitch("silent"), "IsSilentMode after a parse");
  Check(lite_installer::IsUacEnabled(command_line) == command_line.HasSwitch("uac-enabled"),
        "IsUacEnabled after a parse");
  Check(lite_installer::IsSystemLevel(command_line) == command_line.HasSwitch("system-level"), "IsSystemLevel");
}

void CheckUacMode(const CommandLine& command_line, const std::u16string& text) {
  const std::optional<std::u16string> param = text;
  for (bool first_screen_off : {false, true}) {
    const int mode = lite_installer::UacMode(command_line, param, first_screen_off);
    Check(mode >= 0 && mode <= 2, "UacMode is 0, 1 or 2");
    if (lite_installer::IsSystemLevel(command_line) || command_line.HasSwitch("program-files-installation")) {
      Check(mode == 0, "system-level or program-files-installation force UacMode 0");
    }
    Check(lite_installer::UacMode(command_line, std::nullopt, first_screen_off) == 0,
          "UacMode without the parameter is 0");
  }
}

void CheckQuoting(const std::vector<std::u16string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    if (argument.empty()) continue;
    const std::vector<std::u16string> split =
        lite_installer::SplitCommandLine(u"prog " + lite_installer::QuoteArgument(argument));
    Check(split.size() == 2 && split[0] == u"prog" && split[1] == argument,
          "QuoteArgument is the inverse of SplitCommandLine");
  }
}

void CheckAppend(const CommandLine& command_line, const std::u16string& value) {
  CommandLine copy = command_line;
  if (copy.program().empty()) copy.set_program(u"C:\\Program Files\\Tavrix\\setup.exe");
  copy.AppendSwitchNative("--X-Fuzz-Value", value);
  Check(copy.GetSwitchValueNative("x-fuzz-value") == value, "AppendSwitchNative stores the value");
  copy.AppendSwitchASCII("x-fuzz-ascii", base::NarrowLowByte(value));
  Check(copy.GetSwitchValueASCII("x-fuzz-ascii") == base::NarrowLowByte(value), "AppendSwitchASCII");
  copy.SetOrRemoveSwitch(true, "/X-Fuzz-Flag");
  Check(copy.HasSwitch("x-fuzz-flag"), "SetOrRemoveSwitch(true)");

  const CommandLine reparsed = CommandLine::FromString(copy.GetCommandLineString());
  Check(reparsed.program() == copy.program(), "program survives printing");
  Check(reparsed.GetSwitchValueNative("x-fuzz-value") == TrimTrailingWhitespace(value),
        "an appended value survives printing");
  Check(reparsed.HasSwitch("x-fuzz-flag"), "an appended flag survives printing");

  copy.SetOrRemoveSwitch(false, "x-fuzz-flag");
  Check(!copy.HasSwitch("x-fuzz-flag"), "SetOrRemoveSwitch(false)");
  copy.RemoveSwitch("-x-fuzz-value");
  Check(!copy.HasSwitch("x-fuzz-value"), "RemoveSwitch");
}

void RunOne(const std::u16string& text) {
  const CommandLine parsed = CommandLine::FromString(text);
  CheckAccessors(parsed);
  CheckRoundTrip(parsed);

  const std::vector<std::u16string> arguments = lite_installer::SplitCommandLine(text);
  CheckQuoting(arguments);
  const CommandLine from_arguments = CommandLine::FromArguments(arguments);
  CheckAccessors(from_arguments);
  CheckRoundTrip(from_arguments);

  CheckUacMode(parsed, text);
  CheckAppend(parsed, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::u16string wide;
  wide.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  RunOne(wide);
  RunOne(base::UTF8ToUTF16(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
