// Import settings: their keys and defaults, which configuration applies to a
// folder (its own, an ancestor's, the station's, the database's), and the
// import of one file into a storage with them, transcoded when they ask.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Classes/text/PathTools.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBImportSettings.h"
#include "DBAccessTestSupport.h"
#include "Playlist/ItemSourceServices.h"
#include "modules/BassAudio/TranscoderTestSupport.h"

namespace skarvel {
namespace {

// Exercises import and scheduler settings from their stored keys up to a finished import. Import
// settings are filled from a list of names and values, or by a walk from a folder through its
// ancestors to the station and the database, where the same keys carry the prefix "Import".
// ImportFile then uses the settings it is handed, or the folder's when it gets null. The engine
// tests share a small folder tree, and a derived fixture adds a transcoder and a temporary folder
// that must be empty again after each import, whether it worked or failed.
IConfigValuesPtr ImportSettingsValues(const std::map<std::string, std::string>& iValues) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& [name, value] : iValues) values->WriteString(name, value);
  return values;
}

// Follows the settings through three states: fresh, fully set, then set again with keys missing or
// unknown. The last step depends on the values of the one before.
TEST(DBImportSettingsConfig, DefaultsAndKeysAsStored) {
  test::TTestInstance instance;
  auto settings = CreateInstanceObject<TDBImportSettings>(instance);
  IConfigValuesPtr values = settings->GetConfig();
  // The fallback "?" is none of the expected values, so a key that GetConfig left out fails the
  // check instead of looking like an empty default.
  EXPECT_EQ(values->ReadString("Storage", "?"), "");
  EXPECT_EQ(values->ReadString("ItemType", "?"), "None");
  EXPECT_EQ(values->ReadString("OverwritePolicy", "?"), "Rename");
  EXPECT_EQ(values->ReadString("TranscodeCondition", "?"), "Never");
  EXPECT_EQ(values->ReadString("ImportTasks", "?"), "All");

  settings->SetConfig(ImportSettingsValues({{"Storage", "2"},
                                            {"StorageSubfolder", "new"},
                                            {"ItemType", "Jingle"},
                                            {"OverwritePolicy", "ReplaceMetadata"},
                                            {"TranscodeCondition", "OtherFormat"},
                                            {"TranscodeSettingsBitrate", "192"},
                                            {"ImportTasks", "Tags,SMD"}}));
  EXPECT_EQ(settings->GetStorage(), "2");
  EXPECT_EQ(settings->GetStorageSubfolder(), "new");
  EXPECT_EQ(settings->GetItemType(), pitJingle);
  EXPECT_EQ(settings->GetOverwritePolicy(), opReplaceMetadata);
  EXPECT_EQ(settings->GetTranscodeCondition(), tcOtherFormat);
  // Transcode settings travel in the same list under a prefix: "TranscodeSettingsBitrate" goes in,
  // "Bitrate" is what the inner list holds, and GetConfig puts the prefix back on.
  EXPECT_EQ(settings->GetTranscodeSettings()->ReadString("Bitrate", ""), "192");
  EXPECT_EQ(settings->GetImportTasks(), (TFileImportTasks{fitSMD, fitTags}));
  EXPECT_EQ(settings->GetConfig()->ReadString("TranscodeSettingsBitrate", ""), "192");

  // Keys that are missing: texts and the type stay, enumerations and the set fall back.
  settings->SetConfig(ImportSettingsValues({{"ItemType", "None"}, {"OverwritePolicy", "Sometimes"}}));
  EXPECT_EQ(settings->GetStorage(), "2");
  // "None" counts like a missing type here: the jingle set before stays.
  EXPECT_EQ(settings->GetItemType(), pitJingle);
  // "Sometimes" is no known policy, so the value falls back to the default and does not keep
  // ReplaceMetadata from the step before.
  EXPECT_EQ(settings->GetOverwritePolicy(), opRename);
  EXPECT_EQ(settings->GetTranscodeCondition(), tcNever);
  EXPECT_EQ(settings->GetImportTasks(), TEnumSet<TFileImportTasks>::AllValues());
}

