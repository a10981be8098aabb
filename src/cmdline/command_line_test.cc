#include "cmdline/command_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "cmdline/install_modes.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace lite_installer {
namespace {

using Args = std::vector<std::u16string>;

std::string U8(std::u16string_view text) { return base::UTF16ToUTF8(text); }

std::string Joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += "[" + U8(a) + "]";
  return out;
}

// --- Splitting -------------------------------------------------------------

struct SplitCase {
  std::u16string_view line;
  Args expected;
};

// The system splitter's documented behaviour. Raw strings: every backslash
// and quote below is literal.
const SplitCase kSplitCases[] = {
    // Plain separation by blanks and tabs; surplus blanks do not make arguments.
    {uR"(a b c)", {u"a", u"b", u"c"}},
    {u"exe\ta\t\t b  ", {u"exe", u"a", u"b"}},
    {u"exe   ", {u"exe"}},
    {u"", {}},
    // Line breaks are not separators.
    {u"exe a\nb c\rd", {u"exe", u"a\nb", u"c\rd"}},
    // The classic examples (after a program, since the first argument has
    // its own rule).
    {uR"("a b c" d e)", {u"a b c", u"d", u"e"}},
    {uR"(exe "a b c" d e)", {u"exe", u"a b c", u"d", u"e"}},
    {uR"(exe "ab\"c" "\\" d)", {u"exe", uR"(ab"c)", uR"(\)", u"d"}},
    {uR"(exe a\\\b d"e f"g h)", {u"exe", uR"(a\\\b)", u"de fg", u"h"}},
    {uR"(exe a\\\"b c d)", {u"exe", uR"(a\"b)", u"c", u"d"}},
    {uR"(exe a\\\\"b c" d e)", {u"exe", uR"(a\\b c)", u"d", u"e"}},
    // Backslashes not followed by a quote are literal, also at the end.
    {uR"(exe o\ne t\\wo a\ b\\)", {u"exe", uR"(o\ne)", uR"(t\\wo)", uR"(a\)", uR"(b\\)"}},
    {uR"(exe "a\\" b)", {u"exe", uR"(a\)", u"b"}},
    {uR"(exe "c:\temp\" x y)", {u"exe", uR"(c:\temp" x y)"}},
    {uR"(exe \"one \\"two" \\\"three \\\\"four" end)",
     {u"exe", uR"("one)", uR"(\two)", uR"(\"three)", uR"(\\four)", u"end"}},
    // Empty and unclosed quoted arguments.
    {uR"(exe "" "")", {u"exe", u"", u""}},
    {uR"(exe a "")", {u"exe", u"a", u""}},
    {uR"(exe a ")", {u"exe", u"a", u""}},
    {uR"(exe arg1 "unclosed)", {u"exe", u"arg1", u"unclosed"}},
    {uR"(exe arg"one" "second"arg)", {u"exe", u"argone", u"secondarg"}},
    // Runs of quotes inside quotes (the opening quote counts): 1+3n give n
    // quotes and stay quoted, 1+3n+1 give n and close, 1+3n+2 give n+1 and
    // close. `""` inside quotes is one quote and ends the quoting.
    {uR"(exe "a""b")", {u"exe", uR"(a"b)"}},
    {uR"(exe "a""b c")", {u"exe", uR"(a"b)", u"c"}},
    {uR"(exe "two""quotes next)", {u"exe", uR"(two"quotes)", u"next"}},
    {uR"(exe "two"" next)", {u"exe", uR"(two")", u"next"}},
    {uR"(exe "three""" quotes" next)", {u"exe", uR"(three" quotes)", u"next"}},
    {uR"(exe "four""""quotes next)", {u"exe", uR"(four"quotes)", u"next"}},
    {uR"(exe "five"""""quotes next)", {u"exe", uR"(five""quotes)", u"next"}},
    {uR"(exe "six"""""" quotes" next)", {u"exe", uR"(six"" quotes)", u"next"}},
    // Outside quotes: 3n give n, 3n+1 give n and open, 3n+2 give n.
    {uR"(exe two""quotes next)", {u"exe", u"twoquotes", u"next"}},
    {uR"(exe three"""quotes next)", {u"exe", uR"(three"quotes)", u"next"}},
    {uR"(exe four"""" quotes" next)", {u"exe", uR"(four" quotes)", u"next"}},
    {uR"(exe six""""""quotes next)", {u"exe", uR"(six""quotes)", u"next"}},
    {uR"(exe """ """")", {u"exe", uR"(")", uR"(")"}},
    // An escaped quote followed by a run.
    {uR"(exe "the crazy \\"""\\" quotes)", {u"exe", uR"(the crazy \"\)", u"quotes"}},
    // The first argument: no escapes; a leading quote ends at the next
    // quote even when no blank follows; otherwise quotes are literal.
    {uR"(exe"file"path arg1)", {uR"(exe"file"path)", u"arg1"}},
    {u"exe\"file\"path\targ1", {uR"(exe"file"path)", u"arg1"}},
    {uR"(\"exe "arg one")", {uR"(\"exe)", u"arg one"}},
    {uR"("exe"arg" one" argtwo)", {u"exe", u"arg one", u"argtwo"}},
    {uR"("spaced exe\"arg1 arg2)", {uR"(spaced exe\)", u"arg1", u"arg2"}},
    {u"\"spaced exe\"\t\"next arg\"", {u"spaced exe", u"next arg"}},
    {uR"("two"" arg1 )", {u"two", u" arg1 "}},
    {uR"("three""" arg2)", {u"three", u"", u"arg2"}},
    {uR"("four""""arg1)", {u"four", uR"("arg1)"}},
    {uR"("unclosed program)", {u"unclosed program"}},
    {uR"(""  --a)", {u"", u"--a"}},
    // A leading blank gives an empty program.
    {uR"( "arg"one argtwo)", {u"", u"argone", u"argtwo"}},
};

TEST(SplitCommandLineTest, FollowsTheSystemRules) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(U8(c.line));
    Args actual = SplitCommandLine(c.line);
    EXPECT_EQ(actual, c.expected) << Joined(actual) << " expected " << Joined(c.expected);
  }
}

