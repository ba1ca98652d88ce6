// The import settings' dialog over a database of three storages (two local
// folders, one on a web address): it shows the settings it is given, writes
// back what was changed only on OK, keeps the subfolder inside the storage,
// edits the target format in the encoder's own dialog; and from the import
// dialog, a database without a default storage is led into it and the
// import that follows puts the files where it was told, transcoded and typed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <optional>

#include "Classes/text/PathTools.h"
#include "DB/DBImportFiles.h"
#include "DB/DBImportSettings.h"
#include "DBManagerTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBImportSettingsConfigForm.h"
#include "GUI/GUITestSupport.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/GUI/EncoderSettingsConfigForm.h"
#include "modules/BassAudio/TranscoderTestSupport.h"

namespace skarvel {
namespace {

// Opens the import settings dialog the way the program does, through the adapter the factory finds
// for a settings object, and operates its controls directly. SetUp registers the dialog, the
// encoder settings and the encoder's dialog, then adds two storages to the fixture's own. Tests
// fill a settings object, pass it to Open(), click, and compare the object afterwards, since it is
// meant to change on OK alone. Nested dialogs are answered by callbacks queued with Answer before
// the click that opens them.
class DBImportSettingsEditor : public test::TDBManagerFixture {
 protected:
  void SetUp() override {
    test::TDBManagerFixture::SetUp();
    // Collects the class descriptions first; the loop below then registers each with the factory
    // under its own priority.
    TModuleDescription classes;
    DescribeDBImportSettingsConfigForm(classes);
    classes.ProvidesClass<TBassFileEncoderSettings>(IFileEncoderSettings::IID);
    // The dialog that edits the encoder settings. The second fixture leaves this registration out
    // to test what happens without it.
    classes.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBassFileEncoderSettingsConfigForm>, 0);
    for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // Storage 1 "Music" is the fixture's; 2 and 3 join it.
    fMusic = fInstance.GetRootFolder() + "storage/";
    // Both paths end with a slash, as the tests append subfolders to them and compare them with
    // the storage's location as text.
    fJingles = fInstance.GetRootFolder() + "jingles/";
    std::filesystem::create_directories(fMusic);
    // An existing subfolder of two levels, needed by the tests that choose a folder or start the
    // chooser in one.
    std::filesystem::create_directories(fJingles + "Idents/Morning");
    // The order decides the ids: this storage becomes "2" and the next one "3", and the tests name
    // them by these numbers.
    AddStorage("Jingles", fJingles);
    AddStorage("Stream Archive", "https://archive.example.org/audio");
    // The rows were inserted by SQL, past fAccess, so it is told to read its configuration again.
    fAccess->ReloadConfig();
  }
  void TearDown() override { test::CloseInstanceWindows(); }

  void AddStorage(const std::string& iName, const std::string& iLocation) {
    auto storage = fConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES (:n, :l)");
    storage->SetStringByName("n", iName);
    storage->SetStringByName("l", iLocation);
    storage->ExecuteUpdatePrepared();
  }

  // The dialog the factory finds for the settings, loaded, as the program shows it.
  std::unique_ptr<TDBImportSettingsConfigForm> Open(const TDBImportSettingsPtr& iSettings) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iSettings);
    EXPECT_TRUE(adapter);
    // A failed EXPECT does not stop the test, so null is returned here and the callers assert on
    // the result.
    if (!adapter) return nullptr;
    // The dialog's data is the access as a TDBAccess*, whatever its class.
    auto* form = adapter->CreateConfigForm(nullptr, fInstance, iSettings, static_cast<TDBAccess*>(fAccess.get()));
    auto* editor = dynamic_cast<TDBImportSettingsConfigForm*>(form);
    EXPECT_TRUE(editor);
    // If the factory delivered another kind of form, the cast gives null and nobody would own the
    // form, so it is deleted here. Otherwise the returned pointer takes it over.
    if (!editor) delete form;
    return std::unique_ptr<TDBImportSettingsConfigForm>(editor);
  }

  TDBImportSettingsPtr Settings() { return CreateInstanceObject<TDBImportSettings>(fInstance); }

  // Turns the ticked rows back into a task set that can be compared as a whole; the counterpart of
  // SetChecked with a set's Ordinals().
  static TFileImportTasks TickedTasks(const TDBImportSettingsConfigForm& iForm) {
    return TFileImportTasks::FromOrdinals(iForm.ImportTasksList()->Checked(TFileImportTasks{}.Ordinals()));
  }

  // Location of storage "1", shown as "Music".
  std::string fMusic;
  // Location of storage "2", shown as "Jingles"; it contains Idents/Morning.
  std::string fJingles;
};

