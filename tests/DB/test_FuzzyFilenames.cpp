// Pairing new files with the items whose file is missing by name: the keys
// names are compared by, the distance, the order in which names choose
// their partner, and the fast search checked against the rule followed
// name by name on generated names that are alike in many ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DB/FuzzyFilenames.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

// Tests the pairing from its parts upward: the key made of a name, the edit distance between two
// keys, and what Match makes of two lists. The matcher is given names and reports indices into
// them, taking the new names in order and giving out an old name at most once. The written cases
// fix the rules one at a time; MatchByTheRule then follows the same rules without shortcuts and is
// the reference for generated lists. The generators start from fixed seeds, so a failing round
// comes back on the next run with the same standard library.
TEST(FuzzyFilenames, KeysAreTheLowerCaseNamePart) {
  struct TCase {
    std::string Filename;
    std::u16string Key;
  } cases[] = {
      {"Music/Pop/Track01.MP3", u"track01.mp3"},
      {"C:\\Audio\\Jingles\\ID 1.WAV", u"id 1.wav"},
      {"mixed/dir\\Name.mp3", u"name.mp3"},
      {"ÄRGER über SIGMA Σ.flac", u"ärger über sigma σ.flac"},
      {"Folder/", u""},
      {"", u""},
      {"\xF0\x9F\x8E\xB5 Song.mp3", u"\U0001F3B5 song.mp3"},  // one character, two code units
      {"bad\xFFname.mp3", u"bad\u00FFname.mp3"},              // a byte that is no UTF-8
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filename);
    EXPECT_EQ(FuzzyFilenameKey(c.Filename), c.Key);
  }
  EXPECT_EQ(FuzzyFilenameKey("\xF0\x9F\x8E\xB5").size(), 2u);
}

// Inserting, deleting and replacing a character cost 1 each, and swapped neighbours have no price
// of their own, so ab to ba costs 2. From kitten to sitting, k becomes s, e becomes i and g is
// added, which makes 3.
TEST(FuzzyFilenames, DistanceCountsSingleCharacterEdits) {
  struct TCase {
    std::u16string A, B;
    size_t Distance;
  } cases[] = {
      {u"", u"", 0},
      {u"", u"abc", 3},
      {u"abcd", u"", 4},
      {u"track01.mp3", u"track01.mp3", 0},
      {u"track1.mp3", u"track01.mp3", 1},
      {u"kitten", u"sitting", 3},
      {u"song.mp3", u"song (live).mp3", 7},
      {u"ab", u"ba", 2},
      {u"\U0001F3B5", u"\U0001F3B6", 1},  // the second code unit differs only
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FilenameEditDistance(c.A, c.B), c.Distance);
    // The distance has to be the same both ways, so no shortcut may depend on which argument is
    // the longer one.
    EXPECT_EQ(FilenameEditDistance(c.B, c.A), c.Distance);
  }
}

// Match with the given distance, pairs as "left>right" lines.
std::string Pairs(const std::vector<std::string>& iLeft, const std::vector<std::string>& iRight, size_t iDistance) {
  const TFilenameMatching m = TFuzzyFilenameMatcher(iLeft, iRight).Match(iDistance);
  std::string text;
  // Pairs hold indices, so the text shows the names as given, with folder and letter case, not
  // their keys. The space after each pair leaves the text starting with the bar when there is
  // none.
  for (const TFilenameMatch& p : m.Pairs) text += iLeft[p.Left] + ">" + iRight[p.Right] + " ";
  text += "| new:";
  for (size_t l : m.UnmatchedLeft) text += " " + iLeft[l];
  text += " | old:";
  for (size_t r : m.UnmatchedRight) text += " " + iRight[r];
  return text;
}