// --- Parsing ---------------------------------------------------------------

TEST(CommandLineTest, SilentIsRecognisedWithEveryPrefixCaseAndValue) {
  const std::u16string_view lines[] = {
      u"setup.exe --silent",         u"setup.exe -silent",         u"setup.exe /silent",      u"setup.exe --SILENT",
      u"setup.exe /SiLeNt=whatever", u"setup.exe -Silent=\"a b\"", u"setup.exe \"--silent\"", u"setup.exe --silent=",
  };
  for (std::u16string_view line : lines) {
    SCOPED_TRACE(U8(line));
    CommandLine cl = CommandLine::FromString(line);
    EXPECT_TRUE(cl.HasSwitch("silent"));
    EXPECT_TRUE(cl.HasSwitch("SILENT"));
    EXPECT_TRUE(IsSilentMode(cl));
    EXPECT_EQ(cl.switches().size(), 1u);
    EXPECT_EQ(cl.program(), u"setup.exe");
  }
}

TEST(CommandLineTest, SemiSilentExpandsAfterEveryParse) {
  CommandLine direct = CommandLine::FromString(u"lite.exe --semi-silent");
  EXPECT_TRUE(direct.HasSwitch("silent"));
  EXPECT_TRUE(direct.HasSwitch("uac-enabled"));
  EXPECT_TRUE(direct.HasSwitch("semi-silent"));
  EXPECT_EQ(direct.GetCommandLineString(), u"lite.exe --semi-silent --silent --uac-enabled");

  // The elevated copy parses its setup command line from a switch value.
  CommandLine master = CommandLine::FromString(
      uR"(lite.exe --run-as-admin --setup-cmd-line="\"C:\Users\u\AppData\Local\Temp\setup.exe\" --Semi-Silent")");
  EXPECT_FALSE(master.HasSwitch("silent"));
  CommandLine setup = CommandLine::FromString(master.GetSwitchValueNative("setup-cmd-line"));
  EXPECT_EQ(setup.program(), uR"(C:\Users\u\AppData\Local\Temp\setup.exe)");
  EXPECT_TRUE(setup.HasSwitch("silent"));
  EXPECT_TRUE(setup.HasSwitch("uac-enabled"));

  CommandLine from_args = CommandLine::FromArguments({u"lite", u"/SEMI-SILENT"});
  EXPECT_TRUE(from_args.HasSwitch("silent"));
  EXPECT_TRUE(from_args.HasSwitch("uac-enabled"));

  // A value given to "silent" is replaced: the expansion adds plain switches.
  CommandLine valued = CommandLine::FromString(u"lite --silent=x --semi-silent");
  EXPECT_EQ(valued.GetSwitchValueNative("silent"), u"");

  // Without a parse there is no expansion, but the mode helpers still see it.
  CommandLine built;
  built.AppendSwitch("semi-silent");
  EXPECT_FALSE(built.HasSwitch("silent"));
  EXPECT_TRUE(IsSilentMode(built));
  EXPECT_TRUE(IsUacEnabled(built));
}