TEST_F(DBImportSettingsEditor, ShowsTheSettingsItIsGivenAndWritesTheChangesOnlyOnOK) {
  auto settings = Settings();
  // The values from here on are picked to be told apart from those set later, so a control that
  // was not filled or not written back shows up.
  settings->SetStorage("2");
  settings->SetStorageSubfolder("Idents");
  settings->SetTranscodeCondition(tcOtherFormat);
  auto format = settings->GetTranscodeSettings();
  format->WriteString("AudioFormat", "FLAC");
  // The changed values are handed back explicitly; the test does not count on
  // GetTranscodeSettings() giving access to the settings' own object.
  settings->SetTranscodeSettings(format);
  settings->SetItemType(pitJingle);
  settings->SetOverwritePolicy(opReplace);
  settings->SetImportTasks({fitTags, fitDuration});

  auto form = Open(settings);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), "Import Settings");
  // The box lists the storages in the order of their ids, so here the row is the id minus one:
  // "Jingles", id 2, is row 1.
  ASSERT_EQ(form->StorageBox()->count(), 3);
  EXPECT_EQ(form->StorageBox()->itemText(0), "Music");
  EXPECT_EQ(form->StorageBox()->itemText(2), "Stream Archive");
  EXPECT_EQ(form->StorageBox()->currentText(), "Jingles");
  EXPECT_EQ(form->CurrentStorageLocation(), fJingles);
  EXPECT_TRUE(form->SubfolderButton()->isEnabled());
  EXPECT_EQ(form->SubfolderEdit()->text(), "Idents");
  EXPECT_EQ(form->TranscodeConditionBox()->currentText(), "Transcode if file has a different format");
  EXPECT_EQ(form->TargetFormatLabel()->text(), "FLAC");
  EXPECT_EQ(form->ItemTypeBox()->currentText(), "Jingle");
  EXPECT_EQ(form->OverwritePolicyBox()->currentText(), "Replace old file");
  EXPECT_EQ(TickedTasks(*form), (TFileImportTasks{fitTags, fitDuration}));

  // Changed and cancelled: the settings stay as they were.
  form->StorageBox()->setCurrentIndex(0);
  // The enum value serves as the row, which relies on the box following the enum's order; the
  // check for pitNews after OK confirms it.
  form->ItemTypeBox()->setCurrentIndex(pitNews);
  form->CancelButton()->click();
  EXPECT_EQ(settings->GetStorage(), "2");
  EXPECT_EQ(settings->GetItemType(), pitJingle);

  // A new dialog on the same settings object. The cancelled one is destroyed by this assignment.
  form = Open(settings);
  ASSERT_TRUE(form);
  form->StorageBox()->setCurrentIndex(0);
  // The location follows the box at once, without waiting for OK.
  EXPECT_EQ(form->CurrentStorageLocation(), fMusic);
  form->SubfolderEdit()->setText("Top of the Hour");
  form->TranscodeConditionBox()->setCurrentIndex(tcNever);
  form->ItemTypeBox()->setCurrentIndex(pitNews);
  form->OverwritePolicyBox()->setCurrentIndex(opSkip);
  // Ticks exactly this set: fitTags, ticked when the dialog opened, has to be gone again after OK.
  form->ImportTasksList()->SetChecked(TFileImportTasks{fitDuration, fitLoudness}.Ordinals());
  form->OkButton()->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(settings->GetStorage(), "1");
  EXPECT_EQ(settings->GetStorageSubfolder(), "Top of the Hour");
  EXPECT_EQ(settings->GetTranscodeCondition(), tcNever);
  EXPECT_EQ(settings->GetItemType(), pitNews);
  EXPECT_EQ(settings->GetOverwritePolicy(), opSkip);
  EXPECT_EQ(settings->GetImportTasks(), (TFileImportTasks{fitDuration, fitLoudness}));
  // The format nobody edited is the one it was.
  EXPECT_EQ(settings->GetTranscodeSettings()->ReadString("AudioFormat", ""), "FLAC");
}