TEST(FuzzyFilenames, NamesChooseTheirPartnerInOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Left, Right;
    size_t Distance;
    std::string Expected;
  } cases[] = {
      {"letter case and folders do not count",
       {"New/Track01.MP3"},
       {"Old/Deeper/track01.mp3"},
       0,
       "New/Track01.MP3>Old/Deeper/track01.mp3 | new: | old:"},
      {"one character apart needs 1", {"track1.mp3"}, {"track01.mp3"}, 0, "| new: track1.mp3 | old: track01.mp3"},
      {"one character apart at 1", {"track1.mp3"}, {"track01.mp3"}, 1, "track1.mp3>track01.mp3 | new: | old:"},
      {"the equal name beats an earlier near one",
       {"a.mp3", "b.mp3"},
       {"b.mp3", "a.mp3"},
       1,
       "a.mp3>a.mp3 b.mp3>b.mp3 | new: | old:"},
      {"on a tie the earlier old name, the other is left for the next",
       {"song1.mp3", "song3.mp3"},
       {"song2.mp3", "song4.mp3"},
       1,
       "song1.mp3>song2.mp3 song3.mp3>song4.mp3 | new: | old:"},
      {"a tie nobody else takes stays",
       {"song1.mp3"},
       {"song2.mp3", "song4.mp3"},
       1,
       "song1.mp3>song2.mp3 | new: | old: song4.mp3"},
      {"an earlier new name takes what a later one would fit better",
       {"abcx.mp3", "abcd.mp3"},
       {"abcd.mp3"},
       1,
       "abcx.mp3>abcd.mp3 | new: abcd.mp3 | old:"},
      {"no new files", {}, {"a.mp3", "b.mp3"}, 10, "| new: | old: a.mp3 b.mp3"},
      {"no old names", {"a.mp3"}, {}, 10, "| new: a.mp3 | old:"},
      {"an empty name is as far as the other is long",
       {"dir/", "x/"},
       {"ab", "abc"},
       2,
       "dir/>ab | new: x/ | old: abc"},
      {"beyond the accepted distance",
       {"Intro.mp3"},
       {"Opening Theme.mp3"},
       9,
       "| new: Intro.mp3 | old: Opening Theme.mp3"},
      {"just within it", {"Intro.mp3"}, {"Opening Theme.mp3"}, 10, "Intro.mp3>Opening Theme.mp3 | new: | old:"},
      {"equal names pair off in order",
       {"x/intro.mp3", "y/intro.mp3", "z/intro.mp3"},
       {"a/INTRO.mp3", "b/intro.mp3"},
       0,
       "x/intro.mp3>a/INTRO.mp3 y/intro.mp3>b/intro.mp3 | new: z/intro.mp3 | old:"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The order of choice shows in abcx.mp3 and abcd.mp3 against the single old abcd.mp3 at
    // distance 1: the first new name takes it at 1, and the second, which equals it, is left over.
    EXPECT_EQ(Pairs(c.Left, c.Right, c.Distance), c.Expected);
  }
}

TEST(FuzzyFilenames, ProgressCountsEveryPairOfNames) {
  auto progress = std::make_shared<test::TRecordingProgress>();
  TFuzzyFilenameMatcher matcher({"a.mp3", "b.mp3", "c.mp3"}, {"a.mp3", "x.mp3"});
  matcher.Match(0, progress);
  // Three new names times two old ones give 6. The vector holds one entry, so the maximum is set
  // once, and the position must reach it even though a.mp3 is taken after the first new name.
  ASSERT_EQ(progress->SimpleMaxima, std::vector<int64_t>{6});
  EXPECT_EQ(progress->Position, 6);
}

// The rule as the user reads it, name by name, every distance computed in full.
std::vector<std::pair<size_t, size_t>> MatchByTheRule(const std::vector<std::string>& iLeft,
                                                      const std::vector<std::string>& iRight, size_t iDistance) {
  std::vector<std::u16string> left, right;
  for (const auto& n : iLeft) left.push_back(FuzzyFilenameKey(n));
  for (const auto& n : iRight) right.push_back(FuzzyFilenameKey(n));
  std::vector<bool> taken(right.size(), false);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t l = 0; l < left.size(); ++l) {
    // One more than the limit stands for no partner yet, and the index right.size() for none
    // chosen.
    size_t best = iDistance + 1, chosen = right.size();
    for (size_t r = 0; r < right.size(); ++r) {
      if (taken[r]) continue;
      const size_t d = FilenameEditDistance(left[l], right[r]);
      // The strict comparison keeps the earliest old name on a tie: song2.mp3 and song4.mp3 are
      // both at 1 from song1.mp3, and the second does not replace the first.
      if (d <= iDistance && d < best) {
        best = d;
        chosen = r;
      }
    }
    if (chosen < right.size()) {
      taken[chosen] = true;
      pairs.emplace_back(l, chosen);
    }
  }
  return pairs;
}

// Names from few characters, so that many are near each other and ties are
// common; some longer than a machine word of characters, some not ASCII.
std::string GeneratedName(std::mt19937& ioRandom) {
  static const std::vector<std::string> cPieces = {"a", "b", "c", " ", "-", "1", "2", "é", "Ä", ".mp3", "xy"};
  // About one name in thirteen is long. The length counts pieces, not characters, so 40 pieces can
  // be more than 40 characters, as .mp3 adds four.
  const size_t length = std::uniform_int_distribution<size_t>(0, 12)(ioRandom) == 0
                            ? std::uniform_int_distribution<size_t>(40, 90)(ioRandom)
                            : std::uniform_int_distribution<size_t>(0, 14)(ioRandom);
  std::string name = std::uniform_int_distribution<int>(0, 1)(ioRandom) ? "Folder/" : "";
  for (size_t i = 0; i < length; ++i)
    name += cPieces[std::uniform_int_distribution<size_t>(0, cPieces.size() - 1)(ioRandom)];
  return name;
}