TEST(CommandLineTest, LaterValueWinsAndBareArgumentsAreDropped) {
  CommandLine cl = CommandLine::FromString(
      u"lite.exe --brand-name=first bare -Brand-Name=second \"another bare\" --verbose-logging");
  EXPECT_EQ(cl.GetSwitchValueNative("brand-name"), u"second");
  EXPECT_EQ(cl.switches().size(), 2u);
  EXPECT_EQ(cl.GetCommandLineString(), u"lite.exe --brand-name=second --verbose-logging");
}

TEST(CommandLineTest, TrimsTheLineTheProgramAndEveryArgument) {
  CommandLine cl =
      CommandLine::FromString(u"\u3000 \t\"C:\\Program Files\\Tavrix\\lite.exe\" \"  --a=1\u00a0 \" --b=two\u2028\n");
  EXPECT_EQ(cl.program(), uR"(C:\Program Files\Tavrix\lite.exe)");
  EXPECT_EQ(cl.GetSwitchValueNative("a"), u"1");
  EXPECT_EQ(cl.GetSwitchValueNative("b"), u"two");

  EXPECT_EQ(CommandLine::FromString(u"\" padded.exe \" --x").program(), u"padded.exe");
}

TEST(CommandLineTest, EmptyLines) {
  for (std::u16string_view line : {u"", u"   ", u"\t\u3000\n"}) {
    CommandLine cl = CommandLine::FromString(line);
    EXPECT_TRUE(cl.program().empty());
    EXPECT_TRUE(cl.switches().empty());
  }
  CommandLine quoted_empty = CommandLine::FromString(u"\"\" --a");
  EXPECT_TRUE(quoted_empty.program().empty());
  EXPECT_TRUE(quoted_empty.HasSwitch("a"));
  EXPECT_TRUE(CommandLine::FromArguments({}).switches().empty());
}

TEST(CommandLineTest, ValueIsEverythingAfterTheFirstEquals) {
  CommandLine cl =
      CommandLine::FromString(uR"(p --distr-info-params="a=1&b=2" --empty= --plain --path=C:\x\y.dat --Mixed=CaSe)");
  EXPECT_EQ(cl.GetSwitchValueNative("distr-info-params"), u"a=1&b=2");
  EXPECT_TRUE(cl.HasSwitch("empty"));
  EXPECT_EQ(cl.GetSwitchValueNative("empty"), u"");
  EXPECT_EQ(cl.GetSwitchValueNative("plain"), u"");
  EXPECT_EQ(cl.GetSwitchValueNative("path"), uR"(C:\x\y.dat)");
  EXPECT_EQ(cl.GetSwitchValueNative("mixed"), u"CaSe");  // only names are lower-cased
}

