/*
 * Runs the path helpers over tables of plain path strings, tracing the path so that a failed row
 * can be told apart. The tests cover ending a folder path, splitting a stored path, and telling
 * relative paths from rooted ones. In all three, slash and backslash both count as separators,
 * whatever system wrote the path.
 */
#include <gtest/gtest.h>

#include <string>

#include "Classes/text/PathTools.h"

using namespace skarvel;

// The two functions differ for the empty path alone: one makes it "/", which is the root, the
// other keeps it empty.
TEST(PathTools, TrailingDelimiterEitherSeparatorEnds) {
  struct TCase {
    std::string Path, Included, IncludedIfNotEmpty;
  };
  const TCase cases[] = {
      {"", "/", ""},
      {"/", "/", "/"},
      {"/data/music", "/data/music/", "/data/music/"},
      {"/data/music/", "/data/music/", "/data/music/"},
      {"C:\\Music\\", "C:\\Music\\", "C:\\Music\\"},  // a stored folder keeps its own separator
      {"C:\\Music", "C:\\Music/", "C:\\Music/"},
      {"music.d", "music.d/", "music.d/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.Path), c.Included);
    EXPECT_EQ(IncludeTrailingPathDelimiterIfNotEmpty(c.Path), c.IncludedIfNotEmpty);
  }
}

TEST(PathTools, StoredPathsReadBackslashAsSeparator) {
  struct TCase {
    std::string Path, Native, Name, Extension, WithoutExtension;
  };
  // The extension starts at the last dot of the name, so ".hidden" is all extension and leaves an
  // empty name.
  const TCase cases[] = {
      {"C:\\Music\\a.b.mp3", "C:/Music/a.b.mp3", "a.b.mp3", ".mp3", "a.b"},
      {"\\\\server\\share/mixed\\x.WAV", "//server/share/mixed/x.WAV", "x.WAV", ".WAV", "x"},
      {"/folder.d/file", "/folder.d/file", "file", "", "file"},  // a dot in a folder is no extension
      {"folder\\", "folder/", "", "", ""},
      {".hidden", ".hidden", ".hidden", ".hidden", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(StoredPathToNative(c.Path), c.Native);
    EXPECT_EQ(ExtractFileNameAnySeparator(c.Path), c.Name);
    EXPECT_EQ(ExtractFileExtAnySeparator(c.Path), c.Extension);
    EXPECT_EQ(ExtractFileNameWithoutExt(c.Path), c.WithoutExtension);
  }
  EXPECT_TRUE(IsPathDelimiter('/'));
  EXPECT_TRUE(IsPathDelimiter('\\'));
  EXPECT_FALSE(IsPathDelimiter(':'));
}

TEST(PathTools, RelativeStoredPathsResolveAgainstAFolder) {
  struct TCase {
    std::string Path;
    bool Relative;
  };
  // A single ASCII letter before a colon is a drive, so "d:a.mp3" is not relative, but "1:a.mp3"
  // is.
  const TCase cases[] = {
      {"a.mp3", true},     {"sub\\a.mp3", true},  {"./a.mp3", true}, {"1:a.mp3", true},  {"\xC3\xA4:a", true},
      {"/music/a", false}, {"\\music\\a", false}, {"C:\\a", false},  {"d:a.mp3", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(IsRelativeStoredPath(c.Path), c.Relative);
  }
}
