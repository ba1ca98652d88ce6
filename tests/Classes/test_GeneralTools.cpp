/*
 * Checks the general helpers that sit between an instance and its services: choosing factory
 * classes, finding the playout engine and the scripting module, and converting log entries, JSON,
 * property lists and attribute values. Fakes stand in for factory classes and modules, so each
 * test decides what the helpers find and can read what they asked for. The conversions are mostly
 * run from tables of input and expected output. The last tests cover the progress indicator that
 * does nothing and the helper that supplies it where none was given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsInterface.h"
#include "TestInstance.h"
#include "support/FactoryDoubles.h"
#include "support/MemoryConfiguration.h"
#include "support/ModuleDoubles.h"

using namespace skarvel;

namespace {

// The text of the plain Exception that iCall raises; fails the test when none comes.
std::string GeneralErrorOf(const std::function<void()>& iCall) {
  try {
    iCall();
  } catch (const Exception& e) {
    // Types derived from Exception are caught here too. An exception of another kind leaves the
    // helper and fails the test in the framework.
    return e.what();
  }
  // FAIL would return without a value, which a function returning a string doesn't allow, so the
  // failure is recorded and the function goes on.
  ADD_FAILURE() << "no exception raised";
  return {};
}

TDateTime GeneralMakeDateTime(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond, int iMilliSecond) {
  TDateTime result = 0;
  EXPECT_TRUE(TryEncodeDateTime({iYear, iMonth, iDay, iHour, iMinute, iSecond, iMilliSecond}, result));
  return result;
}

// A null value gives a text that no JSON output equals, so a comparison fails with a readable
// message instead of a crash.
std::string JSONOf(const IPersistentStoragePtr& iValue) { return iValue ? iValue->AsJSon(false, false) : "<null>"; }

// --- Factory classes -----------------------------------------------------------

using test::TFakeFactoryClass;
using test::TagOf;

// A class that answers to its ID and to "Any", as many classes of a list do.
std::shared_ptr<TFakeFactoryClass> GeneralToolsClass(const std::string& iID, int iPriority) {
  // The shared second ID lets a test ask for something that several classes accept, so that the
  // order of the list or the priority has to decide.
  auto c = std::make_shared<TFakeFactoryClass>(iID, iPriority);
  c->OtherIDs = {"Any"};
  return c;
}

// --- Modules --------------------------------------------------------------------

class TOtherModule : public IModule {};

// The engine's interface belongs to the playout; the tools only hand the
// reference on, so a distinct pointer that is never dereferenced stands in.
IPlayoutEnginePtr StandInEngine() {
  auto token = std::make_shared<int>(0);
  return IPlayoutEnginePtr(token, reinterpret_cast<IPlayoutEngine*>(token.get()));
}

// --- Configuration ---------------------------------------------------------------

using test::TFakeModuleList;
using test::TFakePlayoutModule;
using test::TFakeScriptingModule;
using test::TMemoryConfiguration;

// A test instance that may have a configuration and a module list.
class TToolsInstance : public test::TTestInstance {
public:
  std::shared_ptr<TMemoryConfiguration> Config;
  // Null until a test provides a list. The pointer keeps the fake's own type, so that the test can
  // add modules and read the recorded look-ups.
  std::shared_ptr<TFakeModuleList> Modules;
};

}  // namespace

// --- Objects from factory classes -----------------------------------------------

TEST(GeneralToolsClasses, FirstClassAcceptingTheIDCreatesTheObject) {
  TToolsInstance instance;
  std::vector<IFactoryClassPtr> classes = {GeneralToolsClass("Alpha", 0), GeneralToolsClass("Beta", 0)};
  // Alpha comes first but refuses this ID, so the search has to go on to the second class.
  EXPECT_EQ(TagOf(CreateObjectFromClassList(instance, classes, "Beta")), "Beta");
  // Both accept "Any": the first one wins.
  EXPECT_EQ(TagOf(CreateObjectFromClassList(instance, classes, "Any")), "Alpha");
  EXPECT_EQ(GeneralErrorOf([&] { CreateObjectFromClassList(instance, classes, "Gamma"); }), "Unknown class: Gamma");
}

TEST(GeneralToolsClasses, HighestPriorityWinsAndTheFirstOfEqualOnes) {
  TToolsInstance instance;
  constexpr TGUID kInterface = "{6A0C1E53-0D6B-4C54-9E7B-3C1F0B7C2D11}"_guid;
  // With nothing registered the answer is null and no exception, unlike the creation by ID above.
  EXPECT_EQ(FindHighestPriorityClass(instance, kInterface), nullptr);
  instance.Factory().RegisterClass(kInterface, GeneralToolsClass("Low", 1));
  instance.Factory().RegisterClass(kInterface, GeneralToolsClass("HighFirst", 5));
  // A later class of equal priority must not replace the one already found: with priorities 1, 5
  // and 5 the second registration wins.
  instance.Factory().RegisterClass(kInterface, GeneralToolsClass("HighSecond", 5));
  auto best = FindHighestPriorityClass(instance, kInterface);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->GetClassID(), "HighFirst");
}

// --- Playout engine and scripting module -----------------------------------------

TEST(GeneralToolsModules, WithoutAModuleListThereIsNoEngineAndNoScripting) {
  TToolsInstance instance;
  // The reference starts filled, so that the check below shows a failed look-up clearing it rather
  // than leaving the old engine in place.
  IPlayoutEnginePtr engine = StandInEngine();
  EXPECT_FALSE(TryGetPlayoutEngine(instance, engine));
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(GeneralErrorOf([&] { GetPlayoutEngine(instance); }), "Engine not found");
  EXPECT_EQ(GeneralErrorOf([&] { RunScriptFile(instance, "/scripts/a.pas", ""); }), "Module not found");
}

TEST(GeneralToolsModules, MissingModulesAreReportedByTheirOwnTexts) {
  TToolsInstance instance;
  instance.Modules = instance.Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  // The list isn't empty: it holds a module that is neither of the wanted ones and must not be
  // taken for either.
  instance.Modules->Add(IModule::IID, std::make_shared<TOtherModule>());

  IPlayoutEnginePtr engine;
  EXPECT_FALSE(TryGetPlayoutEngine(instance, engine));
  EXPECT_EQ(GeneralErrorOf([&] { GetPlayoutEngine(instance); }), "Engine not found");
  EXPECT_EQ(GeneralErrorOf([&] { RunScriptFile(instance, "/scripts/a.pas", ""); }), "Module not found");
  // The engine is looked up without force, the scripting module with force.
  const std::vector<std::pair<TGUID, bool>> expected = {
      {IPlayoutModule::IID, false}, {IPlayoutModule::IID, false}, {IScriptingModule::IID, true}};
  // Three calls give three entries, in the order TryGetPlayoutEngine, GetPlayoutEngine,
  // RunScriptFile. The look-ups without force are what let a missing engine be answered with
  // false.
  EXPECT_EQ(instance.Modules->Lookups(), expected);
}

TEST(GeneralToolsModules, PlayoutModuleGivesItsEngineOnlyWhileItHasOne) {
  TToolsInstance instance;
  instance.Modules = instance.Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  auto playout = std::make_shared<TFakePlayoutModule>();
  instance.Modules->Add(IPlayoutModule::IID, playout);

  IPlayoutEnginePtr engine;
  // The module is found this time, but its engine is still null. That counts as no engine, with
  // the same answers as a missing module.
  EXPECT_FALSE(TryGetPlayoutEngine(instance, engine));
  EXPECT_EQ(GeneralErrorOf([&] { GetPlayoutEngine(instance); }), "Engine not found");

  // The engine arrives after the first look-ups, so the helpers must ask the module again on each
  // call and not remember the earlier answer.
  playout->Engine = StandInEngine();
  EXPECT_TRUE(TryGetPlayoutEngine(instance, engine));
  EXPECT_EQ(engine, playout->Engine);
  EXPECT_EQ(GetPlayoutEngine(instance), playout->Engine);
}

TEST(GeneralToolsModules, ScriptFileRunsThroughTheScriptingModuleAndItsErrorsPassThrough) {
  TToolsInstance instance;
  instance.Modules = instance.Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  auto scripting = std::make_shared<TFakeScriptingModule>();
  instance.Modules->Add(IScriptingModule::IID, scripting);

  RunScriptFile(instance, "/scripts/news.pas", "hour=7");
  ASSERT_EQ(scripting->Runs.size(), 1u);
  EXPECT_EQ(scripting->Runs[0].Filename, "/scripts/news.pas");
  EXPECT_EQ(scripting->Runs[0].Parameters, "hour=7");
  EXPECT_FALSE(scripting->Runs[0].HadPlaylist);

  // From here on the fake raises this text. It must come out unchanged, without any wording added
  // by RunScriptFile.
  scripting->Failure = "Compile error in line 3";
  EXPECT_EQ(GeneralErrorOf([&] { RunScriptFile(instance, "/scripts/broken.pas", ""); }), "Compile error in line 3");
}

// --- System-log entries ---------------------------------------------------------

class SystemLogEntryTest : public ::testing::Test {
protected:
  TSystemLogEntry Entry(TLogCategory iLevel, const std::string& iMessage, IPersistentObjectPtr iData = nullptr) {
    TSystemLogEntry entry;
    entry.SeqNo = 17;
    // The 250 ms tell the two output forms apart: the text line drops them, the saved object keeps
    // them.
    entry.Timestamp = GeneralMakeDateTime(2024, 5, 1, 13, 45, 7, 250);
    entry.LogLevel = iLevel;
    entry.LogMessage = iMessage;
    entry.Data = std::move(iData);
    return entry;
  }
};

TEST_F(SystemLogEntryTest, TextLineIsTimeCategoryCaptionMessageAndCompactEscapedData) {
  // The fields are separated by tabs, and without data there is no trailing tab after the message.
  EXPECT_EQ(FormatSystemLogEntry(Entry(lcInfo, "Playout started")), "2024-05-01 13:45:07\tInformation\tPlayout started");
  auto data = CreatePersistentObject();
  data->SetString("File", "Grüße.mp3")->SetNumber("Count", 2);
  EXPECT_EQ(FormatSystemLogEntry(Entry(lcWarning, "File missing", data)),
            "2024-05-01 13:45:07\tWarning\tFile missing\t{\"File\":\"Gr\\u00FC\\u00DFe.mp3\",\"Count\":2.0}");
}

TEST_F(SystemLogEntryTest, EntryWithoutDataSavesNoDataMemberAndLoadsBack) {
  auto saved = SaveSystemLogEntry(Entry(lcError, "Device lost"));
  // The names are compared in order, so this fixes the order of the members as well as the absence
  // of "Data".
  EXPECT_EQ(saved->GetNamesArray(), (std::vector<std::string>{"Timestamp", "Level", "Message"}));
  EXPECT_EQ(saved->FindString("Timestamp", ""), "2024-05-01T13:45:07.250");
  EXPECT_EQ(saved->FindString("Level", ""), "Error");
  EXPECT_EQ(saved->FindString("Message", ""), "Device lost");

  TSystemLogEntry loaded = LoadSystemLogEntry(saved);
  EXPECT_EQ(DateTimeToISO8601(loaded.Timestamp, false, true), "2024-05-01T13:45:07.250");
  EXPECT_EQ(loaded.LogLevel, lcError);
  EXPECT_EQ(loaded.LogMessage, "Device lost");
  EXPECT_EQ(loaded.Data, nullptr);
}

TEST_F(SystemLogEntryTest, DataIsSavedAndLoadedAsIndependentCopies) {
  auto data = CreatePersistentObject();
  // The title sits one level down on purpose: a copy of the outer object alone would still share
  // "Item" with the original.
  data->CreateObject("Item")->SetString("Title", "Morning show");
  auto saved = SaveSystemLogEntry(Entry(lcPlaylist, "Item added", data));
  // The logging code may go on changing its own tree, nested members included.
  data->FindOrCreateObject("Item")->SetString("Title", "changed");
  IPersistentObjectPtr savedData;
  ASSERT_TRUE(saved->FindObject("Data", savedData));
  EXPECT_EQ(JSONOf(savedData), R"({"Item":{"Title":"Morning show"}})");

  TSystemLogEntry loaded = LoadSystemLogEntry(saved);
  ASSERT_TRUE(loaded.Data);
  EXPECT_EQ(JSONOf(loaded.Data), R"({"Item":{"Title":"Morning show"}})");
  // Changing the saved tree after loading shows that loading makes a second copy, apart from the
  // one made when saving.
  savedData->FindOrCreateObject("Item")->SetString("Title", "changed too");
  EXPECT_EQ(JSONOf(loaded.Data), R"({"Item":{"Title":"Morning show"}})");
  EXPECT_EQ(loaded.LogLevel, lcPlaylist);
}

TEST_F(SystemLogEntryTest, UnknownOrMissingLevelAndNonObjectDataAreTolerated) {
  // Levels are matched by their keys, such as "Info", not by the captions of the text line, where
  // the same level reads "Information". A level that can't be matched gives lcUnknown and the rest
  // of the entry is still loaded. Data of another kind, such as the array, is left out without an
  // error.
  struct {
    const char* Name;
    const char* JSON;
    TLogCategory Level;
    bool HasData;
  } cases[] = {
      {"unknown level", R"({"Level":"Fatal","Message":"x"})", lcUnknown, false},
      {"missing level", R"({"Message":"x"})", lcUnknown, false},
      {"empty level", R"({"Level":"","Message":"x"})", lcUnknown, false},
      {"known level", R"({"Level":"Debug","Message":"x"})", lcDebug, false},
      {"data that is no object", R"({"Level":"Info","Message":"x","Data":[1,2]})", lcInfo, false},
      {"data object", R"({"Level":"Status","Message":"x","Data":{"a":1}})", lcStatus, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSystemLogEntry loaded = LoadSystemLogEntry(JSONToPersistentStorage(c.JSON)->AsObject());
    EXPECT_EQ(loaded.LogLevel, c.Level);
    EXPECT_EQ(loaded.LogMessage, "x");
    EXPECT_EQ(loaded.Data != nullptr, c.HasData);
    // None of the cases has a "Timestamp" member, and a missing one gives zero instead of an
    // exception.
    EXPECT_EQ(loaded.Timestamp, 0.0);
  }
}

// --- JSON arrays and object names --------------------------------------------------

TEST(GeneralToolsValues, JSONTextBecomesAnArrayAndEmptyTextANewEmptyOne) {
  auto array = JSONToPersistentArray(R"([1,"two",{"three":3}])");
  ASSERT_EQ(array->GetCount(), 3);
  EXPECT_EQ(JSONOf(array), R"([1.0,"two",{"three":3.0}])");

  auto first = JSONToPersistentArray("");
  auto second = JSONToPersistentArray("");
  EXPECT_EQ(first->GetCount(), 0);
  // Adding to the first array shows that the two calls don't hand out one shared empty array.
  first->AddNumber(1);
  EXPECT_EQ(second->GetCount(), 0);

  // Well-formed JSON of the wrong kind and text that can't be parsed raise different exceptions,
  // so a caller can tell them apart.
  EXPECT_THROW(JSONToPersistentArray(R"({"a":1})"), EIntfCastError);
  EXPECT_THROW(JSONToPersistentArray("[1,"), EJSONError);
}

TEST(GeneralToolsValues, ObjectNamesComeInMemberOrderAsANewList) {
  auto object = CreatePersistentObject();
  // The names are deliberately not in alphabetical order, so sorted output would fail the
  // comparison below.
  object->SetNumber("zeta", 1)->SetString("alpha", "a")->SetBoolean("mid", true);
  auto names = GetPersistentObjectNames(object);
  EXPECT_EQ(names->ToStringArray(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // Clearing the names must leave the three members of the object in place, since the list is
  // separate from it.
  names->Clear();
  EXPECT_EQ(object->GetCount(), 3);
  EXPECT_EQ(GetPersistentObjectNames(CreatePersistentObject())->GetCount(), 0);
}

// --- Property lists -----------------------------------------------------------

namespace {

IPersistentStoragePtr PList(const std::string& iXML) {
  // The root element itself is converted, so the tests can start from any kind of element.
  return PListNodeToPersistentStorage(CreateXMLDocFromXML(iXML)->GetDocumentElement());
}

}  // namespace

// Dates and data stay the text they were: the date isn't parsed and the Base64 isn't decoded.
// Entities are resolved, so "&amp;amp;" style escaping doesn't reach the value. An empty string,
// array or dict element gives an empty value of its type, not null.
TEST(GeneralToolsPList, ElementKindsBecomeTheirValues) {
  struct {
    const char* XML;
    TPersistentType Type;
    const char* JSON;
  } cases[] = {
      {"<string>Rock &amp; Roll</string>", ptString, R"("Rock & Roll")"},
      {"<string/>", ptString, R"("")"},
      {"<date>2024-05-01T12:00:00Z</date>", ptString, R"("2024-05-01T12:00:00Z")"},
      {"<data>SGVsbG8=</data>", ptString, R"("SGVsbG8=")"},
      {"<integer>42</integer>", ptNumber, "42.0"},
      {"<integer>-7</integer>", ptNumber, "-7.0"},
      {"<real>3.25</real>", ptNumber, "3.25"},
      {"<true/>", ptBoolean, "true"},
      {"<false/>", ptBoolean, "false"},
      {"<array/>", ptArray, "[]"},
      {"<dict/>", ptObject, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.XML);
    auto value = PList(c.XML);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->GetType(), c.Type);
    EXPECT_EQ(JSONOf(value), c.JSON);
  }
}

TEST(GeneralToolsPList, NestedDictsAndArraysKeepTheirOrder) {
  auto value = PList(R"(<dict>
  <key>Name</key>
  <string>Radio</string>
  <!-- tracks in play order -->
  <key>Tracks</key>
  <array>
    <dict><key>ID</key><integer>12</integer><key>Loved</key><true/></dict>
    <integer>2</integer>
    <!-- a nested list -->
    <array><string>x</string></array>
  </array>
  <key>Empty</key>
  <dict/>
  <key>Unpaired</key>
</dict>)");
  // The dict is read as pairs of a key and the element after it, with comments passed over inside
  // dicts and arrays alike. The last key has no element after it, so "Unpaired" is missing from
  // the result and nothing is raised.
  EXPECT_EQ(JSONOf(value), R"({"Name":"Radio","Tracks":[{"ID":12.0,"Loved":true},2.0,["x"]],"Empty":{}})");
}

TEST(GeneralToolsPList, UnknownElementsAndDictPairsWithoutKeyRaise) {
  // The outer plist element isn't unwrapped, so a caller has to pass the value element inside it.
  EXPECT_EQ(GeneralErrorOf([] { PList("<plist><dict/></plist>"); }), "Invalid node name: plist");
  EXPECT_EQ(GeneralErrorOf([] { PList("<array><integer>1</integer><float>2</float></array>"); }),
            "Invalid node name: float");
  EXPECT_EQ(GeneralErrorOf([] { PList("<dict><string>a</string><string>b</string></dict>"); }),
            "Invalid node name in dict: string");
  // The elements go in twos: a and b form the first pair, so the integer stands where the next key
  // is expected.
  EXPECT_EQ(GeneralErrorOf([] { PList("<dict><key>a</key><string>b</string><integer>1</integer></dict>"); }),
            "Invalid node name in dict: integer");
  // The value of a pair is converted like any other element.
  EXPECT_EQ(GeneralErrorOf([] { PList("<dict><key>a</key><key>b</key></dict>"); }), "Invalid node name: key");
}

// --- Attribute values ------------------------------------------------------------

TEST(GeneralToolsAttributes, DatesAndDateTimesAreShownInTheDisplayForms) {
  // A value is reformatted only if it has the full form of its kind; otherwise it is shown as it
  // came. A date and time under akDate stays unchanged, and so does a bare date under akDateTime.
  // Fractions are cut off, not rounded: 23:59:59.999 shows as 23:59:59, where rounding would move
  // it to the next day.
  struct {
    TAttributeKind Kind;
    const char* Value;
    const char* Shown;
  } cases[] = {
      {akDate, "2024-05-01", "2024-05-01"},
      {akDate, "2024-02-30", "2024-02-30"},  // no such day: unchanged
      {akDate, "2024-05-01T13:45:07", "2024-05-01T13:45:07"},
      {akDate, "soon", "soon"},
      {akDateTime, "2024-05-01T13:45:07", "2024-05-01 13:45:07"},
      {akDateTime, "2024-05-01T23:59:59.999", "2024-05-01 23:59:59"},
      {akDateTime, "2024-05-01", "2024-05-01"},
      {akDateTime, "", ""},
      {akSingleLine, "2024-05-01T13:45:07", "2024-05-01T13:45:07"},
      {akTime, "13:45:07", "13:45:07"},
      {akSeason, "2024", "2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(TEnum<TAttributeKind>::ToKey(c.Kind)) + " " + c.Value);
    EXPECT_EQ(FormatAttributeValue(c.Kind, c.Value), c.Shown);
  }
}

// --- Progress ------------------------------------------------------------------

TEST(DummyProgressIndicator, EveryStartAndSubIndicatorIsTheIndicatorItselfAndItAlwaysIgnores) {
  auto dummy = TDummyProgressIndicator::Create();
  IProgressIndicatorPtr indicator = dummy;
  auto access = indicator->StartProgressWithCount(10, rmNumber);
  auto simple = indicator->StartSimpleProgress(100, rmPercent);
  // The dummy has several interface bases, which can lie at different addresses. Casting it to the
  // interface that was returned makes both sides pointers to the same base.
  EXPECT_EQ(indicator->StartProgress().get(), static_cast<IProgressIndicatorAccess*>(dummy.get()));
  EXPECT_EQ(access.get(), static_cast<IProgressIndicatorAccess*>(dummy.get()));
  EXPECT_EQ(indicator->StartProgressWithItems(nullptr).get(), access.get());
  EXPECT_EQ(simple.get(), static_cast<ISimpleProgressIndicatorAccess*>(dummy.get()));
  EXPECT_EQ(access->CreateProgressIndicator("Step", true, acNever), indicator);
  IProgressIndicatorProviderPtr provider = dummy;
  EXPECT_EQ(provider->CreateProgressIndicator("Task", false, acAlways), indicator);

  // These calls have no result to check; the point is that each can be made on the dummy without
  // an exception.
  simple->SetPosition(50);
  simple->StepIt();
  simple->SetCurrentItem("file.mp3");
  simple->SetError("failed");
  EXPECT_EQ(simple->QueryAbortRetryIgnore("File is locked"), ariIgnore);
  EXPECT_EQ(access->QueryAbortRetryIgnore("File is locked"), ariIgnore);
}

TEST(DummyProgressIndicator, EnsureFillsOnlyAnEmptyReference) {
  IProgressIndicatorPtr indicator;
  EnsureProgressIndicator(indicator);
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(std::dynamic_pointer_cast<TDummyProgressIndicator>(indicator));

  IProgressIndicatorPtr given = TDummyProgressIndicator::Create();
  // A second reference to the same indicator: if EnsureProgressIndicator replaced it, the
  // comparison with the first would fail.
  IProgressIndicatorPtr kept = given;
  EnsureProgressIndicator(kept);
  EXPECT_EQ(kept, given);
}

// --- Configured mail -----------------------------------------------------------