TEST(CommandLineTest, OnePrefixIsRemoved) {
  CommandLine cl = CommandLine::FromString(u"p ---x //y -/z /--w - --=v");
  EXPECT_TRUE(cl.HasSwitch("-x"));
  EXPECT_TRUE(cl.HasSwitch("/y"));
  EXPECT_TRUE(cl.HasSwitch("/z"));
  EXPECT_TRUE(cl.HasSwitch("--w"));
  EXPECT_TRUE(cl.HasSwitch(""));
  EXPECT_EQ(cl.GetSwitchValueNative(""), u"v");  // "--=v" replaces the value of "-"
  EXPECT_EQ(cl.switches().size(), 5u);
}

// Names that could not be printed back as themselves are dropped like bare
// arguments, so they can neither pose as another switch nor break the
// quoting of a command line printed for another process.
TEST(CommandLineTest, SwitchNamesMustBeTokens) {
  CommandLine cl = CommandLine::FromString(
      u"p \"--a b=1\" --c\\\"d --\u0173ilent --caf\u00e9 \"--tab\tname\" \"--x =1\" --ok=\"a b\" --ok2");
  EXPECT_FALSE(cl.HasSwitch("silent"));  // U+0173 narrows to 's'
  ASSERT_EQ(cl.switches().size(), 2u) << U8(cl.GetCommandLineString());
  EXPECT_EQ(cl.GetSwitchValueNative("ok"), u"a b");
  EXPECT_TRUE(cl.HasSwitch("ok2"));

  // The value is free: only the name is checked.
  CommandLine value = CommandLine::FromString(u"p \"--name=\u0173 \\\"quoted\\\"\"");
  EXPECT_EQ(value.GetSwitchValueNative("name"), u"\u0173 \"quoted\"");
}

TEST(CommandLineTest, FromArgumentsAppliesTheSameSteps) {
  CommandLine cl =
      CommandLine::FromArguments({u"  /opt/tavrix/lite  ", u"--Brand-Name=a b", u"bare", u" /System-Level ",
                                  u"-x=\"q\"", u"--brand-name=c d", u"--semi-silent", u"--sp ace"});
  EXPECT_EQ(cl.program(), u"/opt/tavrix/lite");
  EXPECT_EQ(cl.GetSwitchValueNative("brand-name"), u"c d");
  EXPECT_TRUE(cl.HasSwitch("system-level"));
  EXPECT_EQ(cl.GetSwitchValueNative("x"), u"\"q\"");  // no quote processing on split arguments
  EXPECT_TRUE(cl.HasSwitch("silent"));
  EXPECT_TRUE(cl.HasSwitch("uac-enabled"));
  EXPECT_EQ(cl.switches().size(), 6u);
}

// --- Accessors -------------------------------------------------------------

TEST(CommandLineTest, AppendNormalisesNamesAndReplaces) {
  CommandLine cl;
  cl.AppendSwitch("--Verbose-Logging");
  cl.AppendSwitchASCII("/Brand-Name", "tavrix");
  cl.AppendSwitchNative("-Installerdata", uR"(C:\d\x.dat)");
  EXPECT_TRUE(cl.HasSwitch("verbose-logging"));
  EXPECT_EQ(cl.GetSwitchValueNative("brand-name"), u"tavrix");
  EXPECT_EQ(cl.GetSwitchValueASCII("INSTALLERDATA"), R"(C:\d\x.dat)");

  cl.AppendSwitchASCII("brand-name", "other");
  EXPECT_EQ(cl.GetSwitchValueASCII("brand-name"), "other");
  cl.AppendSwitch("brand-name");  // replaces with an empty value
  EXPECT_TRUE(cl.HasSwitch("brand-name"));
  EXPECT_EQ(cl.GetSwitchValueNative("brand-name"), u"");

  EXPECT_EQ(cl.GetSwitchValueNative("absent"), u"");
  EXPECT_EQ(cl.GetSwitchValueASCII("absent"), "");
  EXPECT_FALSE(cl.HasSwitch("absent"));
}

TEST(CommandLineTest, AsciiValuesKeepTheLowByte) {
  CommandLine cl;
  cl.AppendSwitchNative("v", u"A\u0142\u00e9z");
  EXPECT_EQ(cl.GetSwitchValueASCII("v"), std::string("A\x42\xe9z"));
  cl.AppendSwitchASCII("w", "\xe9t\xe9");
  EXPECT_EQ(cl.GetSwitchValueNative("w"), u"\u00e9t\u00e9");
}

