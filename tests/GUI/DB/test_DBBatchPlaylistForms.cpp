// Many hours at once, through the windows a user works with, on a real
// database: playlists spread over hours and saved ("Playlist Import"), the
// stored hours of days written to files named by a format ("Export
// Playlists"), schedule files chosen with their format and style ("Import
// Playlist Contents"), and the main form's entries that open them. What the
// windows stored is read back from the database and the files, and checked
// against what the test works out by itself.
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>
#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "DBManagerTestSupport.h"
#include "GUI/ProgressWindowWatch.h"
#include "GUI/DB/DBBatchPlaylistForms.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Templates/DBSchedulerPreviewForm.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/ToolServices.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

TDateTime BatchSlot(int iDay, int iHour) {
  TDateTime value = 0;
  TryEncodeDateTime({2026, 3, iDay, iHour, 0, 0, 0}, value);
  return value;
}
constexpr double cHour = 1.0 / 24;
// Monday 2 March 2026.
const TDateTime cMonday = BatchSlot(2, 0);

bool SameSlot(TDateTime iA, TDateTime iB) { return std::abs(iA - iB) < 1.0 / 86400; }

// The 1-based row of a "name|mask|name|mask" filter whose mask holds iMask; 0 for none.
int FilterRowOf(const std::string& iFilter, const std::string& iMask) {
  size_t start = 0;
  for (int part = 0;; ++part) {
    const size_t bar = iFilter.find('|', start);
    const std::string text = iFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (part % 2 == 1 && text.find(iMask) != std::string::npos) return part / 2 + 1;
    if (bar == std::string::npos) return 0;
    start = bar + 1;
  }
}

class BatchPlaylistForms : public DBAccessOnEngine, protected TDBDialogAnswers {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    TFactoryRegistry formats;
    RegisterOwnPlaylistFormats(formats);
    for (const TGUID& guid : {IPlaylistExporter::IID, PLAYLIST_IMPORTER_GUID})
      for (const auto& c : formats.GetClasses(guid)) fInstance.GetFactory().RegisterClass(guid, c, 0);
    fAccess = AdminAccess();
    fFolder = fInstance.GetRootFolder() + "batch/";
    std::filesystem::create_directories(fFolder);
    SetFileDialogRunner([this](const TFileDialogRequest& iRequest) {
      fFileRequests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !fFileAnswer.empty();
      answer.Files = fFileAnswer;
      answer.FilterIndex = FilterRowOf(iRequest.Filter, fFilterMask);
      return answer;
    });
  }
  void TearDown() override {
    SetFileDialogRunner(nullptr);
    CloseInstanceWindows();
  }

  IFilePlaylistItemPtr Song(const std::string& iTitle, TTimeValue iDuration = 25 * 60) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(fStorage + iTitle + ".mp3");
    item->SetTitle(iTitle);
    item->SetDuration(iDuration);
    return item;
  }
  IPlaylistPtr Input(const std::vector<std::string>& iTitles) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    for (const std::string& title : iTitles) list->Add(Song(title));
    return list;
  }
  std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; iList && i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }
  std::vector<std::string> Stored(TDateTime iSlot, int iSubPlaylist = 0) {
    TDBPlaylistVersionInfo version;
    return Titles(fAccess->GetPlaylist(iSlot, "1", iSubPlaylist, version));
  }
  void Store(TDateTime iSlot, const std::vector<std::string>& iTitles) {
    fAccess->SavePlaylist("1", iSlot, 0, Input(iTitles));
  }
  std::string Preference(const std::string& iSection, const std::string& iKey) {
    return fInstance.Config->ReadString("preferences", iSection, iKey, "<none>");
  }
  std::vector<std::string> FilesIn(const std::string& iFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(iFolder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  int ExportRowOf(const QComboBox& iFormats, const std::string& iMask) {
    // The formats list names each file type as the exporters' filters do.
    std::string filter;
    for (const auto& c : fInstance.GetFactory().GetClasses(IPlaylistExporter::IID)) {
      auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c);
      IStringsPtr rows = storage ? storage->GetFileFilter() : nullptr;
      for (int i = 0; rows && i < rows->GetCount(); ++i)
        filter += (filter.empty() ? "" : "|") + rows->GetName(i) + "|" + rows->GetValueFromIndex(i);
    }
    const int row = FilterRowOf(filter, iMask) - 1;
    EXPECT_LT(row, iFormats.count());
    return row;
  }

  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TDatabaseList> fDatabases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::shared_ptr<TVirtualClock> fVirtualClock = std::make_shared<TVirtualClock>(BatchSlot(4, 10) + 0.3 * cHour);
  TClockScope fClock{fVirtualClock};
  std::string fFolder;
  std::vector<TFileDialogRequest> fFileRequests;
  std::vector<std::string> fFileAnswer;
  std::string fFilterMask = "*.skp";  // the format the file dialog answers with
};

