/*
 * Tests how configurable objects, and lists of them, keep their settings as name=value text and
 * how the enabled and active switches start and stop them. Small test classes declare their fields
 * in DescribeClass; the value text, the XML form and the JSON tree are then produced and read back
 * from that declaration. DoTurnOn and DoTurnOff count what the switches cause, so a test can tell
 * a restart from a plain start. The fixture's instance supplies the log and the class factory. A
 * list can create objects from stored values once their class is registered there, while objects
 * made with CreateInstanceObject are added without registration.
 */
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/lists/StringsAdapter.h"
#include <future>
#include <stdexcept>
#include "TestInstance.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

class ITestRemote : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{5B0C6E31-7F2A-4C55-8D0E-3A9F1B2C4D01}"_guid;
};

class TTestRemote : public TConfigObject, public virtual ITestRemote {
  SKARVEL_CLASS(TTestRemote, TConfigObject)
public:
  // The order of the declarations is the order of the lines GetConfig returns, so moving one
  // breaks the expected text in ConfigurationValuesOfEveryField. The defaults given here also
  // replace the member initialisers: fPort starts as 0 in the class, yet a new object reports
  // 9300.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestRemote").Description("Test remote");
    TFieldDeclarer<TTestRemote> f(d);
    f.String("Host", &TTestRemote::fHost, "localhost");
    f.Integer("Port", &TTestRemote::fPort, 9300).Change(CHANGE_CONFIG_RESTART);
    f.Password("Password", &TTestRemote::fPassword);
    f.Enum("Level", &TTestRemote::fLevel, lcInfo);
    f.EnumSetList("Show", &TTestRemote::fShow, "All");
    // With an empty prefix the set is stored as one switch per log category under the bare
    // category name, for example Error=on, next to the other keys of the object.
    f.EnumSet("Flags", "", &TTestRemote::fFlags);
    f.TimeValue("Delay", &TTestRemote::fDelay, 1.5);
    f.Strings("Commands", "Command", &TTestRemote::fCommands);
    f.Color("Color", &TTestRemote::fColor);
  }
  explicit TTestRemote(IInstanceData& i) : TConfigObject(i), fCommands(TStringsAdapter::Create()) {}

  std::string fHost, fPassword;
  int32_t fPort = 0;
  TLogCategory fLevel = lcInfo;
  TSet<TLogCategory> fShow, fFlags;
  double fDelay = 0;
  IStringsPtr fCommands;
  TColor fColor = 0;
  int TurnedOn = 0, TurnedOff = 0;
  // Points to a counter outside the object, so that a turn-off during destruction can still be
  // seen afterwards. The counter has to outlive the object.
  int* OffCounter = nullptr;
  bool FailOnTurnOn = false;
  bool Running = false;

protected:
  void DoTurnOn() override {
    // Throws before anything is counted, so a failed start leaves TurnedOn and Running as they
    // were.
    if (FailOnTurnOn) throw std::runtime_error("port in use");
    ++TurnedOn;
    Running = true;
  }
  void DoTurnOff() override {
    ++TurnedOff;
    if (OffCounter) ++*OffCounter;
    Running = false;
  }
};

// A second class with its own class ID and the inherited fields. With two classes registered, a
// list needs the Type value to choose between them.
class TOtherRemote : public TTestRemote {
  SKARVEL_CLASS(TOtherRemote, TTestRemote)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("OtherRemote"); }
  using TTestRemote::TTestRemote;
};

class ITestRemoteList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{5B0C6E31-7F2A-4C55-8D0E-3A9F1B2C4D02}"_guid;
};

class TTestRemoteList : public TConfigObjectList, public virtual ITestRemoteList {
  SKARVEL_CLASS(TTestRemoteList, TConfigObjectList)
public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("Remotes").ListGUIDs(ITestRemoteList::IID, ITestRemote::IID);
  }
  using TConfigObjectList::TConfigObjectList;
};

// Its node name yields no prefix of its own: SectionPrefixes expects "Item", the same as for the
// undescribed base list.
class TPlainNamedList : public TConfigObjectList {
  SKARVEL_CLASS(TPlainNamedList, TConfigObjectList)
public:
  static void DescribeClass(TClassDescription& d) { d.XMLNodeName("Config"); }
  using TConfigObjectList::TConfigObjectList;
};

