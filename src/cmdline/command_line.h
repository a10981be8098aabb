// The installer's command line: a program path and a map of switches.
//
// Switch names are lower-case and stored without their "--", "-" or "/"
// prefix; the map is ordered byte-wise, so a printed command line lists its
// switches in ascending name order. Arguments that are not switches are
// dropped. "semi-silent" expands to "silent" + "uac-enabled" after every
// parse.
//
// Parsing keeps only switch names that are tokens: printable ASCII
// (U+0021..U+007E) without a double quote. A name holding a blank, a
// control character, a double quote or a non-ASCII character is dropped
// like a bare argument: narrowing a non-ASCII name is lossy (U+0173 would
// read as "s"), and a name with a blank or a quote would be printed
// unquoted and come back as other switches (or unbalance the quoting of
// every switch after it) in the command line handed to another process.
// Names given in code are trusted to be tokens.
//
// Round trip: for a command line P obtained by parsing, parsing
// P.GetCommandLineString() gives the same switch map (and the same program
// when it is non-empty). A value passes unchanged unless it ends in white
// space, which parsing trims from every argument; an empty value is a switch
// without "=". With an empty program the printed form starts with a blank:
// it is the parameter part that follows a program.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lite_installer {

class CommandLine {
 public:
  using SwitchMap = std::map<std::string, std::u16string>;

  CommandLine() = default;
  // Parses a command-line string with the system's argument splitting rules.
  static CommandLine FromString(std::u16string_view command_line);
  // Takes already split arguments (program first), as a process receives them.
  static CommandLine FromArguments(const std::vector<std::u16string>& arguments);
  // The process's own command line, built on first use (thread-safe) and
  // kept for the life of the process.
  static const CommandLine& ForCurrentProcess();

  bool HasSwitch(std::string_view name) const;
  std::u16string GetSwitchValueNative(std::string_view name) const;
  std::string GetSwitchValueASCII(std::string_view name) const;

  void AppendSwitch(std::string_view name);
  void AppendSwitchASCII(std::string_view name, std::string_view value);
  void AppendSwitchNative(std::string_view name, std::u16string_view value);
  void SetOrRemoveSwitch(bool flag, std::string_view name);
  void RemoveSwitch(std::string_view name);

  const std::u16string& program() const { return program_; }
  void set_program(std::u16string program) { program_ = std::move(program); }
  const SwitchMap& switches() const { return switches_; }

  // QuoteArgument(program) then " --name[=QuoteArgument(value)]" per switch.
  // The program follows the first argument's own splitting rule (it ends at
  // its closing quote, backslashes are not special), so a program ending in
  // a backslash is quoted without doubling it, and a program holding a
  // double quote is written as it stands when it has no blank (otherwise its
  // quotes are left out: no file name on the target system holds one).
  std::u16string GetCommandLineString() const;

 private:
  void ApplyInstallModeExpansion();

  std::u16string program_;
  SwitchMap switches_;
};

// The system's argument splitting rules (CommandLineToArgvW): the first
// argument ends at the first blank or tab, or at its closing quote when it
// starts with one; later arguments follow the backslash / double-quote rules.
// An empty string gives no arguments; a string starting with a blank gives
// an empty first argument.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The inverse of SplitCommandLine for one argument after the first: for
// every non-empty a, SplitCommandLine(u"prog " + QuoteArgument(a)) is
// {u"prog", a}. An argument holding a blank (space or tab), a double quote
// or a backslash is quoted; any other is returned unchanged (so the empty
// argument stays empty and is not an argument at all).
std::u16string QuoteArgument(std::u16string_view argument);

// Derived for the elevation decision; see install_modes.h.
}  // namespace lite_installer
