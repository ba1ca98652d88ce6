// The instance's attribute definitions and its recycle bin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/MemoryConfiguration.h"
#include "Classes/lists/StringsAdapter.h"
#include "PlaylistFixtures.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Tests build lists through Define and keep the attribute it returns, which is the very object in
// the list. Files go to the root folder of the test instance.
class StandardAttributesTest : public ::testing::Test {
protected:
  TTestInstance fInstance;

  std::shared_ptr<TStandardAttributeList> NewList() { return CreateInstanceObject<TStandardAttributeList>(fInstance); }
  IStandardAttributePtr Define(const std::shared_ptr<TStandardAttributeList>& iList, const std::string& iName,
                               TAttributeKind iKind, std::vector<std::string> iValues = {}) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
    attribute->SetName(iName);
    attribute->SetKind(iKind);
    for (const auto& value : iValues) attribute->GetValues()->Add(value);
    iList->Add(attribute);
    return attribute;
  }
  std::string File(const std::string& iName) { return fInstance.GetRootFolder() + iName; }
};

// Copying into a vector lets one comparison check the count, the order and the text, and a failure
// prints both lists.
std::vector<std::string> Lines(const IStringsPtr& iList) {
  std::vector<std::string> result;
  for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i));
  return result;
}

}  // namespace

TEST_F(StandardAttributesTest, TheFileLeavesDefaultsOut) {
  auto list = NewList();
  Define(list, "Mood", akDropDownList, {"calm", "lively"});
  Define(list, "Era", akSingleLine);
  list->SaveToFile(File("StandardAttributes.xml"));
  std::stringstream text;
  text << std::ifstream(File("StandardAttributes.xml")).rdbuf();
  const std::string xml = text.str();
  EXPECT_NE(xml.find("<StandardAttributes>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<StandardAttribute Name=\"Mood\" Kind=\"DropDownList\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Value>calm</Value>"), std::string::npos) << xml;
  // A single-line attribute without values is written with its name alone. Its kind is the default
  // and is left out, which the reader has to supply again.
  EXPECT_NE(xml.find("<StandardAttribute Name=\"Era\"/>"), std::string::npos) << xml;
  // All elements of this list have the same class, so none is written.
  EXPECT_EQ(xml.find("Class="), std::string::npos) << xml;

  auto loaded = NewList();
  loaded->LoadFromFile(File("StandardAttributes.xml"));
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetItem(0)->GetKind(), akDropDownList);
  EXPECT_EQ(Lines(loaded->GetItem(0)->GetValues()), (std::vector<std::string>{"calm", "lively"}));
  // Nothing in the file gives this kind: the missing attribute is read as akSingleLine.
  EXPECT_EQ(loaded->GetItem(1)->GetKind(), akSingleLine);
}

// The element name is not checked: even <Whatever> becomes a definition from its attributes.
// Missing parts take the defaults, here a single line without values.
TEST_F(StandardAttributesTest, EveryElementLoadsAsADefinition) {
  std::ofstream(File("in.xml")) << "<StandardAttributes><StandardAttribute Name=\"Only a name\"/>"
                                   "<Whatever Name=\"Other\" Kind=\"Check\"/></StandardAttributes>";
  auto list = NewList();
  list->LoadFromFile(File("in.xml"));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetKind(), akSingleLine);
  EXPECT_EQ(list->GetItem(0)->GetValues()->GetCount(), 0);
  EXPECT_EQ(list->GetItem(1)->GetKind(), akCheck);
  EXPECT_EQ(Lines(list->GetNames()), (std::vector<std::string>{"Only a name", "Other"}));
}

TEST_F(StandardAttributesTest, MergeAddsOnlyNewNamesIgnoringCase) {
  auto own = NewList();
  Define(own, "Mood", akDropDown, {"a"});
  auto other = NewList();
  // This name differs from the existing one only in case and so counts as present. The list keeps
  // its own definition, with kind akDropDown and not akCheck.
  Define(other, "mood", akCheck);
  auto era = Define(other, "Era", akSingleLine, {"x"});
  own->Merge(other);
  EXPECT_EQ(Lines(own->GetNames()), (std::vector<std::string>{"Mood", "Era"}));
  EXPECT_EQ(own->FindByName("mood"), nullptr);  // finding is exact
  EXPECT_EQ(own->FindByName("Mood")->GetKind(), akDropDown);
  // The merged definition is a copy: changing it leaves the other list alone.
  own->FindByName("Era")->GetValues()->Add("y");
  // The list now has x and y for Era, while the source still has only x.
  EXPECT_EQ(era->GetValues()->GetCount(), 1);
  own->Merge(own);  // merging a list into itself changes nothing
  EXPECT_EQ(own->GetCount(), 2);
}