// Load must behave differently from the import settings' SetConfig above: whatever the list does
// not name goes back to its default instead of staying.
TEST(DBSchedulerSettingsConfig, LoadGivesTheListsValuesOrTheDefaultsAndSaveLeavesNoEmptyKey) {
  const TDBSchedulerSettings defaults;
  // A record used before: nothing of it may outlive a load.
  TDBSchedulerSettings used;
  used.Load({{"SelectionMode", "Rotation"}, {"TrackSeparation", "7"}, {"AdvancedRotationSortOrder", "Title"},
             {"AdvancedRotationSortOrderAttribute", "Mood"}});
  // If these values had not been taken over, the record would still hold defaults and the cases
  // below would prove nothing.
  ASSERT_EQ(used.SelectionMode, smRotation);
  ASSERT_EQ(used.TrackSeparation, 7);

  // Three kinds of input: nothing at all, values that cannot be read, and valid ones. The first
  // two must end in the same defaults, with a track separation of 3 and not the 7 loaded before.
  struct {
    std::map<std::string, std::string> Values;
    TDBSelectionMode Mode;
    int TrackSeparation;
    TDBAdvancedRotationSortOrder Order;
    std::string Attribute;
  } cases[] = {
      {{}, smSmart, 3, soID, ""},
      {{{"SelectionMode", "Foo"}, {"TrackSeparation", "abc"}, {"AdvancedRotationSortOrder", "Bar"}}, smSmart, 3, soID,
       ""},
      {{{"SelectionMode", "AdvancedRotation"}, {"TrackSeparation", "5"}, {"AdvancedRotationSortOrder", "LastUse"},
        {"AdvancedRotationSortOrderAttribute", "Energy"}},
       smAdvancedRotation, 5, soLastUse, "Energy"},
  };
  for (const auto& c : cases) {
    // Each case starts from its own copy of the used record, so no case can lean on the result of
    // another.
    TDBSchedulerSettings settings = used;
    settings.Load(c.Values);
    EXPECT_EQ(settings.SelectionMode, c.Mode);
    EXPECT_EQ(settings.TrackSeparation, c.TrackSeparation);
    EXPECT_EQ(settings.AdvancedRotationSortOrder, c.Order);
    EXPECT_EQ(settings.AdvancedRotationSortOrderAttribute, c.Attribute);
    EXPECT_EQ(settings.ArtistSeparation, defaults.ArtistSeparation);
    EXPECT_EQ(settings.Variance, defaults.Variance);
  }

  // The defaults give ten keys; a stored attribute that became empty is removed.
  std::map<std::string, std::string> saved{{"AdvancedRotationSortOrderAttribute", "Mood"}, {"Other", "kept"}};
  // Save writes into a map that already has entries. It must leave foreign keys such as "Other"
  // alone and remove its own key when the value is empty; otherwise the old "Mood" would come back
  // with the next Load.
  defaults.Save(saved);
  EXPECT_EQ(saved.size(), 11u);  // ten keys and "Other"
  EXPECT_EQ(saved.count("AdvancedRotationSortOrderAttribute"), 0u);
  EXPECT_EQ(saved["SelectionMode"], "Smart");
  EXPECT_EQ(saved["AdvancedRotationSortOrder"], "ID");
  // Reads back over the used record, not a fresh one, so a key that Save failed to write would
  // show up as a wrong value.
  TDBSchedulerSettings reread = used;
  reread.Load(saved);
  EXPECT_EQ(reread.SelectionMode, smSmart);
  EXPECT_EQ(reread.AdvancedRotationSortOrderAttribute, "");
}

