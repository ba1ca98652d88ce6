/*
 * Drives string lists made by TStringsAdapter through their interface and compares whole contents
 * with ToStringArray. Many cases build a list from fixed lines, run one operation and also check
 * what must stay as it was, such as data words, order or the lines after an error. Some adapters
 * wrap an outside TStringList, whose OnChange counts notifications. Several thread tests give the
 * list a TWaitCountingMutex: the test holds the lock through the list, waits until the other
 * thread is stuck on it, checks that nothing happened, releases the lock and joins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/lists/StringsAdapter.h"

using namespace skarvel;

namespace {

using TLines = std::vector<std::string>;

// Takes the lines as they stand, without splitting or quoting, so a test can state contents as
// plain arrays. Each call makes an independent list.
IStringsPtr ListOf(const TLines& iLines) {
  IStringsPtr list = TStringsAdapter::Create();
  list->AddStringArray(iLines);
  return list;
}

// Reads in binary mode so that CR LF pairs arrive as two bytes on Windows too and can be compared
// exactly. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Opening truncates an earlier file. The stream closes when the function returns, so a list can
// load the file right after; zero bytes inside iBytes are written too, because the string carries
// its length.
void WriteFile(const std::filesystem::path& iPath, const std::string& iBytes) {
  std::ofstream file(iPath, std::ios::binary);
  file << iBytes;
}

// A mutex that counts the threads that found it taken and wait for it, so a
// test can see that a writer is blocked without sleeping.
class TWaitCountingMutex final : public IMutex {
public:
  // Tries first, so a free lock, or one the calling thread may take again, is not counted. The
  // count goes up before the blocking call and comes down after it, so a test that holds the lock
  // and sees a count above zero knows that another thread failed to get it.
  void Lock() override {
    if (fInner.TryLock()) return;
    ++fWaiting;
    fInner.Lock();
    --fWaiting;
  }
  bool LockWithTimeout(uint32_t iTimeout) override { return fInner.LockWithTimeout(iTimeout); }
  bool TryLock() override { return fInner.TryLock(); }
  void Unlock() override { fInner.Unlock(); }
  int Waiting() const { return fWaiting.load(); }
  // Returns once another thread waits for the lock, or when it finished without having to.
  void WaitForWaiterOr(const std::atomic<bool>& iFinished) const {
    while (fWaiting.load() == 0 && !iFinished.load()) std::this_thread::yield();
  }

private:
  // Has to let its owner lock again: tests call the list from the thread that already holds this
  // mutex through an enumerator or BeginWrite.
  TMutex fInner;
  std::atomic<int> fWaiting{0};
};

}  // namespace

// ---------------------------------------------------------------- name=value lines

TEST(StringsNameValue, EmptyValueAddsNothingButOrEmptyKeepsTheName) {
  auto list = ListOf({"x=1"});
  // A has no line yet, so the empty value leaves nothing to remove and nothing is added;
  // AddValueOrEmpty is the call that can store "A=".
  list->AddValue("A", "");
  EXPECT_EQ(list->ToStringArray(), (TLines{"x=1"}));
  list->AddValueOrEmpty("A", "");
  EXPECT_EQ(list->ToStringArray(), (TLines{"x=1", "A="}));
  EXPECT_EQ(list->IndexOfName("a"), 1);
}

TEST(StringsNameValue, SettingReplacesInPlaceAppendsOrRemoves) {
  auto list = ListOf({"a=1", "plain", "b=2"});
  // The name is matched without case, yet the whole line is rewritten, so "a=1" becomes "A=9" with
  // the new spelling. c is missing and goes to the end.
  list->AddValue("A", "9")->AddValue("c", "3");
  EXPECT_EQ(list->ToStringArray(), (TLines{"A=9", "plain", "b=2", "c=3"}));
  list->SetValue("B", "");
  EXPECT_EQ(list->ToStringArray(), (TLines{"A=9", "plain", "c=3"}));
}

TEST(StringsNameValue, LookupIgnoresCaseUnlessCaseSensitive) {
  struct TCase {
    std::string Line, Key;
    bool CaseSensitive;
    std::string Expected;
  };
  // Case is folded beyond ASCII, and the first "=" splits the line: "a=b=c" has the value "b=c". A
  // missing name and a line without "=" both give an empty string, so GetValue alone cannot tell
  // them from an empty value.
  const TCase cases[] = {
      {"KEY=1", "key", false, "1"},
      {"KEY=1", "key", true, ""},
      {"KEY=1", "KEY", true, "1"},
      {"ÄRGER=x", "ärger", false, "x"},
      {"ΣΟΦΙΑ=y", "σοφια", false, "y"},
      {"Čaj=z", "čAJ", false, "z"},
      {"a=b=c", "a", false, "b=c"},
      {"=v", "", false, "v"},
      {"noseparator", "noseparator", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line + " / " + c.Key);
    auto list = ListOf({c.Line});
    list->SetCaseSensitive(c.CaseSensitive);
    EXPECT_EQ(list->GetValue(c.Key), c.Expected);
  }
}

TEST(StringsNameValue, NamesAndValuesOfLines) {
  auto list = ListOf({"a=1", "no separator", "=x", "b="});
  EXPECT_EQ(list->GetName(0), "a");
  EXPECT_EQ(list->GetValueFromIndex(0), "1");
  EXPECT_EQ(list->GetName(1), "");
  EXPECT_EQ(list->GetValueFromIndex(1), "");
  EXPECT_EQ(list->GetName(2), "");
  EXPECT_EQ(list->GetValueFromIndex(2), "x");
  EXPECT_EQ(list->GetAllValues()->ToStringArray(), (TLines{"1", "", "x", ""}));
}

TEST(StringsNameValue, SetValueFromIndexLeavesAnEqualValueUntouched) {
  TStringList outside;
  outside.Add("a=Value");
  int changes = 0;
  // Counts the notifications of the wrapped list. The counter and outside are declared before the
  // adapter and therefore outlive it.
  outside.OnChange = [&] { ++changes; };
  auto list = TStringsAdapter::Create(outside);

  list->SetValueFromIndex(0, "Value");
  EXPECT_EQ(changes, 0);
  list->SetValueFromIndex(0, "value");  // compared with case
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(outside.Get(0), "a=value");
  list->SetValueFromIndex(0, "");
  EXPECT_EQ(outside.Count(), 0);
}

TEST(StringsNameValue, DataWordsTravelWithTheirLines) {
  auto list = TStringsAdapter::Create();
  list->AddObject("one", 1);
  list->AddObject("two", 2);
  list->SetItem(0, "uno");
  auto copy = TStringsAdapter::Create();
  copy->AddStrings(list);
  EXPECT_EQ(copy->GetData(0), 1u);
  EXPECT_EQ(copy->GetData(1), 2u);
  EXPECT_EQ(list->Clone()->GetData(1), 2u);
  EXPECT_EQ(copy->GetItem(0), "uno");
}

// Two lists copied into each other on two threads: each copy may hold only
// one list's lock at a time, or the two threads wait for each other for ever.
TEST(StringsCopies, ListsCopiedIntoEachOtherOnTwoThreadsFinish) {
  auto a = TStringsAdapter::Create();
  auto b = TStringsAdapter::Create();
  a->Add("a");
  b->Add("b");
  struct TRun {
    std::atomic<int> Finished{0};
  };
  // Held by shared pointer because the threads are detached: if they hang, the test returns first,
  // and the counter must still exist for them. The lists are kept alive the same way by the
  // copier's parameters.
  auto run = std::make_shared<TRun>();
  auto copier = [run](IStringsPtr iTarget, IStringsPtr iSource, bool iAssign) {
    // AddStrings is followed by Clear so that the target does not pile up its source's lines over
    // 20000 rounds.
    for (int i = 0; i < 20000; ++i) iAssign ? iTarget->Assign(iSource) : (iTarget->AddStrings(iSource), iTarget->Clear());
    run->Finished.fetch_add(1);
  };
  // Detached, so that a deadlock fails the test instead of hanging the program.
  for (bool assign : {true, false}) {
    std::thread(copier, a, b, assign).detach();
    std::thread(copier, b, a, assign).detach();
  }
  // Polls up to 600 times 50 ms, which is 30 seconds, and leaves early once the four threads have
  // counted themselves.
  for (int waited = 0; waited < 600 && run->Finished.load() < 4; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(run->Finished.load(), 4) << "copies waited for each other";
  // Whatever the interleaving, no copy made up or tore a line.
  for (const auto& list : {a, b})
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_TRUE(list->GetItem(i) == "a" || list->GetItem(i) == "b");
}

// ---------------------------------------------------------------- sorted lists

TEST(StringsSorted, KeepsCaseInsensitiveOrderAndIgnoresEqualLines) {
  auto list = ListOf({"b", "C", "a"});
  list->SetSorted(true);
  EXPECT_TRUE(list->GetSorted());
  list->Add("B")->Add("d")->Add("A");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b", "C", "d"}));
  EXPECT_EQ(list->IndexOf("c"), 2);
  EXPECT_EQ(list->IndexOf("e"), -1);

  // With case taken into account "B" no longer equals "b", so the same Add that was ignored before
  // now inserts.
  list->SetCaseSensitive(true);
  list->Add("B");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "B", "b", "C", "d"}));  // ties: upper case first
}

TEST(StringsSorted, RefusesPlacingLinesByIndex) {
  auto list = ListOf({"b", "a"});
  list->SetSorted(true);
  const std::function<void()> operations[] = {
      [&] { list->Insert(0, "z"); },
      [&] { list->SetItem(0, "z"); },
      [&] { list->Shuffle(); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      FAIL() << "no error";
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), "Operation not allowed on Sorted string list");
    }
    EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b"}));
  }
}

TEST(StringsSorted, SettingAValueKeepsTheOrder) {
  auto list = ListOf({"m=1", "c=2"});
  list->SetSorted(true);
  // Unlike SetItem, setting values is allowed on a sorted list, since the list picks the place:
  // "m=1" becomes "m=0", "a=5" lands in front, and index 0 then means that new line.
  list->AddValue("m", "0")->AddValue("a", "5");
  list->SetValueFromIndex(0, "6");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a=6", "c=2", "m=0"}));
  EXPECT_EQ(list->IndexOf("m=0"), 2);
}

TEST(StringsSorted, WrappedListsReportUnsorted) {
  TStringList outside;
  auto list = TStringsAdapter::Create(outside);
  list->SetSorted(true);
  EXPECT_FALSE(list->GetSorted());
  EXPECT_FALSE(outside.Sorted());
}

// ---------------------------------------------------------------- index errors

TEST(StringsIndexErrors, RaiseListErrorLeaveTheListAndTheLock) {
  auto list = TStringsAdapter::Create();
  list->AddStringArray({"a=1", "b=2"});
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  // With two lines the valid indexes are 0 and 1, while Insert also takes 2. The message carries
  // the index as passed, negative ones included.
  const TCase cases[] = {
      {"GetItem -1", [&] { list->GetItem(-1); }, "List index out of bounds (-1)"},
      {"GetItem 2", [&] { list->GetItem(2); }, "List index out of bounds (2)"},
      {"SetItem", [&] { list->SetItem(5, "x"); }, "List index out of bounds (5)"},
      {"Delete", [&] { list->Delete(2); }, "List index out of bounds (2)"},
      {"Insert", [&] { list->Insert(3, "x"); }, "List index out of bounds (3)"},
      {"GetData", [&] { list->GetData(7); }, "List index out of bounds (7)"},
      {"GetName", [&] { list->GetName(2); }, "List index out of bounds (2)"},
      {"GetValueFromIndex", [&] { list->GetValueFromIndex(-3); }, "List index out of bounds (-3)"},
      {"SetValueFromIndex", [&] { list->SetValueFromIndex(2, "v"); }, "List index out of bounds (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Call();
      FAIL() << "no error";
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(list->ToStringArray(), (TLines{"a=1", "b=2"}));
    bool otherThreadGotLock = false;
    // The check needs another thread, because the mutex may let its own thread in again and a
    // forgotten lock would then go unseen. Unlocking happens on the thread that locked, and join
    // makes the plain bool ready to read.
    std::thread([&] {
      otherThreadGotLock = list->Mutex()->TryLock();
      if (otherThreadGotLock) list->Mutex()->Unlock();
    }).join();
    EXPECT_TRUE(otherThreadGotLock);
  }
  list->Insert(2, "c");  // the count appends
  EXPECT_EQ(list->GetItem(2), "c");
}

// ---------------------------------------------------------------- text forms

TEST(StringsCommaText, SplitsAtCommasAndBlanksOutsideQuotes) {
  struct TCase {
    std::string Text;
    TLines Lines;
  };
  // Blanks around an item are dropped, and they separate items where no comma stands. A comma
  // outside quotes closes an item, so "a,,b" and "a," hold an empty line. In quotes a doubled
  // quote stands for one; after a closing quote a new item may begin at once, and a missing
  // closing quote lets the item run to the end.
  const TCase cases[] = {
      {R"(a b,"c d")", {"a", "b", "c d"}},
      {"  a ,  b  ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {R"("x""y",z)", {"x\"y", "z"}},
      {R"("p,q")", {"p,q"}},
      {R"("a"b)", {"a", "b"}},
      {R"("open)", {"open"}},
      {R"("")", {""}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto list = TStringsAdapter::Create();
    list->SetCommaText(c.Text);
    EXPECT_EQ(list->ToStringArray(), c.Lines);
  }
}

TEST(StringsCommaText, QuotesLinesThatNeedIt) {
  struct TCase {
    TLines Lines;
    std::string Text;
  };
  // A single empty line has to be written as a quoted pair, since an empty text means an empty
  // list. Two empty lines need no quotes: the comma between them already says two. Tabs, blanks,
  // commas and quotes force quoting, "ü" does not.
  const TCase cases[] = {
      {{"a b", "c"}, R"("a b",c)"},
      {{"x\"y"}, R"("x""y")"},
      {{"p,q", "tab\tin"}, "\"p,q\",\"tab\tin\""},
      {{""}, R"("")"},
      {{"", ""}, ","},
      {{}, ""},
      {{"ü", "plain"}, "ü,plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ListOf(c.Lines)->GetCommaText(), c.Text);
  }
}

TEST(StringsCommaText, RoundTripsKeepEveryLine) {
  const TLines cases[] = {
      {"a b", "c"},  {""},         {"", ""},          {"", "a"},          {"a", ""},   {"a", "", ""},
      {"x\"y", "\"", "p,q", "tab\there", " lead", "trail "}, {"line\r\nbreak"}, {"a=1", "b = 2"}, {},
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(::testing::PrintToString(lines));
    auto list = TStringsAdapter::Create();
    list->SetCommaText(ListOf(lines)->GetCommaText());
    EXPECT_EQ(list->ToStringArray(), lines);
  }
}

TEST(StringsText, SplitsAtEveryKindOfLineBreak) {
  struct TCase {
    std::string Text;
    TLines Lines;
  };
  // CR LF counts as one break. A break ends a line instead of starting another, so "a\r\n" is one
  // line and "\r\n" alone is one empty line.
  const TCase cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Text));
    auto list = TStringsAdapter::Create();
    list->SetText(c.Text);
    EXPECT_EQ(list->ToStringArray(), c.Lines);
  }
  EXPECT_EQ(ListOf({"a", "", "b"})->GetText(), "a\r\n\r\nb\r\n");
  EXPECT_EQ(ListOf({"a", "b"})->Join(", "), "a, b");
}

// ---------------------------------------------------------------- combining lists

TEST(StringsCombine, MergeValuesMovesMergedNamesToTheEnd) {
  auto list = ListOf({"x=1", "y=3"});
  // The old "x=1" is removed and "x=2" appended, so the merged line leaves its place. In the
  // second merge "Y=4" replaces "y=3" by name without regard to case.
  list->MergeValues(ListOf({"x=2"}));
  EXPECT_EQ(list->ToStringArray(), (TLines{"y=3", "x=2"}));
  list->MergeValues(ListOf({"Y=4", "z=5"}));
  EXPECT_EQ(list->ToStringArray(), (TLines{"x=2", "Y=4", "z=5"}));
}

TEST(StringsCombine, UnionIsSortedWithoutDuplicatesOfTheOther) {
  // "A" equals "a" without case, and this list's spelling stays. The result is put in order once
  // but is not a sorted list, so lines may still be placed by index.
  auto result = ListOf({"b", "a"})->Union(ListOf({"A", "c"}));
  EXPECT_EQ(result->ToStringArray(), (TLines{"a", "b", "c"}));
  EXPECT_FALSE(result->GetSorted());
}

TEST(StringsCombine, IntersectKeepsOrderAndDuplicatesOfThisList) {
  auto result = ListOf({"c", "a", "B", "a", "d"})->Intersect(ListOf({"A", "b", "c"}));
  EXPECT_EQ(result->ToStringArray(), (TLines{"c", "a", "B", "a"}));
}

TEST(StringsCombine, AssignAndAddStringsOfItself) {
  auto list = ListOf({"a", "b"});
  // Clearing the target before reading the source would lose both lines here; adding a list to
  // itself must likewise stop at the two lines it had at the start.
  list->Assign(list);
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b"}));
  list->AddStrings(list);
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b", "a", "b"}));
  list->Assign(ListOf({"z"}));
  EXPECT_EQ(list->ToStringArray(), (TLines{"z"}));
}

TEST(StringsCombine, WriteBracketNotifiesAWrappedListOnce) {
  TStringList outside;
  int changes = 0;
  outside.OnChange = [&] { ++changes; };
  auto list = TStringsAdapter::Create(outside);
  list->AddStrings(ListOf({"a", "b", "c"}));
  EXPECT_EQ(changes, 1);
  list->SetCommaText("x,y");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(outside.GetCommaText(), "x,y");
}

// ---------------------------------------------------------------- ordering

TEST(StringsOrder, SortNaturalComparesDigitRunsAsNumbers) {
  auto list = TStringsAdapter::Create();
  list->AddObject("track10", 10);
  list->AddObject("Track2", 2);
  list->AddObject("track1", 1);
  list->SortNatural();
  EXPECT_EQ(list->ToStringArray(), (TLines{"track1", "Track2", "track10"}));
  EXPECT_EQ(list->GetData(2), 10u);
}

TEST(StringsOrder, CustomSortSurvivesFaultyComparisons) {
  TLines lines;
  // 7919 and 200 share no factor, so this gives each number from 0 to 199 once, in mixed order.
  for (int i = 0; i < 200; ++i) lines.push_back(std::to_string(i * 7919 % 200));
  auto list = ListOf(lines);
  // The order that comes out is unspecified; sorting both sides shows that no line was lost or
  // doubled. A std::sort with such a comparison would have undefined behaviour.
  list->CustomSort([](const std::string&, const std::string&) { return -1; });  // contradicts itself
  auto sorted = list->ToStringArray();
  std::sort(sorted.begin(), sorted.end());
  auto expected = lines;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);

  const auto before = list->ToStringArray();
  EXPECT_THROW(list->CustomSort([](const std::string&, const std::string&) -> int { throw EConvertError("bad"); }),
               EConvertError);
  EXPECT_EQ(list->ToStringArray(), before);
}

TEST(StringsOrder, CustomSortIsStable) {
  auto list = ListOf({"b1", "a1", "b2", "a2", "b3"});
  list->CustomSort([](const std::string& x, const std::string& y) { return x[0] - y[0]; });
  EXPECT_EQ(list->ToStringArray(), (TLines{"a1", "a2", "b1", "b2", "b3"}));
}

TEST(StringsOrder, ShufflePermutesLinesWithTheirData) {
  for (int count : {0, 1}) {
    auto list = TStringsAdapter::Create();
    for (int i = 0; i < count; ++i) list->AddObject("only", 7);
    list->Shuffle();
    EXPECT_EQ(list->GetCount(), count);
  }
  auto list = TStringsAdapter::Create();
  for (uint32_t i = 0; i < 100; ++i) list->AddObject("line" + std::to_string(i), i);
  list->Shuffle();
  std::vector<bool> seen(100, false);
  for (int i = 0; i < 100; ++i) {
    const uint32_t data = list->GetData(i);
    // Checked before data is used as an index into seen. A hundred different marks from a hundred
    // lines then prove a permutation.
    ASSERT_LT(data, 100u);
    EXPECT_EQ(list->GetItem(i), "line" + std::to_string(data));
    seen[data] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 100);
}

// ---------------------------------------------------------------- files

class StringsFile : public ::testing::Test {
protected:
  // A folder named after the running test keeps tests apart; removing it first clears what an
  // aborted run left behind.
  void SetUp() override {
    fFolder = std::filesystem::path(::testing::TempDir()) /
              ("strings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(fFolder);
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }
  std::filesystem::path fFolder;
};

TEST_F(StringsFile, LoadsUTF8AndUTF16ByTheirByteOrderMarksAndWindows1252WhereNotUTF8) {
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  // The literals are split because "\0" before "1" would read as one octal escape and a hex escape
  // would swallow a following "a". The length 16 keeps the zero bytes, at which a plain C string
  // would end.
  const TCase cases[] = {
      {"plain", "a=1\r\nü\n"},
      {"UTF-8 BOM", "\xEF\xBB\xBF" "a=1\r\nü\n"},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0=\0" "1\0\r\0\n\0\xFC\0\n\0", 16)},
      {"UTF-16 BE", std::string("\xFE\xFF" "\0a\0=\0" "1\0\r\0\n\0\xFC\0\n", 16)},
      {"Windows-1252", "a=1\r\n\xFC\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(fFolder / "in.txt", c.Bytes);
    auto list = ListOf({"old"});
    list->LoadFromFile((fFolder / "in.txt").string());
    EXPECT_EQ(list->ToStringArray(), (TLines{"a=1", "ü"}));
  }
  WriteFile(fFolder / "pair.txt", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));  // one character beyond 16 bits
  auto list = TStringsAdapter::Create();
  list->LoadFromFile((fFolder / "pair.txt").string());
  EXPECT_EQ(list->ToStringArray(), (TLines{"\xF0\x9F\x98\x80"}));
}

TEST_F(StringsFile, SavesEachLineWithCRLFReplacingTheFile) {
  const auto path = fFolder / "out.txt";
  WriteFile(path, "previous content that is longer");
  ListOf({"a", "", "ü"})->SaveToFile(path.string());
  EXPECT_EQ(ReadFile(path), "a\r\n\r\nü\r\n");
  // One entry in the folder means that saving left no temporary file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fFolder), std::filesystem::directory_iterator()), 1);
}

TEST_F(StringsFile, ReportsFileErrors) {
  auto list = ListOf({"keep"});
  EXPECT_THROW(list->LoadFromFile((fFolder / "missing.txt").string()), EFileError);
  // A failed load from a file keeps the old lines, unlike a failed Load from a value tree, which
  // has cleared them.
  EXPECT_EQ(list->ToStringArray(), (TLines{"keep"}));
  EXPECT_THROW(list->SaveToFile((fFolder / "no" / "such" / "folder.txt").string()), EFileError);
}

// ---------------------------------------------------------------- value tree

TEST(StringsValueTree, SaveGivesAnArrayOfTheLines) {
  auto list = ListOf({"b=1", "a", ""});
  const auto saved = list->Save();
  ASSERT_EQ(saved->GetType(), ptArray);
  EXPECT_EQ(saved->AsJSon(false, false), R"(["b=1","a",""])");
  auto loaded = ListOf({"old"});
  loaded->Load(saved);
  EXPECT_EQ(loaded->ToStringArray(), (TLines{"b=1", "a", ""}));
  EXPECT_TRUE(std::dynamic_pointer_cast<IPersistent>(list));
}

TEST(StringsValueTree, LoadTakesStringMembersOfAnObject) {
  auto list = ListOf({"old"});
  // Members that are not strings and empty strings are passed over, which leaves b, a and b2 in
  // source order. A plain value instead of an object clears the list without an error.
  list->Load(JSONToPersistentStorage(R"({"b":"1","n":5,"a":"x","gone":"","o":{},"b2":"2"})"));
  EXPECT_EQ(list->ToStringArray(), (TLines{"b=1", "a=x", "b2=2"}));
  for (const char* other : {"5", "null", "\"text\""}) {
    SCOPED_TRACE(other);
    list->Load(JSONToPersistentStorage(other));
    EXPECT_EQ(list->GetCount(), 0);
  }
}

TEST(StringsValueTree, WrongKindsRaiseAfterClearingAndKeepWhatCameBefore) {
  auto list = ListOf({"old"});
  try {
    list->Load(JSONToPersistentStorage(R"(["a","b",3,"c"])"));
    FAIL() << "no error";
  } catch (const EIntfCastError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
  }
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b"}));

  EXPECT_THROW(list->LoadMap(JSONToPersistentStorage(R"(["a"])")), EIntfCastError);
  EXPECT_EQ(list->GetCount(), 0);
  // LoadMap is stricter than Load: a member that is not a string raises, where Load skips it. x
  // was added before y failed and stays; z is not reached.
  EXPECT_THROW(list->LoadMap(JSONToPersistentStorage(R"({"x":"1","y":true,"z":"3"})")), EIntfCastError);
  EXPECT_EQ(list->ToStringArray(), (TLines{"x=1"}));
}

TEST(StringsValueTree, MapsComeOutInAlphabeticalOrderOfTheLines) {
  auto list = ListOf({"z=1", "a=2"});
  EXPECT_EQ(list->SaveMap()->GetNamesArray(), (TLines{"a", "z"}));
  list->Add("plain");
  list->Add("M=3");
  const auto map = list->SaveMap();
  // The lines sort as a=2, M=3, plain, z=1. "plain" has no name, so its entry sits third under the
  // empty name, and the fallback "?" is not used because that entry exists.
  EXPECT_EQ(map->GetNamesArray(), (TLines{"a", "M", "", "z"}));
  EXPECT_EQ(map->FindString("", "?"), "");

  auto loaded = TStringsAdapter::Create();
  loaded->LoadMap(JSONToPersistentStorage(R"({"z":"1","a":"2","e":""})"));
  EXPECT_EQ(loaded->ToStringArray(), (TLines{"z=1", "a=2"}));
}

// ---------------------------------------------------------------- XML

TEST(StringsXML, ItemsByTagOrAllChildren) {
  auto document = CreateXMLDocFromXML("<list><item>a</item><other>x</other><item>b c</item><item/></list>");
  auto list = ListOf({"old"});
  list->LoadFromXML(document->GetDocumentElement(), "item");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b c", ""}));
  list->LoadFromXML(document->GetDocumentElement(), "");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "x", "b c", ""}));
}

TEST(StringsXML, SaveToXMLGivesAnUnattachedElement) {
  auto document = CreateXMLDoc();
  const auto element = ListOf({"a", "<b&>"})->SaveToXML(document, "Lines", "Line");
  EXPECT_EQ(element->GetXML(false), "<Lines><Line>a</Line><Line>&lt;b&amp;&gt;</Line></Lines>");
  EXPECT_FALSE(document->GetDocumentElement());
  auto list = TStringsAdapter::Create();
  list->LoadFromXML(element, "Line");
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "<b&>"}));
}

TEST(StringsXML, MapItemsNeedANonEmptyName) {
  auto document = CreateXMLDocFromXML(
      "<map>"
      "<item><name>red</name><value>1</value></item>"
      "<item><value>2</value></item>"
      "<item><name>x</name><name>blue</name><value>0</value><value>3</value></item>"
      "<item><name></name><value>4</value></item>"
      "<other><name>no</name><value>5</value></other>"
      "</map>");
  auto list = ListOf({"old=1"});
  // Of two name or value children the last counts, so the third item gives blue=3. Items with a
  // missing or empty name and other tags are skipped.
  list->LoadMapFromXML(document->GetDocumentElement(), "item", "name", "value", false);
  EXPECT_EQ(list->ToStringArray(), (TLines{"red=1", "blue=3"}));

  document = CreateXMLDocFromXML(R"(<map><e k="a" v="1"/><e k="" v="2"/><e v="3"/><e k="b"/><e k="c" v="4"/></map>)");
  list->LoadMapFromXML(document->GetDocumentElement(), "e", "k", "v", true);
  EXPECT_EQ(list->ToStringArray(), (TLines{"a=1", "c=4"}));
}

TEST(StringsXML, MapRoundTripInBothForms) {
  // "plain" and "=nameless" have no name and are left out; the rest is written in the order a, m,
  // z.
  auto list = ListOf({"z=1", "a=2", "plain", "=nameless", "m=x=y"});
  for (bool attributes : {true, false}) {
    SCOPED_TRACE(attributes);
    auto document = CreateXMLDoc();
    const auto node = list->SaveMapAsXML(document, "Map", "Entry", "Name", "Value", attributes);
    EXPECT_EQ(node->GetXML(false), attributes ? R"(<Map><Entry Name="a" Value="2"/><Entry Name="m" Value="x=y"/>)"
                                                R"(<Entry Name="z" Value="1"/></Map>)"
                                              : "<Map><Entry><Name>a</Name><Value>2</Value></Entry>"
                                                "<Entry><Name>m</Name><Value>x=y</Value></Entry>"
                                                "<Entry><Name>z</Name><Value>1</Value></Entry></Map>");
    auto loaded = TStringsAdapter::Create();
    loaded->LoadMapFromXML(node, "Entry", "Name", "Value", attributes);
    EXPECT_EQ(loaded->ToStringArray(), (TLines{"a=2", "m=x=y", "z=1"}));
  }
}

// ---------------------------------------------------------------- threads

TEST(StringsThreads, ConcurrentWritersAndReadersSeeWholeOperations) {
  auto list = TStringsAdapter::Create();
  constexpr int COUNT = 500;
  std::atomic<bool> readerFailed{false};
  std::atomic<bool> writersDone{false};

  auto adder = [&](const std::string& iPrefix) {
    for (int i = 0; i < COUNT; ++i) list->Add(iPrefix + std::to_string(i));
  };
  auto merger = [&] {
    for (int i = 0; i < COUNT; ++i) list->MergeValues(ListOf({"m=" + std::to_string(i)}));
  };
  auto reader = [&] {
    bool mergedSeen = false;
    int lastMerged = -1;
    while (!writersDone) {
      // lastA starts anew in each pass, since a pass reads the list from the top. lastMerged lives
      // across passes, as a merged number may not go down from one pass to the next.
      int merged = 0, lastA = -1;
      // The loop holds the list's lock until it ends, so a pass sees one state.
      for (const auto& line : *list) {
        if (line.rfind("m=", 0) == 0) {
          ++merged;
          const int value = std::stoi(line.substr(2));
          if (value < lastMerged) readerFailed = true;
          lastMerged = value;
        } else if (line[0] == 'a') {
          const int value = std::stoi(line.substr(1));
          if (value != lastA + 1) readerFailed = true;  // one thread's adds stay in order, none lost
          lastA = value;
        }
      }
      // Merging removes and appends in one step: never two lines of the name, never none once there was one.
      if (merged > 1 || (mergedSeen && merged == 0)) readerFailed = true;
      mergedSeen = mergedSeen || merged == 1;
      std::this_thread::yield();  // let the writers in between two loops
    }
  };

  std::thread readerThread(reader);
  std::thread a(adder, "a"), b(adder, "b"), m(merger);
  a.join();
  b.join();
  m.join();
  writersDone = true;
  readerThread.join();

  EXPECT_FALSE(readerFailed);
  auto lines = list->ToStringArray();
  // 500 lines from each adder plus the single m line that the merges leave: 1001.
  ASSERT_EQ(lines.size(), 2u * COUNT + 1);
  // Each adder's lines in its own order.
  for (const char* prefix : {"a", "b"}) {
    TLines own;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(own), [&](const std::string& l) { return l[0] == prefix[0]; });
    ASSERT_EQ(own.size(), static_cast<size_t>(COUNT));
    for (int i = 0; i < COUNT; ++i) EXPECT_EQ(own[i], prefix + std::to_string(i));
  }
  TLines expected;
  for (int i = 0; i < COUNT; ++i) {
    expected.push_back("a" + std::to_string(i));
    expected.push_back("b" + std::to_string(i));
  }
  expected.push_back("m=" + std::to_string(COUNT - 1));
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(StringsThreads, AnEnumeratorMakesWritersOfOtherThreadsWait) {
  auto mutex = std::make_shared<TWaitCountingMutex>();
  auto list = TStringsAdapter::CreateWithMutex(mutex);
  list->AddStringArray({"a", "b"});
  std::atomic<bool> writerDone{false};
  std::thread writer;
  TLines seen;
  for (const auto& line : *list) {
    seen.push_back(line);
    // Started in the first pass alone; assigning to a thread that is still joinable would end the
    // program.
    if (seen.size() == 1) {
      writer = std::thread([&] {
        list->Add("c");
        writerDone = true;
      });
      mutex->WaitForWaiterOr(writerDone);
      EXPECT_FALSE(writerDone);
      // Still the owner: the loop's own thread may read and write.
      EXPECT_EQ(list->GetCount(), 2);
    }
  }
  // Joined after the loop, because the writer cannot get the lock until the enumerator is gone;
  // joining inside would wait for ever.
  writer.join();
  EXPECT_TRUE(writerDone);
  EXPECT_EQ(seen, (TLines{"a", "b"}));
  EXPECT_EQ(list->ToStringArray(), (TLines{"a", "b", "c"}));
}

TEST(StringsThreads, EnumeratorHoldsTheLockUntilReleased) {
  auto mutex = std::make_shared<TWaitCountingMutex>();
  auto list = TStringsAdapter::CreateWithMutex(mutex);
  auto enumerator = list->GetEnumerator();
  std::atomic<bool> writerDone{false};
  std::thread writer([&] {
    list->Add("x");
    writerDone = true;
  });
  mutex->WaitForWaiterOr(writerDone);
  EXPECT_FALSE(enumerator->MoveNext());  // the count is read anew each time
  EXPECT_FALSE(writerDone);
  // MoveNext returning false did not free the lock; dropping the enumerator does, and it has to
  // come before join.
  enumerator.reset();
  writer.join();
  EXPECT_EQ(list->ToStringArray(), (TLines{"x"}));
}

TEST(StringsThreads, ASharedMutexLocksEveryListHoldingIt) {
  auto mutex = std::make_shared<TWaitCountingMutex>();
  auto first = TStringsAdapter::CreateWithMutex(mutex);
  auto second = TStringsAdapter::CreateWithMutex(mutex);
  TStringList outside;
  auto wrapped = TStringsAdapter::Create(outside, mutex);
  first->BeginRead();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    second->Add("s");
    wrapped->Add("w");
    done = true;
  });
  // The writer is stuck at second's Add and has not reached wrapped, so outside can be read
  // directly without the lock.
  mutex->WaitForWaiterOr(done);
  EXPECT_FALSE(done);
  EXPECT_EQ(outside.Count(), 0);
  first->EndRead();
  writer.join();
  EXPECT_EQ(second->GetItem(0), "s");
  EXPECT_EQ(outside.Get(0), "w");
}

TEST(StringsThreads, BeginWriteGroupsOperations) {
  auto mutex = std::make_shared<TWaitCountingMutex>();
  auto list = TStringsAdapter::CreateWithMutex(mutex);
  EXPECT_TRUE(list->BeginWrite());
  list->Add("1");
  std::atomic<bool> readerDone{false};
  int countSeen = -1;
  std::thread reader([&] {
    countSeen = list->GetCount();
    readerDone = true;
  });
  // The reader asks for the count while one line is in; it gets 2, as it waits until EndWrite.
  mutex->WaitForWaiterOr(readerDone);
  list->Add("2");
  EXPECT_FALSE(readerDone);
  list->EndWrite();
  reader.join();
  EXPECT_EQ(countSeen, 2);
}
