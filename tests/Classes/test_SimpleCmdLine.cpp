/*
 * Checks how a command line is split into a program name, options with values and plain arguments.
 * Two tests hand a list to a parser of their own, with the program name first; the last goes
 * through the argument list shared by the whole process, which each SetProcessArguments call
 * replaces.
 */
#include <gtest/gtest.h>

#include "Classes/core/SimpleCmdLine.h"

using namespace skarvel;

TEST(SimpleCmdLine, OptionsAreFoundByShortThenLongName) {
  struct Case {
    const char* Name;
    std::vector<std::string> Arguments;
    // With "fallback" as the default, an empty Expected means the option is present without a
    // value.
    std::string Short, Long, Expected;
  } cases[] = {
      {"short name", {"tool", "-U", "anna", "--db", "music"}, "U", "user", "anna"},
      {"long name", {"tool", "-U", "anna", "--db", "music"}, "d", "db", "music"},
      {"short wins over long", {"tool", "--user", "long", "-u", "short"}, "u", "user", "short"},
      {"an option followed by an option is empty", {"tool", "-v", "-U", "anna"}, "v", "verbose", ""},
      {"the second option is an option, not a value", {"tool", "-v", "-U", "anna"}, "U", "user", "anna"},
      {"a negative number is an option of its own", {"tool", "-n", "-5"}, "5", "", ""},
      {"missing: the default", {"tool", "plain"}, "x", "extra", "fallback"},
      {"a repeated option keeps the last value", {"tool", "-U", "first", "-U", "second"}, "U", "", "second"},
      {"names compare exactly", {"tool", "-u", "anna"}, "U", "", "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSimpleCmdLineParser parser(c.Arguments);
    EXPECT_EQ(parser.GetFlagValue(c.Short, c.Long, "fallback"), c.Expected);
    EXPECT_EQ(parser.GetProgramName(), "tool");
  }
}

TEST(SimpleCmdLine, PlainArgumentsKeepTheirOrder) {
  TSimpleCmdLineParser parser({"tool", "a.txt", "-o", "out", "b.txt", "--force", "-n", "-5", "five", "c.txt"});
  // "-o" takes "out", "--force" and "-n" are followed by options and take nothing, and "-5" takes
  // "five".
  EXPECT_EQ(parser.GetArguments(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(parser.HasFlag("", "force"));
  EXPECT_EQ(parser.GetFlagValue("n", ""), "");
  EXPECT_EQ(parser.GetFlagValue("5", ""), "five");
}

TEST(SimpleCmdLine, TheProcessTablesComeFromTheArgumentsSetAtStart) {
  TSimpleCmdLineParser::SetProcessArguments({"skarvel", "--db", "ads"});
  EXPECT_EQ(TSimpleCmdLineParser::Process().GetFlagValue("d", "db"), "ads");
  // Even a list without a program name is accepted, and the earlier "--db" is gone.
  TSimpleCmdLineParser::SetProcessArguments({});
  EXPECT_EQ(TSimpleCmdLineParser::Process().GetFlagValue("d", "db", "none"), "none");
}