// Builds the tree the walk is tested on: C inside B inside A, with D beside A at the top. The
// members hold the folders' IDs, not their names.
class DBImportSettingsOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fAccess = AdminAccess();
    fA = fAccess->CreateFolder("A", "");
    fB = fAccess->CreateFolder("B", fA);
    fC = fAccess->CreateFolder("C", fB);
    fD = fAccess->CreateFolder("D", "");
  }
  // Sends the folder's configuration for station 1. The request replaces what the folder had
  // before: the end of the walk test sends only the switch for B and expects the earlier storage
  // to be gone.
  void FolderConfig(const std::string& iFolder, const std::map<std::string, std::string>& iValues) {
    auto body = CreatePersistentObject();
    for (const auto& [name, value] : iValues) body->SetString(name, value);
    fAccess->ProcessRequestForStation("PUT", "/folders/" + iFolder + "/config", "1", nullptr, body);
  }
  // Uses the storage name as a marker for the level whose configuration won. The settings are new
  // on each call because SetConfig keeps texts whose key is missing, so a reused object could show
  // the storage of an earlier folder.
  std::string StorageFor(const std::string& iFolder) {
    auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
    settings->LoadForFolder(*fAccess, "1", iFolder);
    return settings->GetStorage();
  }

  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::string fA, fB, fC, fD;
};

// Goes from the widest level to the nearest, adding one configuration at a time. Each expectation
// depends on everything set before it, so the order of the steps matters.
TEST_P(DBImportSettingsOnEngine, TheNearestConfigurationThatOverridesApplies) {
  // The storage values in this test are plain markers. No file is imported, so no such storage has
  // to exist.
  fAccess->SetConfigValue("ImportStorage", "database");
  EXPECT_EQ(StorageFor(fC), "database");  // no switch needed for the database's own
  EXPECT_EQ(StorageFor(""), "database");

  fAccess->SetStationConfigValue("1", "ImportStorage", "station");
  EXPECT_EQ(StorageFor(fC), "database");  // without the switch the station's values stay unused
  fAccess->SetStationConfigValue("1", "ImportSettingsOverride", "on");
  EXPECT_EQ(StorageFor(fC), "station");

  FolderConfig(fA, {{"ImportSettingsOverride", "on"}, {"ImportStorage", "A"}});
  FolderConfig(fB, {{"ImportStorage", "B without switch"}});
  // Asked with A switched on and B holding values without the switch. From C the walk passes B and
  // ends at A; D and the folders outside A's branch end at the station.
  struct TCase {
    std::string Folder;
    std::string Storage;
  } cases[] = {
      {fC, "A"},        // two levels up
      {fB, "A"},        // its own values do not count without the switch
      {fA, "A"},        // its own
      {fD, "station"},  // another branch
      {"", "station"},  // no folder
      {"root", "station"},
      {"999", "station"},  // not in the tree: only its own configuration is asked
  };
  for (const auto& c : cases) EXPECT_EQ(StorageFor(c.Folder), c.Storage) << "folder " << c.Folder;

  // A switch without values stops the walk with the defaults.
  FolderConfig(fB, {{"ImportSettingsOverride", "on"}});
  // B is now the nearest folder with the switch, so A's values are no longer reached and the
  // storage is the empty default.
  EXPECT_EQ(StorageFor(fC), "");
}

TEST_P(DBImportSettingsOnEngine, AFileIsImportedIntoTheStorageAndFolderTheSettingsName) {
  std::filesystem::create_directories(fStorage + "incoming");
  const std::string source = fInstance.GetRootFolder() + "Jingle One.mp3";
  // Filler bytes are enough here, since these settings do not ask for transcoding.
  std::ofstream(source, std::ios::binary) << std::string(4096, '\x55');
  // Stored on the folder, the keys carry the "Import" prefix that the settings' own list does not
  // have.
  FolderConfig(fA, {{"ImportSettingsOverride", "on"},
                    {"ImportStorage", "1"},
                    {"ImportStorageSubfolder", "incoming"},
                    {"ImportItemType", "Jingle"}});

  // No settings are passed, so those of folder A apply. The subfolder and the item type checked
  // below can only come from there.
  IFilePlaylistItemPtr item = fAccess->ImportFile(source, nullptr, "1", fA, "", nullptr);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->GetDatabaseID().empty());
  EXPECT_TRUE(std::filesystem::exists(fStorage + "incoming/Jingle One.mp3"));
  // Read back from the database, so the type is shown to be stored and not just set on the
  // returned item.
  IPlaylistItemPtr stored = fAccess->CreatePlaylistItem(item->GetDatabaseID(), false);
  EXPECT_EQ(stored->GetItemType(), pitJingle);
  EXPECT_EQ(fAccess->GetFolderContent(fA)->GetCount(), 1);

  // Transcoding is asked for but no audio module gives a transcoder: refused, nothing uploaded.
  auto transcode = CreateInstanceObject<TDBImportSettings>(fInstance);
  transcode->SetStorage("1");
  transcode->SetTranscodeCondition(tcAlways);
  const std::string other = fInstance.GetRootFolder() + "Other.mp3";
  std::ofstream(other, std::ios::binary) << std::string(4096, '\x55');
  // Settings are passed explicitly and no folder is named, so the folder configuration above plays
  // no part in the refusal.
  EXPECT_THROW(fAccess->ImportFile(other, nullptr, "1", "", "", transcode), EMessage);
  EXPECT_FALSE(std::filesystem::exists(fStorage + "Other.mp3"));
}

