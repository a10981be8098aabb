#include "cmdline/command_line.h"

#include <new>
#include <string>
#include <utility>

#include "base/strings.h"
#include "platform/process.h"

namespace lite_installer {

namespace {

constexpr std::u16string_view kSwitchPrefixes[] = {u"--", u"-", u"/"};
constexpr std::string_view kNarrowSwitchPrefixes[] = {"--", "-", "/"};

// The separators of the splitting rules (not every white space character:
// a line break inside an argument stays in it).
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Lower-cases a switch name and removes one leading "--", "-" or "/".
std::string NormalizeSwitchName(std::string_view name) {
  std::string lower = base::ToLowerASCII(name);
  std::string_view view = lower;
  for (std::string_view prefix : kNarrowSwitchPrefixes) {
    if (base::StartsWith(view, prefix)) {
      view.remove_prefix(prefix.size());
      break;
    }
  }
  return std::string(view);
}

// A name that prints unquoted and reads back as itself (see the header).
bool IsSwitchNameToken(std::u16string_view name) {
  for (char16_t c : name) {
    if (c < 0x21 || c > 0x7E || c == u'"') return false;
  }
  return true;
}

// The program's own quoting: the first argument ends at the first blank or
// tab, or, when it starts with a double quote, at the next double quote,
// and backslashes have no meaning there.
std::u16string QuoteProgram(std::u16string_view program) {
  bool has_blank = false;
  bool has_quote = false;
  bool has_backslash = false;
  for (char16_t c : program) {
    has_blank |= IsBlank(c);
    has_quote |= c == u'"';
    has_backslash |= c == u'\\';
  }
  if (!has_blank && !has_quote && !has_backslash) return std::u16string(program);
  if (has_quote && !has_blank && program.front() != u'"')
    return std::u16string(program);  // read back up to the first blank
  std::u16string quoted = u"\"";
  for (char16_t c : program) {
    if (c != u'"') quoted.push_back(c);
  }
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace

// Splitting follows the documented behaviour of CommandLineToArgvW:
// - First argument: when it starts with '"' it runs to the next '"' (or the
//   end) and the characters right after that quote start the next argument;
//   otherwise it runs to the first blank or tab. No escapes apply to it.
// - Later arguments are separated by blanks and tabs outside quotes.
//   2n backslashes + '"' give n backslashes and the quote toggles quoting;
//   2n+1 backslashes + '"' give n backslashes and a literal '"'; backslashes
//   not followed by '"' are literal.
// - Runs of consecutive double quotes: the splitter keeps a quote counter
//   (0 outside quotes, 1 inside). Each unescaped quote increments it; a quote
//   that follows another quote directly emits a literal '"' and resets the
//   counter to 0 when the counter reaches 3; at the end of a run a counter
//   of 2 becomes 0 (quoting closed). Inside quotes (counting the opening
//   quote) 1+3n quotes give n literal quotes and stay quoted, 1+3n+1 give n
//   and close, 1+3n+2 give n+1 and close: so `""` inside quotes emits one
//   literal quote and ends quoting ("a""b c" splits into a"b and c), unlike
//   the C runtime's post-2008 rule, which stays inside the quotes. Outside
//   quotes 3n quotes give n literal quotes, 3n+1 give n and open quoting,
//   3n+2 give n (so `""` alone is an empty argument).
// - An unterminated quote runs to the end of the string.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  if (line.empty()) return arguments;
  const size_t size = line.size();
  size_t i = 0;

  std::u16string program;
  if (line[0] == u'"') {
    for (i = 1; i < size && line[i] != u'"'; ++i) program.push_back(line[i]);
    if (i < size) ++i;  // the closing quote
  } else {
    for (; i < size && !IsBlank(line[i]); ++i) program.push_back(line[i]);
  }
  arguments.push_back(std::move(program));

  while (i < size && IsBlank(line[i])) ++i;
  if (i == size) return arguments;

  std::u16string current;
  int quotes = 0;
  size_t backslashes = 0;
  while (i < size) {
    const char16_t c = line[i];
    if (IsBlank(c) && quotes == 0) {
      arguments.push_back(std::move(current));
      current.clear();
      backslashes = 0;
      while (i < size && IsBlank(line[i])) ++i;
      if (i == size) return arguments;
      continue;
    }
    if (c == u'\\') {
      current.push_back(c);
      ++backslashes;
      ++i;
      continue;
    }
    if (c == u'"') {
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current.push_back(u'"');
      }
      backslashes = 0;
      ++i;
      for (; i < size && line[i] == u'"'; ++i) {
        if (++quotes == 3) {
          current.push_back(u'"');
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    current.push_back(c);
    backslashes = 0;
    ++i;
  }
  arguments.push_back(std::move(current));
  return arguments;
}

std::u16string QuoteArgument(std::u16string_view argument) {
  if (argument.find_first_of(u" \t\"\\") == std::u16string_view::npos) return std::u16string(argument);
  std::u16string quoted = u"\"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // The run before a quote is doubled, and one more escapes the quote.
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // The run before the closing quote is doubled too.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

CommandLine CommandLine::FromString(std::u16string_view command_line) {
  std::u16string_view trimmed = base::TrimWhitespace(command_line);
  if (trimmed.empty()) return CommandLine();
  return FromArguments(SplitCommandLine(trimmed));
}

CommandLine CommandLine::FromArguments(const std::vector<std::u16string>& arguments) {
  CommandLine result;
  if (arguments.empty()) return result;
  result.program_ = std::u16string(base::TrimWhitespace(arguments[0]));
  for (size_t index = 1; index < arguments.size(); ++index) {
    std::u16string_view argument = base::TrimWhitespace(arguments[index]);
    size_t prefix_size = 0;
    for (std::u16string_view prefix : kSwitchPrefixes) {
      if (argument.substr(0, prefix.size()) == prefix) {
        prefix_size = prefix.size();
        break;
      }
    }
    if (prefix_size == 0) continue;  // a bare argument is not kept
    const size_t equals = argument.find(u'=');
    std::u16string_view name = argument.substr(0, equals);
    std::u16string_view value;
    if (equals != std::u16string_view::npos) value = argument.substr(equals + 1);
    if (!IsSwitchNameToken(name.substr(prefix_size))) continue;
    result.AppendSwitchNative(base::NarrowLowByte(name), value);
  }
  result.ApplyInstallModeExpansion();
  return result;
}

const CommandLine& CommandLine::ForCurrentProcess() {
  // Built once (the initialisation of a function-local static is
  // thread-safe) into storage that is never destroyed, so the object stays
  // usable on every thread up to the very end of the process.
  alignas(CommandLine) static unsigned char storage[sizeof(CommandLine)];
  static const CommandLine* const current = [] {
    std::vector<std::u16string> arguments;
    for (const std::string& argument : platform::GetOwnArguments()) arguments.push_back(base::UTF8ToUTF16(argument));
    return ::new (static_cast<void*>(storage)) CommandLine(FromArguments(arguments));
  }();
  return *current;
}

bool CommandLine::HasSwitch(std::string_view name) const { return switches_.count(base::ToLowerASCII(name)) != 0; }

std::u16string CommandLine::GetSwitchValueNative(std::string_view name) const {
  auto it = switches_.find(base::ToLowerASCII(name));
  return it == switches_.end() ? std::u16string() : it->second;
}

std::string CommandLine::GetSwitchValueASCII(std::string_view name) const {
  auto it = switches_.find(base::ToLowerASCII(name));
  return it == switches_.end() ? std::string() : base::NarrowLowByte(it->second);
}

void CommandLine::AppendSwitch(std::string_view name) { AppendSwitchNative(name, std::u16string_view()); }

void CommandLine::AppendSwitchASCII(std::string_view name, std::string_view value) {
  AppendSwitchNative(name, base::WidenBytes(value));
}

void CommandLine::AppendSwitchNative(std::string_view name, std::u16string_view value) {
  switches_.insert_or_assign(NormalizeSwitchName(name), std::u16string(value));
}

void CommandLine::SetOrRemoveSwitch(bool flag, std::string_view name) {
  if (flag)
    AppendSwitch(name);
  else
    RemoveSwitch(name);
}

void CommandLine::RemoveSwitch(std::string_view name) { switches_.erase(NormalizeSwitchName(name)); }

std::u16string CommandLine::GetCommandLineString() const {
  std::u16string result = QuoteProgram(program_);
  for (const auto& [name, value] : switches_) {
    result += u" --";
    result += base::WidenBytes(name);
    if (!value.empty()) {
      result += u'=';
      result += QuoteArgument(value);
    }
  }
  return result;
}

void CommandLine::ApplyInstallModeExpansion() {
  if (HasSwitch("semi-silent")) {
    AppendSwitch("silent");
    AppendSwitch("uac-enabled");
  }
}

}  // namespace lite_installer
