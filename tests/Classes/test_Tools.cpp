/*
 * Tests the general helpers for processes, files, text, colours, sets and regular expressions, and
 * the bug report code that reads thread stacks and handles fatal signals. Many tests run a table
 * of cases through one helper, with SCOPED_TRACE naming the case that failed. What would change or
 * kill the test program itself runs in a child process, whose exit code or signal carries the
 * result back. The stack tests park a thread at a known address and look for that address in the
 * captured frames. Tests that write files share TestFolder and ToolsReadFile and remove their
 * folder at the end.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "Classes/core/BugReport.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"

using namespace skarvel;

namespace {

using TLines = std::vector<std::string>;
using TBytes = std::vector<uint8_t>;

IStringsPtr ToolsListOf(const TLines& iLines) {
  IStringsPtr list = TStringsAdapter::Create();
  list->AddStringArray(iLines);
  return list;
}

TByteSet SetOf(std::initializer_list<int> iMembers) {
  TByteSet result;
  for (int m : iMembers) result.set(m);
  return result;
}

// Reads without any line end conversion. A file that cannot be opened gives an empty string and no
// error, so a missing report shows up as failed searches in its text.
std::string ToolsReadFile(const std::filesystem::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Works only while a test is running, as the name comes from the current test. The path holds no
// process ID on purpose of the crash tests: their child process starts the test again and must
// arrive at the same folder as the parent. A parameterised test has a slash in its name, such as
// "Name/SIGBUS", which gives two nested folders.
std::filesystem::path TestFolder() {
  auto folder = std::filesystem::path(::testing::TempDir()) /
                ("tools_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

// ---------------------------------------------------------------- system and process

TEST(ToolsAtomicCounters, CountExactlyFromManyThreads) {
  // Both functions return the new value, 1 and then 0. Each loop round adds two and takes one
  // away, so 4 threads with 100000 rounds leave exactly 400000; one lost update would change the
  // sum.
  int32_t counter = 0;
  EXPECT_EQ(LockedIncrement(counter), 1);
  EXPECT_EQ(LockedDecrement(counter), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) {
        LockedIncrement(counter);
        LockedIncrement(counter);
        LockedDecrement(counter);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 400000);
}

TEST(ToolsProcess, ThreadIDsAreTheKernels) {
  // On Linux the main thread's kernel ID equals the process ID. The second thread is joined before
  // its ID is read, so a plain variable is enough.
  EXPECT_EQ(CurrentThreadID(), static_cast<uint32_t>(getpid()));  // the main thread
  uint32_t other = 0;
  std::thread([&] { other = CurrentThreadID(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, CurrentThreadID());
}

TEST(ToolsProcess, PriorityIndexOutsideTheClassesIsARangeError) {
  // The nice value is noted first so that the end of the test can show that a refused index
  // changed nothing. The valid indexes tried in this file lie between 0 and 5.
  const int before = getpriority(PRIO_PROCESS, 0);
  EXPECT_THROW(SetProcessPriority(6), ERangeError);
  EXPECT_THROW(SetProcessPriority(-1), ERangeError);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

// Priority changes run in a child process so that the test runner keeps its own.
TEST(ToolsProcessDeathTest, PriorityAppliesToEveryThreadAndReadsBack) {
  // The threadsafe style starts the test program anew for the child instead of only forking it,
  // which matters because the child's code creates a thread of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> stop{false};
        std::atomic<pid_t> tid{0};
        std::thread other([&] {
          // The thread publishes its kernel ID so that the main thread can ask for this thread's
          // own nice value. Linux keeps that value per thread, so changing the main thread alone
          // would leave this one behind. Index 4 has to read back as 4 and give the other thread a
          // nice value of 10.
          tid = gettid();
          while (!stop) std::this_thread::yield();
        });
        while (tid == 0) std::this_thread::yield();
        SetProcessPriority(4);
        const bool belowNormal = GetProcessPriority() == 4 && getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())) == 10;
        SetProcessPriority(5);
        const bool idle = GetProcessPriority() == 5;
        stop = true;
        other.join();
        std::exit(belowNormal && idle ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ToolsProcessDeathTest, RaisingPriorityWithoutPrivilegesIsReported) {
  // The exit code tells the outcomes apart: 0 when the message names both the class and the
  // capability, 2 when root rights could not be given up, 3 for another message and 4 when nothing
  // was raised. Root has to change its user first, because it may raise the priority and would see
  // no error.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::exit(2);
        try {
          SetProcessPriority(0);
        } catch (const EOSError& e) {
          const std::string message = e.what();
          std::exit(message.find("realtime") != std::string::npos && message.find("CAP_SYS_NICE") != std::string::npos ? 0 : 3);
        }
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ToolsProcess, MemoryAndVersionQueries) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  const uint64_t available = GetAvailablePhysicalMemory();
  EXPECT_GT(available, 0u);
  // The kernel gives totalram in units of mem_unit bytes, so the product is the installed memory
  // in bytes and the upper limit for what can be available.
  EXPECT_LE(available, static_cast<uint64_t>(info.totalram) * info.mem_unit);

  int major = -1, minor = -1, release = -1, build = -1;
  ASSERT_TRUE(GetProgramFileVersion(major, minor, release, build));
  const TProgramVersion version = GetProgramVersion();
  EXPECT_EQ(major, version.Major);
  EXPECT_EQ(minor, version.Minor);
  EXPECT_EQ(release, version.Patch);
  EXPECT_EQ(build, version.Build);
}

TEST(ToolsProcess, GUIDTexts) {
  const std::string a = NewGUIDString(), b = NewGUIDString();
  EXPECT_NE(a, b);
  // 38 characters are 36 for the GUID and two braces. Taking 36 characters from index 1 drops the
  // braces, and FromString has to read both forms as the same value.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  EXPECT_TRUE(SameGUID(TGUID::FromString(a), TGUID::FromString(a.substr(1, 36))));
  EXPECT_FALSE(SameGUID(TGUID::FromString(a), TGUID::FromString(b)));
}

TEST(ToolsFiles, AtomicSaveReplacesWithoutLeftovers) {
  const auto folder = TestFolder();
  const auto path = folder / "file.txt";
  // The second content is shorter than the first and has a zero byte in the middle. Remains of the
  // longer text or a cut at the zero would both show in the comparison. The length 3 is given
  // because a string built from the bare literal would end after "x".
  SaveBytesToFileAtomic(path.string(), "first, longer content");
  SaveBytesToFileAtomic(path.string(), std::string("x\0y", 3));
  EXPECT_EQ(ToolsReadFile(path), std::string("x\0y", 3));
  // One directory entry means that no temporary file stayed beside the target. The save also has
  // to fail, and not create the folder, when the parent folder is missing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  EXPECT_THROW(SaveBytesToFileAtomic((folder / "missing" / "f.txt").string(), "x"), EFileError);
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- text and encodings

TEST(ToolsPasswords, StoredFormIsPrefixedBase64) {
  EXPECT_EQ(EncodePassword("abc"), "base64:YWJj");
  EXPECT_EQ(EncodePassword(""), "base64:");
  struct TCase {
    std::string Stored, Password;
  };
  // Text without the exact lower-case prefix "base64:" is taken as a plain password and returned
  // unchanged, which covers "BASE64:YWJj" and "base64" without the colon. With the prefix the rest
  // is decoded, and a rest that cannot be decoded gives an empty password.
  const TCase cases[] = {
      {"abc", "abc"},
      {"BASE64:YWJj", "BASE64:YWJj"},
      {"base64:YWJj", "abc"},
      {"base64", "base64"},
      {"base64:", ""},
      {"base64:!!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(DecodePassword(c.Stored), c.Password);
  }
  EXPECT_EQ(DecodePassword(EncodePassword("pä$$ wört")), "pä$$ wört");
}

TEST(ToolsBase64, EncodesAndDecodesOrRejects) {
  struct TCase {
    std::string Text;
    bool Valid;
    std::string Bytes;
  };
  // Line breaks are skipped and the closing "=" may be left out, so "Zg" reads like "Zg==". A lone
  // "Z" carries 6 bits, too few for a byte, and is rejected, as are foreign characters and text
  // after the padding.
  const TCase cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zm9v\r\nYmFy", true, "foobar"},
      {"Zg", true, "f"},
      {"Z", false, ""},
      {"Zm9v!mFy", false, ""},
      {"Zg==Zg==", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The array starts with three bytes so that a rejected text shows whether the output is
    // emptied: the invalid cases expect no bytes, not the old ones.
    TBytes bytes{1, 2, 3};
    EXPECT_EQ(TryBase64ToBytes(c.Text, bytes), c.Valid);
    EXPECT_EQ(BytesToAnsiStr(bytes), c.Bytes);
    EXPECT_EQ(BytesToAnsiStr(Base64ToBytes(c.Text)), c.Bytes);
  }
  TBytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(Base64ToBytes(BytesToBase64(all)), all);
  // Four bytes make one full group of three, "Zm9v", and one byte left over, which takes two
  // characters and two padding signs: "Yg==".
  EXPECT_EQ(BytesToBase64(AnsiStrToBytes("foob")), "Zm9vYg==");
}

TEST(ToolsHex, BytesAndNumbers) {
  EXPECT_EQ(BytesToHex({0x0A, 0xFF, 0x10}), "0A FF 10");
  EXPECT_EQ(BytesToHex({}), "");
  EXPECT_EQ(AnsiStrToHex("\x01z"), "01 7A");
  // The result has 16 digits whatever the value is, filled up with zeros, and -1 appears as its
  // two's complement, sixteen times F. The MD5 texts below are in lower case, unlike the other hex
  // forms.
  EXPECT_EQ(Int64ToHex16(0x1234), "0000000000001234");
  EXPECT_EQ(Int64ToHex16(-1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(StringToMD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(StringToMD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ToolsURLEncoding, PercentAndFormEncodings) {
  struct TCase {
    std::string Text, UTF8, Ansi, Form;
  };
  // The UTF-8 form encodes the two bytes of ü as %C3%BC, the Ansi form its one Windows-1252 byte
  // as %FC. The form encoding differs in a few characters: a space becomes "+", "*" stays, while
  // "?" and "=" are encoded there and left alone by the other two.
  const TCase cases[] = {
      {"a b/ü", "a%20b%2F%C3%BC", "a%20b%2F%FC", "a+b%2F%C3%BC"},
      {"#%&*+<>[]", "%23%25%26%2A%2B%3C%3E%5B%5D", "%23%25%26%2A%2B%3C%3E%5B%5D", "%23%25%26*%2B%3C%3E%5B%5D"},
      {"!'()-._~?=", "!'()-._~?=", "!'()-._~?=", "!'()-._~%3F%3D"},
      {"€", "%E2%82%AC", "%80", "%E2%82%AC"},
      {"À", "%C3%80", "%C0", "%C3%80"},  // byte 128 is encoded too
      {"中\t", "%E4%B8%AD%09", "?%09", "%E4%B8%AD%09"},  // no Windows-1252 code: "?"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(URLEncodeUTF8(c.Text), c.UTF8);
    EXPECT_EQ(URLEncodeAnsi(c.Text), c.Ansi);
    EXPECT_EQ(FormURLEncodeUTF8(c.Text), c.Form);
  }
}

// Text files from other programs: a UTF-16 mark selects UTF-16, else each
// line is UTF-8 where well-formed and Windows-1252 where not (a list that an
// older program added to keeps its UTF-8 lines).
TEST(ToolsTextFiles, DecodedByMarkElseLineByLine) {
  // Some literals are split in two because a hex escape takes every hex digit that follows: "\xBF"
  // followed directly by "Caf" would be read as one long number. The UTF-16 texts contain zero
  // bytes and therefore state their length: two for the mark and two for each of the two
  // characters make 6. Line ends are expected back as they came, be they CR LF, CR or LF.
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"UTF-8", "Caf\xC3\xA9\r\n\xE2\x80\x93\n", "Café\r\n–\n"},
      {"UTF-8 mark", "\xEF\xBB\xBF" "Caf\xC3\xA9", "Café"},
      {"Windows-1252", "Caf\xE9\r\n\x96\x80\n", "Café\r\n–€\n"},
      {"Windows-1252 lines among UTF-8 lines", "Caf\xC3\xA9\r\nAufl\xF6sen\rS\xC3\xB6\n\xE9",
       "Café\r\nAuflösen\rSö\né"},
      {"UTF-8 mark and a Windows-1252 line", "\xEF\xBB\xBF" "a\xC3\xA9\n\xE9", "aé\né"},
      {"UTF-16 LE", std::string("\xFF\xFE" "C\0\xE9\0", 6), "Cé"},
      {"UTF-16 BE", std::string("\xFE\xFF" "\0C\0\xE9", 6), "Cé"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFileBytes(c.Bytes), c.Text) << c.Name;
}

TEST(ToolsRDSText, OneByteOfTheRDSTablePerCharacter) {
  struct TCase {
    std::string Text, Bytes;
  };
  // The codes partly differ from ASCII: "$" becomes AB, while byte 24, the ASCII dollar, stands
  // for "¤". Characters without a code, among them "^", "~" and the backquote from ASCII, become
  // one underscore each, so 中 with its three UTF-8 bytes still gives a single one.
  const TCase cases[] = {
      {"Abc 1!", "Abc 1!"},
      {"á", "\x80"},
      {"¤", "\x24"},
      {"€", "\xA9"},
      {"$", "\xAB"},
      {"ß", "\x8D"},
      {"ğĞ", "\x9D\xA4"},
      {"ä ö ü Ä Ö Ü", "\x91 \x97 \x99 \xD1 \xD7 \xD9"},
      {"Ž ž ŧ", "\xCD \xDD \xFE"},
      {"°§", "\xBB\xBF"},
      {"\n\r", "\n\r"},
      {"^~`", "___"},
      {"中x", "_x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToEBULatin(c.Text), c.Bytes);
  }
}

TEST(ToolsRDSText, ReplaceNonASCIIPerCharacter) {
  // The two bytes of ü make one underscore and the tab makes another, so the result has one place
  // per character. "~" and DEL stay, which puts the upper limit at 7F.
  EXPECT_EQ(ReplaceNonASCII("aü\tb~\x7F"), "a__b~\x7F");
  EXPECT_EQ(ReplaceNonASCII("€"), "_");
}

TEST(ToolsStrings, ReplaceAllNeverRescansWhatItPutIn) {
  struct TCase {
    const char* Text;
    const char* From;
    const char* To;
    const char* Expected;
  };
  // Replacing "a" by "aa" in "aaa" gives six letters and ends, because the search goes on behind
  // the inserted text. In "%2B%B" only the last two characters match "%B", so "%2B" survives. An
  // empty search text leaves the input as it is.
  for (const TCase& c : {TCase{"a$Xb$X", "$X", "1", "a1b1"}, TCase{"aaa", "a", "aa", "aaaaaa"},
                         TCase{"abab", "ab", "", ""}, TCase{"text", "", "x", "text"},
                         TCase{"%2B%B", "%B", "7", "%2B7"}, TCase{"", "a", "b", ""}})
    EXPECT_EQ(ReplaceAll(c.Text, c.From, c.To), c.Expected) << c.Text << " / " << c.From;
}

TEST(ToolsStrings, LowerCaseASCIILeavesEveryOtherByteAlone) {
  // The characters @, [, ` and { sit directly beside the letter ranges in ASCII, so a limit that
  // is off by one would change them.
  EXPECT_EQ(LowerCaseASCII("MP3 \xC3\x84Z@[`{"), "mp3 \xC3\x84z@[`{");
}

// ASCII lowered byte by byte beside letters that need decoding, and bytes
// that are no valid UTF-8 kept as they are.
TEST(ToolsStrings, LowerCaseUTF8LowersEveryAlphabetAndKeepsTheRest) {
  // Lowering may touch more than the last byte of a character: Ω is CE A9 and ω is CF 89, so the
  // lead byte changes as well. This is why whole characters have to be decoded here.
  const struct {
    const char* Text;
    const char* Lowered;
  } cases[] = {
      {"", ""},
      {"Title 00042 @[`{Z", "title 00042 @[`{z"},
      {"\xC3\x84RGER \xC3\x96L", "\xC3\xA4rger \xC3\xB6l"},                        // ÄRGER ÖL
      {"\xCE\xA9MEGA \xD0\x96", "\xCF\x89mega \xD0\xB6"},                          // ΩMEGA Ж
      {"A\xE2\x99\xAB" "B\xF0\x9F\x8E\xB5" "C", "a\xE2\x99\xAB" "b\xF0\x9F\x8E\xB5" "c"},  // ♫ and 🎵 between letters
      {"X\xFFY\xC3", "x\xFFy\xC3"},                                                  // a stray and a cut-off byte
  };
  for (const auto& c : cases) EXPECT_EQ(LowerCaseUTF8(c.Text), c.Lowered) << c.Text;
}

TEST(ToolsStrings, UpperCaseASCIILeavesEveryOtherByteAlone) {
  EXPECT_EQ(UpperCaseASCII("mp3 \xC3\xA4z@[`{~"), "MP3 \xC3\xA4Z@[`{~");
}

// The two sets of blanks: everything at or below the space, or spaces only.
// Bytes of multi-byte characters (no-break space, NEL) and DEL are never blank.
TEST(ToolsTrim, EachVariantDropsItsOwnBlanksAtTheEnds) {
  struct TCase {
    std::string Text, Trimmed, TrimmedRight, SpacesTrimmed;
  };
  // The row with control bytes shows the difference between the variants. Its six bytes are 0, 1,
  // space, x, 1F and 1A. Trim leaves only "x", TrimRight drops the last two and keeps 4 bytes, and
  // TrimSpaces changes nothing because neither end is a space.
  const TCase cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "  a b", "a b"},
      {"\t\r\n x \v\f", "x", "\t\r\n x", "\t\r\n x \v\f"},
      {std::string("\0\x01 x\x1F\x1A", 6), "x", std::string("\0\x01 x", 4), std::string("\0\x01 x\x1F\x1A", 6)},
      {" \t \n ", "", "", "\t \n"},
      {"\x7F" "a\x7F", "\x7F" "a\x7F", "\x7F" "a\x7F", "\x7F" "a\x7F"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {" \xC2\x85 ", "\xC2\x85", " \xC2\x85", "\xC2\x85"},
  };
  for (const auto& c : cases) {
    // PrintToString writes control characters as escapes, so that the case can be recognised in
    // the output.
    SCOPED_TRACE(testing::PrintToString(c.Text));
    EXPECT_EQ(Trim(c.Text), c.Trimmed);
    EXPECT_EQ(TrimRight(c.Text), c.TrimmedRight);
    EXPECT_EQ(TrimSpaces(c.Text), c.SpacesTrimmed);
  }
}

TEST(ToolsTrim, BlankAndWhiteSpaceClasses) {
  struct TCase {
    char Char;
    bool Blank, WhiteSpace;
  };
  // A blank is any code up to the space; white space is the smaller set of space and codes 9 to
  // 13. Where char is signed, '\x85' and '\xA0' are negative and would pass a signed comparison
  // with the space, so the check has to treat them as unsigned.
  const TCase cases[] = {
      {' ', true, true},   {'\t', true, true},  {'\n', true, true},   {'\v', true, true},   {'\f', true, true},
      {'\r', true, true},  {'\0', true, false}, {'\x08', true, false}, {'\x0E', true, false}, {'\x1F', true, false},
      {'!', false, false}, {'\x7F', false, false}, {'\x85', false, false}, {'\xA0', false, false}, {'a', false, false},
  };
  for (const auto& c : cases) {
    // The cast to unsigned char comes first so that the trace shows 133 for '\x85' and not a
    // negative number.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.Char)));
    EXPECT_EQ(IsBlank(c.Char), c.Blank);
    EXPECT_EQ(IsWhiteSpaceASCII(c.Char), c.WhiteSpace);
  }
}

TEST(ToolsStrings, LetterCaseIgnoredInTheASCIIRangeOnly) {
  struct TCase {
    std::string Text, Other;
    bool Same, Starts;
  };
  // Other is the prefix in StartsTextASCII, and an empty prefix fits any text. SameTextASCII must
  // not depend on the order of its arguments and is therefore called both ways round.
  const TCase cases[] = {
      {"Mail From:<a@b>", "MAIL FROM:", false, true},
      {"auth", "AUTH", true, true},
      {"AU", "AUTH", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"\xC3\x84rger", "\xC3\xA4rger", false, false},  // Ä and ä differ beyond ASCII
      {"a@[", "A`{", false, false},                    // neighbours of the letter ranges are no letters
      {"iI", "Ii", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text + " / " + c.Other);
    EXPECT_EQ(SameTextASCII(c.Text, c.Other), c.Same);
    EXPECT_EQ(SameTextASCII(c.Other, c.Text), c.Same);
    EXPECT_EQ(StartsTextASCII(c.Text, c.Other), c.Starts);
  }
}

TEST(ToolsStrings, QuotedItemsEndAtTheFirstUndoubledQuote) {
  struct TCase {
    std::string Text;
    size_t Start;
    std::string Item;
    size_t End;
  };
  // Start is the index of the opening quote, End the index just behind the closing one. In the
  // second case the quote opens at 2, the doubled quotes lie at 7 and 11, the closing one at 13,
  // so reading ends at 14. Without a closing quote the item runs to the end of the text, and End
  // is its length.
  const TCase cases[] = {
      {"\"a b\";c", 0, "a b", 5},
      {"x=\"say \"\"hi\"\"\";", 2, "say \"hi\"", 14},
      {"\"open", 0, "open", 5},
      {"\"\"", 0, "", 2},
      {"\"\"\"\"", 0, "\"", 4},
      {"\"a\"\"", 0, "a\"", 4},  // the doubled quote at the end stands for one; nothing closes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    size_t position = c.Start;
    EXPECT_EQ(ReadQuotedItem(c.Text, position), c.Item);
    EXPECT_EQ(position, c.End);
  }
  size_t position = 0;
  // With another quote character the same rule holds: the doubled quote at 3 and 4 gives one, and
  // the quote at 6 closes the item, which leaves the position at 7.
  EXPECT_EQ(ReadQuotedItem("'it''s' x", position, '\''), "it's");
  EXPECT_EQ(position, 7u);
}

TEST(ToolsStrings, HexDigitsAndHostNames) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Indexes 0 to 15 are the digits and lower-case letters and equal their value. The upper-case
  // letters start at index 16, so 6 is taken off: "A" gives 10 and "F", at 21, gives 15.
  for (size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(HexDigitValue(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  // These include the neighbours of the valid ranges, such as "/" and ":" around the digits, as
  // well as a byte from a multi-byte character.
  for (char c : std::string("gG/:@` \xC3")) EXPECT_EQ(HexDigitValue(c), -1) << c;

  for (const char* host : {"mail.example.com", "10.0.0.1", "[::1]", "h\xC3\xB6st"})
    EXPECT_TRUE(IsPlainHostName(host)) << host;
  // Refused are characters that would end or split the host part of a URL, and blanks or control
  // characters. Brackets, colons and UTF-8 letters pass in the list above.
  for (const char* host : {"a b", "a/b", "user@host", "a?b", "a#b", "a\\b", "a\tb", "a\rb"})
    EXPECT_FALSE(IsPlainHostName(host)) << host;
  // The explicit length carries the zero byte into the string; a plain literal would arrive as "a"
  // and be accepted.
  EXPECT_FALSE(IsPlainHostName(std::string("a\0b", 3)));
}

TEST(ToolsStrings, DelimitedTextAndCopies) {
  struct TCase {
    TLines Lines;
    char Delimiter, Quote;
    std::string Text;
  };
  // With a quote character each item is quoted and quotes inside it are doubled; '\0' turns
  // quoting off. A list with one empty line gives two double quotes, even though the quote here is
  // the single one, so that it differs from the empty list, which gives an empty text.
  const TCase cases[] = {
      {{"a", "b"}, ',', '\'', "'a','b'"},
      {{"it's", "x"}, ';', '\'', "'it''s';'x'"},
      {{"a b", "c"}, ',', '\0', "a b,c"},
      {{""}, ',', '\'', "\"\""},
      {{}, ',', '"', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StringsToDelimitedText(ToolsListOf(c.Lines), c.Delimiter, c.Quote), c.Text);
    TStringList plain;
    for (const auto& line : c.Lines) plain.Add(line);
    EXPECT_EQ(StringsToDelimitedText(plain, c.Delimiter, c.Quote), c.Text);
  }

  // Both targets start with an "old" line, which has to be gone afterwards: assigning replaces the
  // lines and does not append to them.
  TStringList plain;
  plain.Add("old");
  AssignIStringsToStrings(ToolsListOf({"x", "y"}), plain);
  EXPECT_EQ(plain.GetCommaText(), "x,y");
  auto list = ToolsListOf({"old"});
  AssignStringsToIStrings(plain, list);
  EXPECT_EQ(list->ToStringArray(), (TLines{"x", "y"}));
}

// ---------------------------------------------------------------- colours and font styles

TEST(ToolsColors, HTMLFormsAndFallbacks) {
  // The lowest byte of a TColor is red, so 0x563412 is written as #123456, with its bytes in
  // reverse order.
  EXPECT_EQ(ColorToHTML(0x563412), "#123456");
  EXPECT_EQ(ColorToHTML(clNone), "");
  EXPECT_EQ(ColorToHTML(0xFF000005), "#FFFFFF");  // the window background system colour
  struct TCase {
    std::string Text;
    bool Valid;
    TColor Color;
  };
  // In the short form each digit becomes the upper half of its byte: #abc gives red A0, green B0
  // and blue C0, hence 0xC0B0A0, and #FFF gives F0 three times. Apart from that, exactly six hex
  // digits behind the "#" are accepted.
  const TCase cases[] = {
      {"#abc", true, 0xC0B0A0}, {"#FFF", true, 0xF0F0F0}, {"#010203", true, 0x030201}, {"#aBcDeF", true, 0xEFCDAB},
      {"#12345", false, 0},     {"#GGGGGG", false, 0},    {"123456", false, 0},       {"#1234567", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TColor color = 77;
    EXPECT_EQ(TryHTMLToColor(c.Text, color), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(color, c.Color);
    }
  }
  struct TDefCase {
    std::string Text;
    TColor Color;
  };
  // Numbers are read in decimal or, after "$" or "0x", in hex. A negative number is taken as its
  // 32-bit pattern: 4294967296 less 16777201 is 4278190095, which is 0xFF00000F. Empty text,
  // unreadable text and a number with a trailing space give the default, 42.
  const TDefCase defCases[] = {
      {"", 42}, {"#abc", 0xC0B0A0}, {"255", 255}, {"$FF00", 0xFF00}, {"0x10", 16}, {"-16777201", 0xFF00000F},
      {"junk", 42}, {"12 ", 42},
  };
  for (const auto& c : defCases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToColorDef(c.Text, 42), c.Color);
  }
}

TEST(ToolsFontStyles, LettersAndNumbers) {
  // The letters come out in the fixed order B, I, U, S, whatever the order in which the styles
  // were combined.
  EXPECT_EQ(FontStylesToStr(fsBold | fsStrikeOut), "BS");
  EXPECT_EQ(FontStylesToStr(fsStrikeOut | fsUnderline | fsItalic | fsBold), "BIUS");
  EXPECT_EQ(FontStylesToStr(0), "");
  struct TCase {
    std::string Text;
    TFontStyles Styles;
  };
  // A number is read as the sum of the style bits, so 5 is bold and underline, and 255 is cut down
  // to the four known styles, 15. Otherwise the capital letters are looked for and the rest
  // ignored. That makes "b" an empty set, while the empty text gives the default.
  const TCase cases[] = {
      {"", fsItalic}, {"5", fsBold | fsUnderline}, {"xSB", fsBold | fsStrikeOut}, {"b", 0}, {"BIUS", 15}, {"255", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToFontStylesDef(c.Text, fsItalic), c.Styles);
  }
  EXPECT_EQ(BoolToByte(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
}

// ---------------------------------------------------------------- byte sets

TEST(ToolsByteSets, TextForm) {
  struct TCase {
    TByteSet Set;
    std::string Text;
  };
  // Two neighbours already count as a range, so 7 and 8 become "7-8". The sets that contain 255
  // make sure that a run reaching the last possible value is closed as well. Each text also has to
  // read back as the same set.
  const TCase cases[] = {
      {SetOf({1, 3, 4, 5}), "1, 3-5"}, {SetOf({7, 8}), "7-8"}, {SetOf({255}), "255"},
      {SetOf({0, 254, 255}), "0, 254-255"}, {TByteSet(), ""}, {TByteSet().set(), "0-255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ByteSetToString(c.Set), c.Text);
    EXPECT_EQ(StringToByteSet(c.Text), c.Set);
  }
}

TEST(ToolsByteSets, ReadingDropsWhatPrecedesAnInvalidItem) {
  struct TCase {
    std::string Text;
    TByteSet Set;
  };
  // A bad item throws away what was collected so far, and reading goes on behind it: in "1, 3-5,
  // x, 8" the "x" clears 1, 3, 4 and 5, and only 8 remains. Bad items are also an empty one, a
  // value above 255 and a range whose end is not above its start, which includes "5-5".
  const TCase cases[] = {
      {"1, 3-5, x, 8", SetOf({8})}, {"2-4,6", SetOf({2, 3, 4, 6})}, {" 1 - 3 ,\t9 ", SetOf({1, 2, 3, 9})},
      {"1,5-5,2", SetOf({2})},      {"7-3", TByteSet()},           {"1-300", TByteSet()},
      {"4,300", TByteSet()},        {"4,,5", SetOf({5})},          {"", TByteSet()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StringToByteSet(c.Text), c.Set);
  }
  // The second argument limits the result: of 1 to 10 only 2 and 3 are also in the given set, and
  // its 20 is not in the text.
  EXPECT_EQ(StringToByteSet("1-10", SetOf({2, 3, 20})), SetOf({2, 3}));
}

TEST(ToolsByteSets, QueriesAndTheirErrors) {
  const TByteSet set = SetOf({3, 10});
  // The search includes its start value, so 10 finds 10. With no member left it returns 0. That
  // cannot be mistaken for a hit, because it lies below the start, and a search from 0 in a set
  // with members finds one.
  EXPECT_EQ(NextInByteSet(set, 4), 10);
  EXPECT_EQ(NextInByteSet(set, 10), 10);
  EXPECT_EQ(NextInByteSet(set, 11), 0);
  EXPECT_EQ(FirstInByteSet(set), 3);
  EXPECT_EQ(LastInByteSet(set), 10);
  EXPECT_EQ(ByteSetCount(set), 2);
  TByteSet almostFull = TByteSet().set();
  almostFull.reset(0);
  // 255 is the largest count that is returned; the full set with 256 members raises an overflow
  // error.
  EXPECT_EQ(ByteSetCount(almostFull), 255);
  EXPECT_THROW(ByteSetCount(TByteSet().set()), EIntOverflow);
  const std::function<void()> emptyQueries[] = {[] { NextInByteSet(TByteSet(), 0); }, [] { FirstInByteSet(TByteSet()); },
                                                [] { LastInByteSet(TByteSet()); }};
  for (const auto& query : emptyQueries) {
    try {
      query();
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Set is empty");
    }
  }
}

// ---------------------------------------------------------------- region mapping, weekday-hour filter

TEST(ToolsRegionMapping, IdentitySingleRegionOrList) {
  const auto identity = ParseRegionMapping("");
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);

  TRegionMappingArray expected{};
  // A single number fills entry 0 and leaves the others at zero.
  expected[0] = 3;
  EXPECT_EQ(ParseRegionMapping("3"), expected);

  expected = {};
  // In a list the first item goes to entry 1, not 0, and so on. Values are brought into the range
  // of a byte here: 300 becomes 255, and in the next case -4 becomes 0. An unreadable item such as
  // "x" leaves its entry at 0 but still takes up its place, so 5 lands in entry 2.
  expected[1] = 1;
  expected[2] = 2;
  expected[3] = 255;
  EXPECT_EQ(ParseRegionMapping("1, 2, 300"), expected);
  expected = {};
  expected[2] = 5;
  expected[3] = 0;
  EXPECT_EQ(ParseRegionMapping("x ,5 , -4"), expected);

  // A single number gets no such correction: outside 0 to 255 it raises an error.
  EXPECT_THROW(ParseRegionMapping("256"), ERangeError);
  EXPECT_THROW(ParseRegionMapping("-1"), ERangeError);

  std::string many;
  // 300 items are more than the 256 entries can take, and the surplus has to be ignored. Item k
  // holds k modulo 200, so entry 199 is 199, entry 200 is 0 and entry 255 is 55.
  for (int k = 1; k <= 300; ++k) many += (k > 1 ? "," : "") + std::to_string(k % 200);
  const auto mapping = ParseRegionMapping(many);
  EXPECT_EQ(mapping[0], 0);
  EXPECT_EQ(mapping[199], 199);
  EXPECT_EQ(mapping[200], 0);
  EXPECT_EQ(mapping[255], 55);
}

TEST(ToolsWeekdayHourFilter, TextForm) {
  TWeekdayHourFilter filter{};
  // A filter with no hour set gives an empty text unless the second argument asks for the full
  // form of 7 times 24, or 168, digits.
  EXPECT_EQ(WeekdayHourFilterToString(filter, false), "");
  EXPECT_EQ(WeekdayHourFilterToString(filter, true), std::string(168, '0'));
  filter[1][2] = true;
  const std::string text = WeekdayHourFilterToString(filter, false);
  ASSERT_EQ(text.size(), 168u);
  // The text runs day by day, so hour 2 of day 1 is at 1 * 24 + 2 = 26.
  EXPECT_EQ(text.find('1'), 26u);
  EXPECT_EQ(StringToWeekdayHourFilter(text, false), filter);

  // The second argument fills the hours that the text does not reach, so the last hour of the last
  // day is true here. A character that is present but is not "1", like the "x", counts as false
  // and does not take the default.
  const auto shortText = StringToWeekdayHourFilter("01x1", true);
  EXPECT_FALSE(shortText[0][0]);
  EXPECT_TRUE(shortText[0][1]);
  EXPECT_FALSE(shortText[0][2]);
  EXPECT_TRUE(shortText[0][3]);
  EXPECT_TRUE(shortText[6][23]);
}

// ---------------------------------------------------------------- longest common subsequence

TEST(ToolsLongestCommonSubsequence, ComparesByIdentity) {
  std::vector<std::shared_ptr<int>> objects;
  for (int i = 0; i < 8; ++i) objects.push_back(std::make_shared<int>(i));
  // Turns a word into a list of shared objects, "a" being the first of the eight. The same letter
  // gives the same object in both lists, which is what the comparison goes by.
  auto pick = [&](const std::string& iLetters) {
    std::vector<std::shared_ptr<int>> result;
    for (char c : iLetters) result.push_back(objects[c - 'a']);
    return result;
  };
  struct TCase {
    std::string First, Second, Expected;
  };
  // Some pairs have several answers of the same length, and the table pins down which one is
  // returned. "xaby" and "xbay" share "xay" as well as "xby", and the latter is expected.
  const TCase cases[] = {
      {"abcde", "ace", "ace"}, {"abc", "", ""},     {"", "abc", ""},       {"abc", "abc", "abc"},
      {"xaby", "xbay", "xby"},  // equal lengths: the walk steps back in the second list
      {"abcdef", "acbdfe", "acdf"}, {"habcx", "hcbax", "hcx"},
  };
  for (auto c : cases) {
    // There are objects for the letters a to h only, so x and y are mapped to f and g before pick
    // uses them as indexes. The expected text goes through the same change.
    for (char& ch : c.First) ch = ch == 'x' ? 'f' : ch == 'y' ? 'g' : ch;
    for (char& ch : c.Second) ch = ch == 'x' ? 'f' : ch == 'y' ? 'g' : ch;
    for (char& ch : c.Expected) ch = ch == 'x' ? 'f' : ch == 'y' ? 'g' : ch;
    SCOPED_TRACE(c.First + " / " + c.Second);
    EXPECT_EQ(ListLongestCommonSubsequence(pick(c.First), pick(c.Second)), pick(c.Expected));
  }
  // Equal values in different objects are different entries.
  std::vector<std::shared_ptr<int>> copies{std::make_shared<int>(0), std::make_shared<int>(1)};
  EXPECT_TRUE(ListLongestCommonSubsequence(pick("ab"), copies).empty());

  int x = 1, y = 2, z = 3;
  // Plain pointers work too. The second list has z at both ends; only the last one can follow x,
  // so the result is x and z.
  EXPECT_EQ(ListLongestCommonSubsequence(std::vector<int*>{&x, &y, &z}, std::vector<int*>{&z, &x, &z}),
            (std::vector<int*>{&x, &z}));
}

// ---------------------------------------------------------------- regular expressions

TEST(ToolsRegEx, GroupsOfTheFirstMatch) {
  TRegExValues values;
  // Entry 0 is the whole match and the groups follow. The last group takes no part in the match
  // but still gets an empty entry, so the count is 4. An index behind the end gives an empty
  // string instead of an error.
  ASSERT_TRUE(TryRegExMatch("key=value; k2=v2", R"((\w+)=(\w*)(x)?)", values));
  EXPECT_EQ(values.Strings, (TLines{"key=value", "key", "value", ""}));
  EXPECT_EQ(values.GetCount(), 4);
  EXPECT_EQ(values.GetString(2), "value");
  EXPECT_EQ(values.GetString(9), "");

  // The values of the earlier match are still in the variable here, and a failed match has to
  // clear them.
  EXPECT_FALSE(TryRegExMatch("abc", "^x", values));
  EXPECT_EQ(values.GetCount(), 0);
  EXPECT_TRUE(TryRegExMatch("ABC", "^abc$", values, roIgnoreCase));
  EXPECT_TRUE(TryRegExMatch("ü", "^.$", values));  // characters, not bytes

  IStringsPtr strings;
  // This function takes the pattern first and the text second, the other way round from
  // TryRegExMatch. The list pointer starts out empty, and a list is created even when nothing
  // matches, so a caller can use it without a check.
  EXPECT_FALSE(TryRegExMatchStrings("^x", "abc", strings));
  ASSERT_TRUE(strings);
  EXPECT_EQ(strings->GetCount(), 0);
  EXPECT_TRUE(TryRegExMatchStrings(R"((\d+)-(\d+))", "from 10-20", strings));
  EXPECT_EQ(strings->ToStringArray(), (TLines{"10-20", "10", "20"}));

  EXPECT_TRUE(IsRegExMatch(R"(\d)", "a1"));
  EXPECT_FALSE(IsRegExMatch(R"(\d)", "ab"));
  EXPECT_FALSE(IsRegExMatch("a", "\xFF\xFE"));  // invalid UTF-8 text is no error
}

TEST(ToolsRegEx, SplitGivesThePiecesBetweenMatches) {
  struct TCase {
    std::string Pattern, Text;
    TLines Pieces;
  };
  // Matches at the ends or next to each other give empty pieces, as in ",a,". An empty text gives
  // no piece at all, while a text without a match comes back as one. "x*" matches the empty string
  // at 0, 1 and 2 in "ab", which cuts it into "", "a", "b" and "".
  const TCase cases[] = {
      {R"(,\s*)", "a, b,,c", {"a", "b", "", "c"}},
      {",", ",a,", {"", "a", ""}},
      {"ü", "aübüc", {"a", "b", "c"}},
      {"x", "abc", {"abc"}},
      {"x", "", {}},
      {"x*", "ab", {"", "a", "b", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern + " / " + c.Text);
    EXPECT_EQ(RegExSplit(c.Pattern, c.Text)->ToStringArray(), c.Pieces);
  }
}

TEST(ToolsRegEx, CompileErrorsCarryTheEnginesMessage) {
  try {
    IsRegExMatch("(a", "a");
    FAIL() << "no error";
  } catch (const ERegularExpressionError& e) {
    EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos) << e.what();
    // The pattern has two characters, and the missing parenthesis is noticed at its end, hence
    // offset 2.
    EXPECT_NE(std::string(e.what()).find("offset 2"), std::string::npos) << e.what();
  }
  TRegExValues values;
  EXPECT_THROW(TryRegExMatch("a", "[", values), ERegularExpressionError);
  EXPECT_THROW(RegExSplit("*", "a"), ERegularExpressionError);
}

// Patterns are kept compiled per thread: one used again, with other options,
// after many others, or after a failed one, must still match as if new.
TEST(ToolsRegEx, PatternsUsedAgainMatchAsTheFirstTime) {
  TRegExValues values;
  // Later rounds repeat the same calls after a different pattern, a split and a failed compile
  // have come between, so state left over from one of them would change a result.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(TryRegExMatch("ABC", "^abc$", values));
    EXPECT_TRUE(TryRegExMatch("ABC", "^abc$", values, roIgnoreCase)) << "options are part of the pattern";
    EXPECT_FALSE(TryRegExMatch("ABC", "^abc$", values));
    ASSERT_TRUE(TryRegExMatch("x=12", R"((\w)=(\d+))", values));
    EXPECT_EQ(values.Strings, (TLines{"x=12", "x", "12"}));
    // A pattern with more groups after one with fewer, and the other way round.
    ASSERT_TRUE(TryRegExMatch("a-b-c-d", R"((\w)-(\w)-(\w)-(\w))", values));
    EXPECT_EQ(values.GetCount(), 5);
    ASSERT_TRUE(TryRegExMatch("a-b", R"((\w)-(\w))", values));
    EXPECT_EQ(values.Strings, (TLines{"a-b", "a", "b"}));
    EXPECT_THROW(TryRegExMatch("a", "(", values), ERegularExpressionError) << "a bad pattern raises every time";
    EXPECT_EQ(RegExSplit(",", "a,b")->ToStringArray(), (TLines{"a", "b"}));
  }
  // More patterns than are kept: each still gives its own answer.
  for (int i = 0; i < 200; ++i) {
    // Each pattern is tried with its own number and the next one: "^n5$" takes "n5" and refuses
    // "n6". An answer from a neighbouring pattern would fail one of the two.
    const std::string pattern = "^n" + std::to_string(i) + "$";
    EXPECT_TRUE(IsRegExMatch(pattern, "n" + std::to_string(i))) << pattern;
    EXPECT_FALSE(IsRegExMatch(pattern, "n" + std::to_string(i + 1))) << pattern;
  }
  // This pattern was last used before the 200 others, so it may have been dropped by now and has
  // to work either way.
  ASSERT_TRUE(TryRegExMatch("x=12", R"((\w)=(\d+))", values));
  EXPECT_EQ(values.GetString(2), "12");
}

TEST(ToolsRegEx, ThreadsMatchTheSamePatternsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      // Each thread has its own result object, and the text contains the thread and round numbers,
      // so values that came from another thread would be noticed. Errors are counted in an atomic
      // and checked once after the threads have been joined.
      TRegExValues values;
      for (int i = 0; i < 500; ++i) {
        const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (!TryRegExMatch(text, R"(^t(\d+)-(\d+)$)", values) || values.GetString(1) != std::to_string(t) ||
            values.GetString(2) != std::to_string(i))
          ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- bug reports

TEST(BugReportText, NamesTimeVersionThreadReasonAndCallStack) {
  const std::string report = BuildBugReport("Worker 7", "Access violation in test");
  EXPECT_NE(report.find("bug report"), std::string::npos);
  EXPECT_NE(report.find("program version : " + GetProgramVersionString(true, true)), std::string::npos);
  EXPECT_NE(report.find("thread          : Worker 7 (ID " + std::to_string(CurrentThreadID()) + ")"), std::string::npos);
  EXPECT_NE(report.find("reason          : Access violation in test"), std::string::npos);
  // Only the year is compared, so a second, minute or day that passes between building the report
  // and reading the clock does not matter.
  const std::string today = DateToISO8601(Now(), false);
  EXPECT_NE(report.find("date/time       : " + today.substr(0, 4)), std::string::npos);
  EXPECT_NE(report.find("call stack:\n  #0  "), std::string::npos);
  // Shared libraries export their symbols: the C library's start routine is named.
  EXPECT_NE(report.find("__libc_start_main"), std::string::npos) << report;
  EXPECT_NE(report.find("libc.so"), std::string::npos);
}

TEST(BugReportText, BacktraceLinesAreDemangled) {
  struct TCase {
    std::string Symbol, Line;
  };
  // A mangled name is turned into its C++ form, and the module moves behind the offset. Where the
  // parentheses hold no name, the line starts with the module, followed by the offset if there is
  // one. A line with nothing but an address stays as it is.
  const TCase cases[] = {
      {"./prog(_ZN7skarvel3FooEv+0x1a) [0x4005]", "skarvel::Foo()+0x1a in ./prog [0x4005]"},
      {"/lib/libc.so.6(__libc_start_main+0x80) [0x7f00]", "__libc_start_main+0x80 in /lib/libc.so.6 [0x7f00]"},
      {"./prog(+0x1234) [0x55]", "./prog+0x1234 [0x55]"},
      {"./prog() [0x55]", "./prog [0x55]"},
      {"[0x7f]", "[0x7f]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Symbol);
    EXPECT_EQ(FormatBacktraceSymbol(c.Symbol), c.Line);
  }
}

TEST(BugReportText, WrittenAtomically) {
  const auto folder = TestFolder();
  EXPECT_TRUE(WriteBugReport((folder / "bugreport.txt").string(), "report"));
  EXPECT_EQ(ToolsReadFile(folder / "bugreport.txt"), "report");
  // A missing folder is answered with false here, whereas SaveBytesToFileAtomic raises an error
  // for it.
  EXPECT_FALSE(WriteBugReport((folder / "missing" / "bugreport.txt").string(), "report"));
  std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- another thread's stack

namespace {

// A named thread parked in a known place: its stack holds the return address
// into its procedure, which the thread notes itself.
class TStackProbe {
public:
  // Returns once the thread has noted its ID and return address and is inside Park, so a test can
  // read both without waiting. The future is taken before the thread starts. With iBlockSignals
  // the thread shuts out signals for itself alone and thereby cannot answer a request for its
  // stack.
  TStackProbe(const std::string& iName, bool iBlockSignals) {
    if (pipe(fPipe) != 0) throw std::runtime_error("pipe");
    std::future<void> isParked = fParked.get_future();
    fThread = std::make_unique<TSimpleThread>(
        false,
        [this, iBlockSignals] {
          if (iBlockSignals) {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
          }
          ThreadID = CurrentThreadID();
          Park();
          // Set only after Park has returned, so a false value tells a test that the thread is
          // still parked.
          Left = true;
        },
        iName);
    isParked.wait();
  }
  ~TStackProbe() {
    // One byte ends the read in Park. The thread object is released before the descriptors are
    // closed, because Park needs the reading end until it returns.
    const char byte = 0;
    (void)!write(fPipe[1], &byte, 1);
    fThread.reset();
    close(fPipe[0]);
    close(fPipe[1]);
  }
  // Uses the bracketed form in which addresses stand at the end of a call stack line, so the text
  // can be searched for in a report.
  std::string ReturnAddressText() const {
    char text[32];
    std::snprintf(text, sizeof text, "[%p]", ReturnAddress.load());
    return text;
  }

  std::atomic<void*> ReturnAddress{nullptr};
  std::atomic<uint32_t> ThreadID{0};
  std::atomic<bool> Left{false};

private:
  // Must not be inlined: only as a real call does it have a frame of its own and a return address
  // that points into the thread's procedure.
  [[gnu::noinline]] void Park() {
    ReturnAddress = __builtin_return_address(0);
    // Signalled before the read, but the address is already noted and the frame in place, so a
    // capture that comes before the thread blocks finds the same return address.
    fParked.set_value();
    char byte;
    // The signal that asks for the stack can interrupt the read. Trying again keeps the thread
    // parked, while leaving the loop would let it run on and set Left.
    while (read(fPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
  }

  int fPipe[2] = {-1, -1};
  std::promise<void> fParked;
  std::unique_ptr<TSimpleThread> fThread;
};

bool HasFrame(const std::vector<void*>& iFrames, void* iAddress) {
  return std::find(iFrames.begin(), iFrames.end(), iAddress) != iFrames.end();
}

// The report as this frame asks for it, with the return address into the caller.
[[gnu::noinline]] std::string ReportFromHere(const std::string& iThread, std::string& oOwnReturnAddress) {
  // Notes the address to which this function will return, a frame that belongs to the asking
  // thread. The test uses it to prove that the report does not show the asker's stack. The
  // function must stay a real call for this, which the attribute and the empty asm statement at
  // the end ensure.
  char text[32];
  std::snprintf(text, sizeof text, "[%p]", __builtin_return_address(0));
  oOwnReturnAddress = text;
  std::string report = BuildThreadBugReport(iThread, "Frozen in test", 2000);
  asm volatile("" ::: "memory");
  return report;
}

}  // namespace

TEST(ThreadStack, TakenFromTheNamedThreadNotFromTheAsker) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds the stack signal back from the parked thread";
#endif
  TStackProbe probe("Stack probe", false);
  std::vector<void*> frames;
  uint32_t id = 0;
  std::string error;
  ASSERT_TRUE(CaptureThreadStack("Stack probe", 2000, frames, id, error)) << error;
  EXPECT_EQ(id, probe.ThreadID.load());
  // The probe is still inside Park, so its return address must be one of the frames, value for
  // value.
  EXPECT_TRUE(HasFrame(frames, probe.ReturnAddress)) << probe.ReturnAddressText();

  std::string ownReturnAddress;
  const std::string report = ReportFromHere("Stack probe", ownReturnAddress);
  EXPECT_NE(report.find("thread          : Stack probe (ID " + std::to_string(probe.ThreadID) + ")"), std::string::npos)
      << report;
  EXPECT_NE(report.find("reason          : Frozen in test"), std::string::npos);
  EXPECT_NE(report.find(probe.ReturnAddressText()), std::string::npos) << report;
  // The address of the asker's own frame would appear if the stack had been taken in the calling
  // thread.
  EXPECT_EQ(report.find(ownReturnAddress), std::string::npos) << report;
  // The thread goes on where it was stopped.
  EXPECT_FALSE(probe.Left);
}

TEST(ThreadStack, ANameNoThreadHasIsNoStack) {
  std::vector<void*> frames;
  // Starts at 7 to show that a failed search sets the ID back to 0.
  uint32_t id = 7;
  std::string error;
  EXPECT_FALSE(CaptureThreadStack("Nobody here", 100, frames, id, error));
  EXPECT_EQ(error, "no thread of that name is running");
  EXPECT_EQ(id, 0u);
  const std::string report = BuildThreadBugReport("Nobody here", "Frozen in test", 100);
  // The line ends right behind the name: with no thread found, the report gives no ID. The reason
  // for the missing stack stands where the frames would be.
  EXPECT_NE(report.find("thread          : Nobody here\n"), std::string::npos) << report;
  EXPECT_NE(report.find("call stack:\n  (not available: no thread of that name is running)\n"), std::string::npos)
      << report;
}

TEST(ThreadStack, AThreadThatDoesNotAnswerIsWaitedForOnlyAWhile) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds the stack signal back from the parked thread";
#endif
  std::vector<void*> frames;
  uint32_t id = 0;
  std::string error;
  {
    // This thread exists and has a name but blocks signals, so the search succeeds and the capture
    // runs into its limit of 200 ms. The ID is filled in all the same, and the frames stay empty.
    // The block ends the thread before the next probe starts.
    TStackProbe deaf("Deaf probe", true);
    EXPECT_FALSE(CaptureThreadStack("Deaf probe", 200, frames, id, error));
    EXPECT_EQ(error, "the thread did not answer within 200 ms");
    EXPECT_EQ(id, deaf.ThreadID.load());
    EXPECT_TRUE(frames.empty());
  }
  // The withdrawn request leaves nothing behind for the next one.
  TStackProbe probe("Stack probe", false);
  ASSERT_TRUE(CaptureThreadStack("Stack probe", 2000, frames, id, error)) << error;
  EXPECT_TRUE(HasFrame(frames, probe.ReturnAddress));
}

namespace {

[[gnu::noinline]] void CrashWith(int iSignal) {
  if (iSignal == SIGSEGV) {
    // A real write through a null pointer makes the kernel send the signal, as in a true crash.
    // volatile keeps the compiler from dropping the write.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (iSignal == SIGABRT) std::abort();
  // The remaining signals are sent by hand, without the fault that normally causes them.
  raise(iSignal);
}

}  // namespace

// Name is the text expected in the reason line of the report and also the ending of the test's
// name.
struct TCrashCase {
  int Signal;
  const char* Name;
};

class BugReportCrashDeathTest : public ::testing::TestWithParam<TCrashCase> {};

TEST_P(BugReportCrashDeathTest, FatalSignalWritesAReportAndStillKills) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& c = GetParam();
  const auto folder = TestFolder();
  const auto path = folder / "bugreport.txt";
  // A report left by an earlier run must not stand in for the one the child has to write.
  std::filesystem::remove(path);
  // The child has to die from the same signal even though a handler is installed: a handler that
  // ended the process with an exit code would fail here. The report is then read by the parent, so
  // it must be complete on disk before the child is gone.
  EXPECT_EXIT(
      {
        InstallCrashHandler(path.string());
        CrashWith(c.Signal);
      },
      ::testing::KilledBySignal(c.Signal), "");
  const std::string report = ToolsReadFile(path);
  EXPECT_NE(report.find("crash report"), std::string::npos);
  EXPECT_NE(report.find("reason          : " + std::string(c.Name)), std::string::npos) << report;
  EXPECT_NE(report.find("program version : " + GetProgramVersionString(true, true)), std::string::npos);
  EXPECT_NE(report.find("call stack:\n"), std::string::npos);
  EXPECT_NE(report.find("libc.so"), std::string::npos) << report;
  // No temporary file may be left beside the report.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  std::filesystem::remove_all(folder);
}

// The last argument names the cases after their signals, so a failure reads as SIGBUS and not as
// an index. Test names have to be unique and may not contain blanks, which these names satisfy.
INSTANTIATE_TEST_SUITE_P(Signals, BugReportCrashDeathTest,
                         ::testing::Values(TCrashCase{SIGSEGV, "SIGSEGV"}, TCrashCase{SIGABRT, "SIGABRT"},
                                           TCrashCase{SIGFPE, "SIGFPE"}, TCrashCase{SIGILL, "SIGILL"},
                                           TCrashCase{SIGBUS, "SIGBUS"}),
                         [](const ::testing::TestParamInfo<TCrashCase>& iInfo) { return std::string(iInfo.param.Name); });