// With the audio module's transcoder, which the database core finds as a
// service, and temporary files in a folder of the test's own.
class DBImportTranscodeOnEngine : public DBImportSettingsOnEngine {
 protected:
  void SetUp() override {
    DBImportSettingsOnEngine::SetUp();
    // The base SetUp may have skipped and returned early. The transcoder must not be set up in
    // that case.
    if (IsSkipped()) return;
    fTemp = test::UseTestTranscoderAndTempFolder(fInstance);
  }
  // Makes settings to be passed straight to ImportFile, so the folders need no configuration.
  // Another storage can be named to have the upload refused after a transcode that worked.
  std::shared_ptr<TDBImportSettings> Settings(TTranscodeCondition iCondition,
                                              const std::map<std::string, std::string>& iFormat,
                                              const std::string& iStorage = "1") {
    auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
    settings->SetStorage(iStorage);
    settings->SetStorageSubfolder("incoming");
    settings->SetTranscodeCondition(iCondition);
    settings->SetTranscodeSettings(ImportSettingsValues(iFormat));
    return settings;
  }
  bool TempIsEmpty() { return std::filesystem::is_empty(fTemp); }

  std::string fTemp;
};

// The condition and the source's own format together decide between transcoding and plain copying.
// For a WAV source, "OtherFormat" with Ogg transcodes; for a FLAC source that asks for FLAC it
// does not, and "Never" copies whatever format is set.
TEST_P(DBImportTranscodeOnEngine, TheStoredFileHasTheFormatTheSettingsAsk) {
  struct TCase {
    const char* Source;  // made by sox
    TTranscodeCondition Condition;
    std::map<std::string, std::string> Format;
    const char* Stored;  // in the storage's subfolder
    const char* Codec;
    int Channels;
    bool Copied;  // the original's bytes, not transcoded
  } cases[] = {
      {"a.wav", tcAlways, {{"AudioFormat", "MP3"}, {"Bitrate", "192"}}, "a.mp3", "mp3", 2, false},
      {"b.wav", tcOtherFormat, {{"AudioFormat", "Ogg"}, {"Mode", "Mono"}}, "b.ogg", "vorbis", 1, false},
      // already what the settings want: stored as it came
      {"c.flac", tcOtherFormat, {{"AudioFormat", "FLAC"}}, "c.flac", "flac", 2, true},
      {"d.wav", tcAlways, {{"AudioFormat", "FLAC"}}, "d.flac", "flac", 2, false},
      {"e.flac", tcNever, {{"AudioFormat", "MP3"}}, "e.flac", "flac", 2, true},
      // a dot inside the name is no extension
      {"Mr. Smith.wav", tcAlways, {{"AudioFormat", "MP3"}}, "Mr. Smith.mp3", "mp3", 2, false},
  };
  // The cases import into the same subfolder one after another. Their base names all differ, so no
  // stored name collides and gets renamed by the default overwrite policy.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    const std::string source = test::MakeToneFile(fInstance.GetRootFolder() + "in/" + c.Source, 1.5);
    const std::string before = test::ReadFileBytes(source);
    IFilePlaylistItemPtr item = fAccess->ImportFile(source, nullptr, "1", fA, "", Settings(c.Condition, c.Format));
    ASSERT_TRUE(item);
    const std::string stored = fStorage + "incoming/" + c.Stored;
    EXPECT_EQ(StoredPathToNative(item->GetFilename()), stored);
    const audio::test::ProbedFile probed = audio::test::ProbeAudioFile(stored);
    ASSERT_TRUE(probed.Ok) << stored;
    EXPECT_EQ(probed.Codec, c.Codec);
    EXPECT_EQ(probed.Channels, c.Channels);
    EXPECT_EQ(probed.Rate, 48000);
    // The length may differ by up to 0.05 seconds, as lossy formats work in blocks and need not
    // end exactly where the source does.
    EXPECT_NEAR(probed.Duration, 1.5, 0.05);
    // Works in both directions: a copied file must match the source byte for byte, and a
    // transcoded one must not.
    EXPECT_EQ(test::ReadFileBytes(stored) == before, c.Copied);
    EXPECT_EQ(test::ReadFileBytes(source), before) << "the original is left as it was";
    // The path is checked in the database as well. After a transcode the row has to name the
    // stored file, with its new extension, and not the source or the temporary copy.
    IPlaylistItemPtr row = fAccess->CreatePlaylistItem(item->GetDatabaseID(), false);
    EXPECT_EQ(StoredPathToNative(std::dynamic_pointer_cast<IFilePlaylistItem>(row)->GetFilename()), stored);
    EXPECT_TRUE(TempIsEmpty()) << "the transcoded copy and its folder are gone";
  }
}

