/*
 * Exercises the helpers that turn stored settings, item texts and user patterns into file names
 * and paths, and those that search, read and copy files. Most tests run on a fixture that owns a
 * tool instance with a root folder on disk; they fill its configuration, class factory and log,
 * call a helper with that instance and look at the returned text or at the disk. Paths occur with
 * both slashes and backslashes, and much of what is checked is which separator and which letter
 * case survive. Several groups are aliases of the one fixture, so that their names show up in the
 * test output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistImporter.h"
#include "ToolTestDoubles.h"

using namespace skarvel;
using namespace skarvel::test;
namespace fs = std::filesystem;

namespace {

// An importer class for the dialogs: its extensions and what it creates.
class TFakeImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TFakeImporter, TBasePlaylistImporter)

public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  // Holds the description of the storage class that created this importer, so a test can tell
  // which of several classes was picked.
  std::string Format;

protected:
  IPlaylistPtr DoLoadPlaylist(const std::string&, const IProgressIndicatorPtr&) override SKARVEL_NOT_USED;
};

// A file storage class whose description, priority and extensions are set by the test. The
// description doubles as class ID and as the mark left on the importers it creates.
class TFakeStorageClass : public IFileStorageClass {
public:
  TFakeStorageClass(std::string iDescription, int iPriority, std::vector<std::string> iExtensions,
                    bool iCreatesImporter = true)
      : fDescription(std::move(iDescription)),
        fPriority(iPriority),
        fExtensions(std::move(iExtensions)),
        fCreatesImporter(iCreatesImporter) {}

  std::string GetClassID() override { return fDescription; }
  std::string GetClassDescription() override { return fDescription; }
  std::string GetClassTypeDescription() override { return {}; }
  std::string GetClassCategory() override { return {}; }
  int GetClassPriority() override { return fPriority; }
  std::string GetClassColor() override { return {}; }
  bool SupportsClassID(const std::string& iID) override { return iID == fDescription; }
  void InitializeClass(IInstanceData&) override {}
  IInterfacePtr CreateInstance(IInstanceData& iInstance) override {
    // Creates an object that is no playlist importer, for testing a class registered under the
    // wrong interface.
    if (!fCreatesImporter) return CreateInstanceObject<TFakeEncoder>(iInstance);
    auto importer = CreateInstanceObject<TFakeImporter>(iInstance);
    importer->Format = fDescription;
    return importer;
  }
  // Ignores letter case, so "M3U" is matched by a class listing "m3u".
  bool SupportsExtension(const std::string& iExtension) override {
    for (const std::string& extension : fExtensions)
      if (strcasecmp(extension.c_str(), iExtension.c_str()) == 0) return true;
    return false;
  }
  IStringsPtr GetFileFilter() override { return TStringsAdapter::Create(); }
  std::string GetDefaultExtension() override { return {}; }
  // Returns a new list with each call and keeps the order and letter case the test passed in; the
  // import filter is checked against both.
  IStringsPtr GetExtensions() override {
    IStringsPtr list = TStringsAdapter::Create();
    list->AddStringArray(fExtensions);
    return list;
  }

private:
  std::string fDescription;
  int fPriority;
  std::vector<std::string> fExtensions;
  bool fCreatesImporter;
};

// A plain factory class that is no file storage class.
class TPlainClass : public TFakeStorageClass {
public:
  using TFakeStorageClass::TFakeStorageClass;
};

// Each test gets a fresh instance and a clock fixed at 5 March 2026, 10:00. As the members are
// built in order, the clock scope is in place before the instance, and fRoot can be read from the
// instance.
class FileNameTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(DateTimeOf(2026, 3, 5, 10, 0, 0));
  TClockScope fScope{fClock};
  TToolsTestInstance fInstance;
  const std::string fRoot = fInstance.GetRootFolder();

  // Creates missing parent folders first, since opening a stream does not. The stream is a
  // temporary and is closed at the end of its statement, so the content is on disk when the path
  // is returned.
  std::string Write(const std::string& iRelative, const std::string& iContent = "data") {
    const fs::path path = fs::path(fRoot) / iRelative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << iContent;
    return path.string();
  }
  // Reads in binary mode, without any translation of line ends. A file that cannot be opened gives
  // an empty string.
  static std::string Read(const std::string& iPath) {
    std::ifstream stream(iPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
};

// ---------------------------------------------------------------- dialog filters

using FileDialogFilters = FileNameTest;

TEST_F(FileDialogFilters, ScriptActionListAndAudioFilters) {
  EXPECT_EQ(GetScriptFileFilter(), "Skarvel Script files (*.sks, *.sksx)|*.sks;*.sksx|All files|*.*");
  EXPECT_EQ(GetActionListFileFilter(), "Skarvel Action List (*.ska)|*.ska|All files|*.*");
  // The audio filter is built from the extensions the factory reports, in their order, and lists
  // them twice: in the visible caption and in the pattern after the bar.
  fInstance.Factory().AudioExtensions = {"mp3", "wav", "flac"};
  EXPECT_EQ(GetAudioFileFilter(fInstance), "Audio files (*.mp3;*.wav;*.flac)|*.mp3;*.wav;*.flac|All files|*.*");
}

TEST_F(FileDialogFilters, PlaylistImportFilterListsEveryImporterClass) {
  auto m3u = std::make_shared<TFakeStorageClass>("M3U playlist", 10, std::vector<std::string>{"m3u8", "m3u"});
  auto own = std::make_shared<TFakeStorageClass>("Skarvel Playlist", 5, std::vector<std::string>{"skp", "M3U"});
  auto none = std::make_shared<TFakeStorageClass>("Nothing", 7, std::vector<std::string>{});
  // Registered in an order that differs from the priorities 5, 7 and 10, so the expected order has
  // to come from sorting.
  for (const auto& c : {own, none, m3u}) fInstance.Factory().RegisterClass(IPlaylistImporter::IID, c);
  std::vector<IFileStorageClassPtr> classes;
  // The first entry joins the extensions of the classes, in lower case, sorted and without
  // duplicates: m3u8, m3u, skp and M3U become m3u, m3u8 and skp. The entries after it follow
  // descending priority and keep each class's own spelling and order.
  EXPECT_EQ(GetPlaylistImportFilterEx(fInstance, classes),
            "All supported files|*.m3u;*.m3u8;*.skp|M3U playlist|*.m3u8;*.m3u|Skarvel Playlist|*.skp;*.M3U|"
            "All files|*.*");
  // The returned classes match the single entries of the filter, so the choice in a dialog can be
  // mapped back to a class. "Nothing" has no extensions and is missing from both.
  EXPECT_EQ(classes, (std::vector<IFileStorageClassPtr>{m3u, own}));
  EXPECT_EQ(GetPlaylistImportFilter(fInstance), GetPlaylistImportFilterEx(fInstance, classes));
}

TEST_F(FileDialogFilters, WithoutImportersOnlyTheFrameRemains) {
  // The leftover null entry shows that the list is cleared even when there is nothing to put in
  // it.
  std::vector<IFileStorageClassPtr> classes{nullptr};
  EXPECT_EQ(GetPlaylistImportFilterEx(fInstance, classes), "All supported files|*.|All files|*.*");
  EXPECT_TRUE(classes.empty());
}

TEST_F(FileDialogFilters, ImporterForAFileByItsExtension) {
  fInstance.Factory().RegisterClass(
      IPlaylistImporter::IID, std::make_shared<TFakeStorageClass>("M3U", 10, std::vector<std::string>{"m3u", "m3u8"}));
  fInstance.Factory().RegisterClass(
      IPlaylistImporter::IID, std::make_shared<TFakeStorageClass>("Own", 5, std::vector<std::string>{"skp", "m3u"}));
  fInstance.Factory().RegisterClass(
      IPlaylistImporter::IID, std::make_shared<TFakeStorageClass>("Odd", 1, std::vector<std::string>{"odd"}, false));
  // Both "M3U" and "Own" take this extension. "M3U" is chosen, having the higher priority and
  // being registered first.
  auto importer = std::dynamic_pointer_cast<TFakeImporter>(CreatePlaylistImporterForFile(fInstance, "/lists/x.M3U"));
  ASSERT_TRUE(importer);
  EXPECT_EQ(importer->Format, "M3U");
  // The extension is what follows the last dot, also in a path with backslashes: "skp" and not
  // "b.skp".
  importer = std::dynamic_pointer_cast<TFakeImporter>(CreatePlaylistImporterForFile(fInstance, "C:\\Lists\\a.b.skp"));
  ASSERT_TRUE(importer);
  EXPECT_EQ(importer->Format, "Own");
  try {
    CreatePlaylistImporterForFile(fInstance, "/lists/x.txt");
    FAIL() << "no importer takes txt";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Unknown file extension: txt");
  }
  // The class accepts "odd" but creates an encoder, so the failure comes from the cast to an
  // importer and not from the lookup of the extension.
  EXPECT_THROW(CreatePlaylistImporterForFile(fInstance, "x.odd"), EIntfCastError);
}

// ---------------------------------------------------------------- the data folder prefix

using DataFolderPrefix = FileNameTest;

TEST_F(DataFolderPrefix, PathsBelowTheRootRoundTripWithEitherSeparator) {
  // A path, its collapsed and its expanded form, and the path read back from the collapsed form.
  struct TCase {
    std::string Path, Collapsed, Expanded, ReadBack;
  };
  // The same path with backslashes throughout, the root included. It must still be recognised as
  // lying below a root that is written with slashes.
  std::string backslashed = fRoot + "Music\\a.mp3";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // The root in capitals stands for a path that differs in letter case alone. It is expected to
  // stay as it is, because the comparison is exact.
  std::string upperRoot = fRoot;
  std::transform(upperRoot.begin(), upperRoot.end(), upperRoot.begin(), ::toupper);
  const std::string inRoot = fRoot + "Music/a.mp3";
  // Collapsing replaces the root and its separator with "$DATAFOLDER\" and leaves the rest as
  // written, hence the mixed "$DATAFOLDER\Music/a.mp3". Expanding accepts either separator after
  // the prefix and returns slashes throughout, so a path with backslashes is read back with
  // slashes. The prefix must be in capitals and followed by a separator: "$datafolder\x", a bare
  // "$DATAFOLDER" and "$DATAFOLDERX\a" pass through unchanged.
  const std::vector<TCase> cases = {
      {inRoot, "$DATAFOLDER\\Music/a.mp3", inRoot, inRoot},
      {backslashed, "$DATAFOLDER\\Music\\a.mp3", backslashed, inRoot},
      {"$DATAFOLDER\\Music\\a.mp3", "$DATAFOLDER\\Music\\a.mp3", inRoot, inRoot},
      {"$DATAFOLDER/Music/a.mp3", "$DATAFOLDER/Music/a.mp3", inRoot, inRoot},
      {"$datafolder\\x", "$datafolder\\x", "$datafolder\\x", "$datafolder\\x"},
      {"$DATAFOLDER", "$DATAFOLDER", "$DATAFOLDER", "$DATAFOLDER"},
      {"$DATAFOLDERX\\a", "$DATAFOLDERX\\a", "$DATAFOLDERX\\a", "$DATAFOLDERX\\a"},
      {upperRoot + "Music/a.mp3", upperRoot + "Music/a.mp3", upperRoot + "Music/a.mp3", upperRoot + "Music/a.mp3"},
      {"/elsewhere/a.mp3", "/elsewhere/a.mp3", "/elsewhere/a.mp3", "/elsewhere/a.mp3"},
      {"", "", "", ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(CollapseDataFolderPath(fInstance, c.Path), c.Collapsed);
    EXPECT_EQ(ExpandDataFolderPath(fInstance, c.Path), c.Expanded);
    // Collapsing and then expanding is the way a path takes through storage, so this is the form
    // in which callers see it again.
    EXPECT_EQ(ExpandDataFolderPath(fInstance, CollapseDataFolderPath(fInstance, c.Path)), c.ReadBack);
  }
}

TEST_F(DataFolderPrefix, WindowsRootFolderCollapsesByExactLetterCase) {
  // Overrides just the root folder, which allows a drive letter path to be tested without such a
  // folder on disk.
  class TWindowsRoot : public TToolsTestInstance {
  public:
    std::string GetRootFolder() override { return "C:\\Data\\"; }
  } instance;
  EXPECT_EQ(CollapseDataFolderPath(instance, "C:\\Data\\Music\\a.mp3"), "$DATAFOLDER\\Music\\a.mp3");
  EXPECT_EQ(CollapseDataFolderPath(instance, "c:\\data\\Music\\a.mp3"), "c:\\data\\Music\\a.mp3");
}

// ---------------------------------------------------------------- configured folders

using DefaultDirectories = FileNameTest;

TEST_F(DefaultDirectories, KeysAndConfiguredFolders) {
  // These keys name the entries in the configuration. Their order must match the enum, as the loop
  // below casts the index to an enum value; renaming a key would detach settings already stored
  // under it.
  const std::vector<std::string> keys = {
      "AddDirectoryBrowser", "AddPlaylistBrowser", "ExportDatabase",    "ImportDatabase", "CartwallPages",
      "CartwallPresets",     "InsertFiles",        "LoadHourTemplate",  "OpenPlaylist",   "RunScript",
      "SaveHourTemplate",    "SavePlaylist",       "SelectIcon",        "SchedulerLoadList",
      "SchedulerSaveList",   "ArchiveDBFiles",     "ExportAudio",       "ImportCueSheet", "FileRecorder",
      "MiniSchedulerLog"};
  ASSERT_EQ(TEnum<TDefaultDirectory>::Count(), static_cast<int>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(TEnum<TDefaultDirectory>::ToKey(static_cast<TDefaultDirectory>(i)), keys[i]);

  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "ExportAudio", "/srv/export");
  // Stored with backslashes, read back with slashes: the helper converts the network path
  // "\\nas\lists\2026" to "//nas/lists/2026".
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "OpenPlaylist", "\\\\nas\\lists\\2026");
  IConfigurationPtr config = fInstance.Config;
  EXPECT_EQ(GetDefaultDirectory(config, ddExportAudio, "/fallback"), "/srv/export");
  EXPECT_EQ(GetDefaultDirectory(config, ddOpenPlaylist, "/fallback"), "//nas/lists/2026");
  // A folder that is not configured and a missing configuration both lead to the fallback, so
  // callers need no null check of their own.
  EXPECT_EQ(GetDefaultDirectory(config, ddSavePlaylist, "/fallback"), "/fallback");
  EXPECT_EQ(GetDefaultDirectory(nullptr, ddExportAudio, "/fallback"), "/fallback");
}

TEST_F(DefaultDirectories, ChangeToTheConfiguredFolder) {
  // The current folder belongs to the whole process. It is remembered here and set back at the
  // end, or later tests would run inside a folder of this test's instance.
  const fs::path previous = fs::current_path();
  const fs::path scripts = fs::path(fRoot) / "Scripts";
  fs::create_directories(scripts);
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "RunScript", scripts.string());
  fInstance.Config->WriteString("defaultdirectories", "DefaultDirectories", "SelectIcon", fRoot + "missing");
  ChangeToDefaultDirectory(fInstance, ddSelectIcon);  // cannot be entered: ignored
  EXPECT_EQ(fs::current_path(), previous);
  ChangeToDefaultDirectory(fInstance, ddInsertFiles);  // not configured
  EXPECT_EQ(fs::current_path(), previous);
  ChangeToDefaultDirectory(fInstance, ddRunScript);
  // Compared with the canonical path, because the system reports the current folder with symbolic
  // links resolved, while the root may be reached through one.
  EXPECT_EQ(fs::current_path(), fs::canonical(scripts));
  fs::current_path(previous);
}

// ---------------------------------------------------------------- standard action lists

class StandardActionLists : public FileNameTest {
protected:
  // Loading a list has to create its actions through the factory, so the fake action class must be
  // registered before a file is read.
  StandardActionLists() { fInstance.Factory().RegisterClass<TFakeAction>(IAction::IID); }
};

TEST_F(StandardActionLists, OneFileEachInTheConfigurationFolder) {
  // Key and caption of each kind, in the order of the enum. The key becomes part of the file name:
  // "OnAir" gives config/OnAirActions.ska.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"Menu", "Action Menu"},
      {"Startup", "After Startup"},
      {"Shutdown", "Before Shutdown"},
      {"PlaylistEmpty", "When playlist runs empty during automation"},
      {"OnAir", "When entering ON AIR mode"},
      {"OffAir", "When entering OFF AIR mode"},
      {"PFLOn", "When PFL output is started"},
      {"PFLOff", "When PFL output is stopped"},
      {"ExtPFLOn", "When non-player PFL output is started"},
      {"ExtPFLOff", "When non-player PFL output is stopped"}};
  ASSERT_EQ(TEnum<TStandardActionList>::Count(), static_cast<int>(kinds.size()));
  for (size_t i = 0; i < kinds.size(); ++i) {
    const auto kind = static_cast<TStandardActionList>(i);
    EXPECT_EQ(TEnum<TStandardActionList>::ToCaption(kind), kinds[i].second);
    EXPECT_EQ(GetStandardActionListFilename(fInstance, kind), fRoot + "config/" + kinds[i].first + "Actions.ska");
  }
}

TEST_F(StandardActionLists, SavedListsLoadBack) {
  // Saving does not create the configuration folder, so it has to exist first.
  fs::create_directories(GetConfigFolder(fInstance));
  IActionListPtr list = fInstance.GetFactory().CreateActionList();
  auto action = CreateInstanceObject<TFakeAction>(fInstance);
  action->SetTitle("Start the news");
  list->Add(action);
  // The list is saved for one kind and loaded for two. The other kind has no file and must come
  // back empty, which shows that the kinds do not share a file.
  SaveStandardActionList(fInstance, salOnAir, list);

  IActionListPtr loaded = LoadStandardActionList(fInstance, salOnAir);
  ASSERT_EQ(loaded->GetCount(), 1);
  EXPECT_EQ(loaded->GetItem(0)->GetTitle(), "Start the news");
  EXPECT_EQ(LoadStandardActionList(fInstance, salOffAir)->GetCount(), 0);  // no file: empty
  // A missing file is the normal state for a list nobody has set up, so it leaves no entry in the
  // log.
  EXPECT_TRUE(fInstance.Log().Entries().empty());
}

TEST_F(StandardActionLists, LoadErrorsAreWarningsAndSaveErrorsAreRaised) {
  IActionListPtr list = fInstance.GetFactory().CreateActionList();
  // This has to come before the Write call below, which creates the configuration folder and would
  // let the save succeed.
  EXPECT_ANY_THROW(SaveStandardActionList(fInstance, salMenu, list));  // no configuration folder
  const std::string file = Write("config/MenuActions.ska", "<Actions><broken");
  IActionListPtr loaded;
  // A damaged file must not stop the caller: it gets an empty list, not null, and the reason goes
  // to the log as a warning.
  EXPECT_NO_THROW(loaded = LoadStandardActionList(fInstance, salMenu));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetCount(), 0);
  const auto entries = fInstance.Log().Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Category, lcWarning);
  // Searching backwards from position 0 can match at the very start alone, so this tests for a
  // prefix. The text after it comes from the XML parser and is merely required not to be empty.
  EXPECT_EQ(entries[0].Message.rfind("Error loading " + file + ": ", 0), 0u) << entries[0].Message;
  EXPECT_GT(entries[0].Message.size(), ("Error loading " + file + ": ").size());
}

// ---------------------------------------------------------------- export and import names

class ExportNames : public FileNameTest {
protected:
  // Each test changes this one item. Its Filename supplies the extension of the export name,
  // Artist and Title fill the placeholders %a and %b.
  std::shared_ptr<TFakeFileItem> fItem = CreateInstanceObject<TFakeFileItem>(fInstance);
  ExportNames() {
    fItem->Filename = "/music/x.mp3";
    fItem->Artist = "Artist";
    fItem->Title = "Song";
  }
  // Stores the pattern where the export helper looks it up. An empty pattern means that the item's
  // own file name is used.
  void SetFormat(const std::string& iFormat) {
    fInstance.Config->WriteString("Skarvel", "Options", "ExportFilenameFormat", iFormat);
  }
};

TEST_F(ExportNames, FileNameOrExpandedPattern) {
  EXPECT_EQ(GetExportFilename(fInstance, fItem, 7), "x.mp3");
  fItem->Filename = "C:\\Music\\x.mp3";
  EXPECT_EQ(GetExportFilename(fInstance, fItem, 7), "x.mp3");
  // %${3} is the number passed in, padded with zeros to three digits, so 7 becomes 007. The
  // extension is not part of the pattern; it is appended from the item's file name.
  SetFormat("%${3} %a - %b");
  EXPECT_EQ(GetExportFilename(fInstance, fItem, 7), "007 Artist - Song.mp3");
  // The caret puts the value in capitals: "Song" becomes "SONG". The number 12 already fills its
  // two digits.
  SetFormat("%${2}. %^b");
  EXPECT_EQ(GetExportFilename(fInstance, fItem, 12), "12. SONG.mp3");
}

TEST_F(ExportNames, ItemTextsCannotLeaveTheExportFolder) {
  struct TCase {
    const char* Artist;
    const char* Title;
    const char* Expected;
  };
  // The pattern contains a slash of its own, and that is replaced as well: the result is one file
  // name without folders. "AC/DC" and "../../etc/passwd" first become "AC/DC/../../etc/passwd",
  // then each slash turns into a blank. With ".." for both texts the name is ".. .." followed by
  // ".mp3".
  SetFormat("%a/%b");
  for (const TCase& c : std::vector<TCase>{{"AC/DC", "../../etc/passwd", "AC DC .. .. etc passwd.mp3"},
                                           {"", "/etc/passwd", "etc passwd.mp3"},
                                           {"C:", "\\Windows\\x", "C Windows x.mp3"},
                                           {"..", "..", ".. ...mp3"}}) {
    SCOPED_TRACE(c.Title);
    fItem->Artist = c.Artist;
    fItem->Title = c.Title;
    EXPECT_EQ(GetExportFilename(fInstance, fItem, 1), c.Expected);
  }
  // Without an extension a name of dots would point at a folder.
  SetFormat("%b");
  // With no extension to append, the title ".." would remain as the whole name. In the table above
  // the same dots are accepted, because ".mp3" follows them.
  fItem->Filename = "/music/noextension";
  fItem->Title = "..";
  EXPECT_THROW(GetExportFilename(fInstance, fItem, 1), Exception);
  EXPECT_THROW(GetExportFilename(fInstance, nullptr, 1), EArgumentOutOfRange);
  SetFormat("");
  // The check also covers the name taken straight from the item when no pattern is set.
  fItem->Filename = "/music/..";
  EXPECT_THROW(GetExportFilename(fInstance, fItem, 1), Exception);
  SetFormat("%b");
  fItem->Filename = "/music/x.mp3";
  // Question marks are replaced by blanks and then trimmed, which leaves nothing. The extension
  // does not rescue the name, and the message quotes the expanded text without it.
  fItem->Title = "???";
  try {
    GetExportFilename(fInstance, fItem, 1);
    FAIL() << "nothing usable is left";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resulting FileName was empty Input string was: ???");
  }
}

using ImportNames = FileNameTest;

TEST_F(ImportNames, BlockRegionAndTimePlaceholders) {
  // The code is looked up by region number, so %N{code} gives "WEST" for region 12.
  fInstance.Regions[12].Code = "WEST";
  const TDateTime hour = DateTimeOf(2026, 3, 5, 14);
  // The missing slash after the folder is added. The digit in %2B is a minimum width: block 4
  // becomes "04".
  EXPECT_EQ(ExpandPlaylistImportFilename(fInstance, "/logs", "%Y%M%D-%2B.txt", 0, 4, DateTimeOf(2026, 3, 5)),
            "/logs/20260305-04.txt");
  // One call shows the widths side by side. Block 7 is "7" for %B and "007" for %3B; region 12 is
  // "12" for %2N and "012" for %3N.
  EXPECT_EQ(ExpandPlaylistImportFilename(fInstance, "/logs/", "%h-%B-%3B-%2N-%3N-%N{code}", 12, 7, hour),
            "/logs/14-7-007-12-012-WEST");
  // A folder that already ends in a backslash gets no second separator, and an empty folder gets
  // none at all, so the name stays relative.
  EXPECT_EQ(ExpandPlaylistImportFilename(fInstance, "D:\\Logs\\", "%Y.txt", 0, 1, hour), "D:\\Logs\\2026.txt");
  EXPECT_EQ(ExpandPlaylistImportFilename(fInstance, "", "%D.txt", 0, 1, hour), "05.txt");
  // The region is checked although the pattern "x" does not use it. 256 and -1 are both out of
  // range, while 0 is accepted above.
  EXPECT_THROW(ExpandPlaylistImportFilename(fInstance, "/logs", "x", 256, 1, hour), ERangeError);
  EXPECT_THROW(ExpandPlaylistImportFilename(fInstance, "/logs", "x", -1, 1, hour), ERangeError);
}

// ---------------------------------------------------------------- path helpers

TEST(SafeFileNames, UnsafeCharactersShrinkToOneBlank) {
  struct TCase {
    const char* Input;
    const char* Expected;
  };
  // A run of separators, reserved characters, control characters and blanks becomes a single
  // blank, and blanks at the ends are dropped. In "Rock/Pop: Live?" the colon and the blank after
  // it form one run, and the question mark vanishes at the end. Bytes of UTF-8 letters pass
  // through, as do dots.
  for (const TCase& c : std::vector<TCase>{{"Rock/Pop: Live?", "Rock Pop Live"},
                                           {" a ", "a"},
                                           {"a  b", "a b"},
                                           {"a\t\r\nb", "a b"},
                                           {"\"quoted\"", "quoted"},
                                           {"*a**b*", "a b"},
                                           {"x|y<z>", "x y z"},
                                           {"C:\\Music\\Track", "C Music Track"},
                                           {"Bj\xC3\xB6rk: Live", "Bj\xC3\xB6rk Live"},
                                           {"...", "..."}}) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(MakeFileNameSafe(c.Input), c.Expected);
  }
  // When nothing but replaced characters was given there is no name to return, so the helper
  // raises instead of returning an empty string.
  for (const char* input : {"???", "", " \t ", "/"}) {
    SCOPED_TRACE(input);
    EXPECT_THROW(MakeFileNameSafe(input), Exception);
  }
}

TEST(PathHelpers, NamesPrefixesAndLocations) {
  // The last extension alone is cut off, so the inner dot of "a.b.mp3" stays.
  EXPECT_EQ(ExtractFileNameWithoutExt("/music/a.b.mp3"), "a.b");
  EXPECT_EQ(ExtractFileNameWithoutExt("C:\\Music\\Song"), "Song");
  // The dot belongs to the folder. Searching for the last dot without regard to separators would
  // return ".d\Song" or the like.
  EXPECT_EQ(ExtractFileExtAnySeparator("C:\\Music.d\\Song"), "");
  // An empty folder must stay empty, since adding a slash would turn a relative path into one at
  // the root of the file system.
  EXPECT_EQ(IncludeTrailingPathDelimiterIfNotEmpty(""), "");
  EXPECT_EQ(IncludeTrailingPathDelimiterIfNotEmpty("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiterIfNotEmpty("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiterIfNotEmpty("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(ReplacePathPrefix("$ROOTFOLDER", "C:\\Data\\", "$ROOTFOLDER"), "C:\\Data\\");
  // Unlike the data folder prefix, this one needs no separator after it: the replacement brings
  // its own, and the rest is appended directly.
  EXPECT_EQ(ReplacePathPrefix("$ROOTFOLDER", "/data/", "$ROOTFOLDERMusic/a.mp3"), "/data/Music/a.mp3");
  EXPECT_EQ(ReplacePathPrefix("$ROOTFOLDER", "/data/", "$rootfolderx"), "$rootfolderx");
  EXPECT_EQ(StoredPathToNative("C:\\Music\\a.mp3"), "C:/Music/a.mp3");

  struct TKind {
    const char* Name;
    TFileLocationKind Kind;
  };
  // What counts is the text before a colon at the very start, in whatever letter case.
  // "/music/http:a.mp3" is therefore a file, and so is "C:\a.mp3", whose single letter is a drive.
  for (const TKind& c : std::vector<TKind>{{"HTTPS://host/a.mp3", flkInternet},
                                           {"http://host", flkInternet},
                                           {"Ftp:x", flkInternet},
                                           {"ram:clip", flkMemory},
                                           {"DBServer:id:storage:a.mp3", flkDBServer},
                                           {"", flkEmpty},
                                           {"C:\\a.mp3", flkFile},
                                           {"/music/http:a.mp3", flkFile}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GetFileLocationKind(c.Name), c.Kind);
  }
  // Two leading separators of either kind mark a network path. The local path below names a file
  // that does not exist, and the answer is still false and no error.
  EXPECT_TRUE(IsNetworkPath("\\\\server\\share\\a.mp3"));
  EXPECT_TRUE(IsNetworkPath("//server/share/a.mp3"));
  EXPECT_FALSE(IsNetworkPath(GetTempFolder() + "no-such-file.mp3"));
  EXPECT_FALSE(IsNetworkPath(""));
  EXPECT_EQ(GetTempFolder().back(), '/');
  EXPECT_EQ(GetCommonAppDataFolder(), GetSpecialFolder(CSIDL_COMMON_APPDATA));
}

// ---------------------------------------------------------------- artist and title

TEST(ArtistTitleFromNames, RealNamesSplitAtTheFirstSeparatorAndKeepAFinalYear) {
  struct TCase {
    std::string Name;
    bool Splits;
    TArtistTitle Expected;
  } cases[] = {
      {"Artist - Title", true, {"Artist", "Title", ""}},
      {"Fleetwood Mac - Dreams - 1977", true, {"Fleetwood Mac", "Dreams", "1977"}},
      {"The Band - Song - Radio Edit", true, {"The Band", "Song - Radio Edit", ""}},
      {"The Band - Song - Radio Edit - 2011", true, {"The Band", "Song - Radio Edit", "2011"}},
      {"Band - 1999", true, {"Band", "1999", ""}},
      {"Band - Song - 1999 Remaster", true, {"Band", "Song - 1999 Remaster", ""}},
      {"Band - Song - 19999", true, {"Band", "Song - 19999", ""}},
      {"Jay-Z - 99 Problems", true, {"Jay-Z", "99 Problems", ""}},
      {"Artist -- Title~12.5", true, {"Artist", "Title", ""}},
      {"Artist -- Title - Part", true, {"Artist", "Title - Part", ""}},
      {"01 (The Band) Song", true, {"The Band", "Song", ""}},
      {"(Artist) Title", true, {"Artist", "Title", ""}},
      {"JustATitle", false, {}},
      {"Band-Song", false, {}},
  };
  for (const TCase& c : cases) {
    TArtistTitle got{"unchanged", "unchanged", "unchanged"};
    // Stops the test at the first wrong answer, because the fields compared below mean something
    // only after a successful split.
    ASSERT_EQ(SplitArtistTitle(c.Name, got), c.Splits) << c.Name;
    if (!c.Splits) continue;
    EXPECT_EQ(got.Artist, c.Expected.Artist) << c.Name;
    EXPECT_EQ(got.Title, c.Expected.Title) << c.Name;
    EXPECT_EQ(got.Year, c.Expected.Year) << c.Name;
  }
}

// ---------------------------------------------------------------- file search

class FileSearch : public FileNameTest {
protected:
  // The folder searched by the tests, with a trailing slash so that patterns and names can be
  // appended directly.
  std::string fM;
  FileSearch() {
    // The tree mixes letter cases, hidden names, bookkeeping folders and a folder named like an
    // audio file. M/folder.mp3 must be searched as a folder but not be returned as a match.
    for (const char* file : {"M/a.mp3", "M/B.MP3", "M/notes.txt", "M/README", "M/.hidden.mp3", "M/sub/c.mp3",
                             "M/sub/deeper/d.mp3", "M/$RECYCLE.BIN/e.mp3", "M/.AppleDouble/f.mp3",
                             "M/.hiddendir/g.mp3", "M/folder.mp3/h.wav"})
      Write(file);
    fM = fRoot + "M/";
    // A link back to the top. A search that followed it would find the same files again and again
    // at growing depth.
    fs::create_directory_symlink(fM, fM + "sub/loop");
  }
  static std::vector<std::string> Names(const IStringsPtr& iList) { return iList->ToStringArray(); }
  // The order in which a folder lists its entries is up to the file system, so results from one
  // folder are compared as a set.
  static std::set<std::string> Set(const IStringsPtr& iList) {
    auto names = Names(iList);
    return {names.begin(), names.end()};
  }
};

TEST_F(FileSearch, MatchesTheNamePartInOneFolder) {
  EXPECT_EQ(Set(FindFiles(fM + "*.mp3", false)),
            (std::set<std::string>{fM + "a.mp3", fM + "B.MP3", fM + ".hidden.mp3"}));
  // A question mark stands for exactly one character, so ".hidden.mp3" is not matched here
  // although "*.mp3" does match it.
  EXPECT_EQ(Set(FindFiles(fM + "?.mp3", false)), (std::set<std::string>{fM + "a.mp3", fM + "B.MP3"}));
  // Follows the Windows convention that "*.*" means all files: README is found although its name
  // has no dot.
  EXPECT_EQ(Set(FindFiles(fM + "*.*", false)),
            (std::set<std::string>{fM + "a.mp3", fM + "B.MP3", fM + "notes.txt", fM + "README", fM + ".hidden.mp3"}));
  EXPECT_EQ(Set(FindFiles(fM + "NOTES.TXT", false)), (std::set<std::string>{fM + "notes.txt"}));
  // A missing folder yields an empty list and no exception.
  EXPECT_TRUE(Names(FindFiles(fRoot + "missing/*.mp3", true)).empty());
}

TEST_F(FileSearch, RecursiveSearchIsBreadthFirstAndSkipsBookkeepingFolders) {
  const std::vector<std::string> found = Names(FindFiles(fM + "*.mp3", true));
  // Two files more than in the search of the top folder alone. Those in $RECYCLE.BIN, .AppleDouble
  // and .hiddendir are skipped, and so is whatever the link leads to.
  ASSERT_EQ(found.size(), 5u);
  // Breadth first means that the three files of the top folder come before anything deeper; among
  // themselves their order is open.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.begin() + 3),
            (std::set<std::string>{fM + "a.mp3", fM + "B.MP3", fM + ".hidden.mp3"}));
  EXPECT_EQ(found[3], fM + "sub/c.mp3");
  EXPECT_EQ(found[4], fM + "sub/deeper/d.mp3");

  std::string windowsForm = fM + "sub\\*.mp3";
  // The folder part is returned as the caller wrote it, with its backslash, even though the search
  // itself has to use a slash.
  EXPECT_EQ(Names(FindFiles(windowsForm, false)), (std::vector<std::string>{fM + "sub\\c.mp3"}));
}

TEST_F(FileSearch, AudioFilesAreTheFactorysAudioExtensions) {
  fInstance.Factory().AudioExtensions = {"mp3", "wav"};
  // Extensions are matched without regard to letter case, hence B.MP3. In contrast to the plain
  // search above, .hidden.mp3 is not returned.
  EXPECT_EQ(Set(FindAudioFiles(fInstance, fM + "*", true)),
            (std::set<std::string>{fM + "a.mp3", fM + "B.MP3", fM + "sub/c.mp3", fM + "sub/deeper/d.mp3",
                                   fM + "folder.mp3/h.wav"}));
}

// ---------------------------------------------------------------- files

using FileAccess = FileNameTest;

TEST_F(FileAccess, SizesBytesAndLines) {
  // The length is given explicitly because the text contains a zero byte; built from the literal
  // alone, the string would end after "ab".
  const std::string file = Write("f.bin", std::string("ab\0cd", 5));
  int64_t size = -1;
  EXPECT_TRUE(TryGetFileSize(file, size));
  EXPECT_EQ(size, 5);
  // A missing file and a folder both answer false instead of raising, which is where this differs
  // from the loading functions below.
  EXPECT_FALSE(TryGetFileSize(fRoot + "missing", size));
  EXPECT_FALSE(TryGetFileSize(fRoot, size));
  EXPECT_EQ(LoadBytesFromFile(file), (TBytes{'a', 'b', 0, 'c', 'd'}));
  EXPECT_THROW(LoadBytesFromFile(fRoot + "missing"), EFileError);

  // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
  // the "a" would be read as part of \xBF.
  const std::string text = Write("lines.txt", "\xEF\xBB\xBF" "a\r\nb\nc\rd\n");
  // The byte order mark is dropped, and CR LF, LF and CR each end one line. The final line end
  // does not start another, empty line.
  EXPECT_EQ(LoadLinesFromFile(text), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(LoadLinesFromFile(Write("empty.txt", "")), std::vector<std::string>{});
  // Empty lines within the text are kept, so line numbers stay correct.
  EXPECT_EQ(LoadLinesFromFile(Write("blank.txt", "\n\nx")), (std::vector<std::string>{"", "", "x"}));
  EXPECT_THROW(LoadLinesFromFile(fRoot + "missing"), EFileError);
}

TEST_F(FileAccess, CopiesReplaceOnlyWhenAllowed) {
  const std::string source = Write("src.txt", "new");
  const std::string target = Write("out/target.txt", "old");
  // Without permission to replace, the copy must fail and leave the existing target as it was,
  // which the next check reads back.
  EXPECT_THROW(CopyFileOrRaise(source, target, false), EOSError);
  EXPECT_EQ(Read(target), "old");
  CopyFileOrRaise(source, target, true);
  EXPECT_EQ(Read(target), "new");
  CopyFileOrRaise(source, fRoot + "out/fresh.txt", false);
  EXPECT_EQ(Read(fRoot + "out/fresh.txt"), "new");
  EXPECT_THROW(CopyFileOrRaise(fRoot + "missing", fRoot + "out/x.txt", true), EOSError);
  // The copy does not create folders: a target folder that does not exist is an error, just like a
  // missing source.
  EXPECT_THROW(CopyFileOrRaise(source, fRoot + "nofolder/x.txt", true), EOSError);
  // Lists the folder after the successful and the failed copies. The copy from the missing source
  // must not have left an x.txt behind.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(fRoot + "out")) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"target.txt", "fresh.txt"}));  // no temporary files remain
}

TEST_F(FileAccess, LinksResolveToTheirTarget) {
  const std::string target = Write("music/a.mp3");
  // The link holds a relative target, which counts from the folder of the link and not from the
  // current folder. The resolved path is nevertheless expected in full.
  fs::create_symlink("music/a.mp3", fRoot + "link.mp3");
  EXPECT_EQ(ResolveShellLink(fRoot + "link.mp3"), target);
  // A path that is no link, or does not exist, comes back unchanged, so callers can pass every
  // path through without checking it first.
  EXPECT_EQ(ResolveShellLink(target), target);
  EXPECT_EQ(ResolveShellLink(fRoot + "missing.lnk"), fRoot + "missing.lnk");
}

}  // namespace
