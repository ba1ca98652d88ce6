// The generator's title key takes out what the expression "\s+\[.*\]"
// finds first, for titles of every shape: the expression itself is the
// reference here.
#include <gtest/gtest.h>

#include <regex>

#include "Classes/text/Tools.h"
#include "DB/DBPlaylistGenerator.h"

namespace skarvel {
namespace {

TEST(GeneratorTitleKeys, MatchTheBracketExpressionForTitlesOfEveryShape) {
  const char* const titles[] = {
      "Song (Live) [Remastered 2009]", "A [x] B [y]", "[Intro]", "", " ", "Song [", "Song ]", "Song [open",
      "Song\t[Tab]", "Song  \t [Wide] tail", "Song [a] [b] tail", "Song [a\nb] [c]", "Song [a\rb]", "Song [x\n",
      "x\n [y]", "a [b] c\n [d]", "Trailing [", "A [] B", "A[x] [y]", "A [x]]]", "Grüße [Live] ä", "  [Lead] Song",
      "A [x\n] B [y] C", "a\v[b]", "a\f[b]c", "A [[nested]] end", "Remastered]  [",
  };
  static const std::regex cReference("\\s+\\[.*\\]");
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    std::string expected =
        UpperCaseASCII(std::regex_replace(std::string(title), cReference, "", std::regex_constants::format_first_only));
    EXPECT_EQ(DBNormalizeTitle(title), expected);
  }
}

}  // namespace
}  // namespace skarvel