// Breaks the import at three points: while encoding, when starting the encoder, and at the upload
// after a good transcode. The state left behind must be the same each time.
TEST_P(DBImportTranscodeOnEngine, AFailedTranscodeOrUploadLeavesTheOriginalAndNoCopy) {
  const std::string source = test::MakeToneFile(fInstance.GetRootFolder() + "in/Song.wav", 1.0);
  const std::string before = test::ReadFileBytes(source);
  struct TCase {
    const char* Name;
    std::shared_ptr<TDBImportSettings> Settings;
    const char* Message;  // part of the error's text
  } cases[] = {
      // an encoder that ends with an error: nothing is uploaded
      {"encoder fails", Settings(tcAlways, {{"AudioFormat", "Custom"}, {"EncoderOptions", "false"}}), "Error encoding"},
      // an encoder program that is not there
      {"no encoder", Settings(tcAlways, {{"AudioFormat", "Custom"}, {"EncoderOptions", "no-such-encoder-x"}}),
       "Error starting encoder"},
      // transcoded, then the upload is refused: the copy still goes
      {"upload refused", Settings(tcAlways, {{"AudioFormat", "MP3"}}, "999"), "Unknown storage"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The item is made by the caller here, unlike in the tests above that pass null, so the test
    // can see whether a failed import left its filename changed.
    IFilePlaylistItemPtr item =
        fInstance.RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(source, {});
    try {
      fAccess->ImportFile(source, item, "1", fA, "", c.Settings);
      // Records the failure without throwing, so the checks after the handler still run for this
      // case.
      ADD_FAILURE() << "imported";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFileBytes(source), before);
    EXPECT_EQ(item->GetFilename(), source) << "the caller's item names its own file again";
    // Not even the subfolder may appear, so a failed import has to stop before it touches the
    // storage.
    EXPECT_FALSE(std::filesystem::exists(fStorage + "incoming"));
    EXPECT_TRUE(TempIsEmpty());
  }
  // Checked once after all cases: none of the three failures may have left an item in the folder.
  EXPECT_EQ(fAccess->GetFolderContent(fA)->GetCount(), 0);
}

// A derived fixture takes over the helpers but not the tests, and each suite needs its own
// instantiation. Without this one the transcoding tests would not run on any engine.
INSTANTIATE_TEST_SUITE_P(Engines, DBImportTranscodeOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

INSTANTIATE_TEST_SUITE_P(Engines, DBImportSettingsOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel
