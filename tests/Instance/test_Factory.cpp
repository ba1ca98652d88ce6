/*
 * Checks the factory's class registry and the services and settings beside it. Classes are
 * registered under an interface GUID with a priority; the tests then create objects by index,
 * class ID or named creator and compare which fake class answered. The fixture publishes its
 * factory in the instance, so code that asks the instance reaches the same registry. Expected
 * errors go through OutcomeOf, which turns an exception into a comparable kind and text.
 * MakeFactory has to run before Register, and a test that needs a configuration provides it before
 * creating what reads it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/TestInstance.h"
#include "support/FactoryDoubles.h"
#include "support/MemoryConfiguration.h"
#include "Instance/core/Factory.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"

using namespace skarvel;

namespace {

using test::TMemoryConfiguration;

constexpr TGUID kInterface = "{0E3B9A41-7C55-4F0B-9D0A-6B1E2F3C4D01}"_guid;
constexpr TGUID kOtherInterface = "{0E3B9A41-7C55-4F0B-9D0A-6B1E2F3C4D02}"_guid;
// Used only for lookups, to show what happens with an interface that has no list at all, as
// opposed to an index outside an existing list.
constexpr TGUID kNeverRegistered = "{0E3B9A41-7C55-4F0B-9D0A-6B1E2F3C4D03}"_guid;

using TFakeClass = test::TFakeFactoryClass;
using TFakeClassPtr = test::TFakeFactoryClassPtr;
using test::TagOf;
using test::TTaggedObject;

// A fake class that can also name file extensions. Registered as a playlist importer it supplies
// them to the factory; TFakeClass alone lacks that interface and serves as the failing case.
class TFakeImporterClass : public TFakeClass, public IFileStorageClass {
public:
  TFakeImporterClass(std::string iID, std::vector<std::string> iExtensions)
      : TFakeClass(std::move(iID)), Extensions(std::move(iExtensions)) {}
  // Compares letter case exactly, so M3U8 is not found when only m3u8 is listed.
  bool SupportsExtension(const std::string& iExtension) override {
    return std::find(Extensions.begin(), Extensions.end(), iExtension) != Extensions.end();
  }
  IStringsPtr GetFileFilter() override { return TStringsAdapter::Create(); }
  // Builds a new list on every call, so a caller that changes the result does not change
  // Extensions.
  IStringsPtr GetExtensions() override {
    auto result = TStringsAdapter::Create();
    result->AddStringArray(Extensions);
    return result;
  }
  // The first extension is the default, and an empty list gives an empty text.
  std::string GetDefaultExtension() override { return Extensions.empty() ? "" : Extensions[0]; }
  std::vector<std::string> Extensions;
};

// An instance whose factory is the one under test, so that classes that ask
// their instance for the factory reach it.
class TFactoryInstance : public test::TTestInstance {
public:
  // Kept with its concrete type so that tests can use Set, Has and Writes, which are there for
  // them. It stays null in tests that provide no configuration.
  std::shared_ptr<TMemoryConfiguration> fConfig;
  std::shared_ptr<TFactory> fFactory;
};

class FactoryTest : public ::testing::Test {
protected:
  // Each call makes a new factory with an empty registry and puts it in place of the earlier one.
  // Loops over cases rely on this to keep registrations of one case out of the next; a reference
  // from an earlier call should no longer be used.
  TFactory& MakeFactory() {
    instance.fFactory = instance.Provide<IFactory>(TFactory::Create(instance));
    return *instance.fFactory;
  }
  // Registers with the current factory, so MakeFactory must have been called first. The priority
  // is also noted in the fake, which lets a test check the order of a snapshot later.
  TFakeClassPtr Register(const TGUID& iGUID, const std::string& iID, int iPriority) {
    auto c = std::make_shared<TFakeClass>(iID);
    c->RegisteredPriority = iPriority;
    instance.fFactory->RegisterClass(iGUID, c, iPriority);
    return c;
  }
  // Keeps the order of the classes, since that order is what the callers compare.
  static std::vector<std::string> IDsOf(const std::vector<IFactoryClassPtr>& iClasses) {
    std::vector<std::string> result;
    for (const auto& c : iClasses) result.push_back(c->GetClassID());
    return result;
  }

  TFactoryInstance instance;
};

// The kind and text of what a call raised.
struct TOutcome {
  // The kind is the name of the handler in OutcomeOf that caught the exception, or none when the
  // call returned normally.
  std::string Kind;
  std::string Message;
  bool operator==(const TOutcome&) const = default;
};
// Lets the test framework print both sides of a failed comparison in words.
std::ostream& operator<<(std::ostream& os, const TOutcome& o) { return os << o.Kind << ": " << o.Message; }

// Handlers are tried from top to bottom, so the specific types stand before Exception; a type
// derived from it would otherwise be reported under the general name. An exception of an unrelated
// type is not caught and fails the test.
TOutcome OutcomeOf(const std::function<void()>& iCall) {
  try {
    iCall();
  } catch (const EArgumentOutOfRange& e) {
    return {"EArgumentOutOfRange", e.what()};
  } catch (const EIntfCastError& e) {
    return {"EIntfCastError", e.what()};
  } catch (const EMessage& e) {
    return {"EMessage", e.what()};
  } catch (const Exception& e) {
    return {"Exception", e.what()};
  }
  return {"none", ""};
}

using FactoryAudioExtensions = FactoryTest;
using FactoryCreation = FactoryTest;
using FactoryNamedCreators = FactoryTest;
using FactoryRegistration = FactoryTest;
using FactoryRegistryOrder = FactoryTest;
using FactoryServices = FactoryTest;
using FactorySettings = FactoryTest;
using FactorySnapshots = FactoryTest;

}  // namespace

// --- Order of the registry ------------------------------------------------------------

TEST_F(FactoryRegistryOrder, RegistryOrderFollowsRegistrationPriorityAndKeepsTiesInRegistrationOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, int>> Registrations;
    std::vector<std::string> Expected;
  };
  // Higher priorities come first and equal ones keep the order of registration. In the interleaved
  // case A and C share 5, E has 3, and B and D share 1, which gives A, C, E, B, D.
  const TCase cases[] = {
      {"higher priority in the middle", {{"A0", 0}, {"B10", 10}, {"C0", 0}}, {"B10", "A0", "C0"}},
      {"negative after zeros", {{"A0", 0}, {"B0", 0}, {"Neg", -5}}, {"A0", "B0", "Neg"}},
      {"negative first, zero later", {{"Neg", -5}, {"A0", 0}}, {"A0", "Neg"}},
      {"equal priorities", {{"A", 3}, {"B", 3}, {"C", 3}}, {"A", "B", "C"}},
      {"rising priorities", {{"A", 1}, {"B", 2}, {"C", 3}}, {"C", "B", "A"}},
      {"interleaved", {{"A", 5}, {"B", 1}, {"C", 5}, {"D", 1}, {"E", 3}}, {"A", "C", "E", "B", "D"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh registry for each case, because they all register under the same interface.
    TFactory& factory = MakeFactory();
    for (const auto& [id, priority] : c.Registrations) Register(kInterface, id, priority);
    EXPECT_EQ(IDsOf(factory.GetClasses(kInterface)), c.Expected);
    // Creation by index follows the same order; index 0 is the preferred class.
    for (size_t i = 0; i < c.Expected.size(); ++i)
      EXPECT_EQ(TagOf(factory.CreateObject(kInterface, static_cast<int>(i))), c.Expected[i]);
  }
}

TEST_F(FactoryRegistryOrder, RegistrationPriorityOrdersNotTheClassesOwnPriority) {
  TFactory& factory = MakeFactory();
  // The second argument of the fake is the priority the class claims for itself. It contradicts
  // the priority given at registration, so the result shows which of the two counts.
  factory.RegisterClass(kInterface, std::make_shared<TFakeClass>("SaysHundred", 100), 0);
  factory.RegisterClass(kInterface, std::make_shared<TFakeClass>("SaysZero", 0), 10);
  EXPECT_EQ(IDsOf(factory.GetClasses(kInterface)), (std::vector<std::string>{"SaysZero", "SaysHundred"}));
  EXPECT_EQ(TagOf(factory.CreateObject(kInterface, 0)), "SaysZero");
}

TEST_F(FactoryRegistryOrder, EachInterfaceHasItsOwnList) {
  TFactory& factory = MakeFactory();
  Register(kInterface, "A", 0);
  Register(kOtherInterface, "B", 5);
  Register(kInterface, "C", 1);
  // C was registered after B of the other interface but ranks only against A: priority 1 goes
  // before 0.
  EXPECT_EQ(IDsOf(factory.GetClasses(kInterface)), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(IDsOf(factory.GetClasses(kOtherInterface)), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(factory.GetClasses(kNeverRegistered).empty());
}

// --- Creation and its errors ----------------------------------------------------------

TEST_F(FactoryCreation, CreationErrorsAreWordedAsTheUserSeesThem) {
  TFactory& factory = MakeFactory();
  // File gets index 0 and Other index 1, so index 2 is the first one out of range.
  auto file = Register(kInterface, "File", 0);
  file->OtherIDs = {"OldFile"};
  Register(kInterface, "Other", 0);
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    TOutcome Expected;
  };
  // A missing list and a bad index are different errors. Without any class the text says there are
  // none of this kind; with a list, an index outside it raises EArgumentOutOfRange, from
  // TryCreateObject as well.
  const TCase cases[] = {
      {"CreateObject, nothing registered",
       [&] { factory.CreateObject(kNeverRegistered, 0); },
       {"Exception", "Don't have any classes of this kind"}},
      {"CreateObjectByClassID, nothing registered",
       [&] { factory.CreateObjectByClassID(kNeverRegistered, "File"); },
       {"Exception", "Don't have any classes of this kind"}},
      {"ClassID in other letter case",
       [&] { factory.CreateObjectByClassID(kInterface, "file"); },
       {"Exception", "Invalid class ID: file"}},
      {"other IDs are not considered",
       [&] { factory.CreateObjectByClassID(kInterface, "OldFile"); },
       {"Exception", "Invalid class ID: OldFile"}},
      {"ClassID of another interface",
       [&] { factory.CreateObjectByClassID(kInterface, "Missing"); },
       {"Exception", "Invalid class ID: Missing"}},
      {"TryCreateObject past the end",
       [&] { factory.TryCreateObject(kInterface, 5); },
       {"EArgumentOutOfRange", "Argument out of range"}},
      {"CreateObject just past the end",
       [&] { factory.CreateObject(kInterface, 2); },
       {"EArgumentOutOfRange", "Argument out of range"}},
      {"CreateObject with a negative index",
       [&] { factory.CreateObject(kInterface, -1); },
       {"EArgumentOutOfRange", "Argument out of range"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OutcomeOf(c.Call), c.Expected);
  }
  // This is where TryCreateObject differs from CreateObject: for an interface without classes it
  // returns null instead of throwing.
  EXPECT_EQ(factory.TryCreateObject(kNeverRegistered, 0), nullptr);
  EXPECT_EQ(TagOf(factory.TryCreateObject(kInterface, 1)), "Other");
  // No failed call may have created File along the way, and the one successful call took Other.
  EXPECT_EQ(file->Created, 0);
}

// Two classes share the ID File. The one with priority 5 stands first and hides the other, while
// Stream with priority 9 is passed over because its ID does not match.
TEST_F(FactoryCreation, CreationByClassIDTakesTheFirstInRegistryOrder) {
  TFactory& factory = MakeFactory();
  auto low = Register(kInterface, "File", 0);
  low->Tag = "low";
  auto high = Register(kInterface, "File", 5);
  high->Tag = "high";
  Register(kInterface, "Stream", 9);
  EXPECT_EQ(TagOf(factory.CreateObjectByClassID(kInterface, "File")), "high");
  EXPECT_EQ(TagOf(factory.CreateObjectByClassID(kInterface, "Stream")), "Stream");
  EXPECT_EQ(low->Created, 0);
}

TEST_F(FactoryCreation, ObjectsAreCreatedWithTheFactorysInstance) {
  TFactory& factory = MakeFactory();
  auto c = Register(kInterface, "A", 0);
  // Starts as null, so the comparison at the end also fails if the callback was never run.
  IInstanceData* seen = nullptr;
  c->OnCreate = [&](IInstanceData& i) -> IInterfacePtr {
    seen = &i;
    return std::make_shared<TTaggedObject>("A");
  };
  factory.CreateObject(kInterface, 0);
  EXPECT_EQ(seen, static_cast<IInstanceData*>(&instance));
}

// The callback creates a second object while the first creation is still under way on the same
// thread. A lock held during creation has to allow this, or the test would hang.
TEST_F(FactoryCreation, AConstructorMayAskTheFactoryAgainOnItsThread) {
  TFactory& factory = MakeFactory();
  Register(kOtherInterface, "Part", 0);
  auto whole = Register(kInterface, "Whole", 0);
  whole->OnCreate = [](IInstanceData& i) -> IInterfacePtr {
    // Goes through the instance and not the local factory, as a real class would. It works because
    // MakeFactory has published the factory there.
    return std::make_shared<TTaggedObject>("Whole of " + TagOf(i.GetFactory().CreateObject(kOtherInterface, 0)));
  };
  EXPECT_EQ(TagOf(factory.CreateObject(kInterface, 0)), "Whole of Part");
}

// An exception thrown by a class must reach the caller with its own type and text, by index as
// well as by class ID.
TEST_F(FactoryCreation, ErrorsOfAClassPassUnchangedAndReleaseTheLock) {
  TFactory& factory = MakeFactory();
  auto failing = Register(kInterface, "Failing", 0);
  failing->OnCreate = [](IInstanceData&) -> IInterfacePtr { throw EMessage("Device busy"); };
  EXPECT_EQ(OutcomeOf([&] { factory.CreateObject(kInterface, 0); }), (TOutcome{"EMessage", "Device busy"}));
  EXPECT_EQ(OutcomeOf([&] { factory.CreateObjectByClassID(kInterface, "Failing"); }),
            (TOutcome{"EMessage", "Device busy"}));
  // Another thread gets the lock afterwards.
  auto other = std::async(std::launch::async, [&] { return factory.GetClasses(kInterface).size(); });
  // The check needs a second thread, since the first could enter a lock it still held if that lock
  // is recursive. The limit turns a lock that was not released into a failed assertion.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(other.get(), 1u);
}

// --- Registration -----------------------------------------------------------------------

TEST_F(FactoryRegistration, InitializeClassRunsOncePerRegistrationBeforeTheClassIsEntered) {
  TFactory& factory = MakeFactory();
  auto shared = std::make_shared<TFakeClass>("Shared");
  // 99 cannot be the real count here, so a callback that never ran is told apart from one that saw
  // an empty list.
  size_t listedWhileInitializing = 99;
  // Asks the registry from within the initialization. A result of 0 shows that the class is
  // entered only afterwards, so others cannot obtain a class that is not ready.
  shared->OnInitialize = [&] { listedWhileInitializing = factory.GetClasses(kInterface).size(); };
  factory.RegisterClass(kInterface, shared, 0);
  EXPECT_EQ(shared->Initialized, 1);
  EXPECT_EQ(listedWhileInitializing, 0u);
  EXPECT_EQ(shared->InitializedWith.load(), static_cast<IInstanceData*>(&instance));
  // A class registered under a second interface is initialized again.
  factory.RegisterClass(kOtherInterface, shared, 0);
  // Initialization belongs to the registration and not to the object, so a class used under two
  // interfaces must cope with being initialized twice.
  EXPECT_EQ(shared->Initialized, 2);
  EXPECT_EQ(shared->Created, 0);
}

TEST_F(FactoryRegistration, AClassThatFailsToInitializeLeavesTheRegistryAsItWas) {
  TFactory& factory = MakeFactory();
  auto broken = std::make_shared<TFakeClass>("Broken");
  broken->OnInitialize = [] { throw EMessage("Library missing"); };
  EXPECT_EQ(OutcomeOf([&] { factory.RegisterClass(kInterface, broken, 0); }),
            (TOutcome{"EMessage", "Library missing"}));
  // No list was made for the interface.
  EXPECT_EQ(factory.TryCreateObject(kInterface, 0), nullptr);
  // An empty list left behind would show here as EArgumentOutOfRange for index 0, and
  // TryCreateObject would throw instead of returning null.
  EXPECT_EQ(OutcomeOf([&] { factory.CreateObject(kInterface, 0); }),
            (TOutcome{"Exception", "Don't have any classes of this kind"}));
  // An existing list keeps its entries.
  Register(kInterface, "Good", 0);
  // With priority 10 the class would have gone to the front, so a partial entry could not be
  // overlooked in the list below.
  EXPECT_THROW(factory.RegisterClass(kInterface, broken, 10), EMessage);
  EXPECT_EQ(IDsOf(factory.GetClasses(kInterface)), std::vector<std::string>{"Good"});
  // A null class is refused with an exception and is not entered.
  EXPECT_THROW(factory.RegisterClass(kInterface, nullptr, 0), EIntfCastError);
}

TEST_F(FactoryRegistration, PlaylistImportersBringTheirExtensions) {
  TFactory& factory = MakeFactory();
  // Registration under this GUID has a second effect: the factory takes over the extensions of the
  // class for IsPlaylistFile.
  factory.RegisterClass(PLAYLIST_IMPORTER_GUID,
                        std::make_shared<TFakeImporterClass>("M3U", std::vector<std::string>{"m3u", "m3u8"}), 0);
  // Only importers count: the same kind of class under another interface adds nothing.
  factory.RegisterClass(kInterface, std::make_shared<TFakeImporterClass>("Exporter", std::vector<std::string>{"pls"}),
                        0);
  // Letter case is ignored and only the last extension of the file name counts, so list.m3u.bak
  // and the folder lists.m3u do not match. A name beginning with a dot is accepted here, unlike
  // for audio files.
  struct TCase {
    const char* Filename;
    bool Expected;
  } cases[] = {
      {"list.M3U8", true},
      {"/home/radio/lists/Morning.m3u", true},
      {"C:\\Lists\\evening.M3u", true},
      {"._list.m3u", true},
      {"list.pls", false},
      {"m3u", false},
      {"/lists.m3u/noext", false},
      {"list.m3u.bak", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filename);
    EXPECT_EQ(factory.IsPlaylistFile(c.Filename), c.Expected);
  }
}

TEST_F(FactoryRegistration, AnImporterThatCannotNameItsExtensionsStaysRegisteredWithoutThem) {
  TFactory& factory = MakeFactory();
  // TFakeClass has no interface for extensions, so the registration throws, but only after the
  // class has been entered. This differs from a failed initialization, which leaves no entry.
  EXPECT_EQ(OutcomeOf([&] { factory.RegisterClass(PLAYLIST_IMPORTER_GUID, std::make_shared<TFakeClass>("Plain"), 0); }),
            (TOutcome{"EIntfCastError", "Interface not supported"}));
  EXPECT_EQ(IDsOf(factory.GetClasses(PLAYLIST_IMPORTER_GUID)), std::vector<std::string>{"Plain"});
  EXPECT_FALSE(factory.IsPlaylistFile("list.m3u"));
}

// --- Snapshots --------------------------------------------------------------------------

TEST_F(FactorySnapshots, GetClassesIsASnapshotTheCallerMayKeepAndChange) {
  TFactory& factory = MakeFactory();
  Register(kInterface, "A", 0);
  // B is registered after this copy was taken and must not appear in it. Clearing the copy in turn
  // must leave the registry with both classes.
  auto snapshot = factory.GetClasses(kInterface);
  Register(kInterface, "B", 5);
  EXPECT_EQ(IDsOf(snapshot), std::vector<std::string>{"A"});
  snapshot.clear();
  EXPECT_EQ(IDsOf(factory.GetClasses(kInterface)), (std::vector<std::string>{"B", "A"}));
}

// Four threads register 60 classes each under one interface while the main thread keeps taking
// snapshots. Each snapshot must be sorted and at least as long as the one before.
TEST_F(FactorySnapshots, SnapshotsTakenDuringConcurrentRegistrationAreAlwaysOrdered) {
  TFactory& factory = MakeFactory();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  std::vector<std::vector<TFakeClassPtr>> classes(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      auto c = std::make_shared<TFakeClass>("T" + std::to_string(t) + "-" + std::to_string(i));
      // Spreads the priorities over -2 to 2 with many ties. For thread 1 and i = 3 it is (21 + 1)
      // % 5 - 2 = 0.
      c->RegisteredPriority = (i * 7 + t) % 5 - 2;
      // Position within the thread's own registrations. Ties can be checked only within one
      // thread, because the order between threads is left to chance.
      c->Sequence = i;
      c->Thread = t;
      classes[t].push_back(c);
    }

  std::atomic<int> running{kThreads};
  // Holds the writers back until all of them have been started, so that their registrations really
  // overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (const auto& c : classes[t]) factory.RegisterClass(kInterface, c, c->RegisteredPriority);
      // Counted down after the thread's last registration, which makes 0 mean that the registry is
      // complete.
      --running;
    });

  std::vector<std::string> faults;
  size_t previousSize = 0;
  int snapshots = 0;
  go = true;
  for (bool last = false; !last;) {
    // Read before the snapshot is taken. The other way round, a writer could finish in between and
    // the loop would end on a snapshot that lacks its classes.
    last = running == 0;  // one more snapshot after every writer is done
    auto snapshot = factory.GetClasses(kInterface);
    ++snapshots;
    if (snapshot.size() < previousSize) faults.push_back("snapshot shrank");
    previousSize = snapshot.size();
    for (size_t i = 1; i < snapshot.size(); ++i) {
      // Casting by reference throws if an entry is not one of the fakes, so no null check is
      // needed.
      auto& a = dynamic_cast<TFakeClass&>(*snapshot[i - 1]);
      auto& b = dynamic_cast<TFakeClass&>(*snapshot[i]);
      if (a.RegisteredPriority < b.RegisteredPriority) faults.push_back(a.ID + " before higher " + b.ID);
      // Equal priorities keep the order in which one thread registered them.
      if (a.RegisteredPriority == b.RegisteredPriority && a.Thread == b.Thread && a.Sequence > b.Sequence)
        faults.push_back(a.ID + " before earlier " + b.ID);
    }
    // Mixes creation into the registrations. An empty registry is skipped because index 0 would
    // throw there.
    if (!snapshot.empty()) factory.CreateObject(kInterface, 0);
  }
  // The writers must be joined before the final counts, and before the vectors they refer to are
  // destroyed.
  for (auto& w : writers) w.join();

  // The text after << is evaluated only when the expectation fails, so front is not called on an
  // empty vector.
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(factory.GetClasses(kInterface).size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& list : classes)
    for (const auto& c : list) ASSERT_EQ(c->Initialized, 1) << c->ID;
}

// --- Audio and playlist extensions -----------------------------------------------------

TEST_F(FactoryAudioExtensions, AudioExtensionsAreListedWithoutDotsInLowerCaseSortedWithoutDuplicates) {
  TFactory& factory = MakeFactory();
  // The seven entries reduce to three: .MP3 and mp3 are the same, as are wav and .Wav, while the
  // empty text and the lone dot add nothing.
  for (const char* e : {".MP3", "wav", "Flac", "mp3", ".Wav", "", "."}) factory.RegisterAudioFileExtension(e);
  IStringsPtr listed = factory.GetAudioFileExtensions();
  EXPECT_EQ(listed->ToStringArray(), (std::vector<std::string>{"flac", "mp3", "wav"}));
  // The caller's copy is its own.
  listed->Add("ogg");
  EXPECT_EQ(factory.GetAudioFileExtensions()->GetCount(), 3);
  EXPECT_FALSE(factory.IsAudioFile("song.ogg"));
  // The name ends in a dot and so has an empty extension. It would match if the empty entries
  // above had been stored.
  EXPECT_FALSE(factory.IsAudioFile("song."));
}

TEST_F(FactoryAudioExtensions, AudioFilesByExtensionExceptNamesBeginningWithADot) {
  TFactory& factory = MakeFactory();
  factory.RegisterAudioFileExtension(".MP3");
  // The leading dot is looked for in the file name only, so a song inside the folder .hidden still
  // counts. Both slash and backslash separate folders, as the two forms of ._song.mp3 show.
  struct TCase {
    const char* Filename;
    bool Expected;
  } cases[] = {
      {"song.Mp3", true},
      {"/srv/music/rock/Song.MP3", true},
      {"C:\\Music\\song.mp3", true},
      {"/srv/music/.hidden/song.mp3", true},
      {"._song.mp3", false},
      {"/srv/music/._song.mp3", false},
      {"C:\\Music\\._song.mp3", false},
      {".mp3", false},
      {"song", false},
      {"/srv/music.d/song", false},
      {"song.mp3.bak", false},
      {"song.wav", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filename);
    EXPECT_EQ(factory.IsAudioFile(c.Filename), c.Expected);
  }
}

// --- The services beside the factory -------------------------------------------------------

TEST_F(FactoryServices, EachRoleIsAServiceOfItsOwnUnderItsInterfaces) {
  // The configuration has to be in place before CreateFactoryServices, so that the import settings
  // find the item type Music.
  instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  instance.fConfig->Set("Skarvel", "FileImport", "DefaultItemType", "Music");
  std::shared_ptr<TFactory> factory = CreateFactoryServices(instance);
  EXPECT_EQ(&instance.GetFactory(), static_cast<IFactory*>(factory.get()));

  auto settings = instance.GetService<IFactoryImportSettings>();
  ASSERT_TRUE(std::dynamic_pointer_cast<TFileImportSettings>(settings));
  EXPECT_EQ(settings->GetDefaultItemType(), pitMusic);

  auto items = std::dynamic_pointer_cast<TFileItemFactory>(instance.GetService<IPlaylistItemFileFactory>());
  ASSERT_TRUE(items);
  // One object serves both interfaces. Each interface may sit at its own address inside it, so the
  // pointer is converted to the interface type before comparing.
  EXPECT_EQ(instance.GetService<IFilePlaylistItemFactory>().get(), static_cast<IFilePlaylistItemFactory*>(items.get()));

  auto audio = std::dynamic_pointer_cast<TAudioCreators>(instance.GetService<IAudioCreators>());
  ASSERT_TRUE(audio);
  EXPECT_EQ(&RecordAudioSourceFactory(instance), static_cast<IRecordAudioSourceFactory*>(audio.get()));
}

// --- Settings from the configuration -------------------------------------------------------

TEST_F(FactorySettings, WithoutConfigurationTheSettingsTakeTheirDefaults) {
  // A missing configuration and an empty one must lead to the same defaults. The first pass
  // provides a null pointer to put the instance in the former state.
  for (bool withConfiguration : {false, true}) {
    SCOPED_TRACE(withConfiguration ? "empty configuration" : "no configuration");
    instance.fConfig = instance.Provide<IConfiguration>(
        withConfiguration ? std::make_shared<TMemoryConfiguration>() : std::shared_ptr<TMemoryConfiguration>());
    TFactory& factory = MakeFactory();
    TFileImportSettings settings(instance);
    EXPECT_EQ(settings.GetFileImportOptions(),
              (TFileImportOptions{fioImportComment, fioImportTags, fioTildeAsFadeOut, fioStripWhitespace,
                                  fioImportReplayGain, fioReplayGainPreventClipping, fioArtistTitleFromFilename}));
    EXPECT_EQ(settings.GetDefaultImportTasks(), (TFileImportTasks{fitSMD, fitTags, fitNativeTags, fitDuration, fitTilde,
                                                                 fitAutoCue, fitDatabaseLookup, fitUnpackPlaylists}));
    EXPECT_EQ(settings.GetDefaultItemType(), pitUnknown);
    EXPECT_EQ(settings.GetDefaultTrackCueDataItemType(), pitUnknown);
    EXPECT_EQ(factory.GetSMDFolder(), "");
    EXPECT_TRUE(settings.GetAutoBackupCacheConfig().empty());
    EXPECT_EQ(factory.GetAudioFileExtensions()->GetCount(), 0);
  }
}

TEST_F(FactorySettings, ImportOptionsAreSwitchesInTheFileImportSection) {
  instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  instance.fConfig->Set("Skarvel", "FileImport", "ImportArtwork", "on");
  instance.fConfig->Set("Skarvel", "FileImport", "ImportComment", "off");
  instance.fConfig->Set("Skarvel", "FileImport", "ZenonText", "true");
  TFileImportSettings settings(instance);
  // Starting from the defaults, artwork and Zenon text are switched on and the comment is switched
  // off. Both on and true are read as set, and switches that are not mentioned keep their default.
  EXPECT_EQ(
      settings.GetFileImportOptions(),
      (TFileImportOptions{fioImportTags, fioImportArtwork, fioTildeAsFadeOut, fioStripWhitespace, fioImportReplayGain,
                          fioReplayGainPreventClipping, fioArtistTitleFromFilename, fioZenonText}));
}

// Three task switches may still stand in the FileImport section. One that is on is added to the
// default tasks and its key removed, while one that is off has no effect and stays.
TEST_F(FactorySettings, TaskSwitchesLeftInTheOptionsMoveIntoTheDefaultTasks) {
  const TFileImportTasks defaults = {fitSMD,   fitTags,    fitNativeTags,     fitDuration,
                                     fitTilde, fitAutoCue, fitDatabaseLookup, fitUnpackPlaylists};
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> FileImport, FileImportTasks;
    TFileImportTasks Expected;
    std::vector<std::string> KeysLeftInFileImport;
  };
  // The task section is applied after the move and wins: with Normalize on in the options and off
  // in the tasks, the result is off, and SMD off also takes fitSMD out of the defaults.
  const TCase cases[] = {
      {"Loudness on, no task section", {{"Loudness", "on"}}, {}, defaults | TFileImportTasks{fitLoudness}, {}},
      {"all three on",
       {{"Loudness", "on"}, {"Normalize", "on"}, {"AutoSaveSMD", "on"}},
       {},
       defaults | TFileImportTasks{fitLoudness, fitNormalize, fitAutoSaveSMD},
       {}},
      {"off stays where it is", {{"Loudness", "off"}}, {}, defaults, {"Loudness"}},
      {"task section overrides the moved switch",
       {{"Normalize", "on"}},
       {{"Normalize", "off"}, {"SMD", "off"}},
       defaults - TFileImportTasks{fitSMD},
       {}},
      {"task section alone",
       {},
       {{"Tags", "off"}, {"AutoCue", "off"}, {"Loudness", "on"}},
       (defaults - TFileImportTasks{fitTags, fitAutoCue}) | TFileImportTasks{fitLoudness},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
    for (const auto& [k, v] : c.FileImport) instance.fConfig->Set("Skarvel", "FileImport", k, v);
    for (const auto& [k, v] : c.FileImportTasks) instance.fConfig->Set("Skarvel", "FileImportTasks", k, v);
    instance.fConfig->Set("Skarvel", "FileImport", "ImportTags", "on");
    // Creating the settings is what triggers the move, so the configuration is filled before this
    // and examined after it.
    TFileImportSettings settings(instance);
    // Compares the sets as text, so a failure names the tasks.
    EXPECT_EQ(TEnumSet<TFileImportTasks>::ToString(settings.GetDefaultImportTasks()),
              TEnumSet<TFileImportTasks>::ToString(c.Expected));
    for (const char* key : {"Loudness", "Normalize", "AutoSaveSMD"}) {
      const bool kept =
          std::find(c.KeysLeftInFileImport.begin(), c.KeysLeftInFileImport.end(), key) != c.KeysLeftInFileImport.end();
      const bool given =
          std::any_of(c.FileImport.begin(), c.FileImport.end(), [&](const auto& kv) { return kv.first == key; });
      // A key may be present only if the case supplied it and expects it to stay. A key that was
      // never given must not appear as a by-product of the move.
      EXPECT_EQ(instance.fConfig->Has("Skarvel", "FileImport", key), given && kept) << key;
    }
    // Unrelated keys are not touched.
    EXPECT_TRUE(instance.fConfig->Has("Skarvel", "FileImport", "ImportTags"));
  }
}

TEST_F(FactorySettings, DefaultItemTypesAreReadByKey) {
  // The keys are the type names without the prefix pit and are read regardless of letter case. An
  // empty or unknown text gives pitUnknown, and so does the full name pitMusic.
  struct TCase {
    const char* Text;
    TPlaylistItemType Expected;
  } cases[] = {
      {"Music", pitMusic}, {"stationid", pitStationID}, {"Custom3", pitCustom3},
      {"", pitUnknown},    {"Nonsense", pitUnknown},    {"pitMusic", pitUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
    instance.fConfig->Set("Skarvel", "FileImport", "DefaultItemType", c.Text);
    instance.fConfig->Set("Skarvel", "FileImport", "DefaultTrackCueDataItemType", c.Text);
    TFileImportSettings settings(instance);
    EXPECT_EQ(settings.GetDefaultItemType(), c.Expected);
    EXPECT_EQ(settings.GetDefaultTrackCueDataItemType(), c.Expected);
  }
}

TEST_F(FactorySettings, SMDFolderAndBackupCacheSubstitutionsComeFromTheConfiguration) {
  instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  instance.fConfig->Set("Skarvel", "Options", "SMDFolder", "/srv/smd/");
  instance.fConfig->Set("Skarvel", "AutoBackupCache", "Item0", "D:\\Music;E:\\Backup");
  instance.fConfig->Set("Skarvel", "AutoBackupCache", "Item1", "/Media/Audio;/Backup/Audio;/Cache/Audio;ignored");
  instance.fConfig->Set("Skarvel", "AutoBackupCache", "Item2", "/Only/Original");
  // Item3 is absent, and reading stops at the first gap, so this entry must not appear in the
  // result.
  instance.fConfig->Set("Skarvel", "AutoBackupCache", "Item4", "/after/the/gap;x;y");
  TFactory& factory = MakeFactory();
  TFileImportSettings settings(instance);
  EXPECT_EQ(factory.GetSMDFolder(), "/srv/smd/");
  // The first part of an entry is the original path and is put in lower case, while the next two
  // keep their spelling. Parts that are absent become empty, and a fourth part is dropped.
  EXPECT_EQ(settings.GetAutoBackupCacheConfig(), (std::vector<TAutoBackupCacheConfig>{
                                                    {"d:\\music", "E:\\Backup", ""},
                                                    {"/media/audio", "/Backup/Audio", "/Cache/Audio"},
                                                    {"/only/original", "", ""},
                                                }));
}

// The setters change what the objects hold in memory. The configuration must still say Music
// afterwards, so a later start would read the old value.
TEST_F(FactorySettings, SettersChangeTheRunningValuesOnly) {
  instance.fConfig = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  instance.fConfig->Set("Skarvel", "FileImport", "DefaultItemType", "Music");
  TFactory& factory = MakeFactory();
  TFileImportSettings settings(instance);
  settings.SetDefaultItemType(pitNews);
  settings.SetDefaultTrackCueDataItemType(pitJingle);
  settings.SetFileImportOptions({fioZenonText});
  settings.SetDefaultImportTasks({fitLoudness});
  factory.SetSMDFolder("/tmp/smd");
  EXPECT_EQ(settings.GetDefaultItemType(), pitNews);
  EXPECT_EQ(settings.GetDefaultTrackCueDataItemType(), pitJingle);
  EXPECT_EQ(settings.GetFileImportOptions(), TFileImportOptions{fioZenonText});
  EXPECT_EQ(settings.GetDefaultImportTasks(), TFileImportTasks{fitLoudness});
  EXPECT_EQ(factory.GetSMDFolder(), "/tmp/smd");
  // Writes does not include the Set call made above by the test, so 0 means that the setters
  // stored nothing.
  EXPECT_EQ(instance.fConfig->Writes, 0);
  EXPECT_EQ(instance.fConfig->ReadString("Skarvel", "FileImport", "DefaultItemType", ""), "Music");
}

// --- Named creators -------------------------------------------------------------------------

TEST_F(FactoryNamedCreators, PlainObjectsAreNewEachTime) {
  TFactory& factory = MakeFactory();
  auto document = factory.CreateXMLDocumentFromString("<Playlist Title=\"Morning\"/>");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->GetDocumentElement()->GetAttribute("Title"), "Morning");
  // Text that is not well-formed XML must raise an error, whereas a document created without text
  // is valid and merely has no root element.
  EXPECT_ANY_THROW(factory.CreateXMLDocumentFromString("<Playlist"));
  EXPECT_FALSE(factory.CreateXMLDocument()->GetDocumentElement());

  auto strings = factory.CreateStrings();
  strings->Add("x");
  // Filling the first list must not show in the second, so the two cannot share their content.
  EXPECT_EQ(factory.CreateStrings()->GetCount(), 0);

  EXPECT_EQ(factory.CreatePersistentNull()->GetType(), ptNull);
  EXPECT_EQ(factory.CreatePersistentNumber(2.5)->GetValue(), 2.5);
  EXPECT_EQ(factory.CreatePersistentString("Jingle")->GetValue(), "Jingle");
  EXPECT_FALSE(factory.CreatePersistentBoolean(false)->GetValue());
  EXPECT_EQ(factory.CreatePersistentObject()->GetCount(), 0);
  EXPECT_EQ(factory.CreatePersistentArray()->GetCount(), 0);
}

TEST_F(FactoryNamedCreators, ActionListsAreMadeByTheFactoryItself) {
  // Nothing is registered here, so the action list cannot come from the registry.
  TFactory& factory = MakeFactory();
  auto list = factory.CreateActionList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_NE(factory.CreateActionList(), list);
}

TEST_F(FactoryNamedCreators, NamedListAndItemCreatorsAskTheRegistryForTheirClass) {
  TFactory& factory = MakeFactory();
  // Nothing of the playlist model registered yet.
  EXPECT_EQ(OutcomeOf([&] { factory.CreatePlaylist(); }),
            (TOutcome{"Exception", "Don't have any classes of this kind"}));

  struct TCase {
    const char* ClassID;
    TGUID GUID;
    std::function<void()> Create;
  };
  // Several creators share one interface and differ only in the class ID, so a mix-up between them
  // would still compile. The table pairs each creator with the ID it has to ask for.
  const TCase cases[] = {
      {"TPlaylist", IPlaylist::IID, [&] { factory.CreatePlaylist(); }},
      {"TTemporaryPlaylist", IPlaylist::IID, [&] { factory.CreateTemporaryPlaylist(); }},
      {"TMultiPlaylist", IMultiPlaylist::IID, [&] { factory.CreateMultiPlaylist(); }},
      {"Break", IPlaylistItem::IID, [&] { factory.CreateBreakPlaylistItem(); }},
      {"Command", IPlaylistItem::IID, [&] { factory.CreateCommandPlaylistItem(); }},
      {"Container", IPlaylistItem::IID, [&] { factory.CreateContainerPlaylistItem(); }},
      {"RegionContainer", IPlaylistItem::IID, [&] { factory.CreateRegionContainerPlaylistItem(); }},
      {"AdContainer", IPlaylistItem::IID, [&] { factory.CreateAdContainerPlaylistItem(); }},
      {"AdRegionContainer", IPlaylistItem::IID, [&] { factory.CreateAdRegionContainerPlaylistItem(); }},
      {"NewsContainer", IPlaylistItem::IID, [&] { factory.CreateNewsContainerPlaylistItem(); }},
      {"Dummy", IPlaylistItem::IID, [&] { factory.CreateDummyPlaylistItem(); }},
      {"Silence", IPlaylistItem::IID, [&] { factory.CreateSilencePlaylistItem(); }},
      {"Stream", IPlaylistItem::IID, [&] { factory.CreateStreamPlaylistItem(); }},
      {"EmbeddedPlaylist", IPlaylistItem::IID, [&] { factory.CreateEmbeddedPlaylistPlaylistItem(); }},
  };
  // Before its class is registered, a creator names the missing class ID.
  Register(IPlaylistItem::IID, "File", 0);
  // Once the item interface has any class, the error changes from no classes of this kind to the
  // missing ID, which tells the user what is lacking.
  EXPECT_EQ(OutcomeOf([&] { factory.CreateBreakPlaylistItem(); }), (TOutcome{"Exception", "Invalid class ID: Break"}));

  // Stand-ins that create objects of no playlist interface show which class each creator took.
  std::vector<TFakeClassPtr> standIns;
  for (const TCase& c : cases) standIns.push_back(Register(c.GUID, c.ClassID, 0));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ClassID);
    // Counts from before the call are kept because the fakes are shared by all cases and their
    // counters are not reset.
    std::vector<int> before;
    for (const auto& s : standIns) before.push_back(s->Created);
    // The fake object is created first and then fails the conversion to the playlist interface.
    // The error is therefore expected, and the counter of the chosen class has still gone up.
    EXPECT_EQ(OutcomeOf(cases[i].Create), (TOutcome{"EIntfCastError", "Interface not supported"}));
    // Exactly the class of this case must have created one object and the others none, which also
    // catches a creator that tries several classes.
    for (size_t j = 0; j < standIns.size(); ++j)
      EXPECT_EQ(standIns[j]->Created - before[j], i == j ? 1 : 0) << standIns[j]->ID;
  }
}