TEST_F(DBImportSettingsEditor, AStorageThatIsGoneOrUnnamedOpensAsTheFirstAndOnlyLocalOnesCanBeBrowsed) {
  // Stored is the id before opening, Shown the name in the box, Browsable whether the subfolder
  // button is enabled, and Saved the id after OK. An empty or unknown id such as "17" shows the
  // first storage, and OK then writes "1" in its place. Storage "3" lies on a web address, where
  // there is no local folder to browse, yet it can be kept.
  struct TCase {
    const char* Stored;
    const char* Shown;
    bool Browsable;
    const char* Saved;
  } cases[] = {
      {"", "Music", true, "1"},
      {"17", "Music", true, "1"},  // deleted since
      {"2", "Jingles", true, "2"},
      {"3", "Stream Archive", false, "3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    auto settings = Settings();
    settings->SetStorage(c.Stored);
    // There is no such folder on disk. It still has to come back unchanged, even for the storage
    // that cannot be browsed, as a typed subfolder is not checked against the disk on OK.
    settings->SetStorageSubfolder("typed/by hand");
    auto form = Open(settings);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->StorageBox()->currentText(), c.Shown);
    EXPECT_EQ(form->SubfolderButton()->isEnabled(), c.Browsable);
    form->OkButton()->click();
    EXPECT_EQ(settings->GetStorage(), c.Saved);
    EXPECT_EQ(settings->GetStorageSubfolder(), "typed/by hand");
  }

  // A database without storages: nothing to choose, nothing to browse, none saved.
  Run("DELETE FROM storages");
  // Needed after the deletion by SQL, as in SetUp, so that fAccess does not go on with the old
  // storages.
  fAccess->ReloadConfig();
  auto settings = Settings();
  settings->SetStorage("1");
  auto form = Open(settings);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->StorageBox()->count(), 0);
  EXPECT_FALSE(form->SubfolderButton()->isEnabled());
  form->OkButton()->click();
  // The list was read and is empty, so the old "1" is cleared. When the list cannot be read at
  // all, as in the next test, the id is kept.
  EXPECT_EQ(settings->GetStorage(), "");
}

TEST_F(DBImportSettingsEditor, StoragesThatCannotBeListedAreSaidAndTheSettingsKeepTheirStorage) {
  auto settings = Settings();
  settings->SetStorage("2");
  // With the table renamed, reading the storages fails, which is a different case from an empty
  // table.
  Run("ALTER TABLE storages RENAME TO storages_gone");
  auto form = Open(settings);
  ASSERT_TRUE(form);
  // The box is as empty as in a database without storages; the message and the id kept after OK
  // make the difference.
  EXPECT_EQ(form->StorageBox()->count(), 0);
  EXPECT_FALSE(form->SubfolderButton()->isEnabled());
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  // Only the start is compared, since the database's own error text follows it.
  EXPECT_EQ(texts[0].rfind("The storages could not be read: ", 0), 0u) << texts[0];
  form->OkButton()->click();
  // An empty box after a failed read says nothing about the storage, so OK must not overwrite the
  // id with an empty one.
  EXPECT_EQ(settings->GetStorage(), "2");
}