// Two nested lists: one left out of the configuration when empty.
class TTestRelay : public TConfigObject {
  SKARVEL_CLASS(TTestRelay, TConfigObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestRelay");
    TFieldDeclarer<TTestRelay> f(d);
    // An empty list writes no key here, so a missing key has to be read back as an empty list.
    // Spares has no such option, and a missing key leaves it alone.
    f.Serializable("Targets", &TTestRelay::fTargets, {.OmitIfEmpty = true});
    f.Serializable("Spares", &TTestRelay::fSpares);
  }
  explicit TTestRelay(IInstanceData& i)
      : TConfigObject(i), fTargets(CreateInstanceObject<TTestRemoteList>(i)),
        fSpares(CreateInstanceObject<TTestRemoteList>(i)) {}
  std::shared_ptr<TTestRemoteList> fTargets, fSpares;
};

// The members are destroyed in reverse order, so the instance goes first, while the virtual clock
// and its scope still exist.
class ConfigObjectTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;

  std::shared_ptr<TTestRemote> NewRemote() { return CreateInstanceObject<TTestRemote>(fInstance); }
  std::shared_ptr<TTestRemoteList> NewList() { return CreateInstanceObject<TTestRemoteList>(fInstance); }
  static IConfigValuesPtr Values(const std::string& iText) {
    auto values = TConfigStringList::Create();
    values->SetText(iText);
    return values;
  }
  // The reference cast throws std::bad_cast on an object of another class instead of returning
  // null. It accepts TOtherRemote too, since that derives from TTestRemote.
  static TTestRemote& Remote(const IConfigObjectPtr& iObject) { return dynamic_cast<TTestRemote&>(*iObject); }
};

}  // namespace

TEST_F(ConfigObjectTest, ConfigurationValuesOfEveryField) {
  auto r = NewRemote();
  r->fCommands->SetText("PLAYER 1-1 START\nSLEEP 100");
  r->fFlags = {lcError};
  r->fPassword = "pw";
  // The full set of Show is written as the word All, while Flags is spelled out switch by switch.
  // The password "pw" appears as base64 cHc=, Delay has three decimals, and the colour, which was
  // not set, gives no line.
  EXPECT_EQ(r->GetConfig()->GetText(),
            "Host=localhost\r\nPort=9300\r\nPassword=base64:cHc=\r\nLevel=Info\r\nShow=All\r\nInfo=off\r\nError=on\r\n"
            "Warning=off\r\nStatus=off\r\nPlaylist=off\r\nDebug=off\r\nUnknown=off\r\nDelay=1.500\r\n"
            "Commands0=PLAYER 1-1 START\r\nCommands1=SLEEP 100\r\nEnabled=on\r\n");
  auto other = NewRemote();
  other->SetConfig(r->GetConfig());
  EXPECT_EQ(other->GetConfig()->GetText(), r->GetConfig()->GetText());
  EXPECT_EQ(other->fPassword, "pw");
}

TEST_F(ConfigObjectTest, ReadingValuesKeepsOrResetsAsTheKindSays) {
  auto r = NewRemote();
  r->fHost = "studio";
  r->fLevel = lcError;
  r->fShow = {lcDebug};
  r->fFlags = {lcStatus};
  // Commands1 is missing, so Commands2 is not reached. There is no Show key, so the declared
  // default All replaces lcDebug. Of the Flags switches just Warning is present, so lcStatus stays
  // set and lcWarning joins it. The $ marks hexadecimal: $10 gives 16.
  r->SetConfig(Values("Commands0=a\nCommands2=c\nLevel=Bogus\nPort=$10\nUnknownKey=1\nWarning=on"));
  EXPECT_EQ(r->fHost, "studio");  // missing: kept
  EXPECT_EQ(r->fCommands->GetText(), "a\r\n");  // stops at the first missing index
  EXPECT_EQ(r->fLevel, lcError);                // unknown key: kept
  EXPECT_EQ(r->fShow, TEnumSet<TSet<TLogCategory>>::AllValues());  // missing list text: the default
  EXPECT_EQ(r->fFlags, (TSet<TLogCategory>{lcStatus, lcWarning}));
  EXPECT_EQ(r->fPort, 16);
  r->SetConfig(Values("Level=Debug"));
  EXPECT_EQ(r->fLevel, lcDebug);
}