// ---------------------------------------------------------------- "Playlist Import"

// Seven items of 25 minutes in two inputs, split by a duration of one hour:
// an hour is full once it holds 75 minutes, so the stored hours hold three,
// three and one item, from the first hour chosen on.
TEST_P(BatchPlaylistForms, ImportSplitsByDurationSavesTheHoursAndRemembersTheRule) {
  std::vector<IPlaylistPtr> inputs{Input({"a", "b", "c", "d", "e"}), Input({"f", "g"})};
  {
    TDBBatchPlaylistImportForm form(nullptr, fInstance, fAccess, "1", inputs, BatchSlot(2, 9), 0);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Playlist Import");
    EXPECT_EQ(form.InputLabel()->text(), "2 playlists have been loaded");
    EXPECT_EQ(form.InputChooser()->itemText(1), "Playlist 2");
    EXPECT_EQ(Titles(form.InputView()->Model().Playlist()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(form.InputPrevious()->isEnabled());
    form.InputNext()->click();
    EXPECT_EQ(Titles(form.InputView()->Model().Playlist()), (std::vector<std::string>{"f", "g"}));
    EXPECT_FALSE(form.InputNext()->isEnabled());
    // No rule stored yet: "Don't split"; one sub-playlist: no choice of it.
    EXPECT_EQ(form.SplitType()->currentIndex(), smNone);
    EXPECT_EQ(form.SplitType()->count(), 6);
    EXPECT_FALSE(form.SubPlaylistGroup()->isVisibleTo(&form));
    EXPECT_FALSE(form.OKButton()->isEnabled());
    EXPECT_EQ(form.OutputHour()->currentIndex(), 9);

    form.OutputHour()->setCurrentIndex(10);
    form.SplitType()->setCurrentIndex(smDuration);
    EXPECT_FALSE(form.SplitDuration()->isHidden());
    EXPECT_TRUE(form.SplitText()->isHidden());
    form.SplitDuration()->setTime(QTime(1, 0, 0));
    form.GenerateButton()->click();
    EXPECT_EQ(form.OutputLabel()->text(), "3 playlists have been generated");
    ASSERT_EQ(form.OutputChooser()->count(), 3);
    EXPECT_TRUE(form.OKButton()->isEnabled());
    EXPECT_EQ(Titles(form.OutputView()->Model().Playlist()), (std::vector<std::string>{"a", "b", "c"}));
    form.OutputNext()->click();
    EXPECT_EQ(Titles(form.OutputView()->Model().Playlist()), (std::vector<std::string>{"d", "e", "f"}));
    form.OKButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  // Worked out here: an hour takes items while it holds less than 3600 seconds.
  std::vector<std::vector<std::string>> expected(1);
  TTimeValue filled = 0;
  for (const char* title : {"a", "b", "c", "d", "e", "f", "g"}) {
    if (filled >= 3600) {
      expected.emplace_back();
      filled = 0;
    }
    expected.back().push_back(title);
    filled += 25 * 60;
  }
  ASSERT_EQ(expected.size(), 3u);
  for (size_t h = 0; h < expected.size(); ++h) EXPECT_EQ(Stored(BatchSlot(2, 10) + h * cHour), expected[h]) << h;
  EXPECT_TRUE(Stored(BatchSlot(2, 9)).empty());
  EXPECT_TRUE(Stored(BatchSlot(2, 13)).empty());
  EXPECT_EQ(Preference("PlaylistImport", "Split"), "Duration");
  EXPECT_EQ(Preference("PlaylistImport", "SplitDuration"), "01:00:00");

  // The next window opens with the rule and duration stored.
  fInstance.Config->WriteString("preferences", "PlaylistImport", "SplitDuration", "00:45:00");
  TDBBatchPlaylistImportForm again(nullptr, fInstance, fAccess, "1", inputs, BatchSlot(2, 9), 0);
  EXPECT_EQ(again.SplitType()->currentIndex(), smDuration);
  EXPECT_EQ(again.SplitDuration()->time(), QTime(0, 45, 0));
  // A stored rule that is no rule, and a duration that is no time, leave the defaults.
  fInstance.Config->WriteString("preferences", "PlaylistImport", "Split", "Sideways");
  fInstance.Config->WriteString("preferences", "PlaylistImport", "SplitDuration", "soon");
  TDBBatchPlaylistImportForm third(nullptr, fInstance, fAccess, "1", inputs, BatchSlot(2, 9), 0);
  EXPECT_EQ(third.SplitType()->currentIndex(), smNone);
  EXPECT_EQ(third.SplitDuration()->time(), QTime(1, 0, 0));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// One hour per input from 23:00 runs into the next day; the hours go into
// the sub-playlist chosen in the window.
TEST_P(BatchPlaylistForms, ImportWithoutSplitGivesOneHourPerInputIntoTheChosenSubPlaylist) {
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional')");
  TDBBatchPlaylistImportForm form(nullptr, fInstance, fAccess, "1", {Input({"a", "b"}), Input({"c"})},
                                  BatchSlot(2, 23), 0);
  form.show();
  ASSERT_TRUE(form.SubPlaylistGroup()->isVisibleTo(&form));
  form.SubPlaylistList()->setCurrentIndex(1);
  ASSERT_TRUE(form.Generate());
  ASSERT_EQ(form.Outputs().size(), 2u);
  EXPECT_TRUE(SameSlot(form.Outputs()[1].Slot, BatchSlot(3, 0)));
  form.OKButton()->click();
  EXPECT_EQ(Stored(BatchSlot(2, 23), 1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Stored(BatchSlot(3, 0), 1), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(Stored(BatchSlot(2, 23), 0).empty());
}

// A title rule without its text says so and makes nothing; with the text,
// every title holding it (any case) opens an hour.
TEST_P(BatchPlaylistForms, ImportByTitleNeedsTheTextAndSplitsAtEachMatch) {
  TDBBatchPlaylistImportForm form(nullptr, fInstance, fAccess, "1",
                                  {Input({"intro", "NEWS at 9", "song", "Evening News", "song 2"})}, BatchSlot(2, 6),
                                  0);
  form.show();
  form.SplitType()->setCurrentIndex(smTitle);
  EXPECT_FALSE(form.SplitText()->isHidden());
  EXPECT_TRUE(form.SplitDuration()->isHidden());
  form.SplitText()->clear();
  form.GenerateButton()->click();
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{"Please enter some text to be used for splitting."}));
  EXPECT_TRUE(form.Outputs().empty());
  EXPECT_FALSE(form.OKButton()->isEnabled());

  form.SplitText()->setText("news");
  form.GenerateButton()->click();
  ASSERT_EQ(form.Outputs().size(), 3u);
  EXPECT_EQ(Titles(form.Outputs()[1].Playlist), (std::vector<std::string>{"NEWS at 9", "song"}));
  form.SplitType()->setCurrentIndex(smExactTitle);
  form.GenerateButton()->click();
  EXPECT_EQ(form.Outputs().size(), 1u);
  EXPECT_EQ(form.OutputLabel()->text(), "1 playlists have been generated");
  // "Automatic" makes nothing here.
  form.SplitType()->setCurrentIndex(smAutomatic);
  form.GenerateButton()->click();
  EXPECT_TRUE(form.Outputs().empty());
  EXPECT_FALSE(form.OKButton()->isEnabled());
}

TEST_P(BatchPlaylistForms, ImportRefusesAnEmptyListOfPlaylists) {
  try {
    TDBBatchPlaylistImportForm form(nullptr, fInstance, fAccess, "1", {}, BatchSlot(2, 6), 0);
    ADD_FAILURE() << "opened without playlists";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No playlists.");
  }
}

// A save the database refuses is shown; the window stays open with its hours.
TEST_P(BatchPlaylistForms, AFailedSaveSaysWhyAndKeepsTheWindow) {
  TDBBatchPlaylistImportForm form(nullptr, fInstance, fAccess, "1", {Input({"a"}), Input({"b"})}, BatchSlot(2, 6),
                                  0);
  form.show();
  ASSERT_TRUE(form.Generate());
  Run("DROP TABLE playlist");
  form.OKButton()->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiError);
  EXPECT_FALSE(fDialogs->MessageBoxes[0].Text.empty());
  EXPECT_EQ(form.Outputs().size(), 2u);
  EXPECT_EQ(form.OutputChooser()->count(), 2);
  EXPECT_TRUE(form.OKButton()->isEnabled());
}

// ---------------------------------------------------------------- "Export Playlists"

// Monday to Sunday with the hours 6 and 18: fourteen files named by the
// format, each with what the hour holds in the database (an hour with
// nothing stored as an empty playlist); the choices are kept.
TEST_P(BatchPlaylistForms, ExportWritesTheCheckedHoursOfTheWeekAndKeepsTheChoices) {
  for (int day = 0; day < 7; ++day)
    for (int hour : {6, 12, 18})
      if (!(day == 3 && hour == 18))
        Store(cMonday + day + hour * cHour, {"d" + std::to_string(day) + "h" + std::to_string(hour), "x"});
  const std::string section = "DBPlaylistExport " + fAccess->GetDatabaseID();
  {
    TDBBatchPlaylistExportForm form(nullptr, fInstance, fAccess, "1", cMonday + 8 * cHour, 0);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Export Playlists");
    EXPECT_EQ(form.PreferencesSection(), section);
    EXPECT_EQ(form.CheckedHours().count(), 24u);
    EXPECT_EQ(form.FilenameFormat()->text(), "%Y-%M-%D-%h");
    EXPECT_TRUE(SameSlot(form.FirstDay(), cMonday));
    EXPECT_TRUE(SameSlot(form.LastDay(), cMonday));
    form.OneWeekButton()->click();
    EXPECT_TRUE(SameSlot(form.LastDay(), cMonday + 6));
    form.NoneButton()->click();
    form.Hours()->item(6)->setCheckState(Qt::Checked);
    form.Hours()->item(18)->setCheckState(Qt::Checked);
    form.OutputFolder()->setText(QString::fromStdString(fFolder));
    form.FileFormat()->setCurrentIndex(ExportRowOf(*form.FileFormat(), "*.skp"));
    form.ExportButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.WrittenFiles().size(), 14u);
  }
  std::vector<std::string> expected;
  for (int day = 2; day <= 8; ++day)
    for (int hour : {6, 18}) expected.push_back(FormatDateTimeText("yyyy-mm-dd-hh", BatchSlot(day, hour)) + ".skp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(fFolder), expected);
  auto importer = CreateInstanceObject<TSKPPlaylistImporter>(fInstance);
  for (int day = 0; day < 7; ++day)
    for (int hour : {6, 18}) {
      const TDateTime slot = cMonday + day + hour * cHour;
      const std::string file = fFolder + FormatDateTimeText("yyyy-mm-dd-hh", slot) + ".skp";
      IPlaylistPtr read = importer->LoadPlaylist(file, nullptr);
      EXPECT_EQ(Titles(read), Stored(slot)) << file;
      EXPECT_TRUE(SameSlot(read->GetBaseTime(), slot)) << file;
    }
  EXPECT_TRUE(Titles(importer->LoadPlaylist(fFolder + "2026-03-05-18.skp", nullptr)).empty());
  EXPECT_EQ(Preference(section, "Hours"), "6, 18");
  EXPECT_EQ(Preference(section, "OutputFolder"), fFolder);
  EXPECT_EQ(Preference(section, "FilenameFormat"), "%Y-%M-%D-%h");

  // The next window opens with them.
  TDBBatchPlaylistExportForm again(nullptr, fInstance, fAccess, "1", cMonday, 0);
  EXPECT_EQ(ByteSetToString(again.CheckedHours()), "6, 18");
  EXPECT_EQ(again.OutputFolder()->text().toStdString(), fFolder);
  EXPECT_EQ(again.FileFormat()->currentIndex(), ExportRowOf(*again.FileFormat(), "*.skp"));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// What is missing is said in the order the window reads it; a write that
// fails is said too. The window stays open with what was filled in, and
// nothing is stored of its choices.
TEST_P(BatchPlaylistForms, ExportOpensOnTheFirstDayWithNothingSelected) {
  TDBBatchPlaylistExportForm form(nullptr, fInstance, fAccess, "1", cMonday, 0);
  form.show();
  form.activateWindow();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused == form.FirstDayEdit() || form.FirstDayEdit()->isAncestorOf(focused));
  auto* text = form.FirstDayEdit()->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->hasSelectedText()) << text->selectedText().toStdString();
  // A tab into the field selects its first part, for typing over it.
  form.LastDayEdit()->setFocus(Qt::TabFocusReason);
  form.FirstDayEdit()->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(text->hasSelectedText());
}

TEST_P(BatchPlaylistForms, ExportSaysWhatIsMissingOrFailedAndStaysOpen) {
  Store(cMonday + 6 * cHour, {"a"});
  std::ofstream(fFolder + "not-a-folder") << "x";
  struct TCase {
    const char* Name;
    std::string Folder, Format;
    bool AnyHour;
    const char* Message;  // empty: the error of the failed write
  } cases[] = {
      {"no folder", "", "", false, "Please choose an output folder."},
      {"no format", fFolder, "", false, "Please enter a filename format."},
      {"no hour", fFolder, "%h", false, "Please select at least one hour."},
      {"folder is a file", fFolder + "not-a-folder/", "%h", true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fDialogs->MessageBoxes.clear();
    TDBBatchPlaylistExportForm form(nullptr, fInstance, fAccess, "1", cMonday, 0);
    form.show();
    form.OutputFolder()->setText(QString::fromStdString(c.Folder));
    form.FilenameFormat()->setText(QString::fromStdString(c.Format));
    form.NoneButton()->click();
    if (c.AnyHour) form.Hours()->item(6)->setCheckState(Qt::Checked);
    form.ExportButton()->click();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    if (*c.Message) EXPECT_EQ(fDialogs->MessageBoxes[0].Text, c.Message);
    else EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiError);
    EXPECT_EQ(form.OutputFolder()->text().toStdString(), c.Folder);
    EXPECT_EQ(form.FilenameFormat()->text().toStdString(), c.Format);
  }
  EXPECT_EQ(FilesIn(fFolder), (std::vector<std::string>{"not-a-folder"}));
  EXPECT_EQ(Preference("DBPlaylistExport " + fAccess->GetDatabaseID(), "Hours"), "<none>");
}

// The day buttons on the program's clock (Wednesday 4 March 2026): the last
// day follows a first day moved past it; a last day set before the first in
// its own field exports nothing but still keeps the choices and closes.
TEST_P(BatchPlaylistForms, ExportDayButtonsAndAnEmptyRange) {
  TDBBatchPlaylistExportForm form(nullptr, fInstance, fAccess, "1", cMonday, 0);
  form.show();
  form.TodayButton()->click();
  EXPECT_TRUE(SameSlot(form.FirstDay(), BatchSlot(4, 0)));
  EXPECT_TRUE(SameSlot(form.LastDay(), BatchSlot(4, 0)));
  form.TomorrowButton()->click();
  EXPECT_TRUE(SameSlot(form.FirstDay(), BatchSlot(5, 0)));
  form.NextMondayButton()->click();
  EXPECT_TRUE(SameSlot(form.FirstDay(), BatchSlot(9, 0)));
  EXPECT_TRUE(SameSlot(form.LastDay(), BatchSlot(9, 0)));
  form.OneWeekButton()->click();
  EXPECT_TRUE(SameSlot(form.LastDay(), BatchSlot(15, 0)));
  form.OneDayButton()->click();
  EXPECT_TRUE(SameSlot(form.LastDay(), BatchSlot(9, 0)));
  // A Monday gives the Monday a week later; Sunday the next day.
  EXPECT_TRUE(SameSlot(TDBBatchPlaylistExportForm::NextMonday(cMonday), cMonday + 7));
  EXPECT_TRUE(SameSlot(TDBBatchPlaylistExportForm::NextMonday(BatchSlot(8, 0)), BatchSlot(9, 0)));

  form.SetLastDay(BatchSlot(3, 0));
  EXPECT_TRUE(SameSlot(form.FirstDay(), BatchSlot(9, 0)));
  form.OutputFolder()->setText(QString::fromStdString(fFolder));
  form.ExportButton()->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(FilesIn(fFolder).empty());
  EXPECT_EQ(Preference(form.PreferencesSection(), "Hours"), "0-23");
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

// ---------------------------------------------------------------- "Import Playlist Contents"

TEST_P(BatchPlaylistForms, FileSelectionOffersTheImportersAndKeepsTheChoices) {
  {
    TDBPlaylistImportSelectFilesForm form(nullptr, fInstance);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Import Playlist Contents");
    EXPECT_FALSE(form.OKButton()->isEnabled());
    EXPECT_EQ(form.ImportStyle()->currentText(), "One file per day");
    EXPECT_EQ(form.HourSplitMode()->count(), 8);
    EXPECT_EQ(form.HourSplitMode()->currentIndex(), smAutomatic);
    // A cancelled dialog leaves the list empty.
    form.SelectButton()->click();
    EXPECT_FALSE(form.OKButton()->isEnabled());
    ASSERT_EQ(fFileRequests.size(), 1u);
    EXPECT_TRUE(fFileRequests[0].MultiSelect);
    EXPECT_GT(FilterRowOf(fFileRequests[0].Filter, "*.skp"), 0);

    fFileAnswer = {fFolder + "2026-03-02-06.skp", fFolder + "2026-03-02-07.skp"};
    form.SelectButton()->click();
    EXPECT_TRUE(form.OKButton()->isEnabled());
    ASSERT_EQ(form.Files()->count(), 2);
    EXPECT_EQ(form.GetFilenames(), fFileAnswer);
    EXPECT_FALSE(form.FileFormatLabel()->text().isEmpty());
    // Cancelled again: the files chosen stay.
    fFileAnswer.clear();
    form.SelectButton()->click();
    EXPECT_EQ(form.GetFilenames().size(), 2u);
    EXPECT_TRUE(form.OKButton()->isEnabled());

    form.ImportStyle()->setCurrentIndex(isHour);
    form.HourSplitMode()->setCurrentIndex(smExactTitleRemove);
    form.HourSplitParameter()->setText("TOP");
    IPlaylistImporterPtr importer = form.GetImporter();
    ASSERT_TRUE(importer);
    EXPECT_NE(std::dynamic_pointer_cast<TSKPPlaylistImporter>(importer), nullptr);
    EXPECT_EQ(form.GetImportStyle(), isHour);
    form.OKButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Preference("DBPlaylistImport", "ImportStyle"), "Hour");
  EXPECT_EQ(Preference("DBPlaylistImport", "HourSplitMode"), "ExactTitleRemove");
  EXPECT_EQ(Preference("DBPlaylistImport", "HourSplitParameter"), "TOP");
  TDBPlaylistImportSelectFilesForm again(nullptr, fInstance);
  EXPECT_EQ(again.GetImportStyle(), isHour);
  EXPECT_EQ(again.HourSplitMode()->currentIndex(), smExactTitleRemove);
  EXPECT_EQ(again.HourSplitParameter()->text(), "TOP");
  EXPECT_EQ(again.FilterIndex(), FilterRowOf(fFileRequests[0].Filter, "*.skp"));

  // A filter row that no importer stands behind is refused as a format.
  fInstance.Config->WriteInteger("preferences", "DBPlaylistImport", "FilterIndex", 0);
  TDBPlaylistImportSelectFilesForm none(nullptr, fInstance);
  try {
    none.GetImporter();
    ADD_FAILURE() << "an importer without a format";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid file format.");
  }
}

// ---------------------------------------------------------------- the main form's entries

// The stored hours go out through "Export" - "Multiple Playlists...", the
// hours are emptied, and "Import" - "Playlist Contents..." with one file per
// hour brings them back; "Multiple Playlists..." spreads two files over the
// hours from the page's hour on.
// Schedule files are stored by the hours their names give: the block style
// is refused, and a file whose name gives no hour (or no real date) ends the
// import before anything of it is stored, also the files read before it;
// each says why.
TEST_P(BatchPlaylistForms, PlaylistContentsRefusesBlocksAndNamesWithoutTheirHour) {
  Store(BatchSlot(2, 6), {"six"});
  const std::string dated = fFolder + "2026-03-02-06.skp", undated = fFolder + "morning.skp",
                    noDate = fFolder + "2026-13-45-06.skp";
  for (const std::string& file : {dated, undated, noDate})
    CreateInstanceObject<TSKPPlaylistExporter>(fInstance)->SavePlaylist(Input({"new"}), file, nullptr);
  TDBMainForm form(fInstance, fAccess);
  TDBPlaylistPage* page = TDBMainFormPages::Of(form)->PlaylistPage();
  ASSERT_TRUE(page->LoadSlot(0, true, BatchSlot(2, 6)));
  ASSERT_NE(form.ImportContentsAction(), nullptr);
  struct TCase {
    const char* Name;
    std::vector<std::string> Files;
    TPlaylistImportStyle Style;
    std::string Message;
  };
  const TCase cases[] = {
      {"blocks", {dated}, isBlock, "Block-level import is not supported."},
      {"a name without its hour", {dated, undated}, isHour, "Cannot determine date/time from filename: " + undated},
      {"a name that is no date", {dated, noDate}, isHour, "Cannot determine date/time from filename: " + noDate},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fDialogs->MessageBoxes.clear();
    fFileAnswer = c.Files;
    Answer({[&](QDialog& ioDialog) {
      auto& select = dynamic_cast<TDBPlaylistImportSelectFilesForm&>(ioDialog);
      select.SelectButton()->click();
      select.ImportStyle()->setCurrentIndex(c.Style);
      select.OKButton()->click();
      return select.result();
    }});
    form.ImportContentsAction()->trigger();
    EXPECT_EQ(fDialogs->MessageTexts(), std::vector<std::string>{c.Message});
    EXPECT_EQ(Stored(BatchSlot(2, 6)), std::vector<std::string>{"six"});
  }
  EXPECT_TRUE(fUnexpected.empty());
}

// A file of a whole day gives the 24 hours of the day its name gives, each
// with what the file holds for that hour (nothing for most of them).
TEST_P(BatchPlaylistForms, PlaylistContentsOfADayFileFillTheDaysHours) {
  const auto hour = [&](const std::string& iHour, const std::vector<std::string>& iTitles) {
    std::string xml = Input(iTitles)->SaveAsXML(CreateXMLDoc(), 0)->GetXML(false);
    return xml.replace(xml.find("<Playlist"), 9, "<Playlist Hour=\"" + iHour + "\"");
  };
  const std::string day = fFolder + "2026-03-03.skpx";
  {
    std::ofstream file(day, std::ios::binary);
    file << "<Playlists>" + hour("6", {"morning a", "morning b"}) + hour("18", {"evening"}) + "</Playlists>";
  }
  TDBMainForm form(fInstance, fAccess);
  TDBPlaylistPage* page = TDBMainFormPages::Of(form)->PlaylistPage();
  ASSERT_TRUE(page->LoadSlot(0, true, BatchSlot(2, 6)));
  fFilterMask = "*.skpx";
  fFileAnswer = {day};
  std::vector<std::string> previewed;
  Answer({[&](QDialog& ioDialog) {
    auto& select = dynamic_cast<TDBPlaylistImportSelectFilesForm&>(ioDialog);
    select.SelectButton()->click();
    select.ImportStyle()->setCurrentIndex(isDay);
    select.OKButton()->click();
    return select.result();
  }, [&](QDialog& ioDialog) {
    auto& preview = dynamic_cast<TDBSchedulerPreviewForm&>(ioDialog);
    for (QTreeWidgetItemIterator it(preview.Hours()); *it; ++it)
      if (TDBSchedulerPreviewForm::EntryOf(*it) >= 0) previewed.push_back((*it)->text(0).toStdString());
    preview.SaveButton()->click();
    return preview.result();
  }});
  form.ImportContentsAction()->trigger();
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageTexts().front();
  EXPECT_EQ(previewed.size(), 24u);
  for (int h = 0; h < 24; ++h) {
    SCOPED_TRACE(h);
    const std::vector<std::string> expected = h == 6    ? std::vector<std::string>{"morning a", "morning b"}
                                              : h == 18 ? std::vector<std::string>{"evening"}
                                                        : std::vector<std::string>{};
    EXPECT_EQ(Stored(BatchSlot(3, h)), expected);
  }
  EXPECT_EQ(Stored(BatchSlot(2, 6)), std::vector<std::string>{}) << "the day before is left alone";
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_P(BatchPlaylistForms, MainFormEntriesExportAndImportBackThroughTheWindows) {
  Store(BatchSlot(2, 6), {"six a", "six b"});
  Store(BatchSlot(2, 7), {"seven"});
  TDBMainForm form(fInstance, fAccess);
  TDBMainFormPages& pages = *TDBMainFormPages::Of(form);
  TDBPlaylistPage* page = pages.PlaylistPage();
  ASSERT_TRUE(page->LoadSlot(0, true, BatchSlot(2, 6)));
  ASSERT_NE(form.ImportMultipleAction(), nullptr);
  ASSERT_NE(form.ImportContentsAction(), nullptr);
  ASSERT_NE(form.ExportMultipleAction(), nullptr);
  EXPECT_EQ(form.ImportMultipleAction()->text(), "Multiple Playlists...");
  EXPECT_EQ(form.ImportContentsAction()->text(), "Playlist Contents...");

  Answer({[&](QDialog& ioDialog) {
    auto& exportForm = dynamic_cast<TDBBatchPlaylistExportForm&>(ioDialog);
    EXPECT_TRUE(SameSlot(exportForm.FirstDay(), cMonday));
    exportForm.NoneButton()->click();
    exportForm.Hours()->item(6)->setCheckState(Qt::Checked);
    exportForm.Hours()->item(7)->setCheckState(Qt::Checked);
    exportForm.OutputFolder()->setText(QString::fromStdString(fFolder));
    exportForm.FileFormat()->setCurrentIndex(ExportRowOf(*exportForm.FileFormat(), "*.skp"));
    exportForm.ExportButton()->click();
    return exportForm.result();
  }});
  form.ExportMultipleAction()->trigger();
  EXPECT_EQ(FilesIn(fFolder), (std::vector<std::string>{"2026-03-02-06.skp", "2026-03-02-07.skp"}));

  Store(BatchSlot(2, 6), {});
  Store(BatchSlot(2, 7), {"other"});
  fFileAnswer = {fFolder + "2026-03-02-06.skp", fFolder + "2026-03-02-07.skp"};
  Answer({[&](QDialog& ioDialog) {
    auto& select = dynamic_cast<TDBPlaylistImportSelectFilesForm&>(ioDialog);
    select.SelectButton()->click();
    select.ImportStyle()->setCurrentIndex(isHour);
    select.OKButton()->click();
    return select.result();
  }, [&](QDialog& ioDialog) {
    // The hours read are shown before anything is stored.
    auto& preview = dynamic_cast<TDBSchedulerPreviewForm&>(ioDialog);
    EXPECT_EQ(Stored(BatchSlot(2, 6)), std::vector<std::string>{});
    int hours = 0;
    for (QTreeWidgetItemIterator it(preview.Hours()); *it; ++it) hours += TDBSchedulerPreviewForm::EntryOf(*it) >= 0;
    EXPECT_EQ(hours, 2);
    preview.SaveButton()->click();
    return preview.result();
  }});
  // The stored 07:00 is overwritten when asked.
  fDialogs->CommandLinkAnswers = {COMMAND_LINK_FIRST_ID};
  {
    // The files are counted in a progress window, a line each, named by the file.
    TProgressWindowWatch watch;
    form.ImportContentsAction()->trigger();
    EXPECT_EQ(std::count(watch.Shown.begin(), watch.Shown.end(), "Import Playlists"), 1);
    EXPECT_NE(std::find(watch.Lines.begin(), watch.Lines.end(), "2026-03-02-06.skp"), watch.Lines.end());
    EXPECT_NE(std::find(watch.Lines.begin(), watch.Lines.end(), "2026-03-02-07.skp"), watch.Lines.end());
    for (const std::string& line : watch.Lines) EXPECT_EQ(line.find(fFolder), std::string::npos) << line;
  }
  EXPECT_EQ(Stored(BatchSlot(2, 6)), (std::vector<std::string>{"six a", "six b"}));
  EXPECT_EQ(Stored(BatchSlot(2, 7)), (std::vector<std::string>{"seven"}));
  EXPECT_EQ(Titles(page->Content()), (std::vector<std::string>{"six a", "six b"}));

  // Two files spread over the hours from the page's hour on, one hour each.
  fFileAnswer = {fFolder + "2026-03-02-07.skp", fFolder + "2026-03-02-06.skp"};
  Answer({[&](QDialog& ioDialog) {
    auto& import = dynamic_cast<TDBBatchPlaylistImportForm&>(ioDialog);
    EXPECT_EQ(import.InputLabel()->text(), "2 playlists have been loaded");
    import.SplitType()->setCurrentIndex(smNone);
    import.GenerateButton()->click();
    import.OKButton()->click();
    return import.result();
  }});
  {
    // The files are read under the status bar's progress, not in a window of their own.
    TProgressWindowWatch watch;
    form.ImportMultipleAction()->trigger();
    EXPECT_EQ(std::count(watch.Shown.begin(), watch.Shown.end(), "Import Playlists"), 0);
  }
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(Stored(BatchSlot(2, 6)), (std::vector<std::string>{"seven"}));
  EXPECT_EQ(Stored(BatchSlot(2, 7)), (std::vector<std::string>{"six a", "six b"}));
  // The page shows its hour as stored now.
  EXPECT_EQ(Titles(page->Content()), (std::vector<std::string>{"seven"}));
  EXPECT_TRUE(fUnexpected.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchPlaylistForms, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel::test