TEST_F(DBImportSettingsEditor, TheChosenDirectoryBecomesTheSubfolderOnlyInsideTheStorage) {
  // Chosen is what the directory chooser returns, empty meaning cancelled; the subfolder before it
  // is "Old". Below ".../jingles/", the choice ".../jingles/Idents/Morning" gives
  // "Idents/Morning". The last case begins with the storage's path as text but leads to the
  // sibling "jingles-old", whose name also begins with "jingles": comparing plain text, or the
  // resolved path without its slash, would wrongly accept it.
  struct TCase {
    const char* Name;
    std::string Chosen;
    const char* Subfolder;
    bool Refused;
  } cases[] = {
      {"the storage itself", fJingles, "", false},
      {"the storage without its slash", fJingles.substr(0, fJingles.size() - 1), "", false},
      {"a folder below", fJingles + "Idents/Morning", "Idents/Morning", false},
      {"a folder below, with a slash", fJingles + "Idents/", "Idents", false},
      {"cancelled", "", "Old", false},
      {"another storage", fMusic + "Pop", "Old", true},
      {"out and back in by name", fJingles + "../jingles-old/x", "Old", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto settings = Settings();
    settings->SetStorage("2");
    settings->SetStorageSubfolder("Old");
    auto form = Open(settings);
    ASSERT_TRUE(form);
    std::string root, start;
    form->ChooseDirectory = [&](const std::string& iRoot, const std::string& iStart) {
      // This function stands in for the system's directory dialog; it records what it was offered
      // and returns the case's choice.
      root = iRoot;
      start = iStart;
      return c.Chosen;
    };
    // The list of messages lasts for the whole test, so it is emptied to count those of this case
    // alone.
    fDialogs->MessageBoxes.clear();
    form->SubfolderButton()->click();
    EXPECT_EQ(root, fJingles);
    // "Old" does not exist below the storage: the chooser starts at its top.
    EXPECT_EQ(start, fJingles);
    // A cancelled and a refused choice both leave "Old" in place; they differ in the message that
    // a refusal adds.
    EXPECT_EQ(form->SubfolderEdit()->text().toStdString(), c.Subfolder);
    EXPECT_EQ(fDialogs->MessageBoxes.size(), c.Refused ? 1u : 0u);
  }
  // An existing subfolder is where the chooser starts.
  auto settings = Settings();
  settings->SetStorage("2");
  // This folder was created in SetUp, so the chooser can start inside it and not at the storage's
  // top.
  settings->SetStorageSubfolder("Idents/Morning");
  auto form = Open(settings);
  ASSERT_TRUE(form);
  std::string start;
  form->ChooseDirectory = [&](const std::string&, const std::string& iStart) {
    start = iStart;
    // An empty result cancels the choice; only the starting point matters here.
    return std::string();
  };
  form->SubfolderButton()->click();
  EXPECT_EQ(start, fJingles + "Idents/Morning");
}

TEST_F(DBImportSettingsEditor, TheTargetFormatIsEditedInTheEncodersDialogAndKeptOnlyWithTheSettings) {
  auto settings = Settings();
  settings->SetStorage("1");
  auto format = settings->GetTranscodeSettings();
  format->WriteString("AudioFormat", "FLAC");
  settings->SetTranscodeSettings(format);
  // The encoder's dialog: MP3 at 192 kbps, mono; OK or Cancel as given.
  auto encoderAnswer = [](int iResult) {
    // The result is captured by value, because the callback runs later, when encoderAnswer has
    // long returned.
    return [iResult](QDialog& d) {
      auto& encoder = dynamic_cast<TBassFileEncoderSettingsConfigForm&>(d);
      // The encoder's dialog has to start from FLAC on all three occasions, which also shows that
      // neither a cancelled import dialog nor a cancelled encoder dialog left its MP3 behind.
      EXPECT_EQ(encoder.AudioFormatBox()->currentIndex(), static_cast<int>(effFLAC));
      encoder.AudioFormatBox()->setCurrentIndex(effMP3);
      encoder.BitrateBox()->setEditText("192");
      encoder.ModeBox()->setCurrentIndex(esmMono);
      (iResult == QDialog::Accepted ? encoder.OkButton() : encoder.CancelButton())->click();
      // The result comes from the button just clicked, so the dialog itself decides whether it was
      // accepted.
      return encoder.result();
    };
  };

  // Edited, then the import settings cancelled: the settings keep FLAC.
  auto form = Open(settings);
  ASSERT_TRUE(form);
  // Queued before the click, as the click does not return until the encoder's dialog has been
  // answered.
  Answer({encoderAnswer(QDialog::Accepted)});
  form->TargetFormatButton()->click();
  EXPECT_EQ(fAnswered, 1u);
  // The label already shows the new format while the settings object still holds FLAC; Cancel then
  // drops the edit.
  EXPECT_EQ(form->TargetFormatLabel()->text(), "MP3, 192 kbps, mono");
  form->CancelButton()->click();
  EXPECT_EQ(settings->GetTranscodeSettings()->ReadString("AudioFormat", ""), "FLAC");

  // The encoder's dialog cancelled: the format shown is still FLAC.
  form = Open(settings);
  ASSERT_TRUE(form);
  Answer({encoderAnswer(QDialog::Rejected)});
  form->TargetFormatButton()->click();
  EXPECT_EQ(form->TargetFormatLabel()->text(), "FLAC");

  // Edited and saved: the settings take the new format.
  Answer({encoderAnswer(QDialog::Accepted)});
  // The same import dialog is used again after the cancelled edit, so this also tests that the
  // button works a second time.
  form->TargetFormatButton()->click();
  form->OkButton()->click();
  // The values are read from the settings object, not from the label: there the mode is kept as
  // "Mono", while the label writes "mono".
  const IConfigValuesPtr saved = settings->GetTranscodeSettings();
  EXPECT_EQ(saved->ReadString("AudioFormat", ""), "MP3");
  EXPECT_EQ(saved->ReadString("Bitrate", ""), "192");
  EXPECT_EQ(saved->ReadString("Mode", ""), "Mono");
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(DBImportSettingsEditor, WithoutADefaultStorageTheImportLeadsIntoTheSettingsAndUsesThemForTheFiles) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  // The first folder in the table gets id 1, the number expected in the last column of the query
  // below.
  Run("INSERT INTO folders (name) VALUES ('Idents')");
  // The list is both input and result: the import marks in it which files went in, and the end of
  // the test reads that back.
  TDBImportFileTaskList tasks;
  const std::string tones = fInstance.GetRootFolder() + "incoming/";
  for (const char* name : {"Morning Ident", "Evening Ident"}) tasks.AddFile(test::MakeToneFile(tones + name + ".wav", 1.0));
  // Tells the two openings of the settings dialog apart: false while the message leads into it,
  // true once the button was used.
  bool editorFromButton = false;
  // Four answers in the order the dialogs open: the import, the settings after the message, the
  // settings from the button, the encoder. The first callback is still running while the other
  // three are answered inside its clicks.
  Answer({
      [&](QDialog& d) {  // "Import Files": Import, refused, ...
        auto& import = dynamic_cast<TDBImportFilesForm&>(d);
        EXPECT_TRUE(import.AdvancedButton()->isVisible());
        import.ImportButton()->click();
        // The refused import left the dialog open and not accepted, so the same dialog can be used
        // for the second try.
        EXPECT_EQ(import.result(), QDialog::Rejected);
        // ... then the storage chosen in "Advanced Settings..." and Import again.
        editorFromButton = true;
        import.AdvancedButton()->click();
        import.ImportButton()->click();
        return import.result();
      },
      [&](QDialog& d) {  // the settings opened after the message: the first storage shown, left as it is
        auto& editor = dynamic_cast<TDBImportSettingsConfigForm&>(d);
        EXPECT_FALSE(editorFromButton);
        EXPECT_EQ(editor.StorageBox()->currentText(), "Music");
        // Cancelling chooses no storage even though "Music" was on show, so the next import still
        // depends on what is set through the button.
        editor.CancelButton()->click();
        return editor.result();
      },
      [](QDialog& d) {  // "Advanced Settings...": jingles, transcoded to FLAC, typed
        auto& editor = dynamic_cast<TDBImportSettingsConfigForm&>(d);
        // Row 1 is "Jingles", not the first row, so a silent fall back to the first storage would
        // be noticed.
        editor.StorageBox()->setCurrentIndex(1);
        // Returns a folder inside the storage; the root ends with a slash, so the result is
        // ".../jingles/Idents" and the subfolder becomes "Idents".
        editor.ChooseDirectory = [](const std::string& iRoot, const std::string&) { return iRoot + "Idents"; };
        editor.SubfolderButton()->click();
        editor.TranscodeConditionBox()->setCurrentIndex(tcAlways);
        editor.ItemTypeBox()->setCurrentIndex(pitJingle);
        editor.ImportTasksList()->SetChecked(TFileImportTasks{fitDuration}.Ordinals());
        // Opens the encoder's dialog, answered by the fourth callback. It comes before OK so that
        // FLAC is part of what is saved.
        editor.TargetFormatButton()->click();
        editor.OkButton()->click();
        return editor.result();
      },
      [](QDialog& d) {  // the encoder's dialog
        auto& encoder = dynamic_cast<TBassFileEncoderSettingsConfigForm&>(d);
        encoder.AudioFormatBox()->setCurrentIndex(effFLAC);
        encoder.OkButton()->click();
        return encoder.result();
      },
  });
  ASSERT_TRUE(ExecuteDBImportFiles(nullptr, fInstance, fAccess, "1", false, tasks, "1"));
  EXPECT_EQ(fAnswered, 4u);
  EXPECT_TRUE(fUnexpected.empty()) << (fUnexpected.empty() ? "" : fUnexpected.front());
  // One message for two clicks on Import: the second try found the storage and did not ask again.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text,
            "Please select the destination storage from the Advanced Settings. To skip this step in the future, set "
            "up the default import options (in the database settings), or specific import settings for the "
            "destination folder (in the folder properties).");

  // What the database holds: both in the jingles' storage, typed, in the folder.
  auto rows = fConnection
                  ->PrepareStatement("SELECT i.title, i.type, s.name, i.filename, f.folder FROM items i JOIN storages s "
                                     "ON s.idx=i.storage LEFT JOIN item_folders f ON f.item=i.idx ORDER BY i.title")
                  ->ExecuteQueryPrepared();
  // The query keeps items without a folder, through the LEFT JOIN, but drops those without a
  // storage. Comparing the whole list of titles afterwards makes sure that no item is missing and
  // that the loop ran at all.
  std::vector<std::string> titles;
  while (rows->Next()) {
    titles.push_back(rows->GetString(1));
    EXPECT_EQ(rows->GetString(2), "Jingle");
    EXPECT_EQ(rows->GetString(3), "Jingles");
    // The path is stored relative to the storage and with the new extension, for example
    // "Idents/Evening Ident.flac".
    EXPECT_EQ(StoredPathToNative(rows->GetString(4)), "Idents/" + rows->GetString(1) + ".flac");
    EXPECT_EQ(rows->GetInt(5), 1);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Evening Ident", "Morning Ident"}));
  for (size_t i = 0; i < tasks.Count(); ++i) {
    EXPECT_TRUE(tasks[i].WasImported);
    // The target keeps the source's name: "incoming/Morning Ident.wav" is expected as
    // "Idents/Morning Ident.flac" below the jingles' folder.
    const std::string stored =
        fJingles + "Idents/" + std::filesystem::path(tasks[i].LocalFilename).stem().string() + ".flac";
    // Looks into the file itself, as a WAV that was merely renamed would pass a check of its
    // extension.
    const audio::test::ProbedFile probed = audio::test::ProbeAudioFile(stored);
    ASSERT_TRUE(probed.Ok) << stored;
    EXPECT_EQ(probed.Codec, "flac");
    // The originals stay where they were; nothing went to the music storage.
    EXPECT_TRUE(std::filesystem::exists(tasks[i].LocalFilename));
  }
  // SetUp created this folder empty, so a file in it could only come from the import using the
  // wrong storage.
  EXPECT_TRUE(std::filesystem::is_empty(fMusic));
}

// An audio engine whose encoder settings have no dialog of their own.
class DBImportSettingsWithoutEncoderDialog : public test::TDBManagerFixture {
 protected:
  // The same registrations as in the fixture above, except for the adapter of the encoder's
  // dialog.
  void SetUp() override {
    test::TDBManagerFixture::SetUp();
    TModuleDescription classes;
    DescribeDBImportSettingsConfigForm(classes);
    // The encoder settings themselves stay registered, so there is a format to edit and the button
    // is enabled.
    classes.ProvidesClass<TBassFileEncoderSettings>(IFileEncoderSettings::IID);
    for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  void TearDown() override { test::CloseInstanceWindows(); }
};

TEST_F(DBImportSettingsWithoutEncoderDialog, EditingTheTargetFormatSaysThereIsNoDialogForIt) {
  auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, settings);
  ASSERT_TRUE(adapter);
  // The pointer to the base class owns the dialog, so it is freed even if the cast below fails;
  // form merely looks at it.
  std::unique_ptr<TBaseConfigForm> base(
      adapter->CreateConfigForm(nullptr, fInstance, settings, static_cast<TDBAccess*>(fAccess.get())));
  auto* form = dynamic_cast<TDBImportSettingsConfigForm*>(base.get());
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->TargetFormatButton()->isEnabled());  // there is an encoder
  form->TargetFormatButton()->click();
  // No answer was queued, so a dialog opened by the click would have been noted here; a message is
  // all that may appear.
  EXPECT_TRUE(fUnexpected.empty());
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "The target format has no settings dialog.");
}

}  // namespace
}  // namespace skarvel