TEST_F(ConfigObjectTest, XMLAndValueTreeGoThroughTheValues) {
  auto r = NewRemote();
  r->fHost = "a&b";
  auto element = r->GetXMLDoc()->GetDocumentElement();
  EXPECT_EQ(element->GetAttribute("Class"), "TestRemote");
  EXPECT_EQ(element->GetChildNodeText("Host", ""), "a&b");
  EXPECT_EQ(element->GetChildNodeText("Enabled", ""), "on");
  auto tree = r->Save();
  EXPECT_EQ(tree->FindString("Type", ""), "TestRemote");
  // The tree holds text even for numbers such as Port, since it is filled from the configuration
  // values and not from the typed members.
  for (const auto& name : tree->GetNamesArray()) EXPECT_EQ(tree->GetValue(name)->GetType(), ptString) << name;
  auto back = NewRemote();
  back->Load(JSONToPersistentStorage(tree->AsJSon(false, true)));
  EXPECT_EQ(back->fHost, "a&b");
  auto viaXML = NewRemote();
  viaXML->LoadFromXML(element);
  EXPECT_EQ(viaXML->GetConfig()->GetText(), r->GetConfig()->GetText());
}

TEST_F(ConfigObjectTest, SwitchesTurnTheObjectOnAndOff) {
  auto r = NewRemote();
  r->SetEnabled(false);
  // Active alone does not start the object: both switches have to be on, and turning on the second
  // one triggers DoTurnOn.
  r->SetActive(true);
  EXPECT_EQ(r->TurnedOn, 0);
  r->SetEnabled(true);
  EXPECT_EQ(r->TurnedOn, 1);
  EXPECT_TRUE(r->Running);
  r->SetConfig(Values("Port=1234"));  // a running object restarts once
  EXPECT_EQ(r->TurnedOff, 1);
  EXPECT_EQ(r->TurnedOn, 2);
  r->SetActive(false);
  EXPECT_FALSE(r->Running);
  EXPECT_TRUE(fInstance.Log().Entries().empty());
}

TEST_F(ConfigObjectTest, AFailingStartIsLoggedAndUndone) {
  auto r = NewRemote();
  // Disabling first and then activating makes SetEnabled(true) the call that starts the object.
  // The exception does not leave that call: it ends up as one log entry and Enabled goes back to
  // off.
  r->SetEnabled(false);
  r->SetActive(true);
  r->FailOnTurnOn = true;
  r->SetEnabled(true);
  EXPECT_FALSE(r->GetEnabled());
  auto log = fInstance.Log().Entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Category, lcError);
  EXPECT_EQ(log[0].Message, "Error (de-)activating object \"Test remote\": port in use");
}

TEST_F(ConfigObjectTest, AFailingRestartReachesTheCallerAndLeavesTheObjectUsable) {
  auto r = NewRemote();
  r->SetActive(true);
  ASSERT_TRUE(r->Running);
  r->FailOnTurnOn = true;
  // Unlike a failed start through SetEnabled, a failed restart passes its exception on to the
  // caller of SetConfig. ADD_FAILURE catches the case where nothing is thrown.
  try {
    r->SetConfig(Values("Port=1234"));
    ADD_FAILURE() << "the failed restart was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "port in use");
  }
  // The new value stays in place although the restart failed; the settings are not rolled back.
  EXPECT_EQ(r->fPort, 1234);
  r->FailOnTurnOn = false;
  EXPECT_TRUE(test::FreeForOtherThreads(*r));
  r->SetConfig(Values("Port=1235"));  // the next change restarts it again
  EXPECT_TRUE(r->Running);
  // One successful start before the failure and one after it make 2. The failed attempt is not
  // counted, because DoTurnOn throws before the increment.
  EXPECT_EQ(r->TurnedOn, 2);
}

TEST_F(ConfigObjectTest, ARunningObjectIsTurnedOffWhenDestroyed) {
  int offs = 0;
  auto r = NewRemote();
  r->OffCounter = &offs;
  r->SetActive(true);
  ASSERT_TRUE(r->Running);
  // A virtual call made inside a base class destructor no longer reaches TTestRemote::DoTurnOff,
  // so the object has to be turned off before destruction gets that far. The counter shows that it
  // is, and that it happens once.
  r.reset();
  EXPECT_EQ(offs, 1);
}