TEST(CommandLineTest, SetOrRemoveSwitch) {
  CommandLine cl;
  cl.SetOrRemoveSwitch(true, "Send-Statistics");
  EXPECT_TRUE(cl.HasSwitch("send-statistics"));
  cl.SetOrRemoveSwitch(false, "--send-statistics");
  EXPECT_FALSE(cl.HasSwitch("send-statistics"));
  cl.SetOrRemoveSwitch(false, "never-there");  // no effect
  EXPECT_TRUE(cl.switches().empty());
  cl.AppendSwitchASCII("x", "1");
  cl.RemoveSwitch("/X");
  EXPECT_FALSE(cl.HasSwitch("x"));
}

// --- Printing --------------------------------------------------------------

TEST(CommandLineTest, PrintsSwitchesInNameOrder) {
  CommandLine cl;
  cl.set_program(u"setup.exe");
  cl.AppendSwitch("verbose-logging");
  cl.AppendSwitchASCII("brand-name", "tavrix");
  cl.AppendSwitch("Z-last");
  cl.AppendSwitch("a-first");
  EXPECT_EQ(cl.GetCommandLineString(), u"setup.exe --a-first --brand-name=tavrix --verbose-logging --z-last");
}

TEST(CommandLineTest, PrintsValuesWithQuotingWhereNeeded) {
  struct Case {
    std::u16string_view value;
    std::u16string_view printed;
  };
  const Case cases[] = {
      {u"letters", u"p --v=letters"},
      {u"", u"p --v"},
      {uR"(C:\Program Files\Tavrix)", uR"(p --v="C:\Program Files\Tavrix")"},
      {uR"(C:\Program Files\Tavrix\)", uR"(p --v="C:\Program Files\Tavrix\\")"},
      {uR"(C:\dir)", uR"(p --v="C:\dir")"},
      {uR"(\\server\share\\)", uR"(p --v="\\server\share\\\\")"},
      {uR"(say "hi")", uR"(p --v="say \"hi\"")"},
      {uR"(a\"b)", uR"(p --v="a\\\"b")"},
      {u"tab\there", u"p --v=\"tab\there\""},
      {u"a=b&c", u"p --v=a=b&c"},
      {u"line\nbreak", u"p --v=line\nbreak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.value));
    CommandLine cl;
    cl.set_program(u"p");
    cl.AppendSwitchNative("v", c.value);
    EXPECT_EQ(cl.GetCommandLineString(), c.printed) << U8(cl.GetCommandLineString());
  }
}

TEST(CommandLineTest, PrintsTheProgramByTheFirstArgumentsRule) {
  struct Case {
    std::u16string_view program;
    std::u16string_view printed;
  };
  const Case cases[] = {
      {u"setup.exe", u"setup.exe --x"},
      {uR"(C:\Program Files\Tavrix\setup.exe)", uR"("C:\Program Files\Tavrix\setup.exe" --x)"},
      {uR"(C:\Temp\setup.exe)", uR"("C:\Temp\setup.exe" --x)"},
      {u"/opt/tavrix/setup", u"/opt/tavrix/setup --x"},
      // The first argument ends at its closing quote whatever precedes it:
      // a trailing backslash is not doubled.
      {uR"(C:\odd\)", uR"("C:\odd\" --x)"},
      // A quote can only be carried unquoted.
      {uR"(we"ird)", uR"(we"ird --x)"},
      {uR"(we"ird name)", uR"("weird name" --x)"},
      // An empty program prints the parameter part only.
      {u"", u" --x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.program));
    CommandLine cl;
    cl.set_program(std::u16string(c.program));
    cl.AppendSwitch("x");
    EXPECT_EQ(cl.GetCommandLineString(), c.printed) << U8(cl.GetCommandLineString());
    CommandLine reparsed = CommandLine::FromString(cl.GetCommandLineString());
    if (c.program.empty()) {
      EXPECT_EQ(reparsed.program(), u"--x");  // the parameter part needs a program in front
      EXPECT_EQ(CommandLine::FromString(u"lite" + cl.GetCommandLineString()).switches(), cl.switches());
    } else {
      EXPECT_EQ(reparsed.switches(), cl.switches());
      if (c.program != uR"(we"ird name)") {
        EXPECT_EQ(reparsed.program(), c.program);
      }
    }
  }
}

// --- Round trips -----------------------------------------------------------

// Awkward values: blanks, quotes, runs of backslashes before quotes and at
// the end, quote runs, switch look-alikes, non-ASCII and white space inside.
const std::u16string_view kAwkwardValues[] = {
    u"a",
    uR"(\)",
    uR"(\\)",
    uR"(\\\)",
    uR"(")",
    uR"("")",
    uR"(""")",
    uR"(\")",
    uR"(\\")",
    uR"("\)",
    uR"(a b)",
    u"a\tb",
    uR"(C:\Program Files\)",
    uR"(\\srv\share\\)",
    uR"("quoted")",
    uR"(a""b c)",
    uR"(x" --run-as-admin --y=")",
    uR"( leading blank)",
    uR"(mid   blanks)",
    u"\u3000ideographic lead",
    u"line\nbreak",
    u"x=y=z",
    u"--not-a-switch",
    u"-",
    u"/",
    u"\u00e9\u4e2d\U0001F600",
    uR"(\" \\" \\\" \\\\")",
};