// The text after the equals sign decides the kind. "check:" gives a check box, "select:" a fixed
// list split at semicolons, a plain list such as calm;lively an open drop-down, and an empty value
// a single line.
TEST_F(StandardAttributesTest, TheOlderFormBecomesDefinitions) {
  auto pairs = TStringsAdapter::Create();
  pairs->Add("Checked=check:");
  pairs->Add("Rotation=select:A;B;C");
  pairs->Add("Mood=calm;lively");
  pairs->Add("Note=");
  auto list = NewList();
  list->AddFromOldForm(pairs);
  ASSERT_EQ(list->GetCount(), 4);
  struct Expected {
    TAttributeKind Kind;
    std::vector<std::string> Values;
  } expected[] = {{akCheck, {}}, {akDropDownList, {"A", "B", "C"}}, {akDropDown, {"calm", "lively"}},
                  {akSingleLine, {}}};
  for (int i = 0; i < 4; ++i) {
    // Adds the index to a failure message, since the same two checks run for each of the four
    // pairs.
    SCOPED_TRACE(i);
    EXPECT_EQ(list->GetItem(i)->GetKind(), expected[i].Kind);
    EXPECT_EQ(Lines(list->GetItem(i)->GetValues()), expected[i].Values);
  }
}

// ---------------------------------------------------------------- recycle bin

namespace {

// Puts a configuration held in memory into the instance, so that a test can set the bin's size
// without a settings file.
class TConfiguredInstance : public TPlaylistTestInstance {
public:
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
};

class RecycleBinTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  // Members are set up in the order they are declared and destroyed in reverse. The clock scope
  // must stand before the instance, so that the instance is created and destroyed while the
  // virtual clock is in place.
  TClockScope fScope{fClock};
  TConfiguredInstance fInstance;

  RecycleBinTest() {
    RegisterPlaylistClasses(fInstance.PlaylistFactory());
    fInstance.PlaylistFactory().RegisterClass<TTimingItem>(IPlaylistItem::IID);
  }
  std::shared_ptr<TRecycleBinPlaylist> NewBin(const std::string& iSize) {
    // An empty size leaves the setting unwritten, which is how a test gets the default. The value
    // is written before the bin is created, so that the new bin finds it.
    if (!iSize.empty()) fInstance.Config->WriteString("Skarvel", "Options", "RecycleBinSize", iSize);
    return CreateInstanceObject<TRecycleBinPlaylist>(fInstance);
  }
  IPlaylistItemPtr Item(const std::string& iTitle) {
    auto item = CreateInstanceObject<TTimingItem>(fInstance);
    item->SetTitle(iTitle);
    item->SetDuration(10);
    return item;
  }
  std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
};

}  // namespace

TEST_F(RecycleBinTest, KeepsItsBoundByDroppingFromTheEnd) {
  auto bin = NewBin("3");
  for (const char* title : {"a", "b", "c"}) bin->Add(Item(title));
  bin->Insert(0, Item("new"));
  // The insert makes four items where three are allowed, so c goes from the end; the newest
  // deletions stand at the front.
  EXPECT_EQ(Titles(bin), (std::vector<std::string>{"new", "a", "b"}));
  bin->Add(Item("late"));  // added at the end, dropped at once
  EXPECT_EQ(Titles(bin), (std::vector<std::string>{"new", "a", "b"}));
}

TEST_F(RecycleBinTest, ZeroMeansNoLimitAndLoweringTheBoundTrims) {
  auto unlimited = NewBin("0");
  // 150 lies above the default bound of 100, so a zero that was taken for "not set" would be
  // noticed.
  for (int i = 0; i < 150; ++i) unlimited->Add(Item(std::to_string(i)));
  EXPECT_EQ(unlimited->GetCount(), 150);

  auto bin = NewBin("100");
  EXPECT_EQ(bin->GetMaxSize(), 100);
  for (int i = 0; i < 100; ++i) bin->Add(Item(std::to_string(i)));
  bin->SetMaxSize(10);
  EXPECT_EQ(bin->GetCount(), 10);
  // Trimming from 100 to 10 removes the last 90 items and leaves 0 to 9 in their order.
  EXPECT_EQ(Titles(bin).front(), "0");
  EXPECT_EQ(Titles(bin).back(), "9");
}

TEST_F(RecycleBinTest, WithoutASettingTheBinHoldsAHundred) {
  EXPECT_EQ(NewBin("")->GetMaxSize(), 100);
}