TEST_F(ConfigObjectTest, ListsStoreOneValueSetPerObject) {
  fInstance.Factory().RegisterClass<TTestRemote>(ITestRemote::IID);
  fInstance.Factory().RegisterClass<TOtherRemote>(ITestRemote::IID);
  auto list = NewList();
  list->Add(NewRemote());
  list->Add(CreateInstanceObject<TOtherRemote>(fInstance));
  auto config = list->GetConfig();
  ASSERT_EQ(config->GetCount(), 2);
  EXPECT_EQ(config->GetItem(0)->GetItem(0), "Type=TestRemote");
  EXPECT_EQ(config->GetItem(1)->GetItem(0), "Type=OtherRemote");

  auto sets = TConfigStringListList::Create();
  sets->Add(Values("Type=TestRemote\nHost=one"));
  sets->Add(Values("Type=Bogus\nHost=two"));
  sets->Add(Values("Host=three"));
  sets->Add(Values("Type=OtherRemote\nHost=four"));
  auto loaded = NewList();
  // Four sets give two objects. An unknown type and a missing type are each logged and skipped,
  // and loading goes on, so "four" ends up at index 1.
  loaded->SetConfig(sets);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(Remote(loaded->GetItem(0)).fHost, "one");
  EXPECT_EQ(Remote(loaded->GetItem(1)).fHost, "four");
  EXPECT_EQ(loaded->GetItem(1)->GetObjectClassID(), "OtherRemote");
  auto log = fInstance.Log().Entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Message, "Error creating object Bogus: Unknown class: Bogus");
  EXPECT_EQ(log[1].Message, "Error creating object : Type is not specified.");
}

// Counterpart to the skipped set without a type above: with a single class registered there is
// nothing to choose, so the object is created.
TEST_F(ConfigObjectTest, WithOneRegisteredKindTheTypeMayBeMissing) {
  fInstance.Factory().RegisterClass<TTestRemote>(ITestRemote::IID);
  auto sets = TConfigStringListList::Create();
  sets->Add(Values("Host=only"));
  auto list = NewList();
  list->SetConfig(sets);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(Remote(list->GetItem(0)).fHost, "only");
}

TEST_F(ConfigObjectTest, ActiveListsSwitchTheirObjects) {
  auto list = NewList();
  auto disabled = NewRemote();
  disabled->SetEnabled(false);
  auto enabled = NewRemote();
  list->Add(disabled);
  list->Add(enabled);
  list->SetActive(true);
  EXPECT_TRUE(enabled->Running);
  EXPECT_FALSE(disabled->Running);
  disabled->SetEnabled(true);
  EXPECT_TRUE(disabled->Running);
  auto late = NewRemote();
  list->Add(late);
  EXPECT_TRUE(late->Running);
  // Index 2 is late, behind disabled and enabled. The local pointer keeps the object alive after
  // the deletion, so its state can still be checked.
  list->Delete(2);
  EXPECT_FALSE(late->Running);
  // Copies are passive: they start and stop nothing.
  auto clone = std::dynamic_pointer_cast<TTestRemoteList>(list->CloneList());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->IsPassive());
  // Item 0 is the copy of disabled, which is running by now, so the running state has not been
  // carried over.
  EXPECT_FALSE(Remote(clone->GetItem(0)).Running);
  auto outsider = NewRemote();
  // Even after SetActive(true) a passive list does not activate an object added to it, in contrast
  // to list, which started late on Add.
  clone->SetActive(true);
  clone->Add(outsider);
  EXPECT_FALSE(outsider->GetActive());
  list->SetActive(false);
  EXPECT_FALSE(enabled->Running);
}

TEST_F(ConfigObjectTest, SectionPrefixes) {
  EXPECT_EQ(NewList()->GetSectionPrefix(), "Remote");
  EXPECT_EQ(CreateInstanceObject<TPlainNamedList>(fInstance)->GetSectionPrefix(), "Item");
  EXPECT_EQ(CreateInstanceObject<TConfigObjectList>(fInstance)->GetSectionPrefix(), "Item");
}

TEST_F(ConfigObjectTest, ANestedListLeftOutWhenEmptyIsEmptyWhenMissing) {
  fInstance.Factory().RegisterClass<TTestRemote>(ITestRemote::IID);
  auto relay = CreateInstanceObject<TTestRelay>(fInstance);
  auto config = relay->GetConfig();
  EXPECT_LT(config->IndexOfName("Targets"), 0);
  EXPECT_GE(config->IndexOfName("Spares"), 0);

  // Both lists get one object, so the copy has something to lose in each when the keys are missing
  // further down.
  relay->fTargets->Add(NewRemote());
  relay->fSpares->Add(NewRemote());
  EXPECT_GE(relay->GetConfig()->IndexOfName("Targets"), 0);
  auto copy = CreateInstanceObject<TTestRelay>(fInstance);
  copy->SetConfig(relay->GetConfig());
  EXPECT_EQ(copy->fTargets->GetCount(), 1);

  // Missing: the list left out when empty is emptied, the other one kept.
  copy->SetConfig(Values("Enabled=on"));
  EXPECT_EQ(copy->fTargets->GetCount(), 0);
  EXPECT_EQ(copy->fSpares->GetCount(), 1);
}