TEST(QuoteArgumentTest, IsTheInverseOfSplitting) {
  for (std::u16string_view value : kAwkwardValues) {
    SCOPED_TRACE(U8(value));
    Args split = SplitCommandLine(u"prog " + QuoteArgument(value));
    EXPECT_EQ(split, (Args{u"prog", std::u16string(value)})) << Joined(split);
    // Also among other arguments, with tabs between.
    split = SplitCommandLine(u"prog\t" + QuoteArgument(value) + u"\t" + QuoteArgument(value) + u" z");
    EXPECT_EQ(split, (Args{u"prog", std::u16string(value), std::u16string(value), u"z"})) << Joined(split);
  }
  // The empty argument is returned unchanged and is no argument at all.
  EXPECT_EQ(QuoteArgument(u""), u"");
}

TEST(CommandLineTest, ValuesSurvivePrintingAndParsing) {
  for (std::u16string_view value : kAwkwardValues) {
    SCOPED_TRACE(U8(value));
    CommandLine cl;
    cl.set_program(uR"(C:\Program Files\Tavrix\setup.exe)");
    cl.AppendSwitchNative("v", value);
    cl.AppendSwitch("after");
    CommandLine reparsed = CommandLine::FromString(cl.GetCommandLineString());
    EXPECT_EQ(reparsed.program(), cl.program());
    EXPECT_EQ(reparsed.switches(), cl.switches()) << U8(cl.GetCommandLineString());
  }
  // Parsing trims every argument, so trailing white space of a value is lost.
  CommandLine trailing;
  trailing.set_program(u"p");
  trailing.AppendSwitchNative("v", u"a \u3000");
  EXPECT_EQ(CommandLine::FromString(trailing.GetCommandLineString()).GetSwitchValueNative("v"), u"a");
}

