// The installer's command line: a program path and a map of switches.
//
// Switch names are lower-case and stored without their "--", "-" or "/"
// prefix; the map is ordered byte-wise, so a printed command line lists its
// switches in ascending name order. Arguments that are not switches are
// dropped. "semi-silent" expands to "silent" + "uac-enabled" after every
// parse.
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
  std::u16string GetCommandLineString() const;

 private:
  void ApplyInstallModeExpansion();

  std::u16string program_;
  SwitchMap switches_;
};

// The system's argument splitting rules (CommandLineToArgvW): the first
// argument ends at the first blank or tab, or at its closing quote when it
// starts with one; later arguments follow the backslash / double-quote rules.
std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The inverse of SplitCommandLine for one argument.
std::u16string QuoteArgument(std::u16string_view argument);

// Derived for the elevation decision; see install_modes.h.
}  // namespace lite_installer