TEST(FuzzyFilenames, FastSearchFindsWhatTheRuleFinds) {
  std::mt19937 random(83);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> left(std::uniform_int_distribution<size_t>(0, 40)(random));
    std::vector<std::string> right(std::uniform_int_distribution<size_t>(0, 60)(random));
    for (auto& n : left) n = GeneratedName(random);
    for (auto& n : right) n = GeneratedName(random);
    // Some old names are new names with a few edits, as renamed files are.
    for (size_t i = 0; i < right.size() && !left.empty(); i += 3) {
      std::string n = left[std::uniform_int_distribution<size_t>(0, left.size() - 1)(random)];
      // The position counts bytes, so the b may land in the folder, where it leaves the key as it
      // was, or between the two bytes of é or Ä, which makes a name that is no valid UTF-8.
      if (!n.empty()) n.insert(std::uniform_int_distribution<size_t>(0, n.size())(random), "b");
      right[i] = n;
    }
    // One matcher serves all the distances of a round, so a call of Match must leave nothing
    // behind that changes the next.
    TFuzzyFilenameMatcher matcher(left, right);
    for (size_t distance : {0, 1, 2, 3, 5, 10}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", distance " + std::to_string(distance));
      std::vector<std::pair<size_t, size_t>> fast;
      const TFilenameMatching m = matcher.Match(distance);
      for (const TFilenameMatch& p : m.Pairs) {
        fast.emplace_back(p.Left, p.Right);
        EXPECT_EQ(p.Distance, FilenameEditDistance(matcher.LeftKey(p.Left), matcher.RightKey(p.Right)));
      }
      // Compares indices in order, not just the names, so equal names must pair off the same way
      // too. A difference ends the test at that round.
      ASSERT_EQ(fast, MatchByTheRule(left, right, distance));
      EXPECT_EQ(m.UnmatchedLeft.size() + m.Pairs.size(), left.size());
      EXPECT_EQ(m.UnmatchedRight.size() + m.Pairs.size(), right.size());
    }
  }
}

TEST(FuzzyFilenames, BitParallelDistanceAgreesWithTheTableAtEveryLength) {
  // Through Match with a generous distance: one left name against one right
  // name uses the word-wide distance up to 64 characters, the table beyond.
  std::mt19937 random(8300);
  // The lengths lie on both sides of 64; since the edits can lengthen or shorten b by up to eight,
  // the two names of a pair can also fall on different sides.
  for (size_t length : {1, 2, 31, 63, 64, 65, 100}) {
    for (int round = 0; round < 20; ++round) {
      std::string a, b;
      for (size_t i = 0; i < length; ++i) a += "abc"[std::uniform_int_distribution<int>(0, 2)(random)];
      b = a;
      // The number of edits is just an upper bound for the distance, as one edit may undo another,
      // so the expected value is computed below instead of taken from here.
      const int edits = std::uniform_int_distribution<int>(1, 8)(random);
      for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(random);
        switch (std::uniform_int_distribution<int>(0, 2)(random)) {
          case 0:
            b.erase(at, 1);
            break;
          case 1:
            b.insert(at, 1, 'c');
            break;
          default:
            b[at] = b[at] == 'a' ? 'b' : 'a';
        }
      }
      const size_t expected = FilenameEditDistance(FuzzyFilenameKey(a), FuzzyFilenameKey(b));
      SCOPED_TRACE(a + " / " + b);
      // Tries the limit just below the distance, at it and just above it. At distance 0 the first
      // limit stays 0, because subtracting from an unsigned zero would wrap to a huge limit.
      for (size_t limit : {expected - (expected > 0 ? 1 : 0), expected, expected + 1}) {
        const TFilenameMatching m = TFuzzyFilenameMatcher({a}, {b}).Match(limit);
        if (expected <= limit) {
          ASSERT_EQ(m.Pairs.size(), 1u) << "limit " << limit;
          EXPECT_EQ(m.Pairs[0].Distance, expected);
        } else {
          EXPECT_TRUE(m.Pairs.empty()) << "limit " << limit;
        }
      }
    }
  }
}

}  // namespace
}  // namespace skarvel