TEST(CommandLineTest, ParsedLinesPrintBackToTheSameSwitches) {
  const std::u16string_view lines[] = {
      uR"("C:\Program Files\Tavrix\lite.exe" --installerdata="C:\dir with space\\" -x="a\"b" /y=\\ --z="""")",
      uR"(lite --a=""" --b="c d"e" --c=\\\" --d="""" --e=" --f)",
      uR"(lite "--g=x y" --h=a""b --i="a""b c" --j=\"\")",
      u"lite --k=\"\ttab\" --l=\u00a0nbsp-inside\u00a0x --m==",
  };
  for (std::u16string_view line : lines) {
    SCOPED_TRACE(U8(line));
    CommandLine cl = CommandLine::FromString(line);
    std::u16string printed = cl.GetCommandLineString();
    CommandLine reparsed = CommandLine::FromString(printed);
    EXPECT_EQ(reparsed.program(), cl.program());
    EXPECT_EQ(reparsed.switches(), cl.switches()) << U8(printed);
    EXPECT_EQ(reparsed.GetCommandLineString(), printed);
  }
}

// --- Install modes ---------------------------------------------------------

TEST(InstallModesTest, UacMode) {
  struct Case {
    std::u16string_view line;
    std::optional<std::u16string> uac;
    bool first_screen_off;
    int expected;
  };
  const Case cases[] = {
      {u"p", std::nullopt, false, 0},
      {u"p", std::nullopt, true, 0},
      {u"p", u"1", false, 1},
      {u"p", u"2", false, 2},
      {u"p", u"2", true, 2},
      {u"p", u"0", false, 0},
      {u"p", u"0", true, 1},
      {u"p", u"01", false, 1},
      {u"p", u"3", false, 0},
      {u"p", u"-1", true, 0},
      {u"p", u"", true, 0},
      {u"p", u"abc", true, 0},
      {u"p", u"1x", false, 0},
      {u"p", u"99999999999999999999", false, 0},
      {u"p --system-level", u"1", false, 0},
      {u"p /System-Level=no", u"2", false, 0},
      {u"p --system-level", u"0", true, 0},
      {u"p --program-files-installation", u"2", false, 0},
      {u"p -program-files-installation", u"0", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.line) + " uac=" + (c.uac ? U8(*c.uac) : "absent") +
                 (c.first_screen_off ? " first screen off" : ""));
    EXPECT_EQ(UacMode(CommandLine::FromString(c.line), c.uac, c.first_screen_off), c.expected);
  }
}

TEST(InstallModesTest, ModeHelpers) {
  CommandLine plain = CommandLine::FromString(u"p --brand-name=x");
  EXPECT_FALSE(IsSilentMode(plain));
  EXPECT_FALSE(IsUacEnabled(plain));
  EXPECT_FALSE(IsSystemLevel(plain));
  CommandLine silent = CommandLine::FromString(u"p /SILENT --System-Level");
  EXPECT_TRUE(IsSilentMode(silent));
  EXPECT_FALSE(IsUacEnabled(silent));
  EXPECT_TRUE(IsSystemLevel(silent));
  EXPECT_TRUE(IsUacEnabled(CommandLine::FromString(u"p --silent --uac-enabled")));
}

// --- The process's own command line ---------------------------------------

// Reads ForCurrentProcess from several threads at once on first use; exit
// code 0 when every thread saw the same, correctly parsed object.
TAVRIX_TEST_CHILD(CommandLineOwnProcess) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<const CommandLine*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      seen[i] = &CommandLine::ForCurrentProcess();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (const CommandLine* p : seen) {
    if (p != seen[0]) return 10;
  }
  const CommandLine& cl = CommandLine::ForCurrentProcess();
  if (&cl != seen[0]) return 11;
  if (cl.program().empty()) return 12;
  if (cl.GetSwitchValueNative("brand-name") != u"Tav rix \u00e9") return 13;
  if (!cl.HasSwitch("silent") || !cl.HasSwitch("uac-enabled")) return 14;
  if (cl.HasSwitch("bare")) return 15;
  CommandLine setup = CommandLine::FromString(cl.GetSwitchValueNative("setup-cmd-line"));
  if (setup.program() != uR"(C:\x y\setup.exe)") return 16;
  if (!setup.HasSwitch("silent")) return 17;
  return 0;
}

TEST(CommandLineTest, ForCurrentProcessIsBuiltOnceFromTheOwnArguments) {
  platform::Process child =
      tavrix_test::StartChild("CommandLineOwnProcess", {"--Semi-Silent", "--brand-name=Tav rix \xc3\xa9", "bare",
                                                        R"(/Setup-Cmd-Line="C:\x y\setup.exe" --semi-silent)"});
  ASSERT_TRUE(child.IsValid());
  EXPECT_EQ(child.WaitForExit(), 0);
}

}  // namespace
}  // namespace lite_installer
