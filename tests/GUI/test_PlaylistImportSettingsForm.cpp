// "Configure Playlist Import": the settings round-trip, the import honours
// what was saved on a small schedule file, external sources keep their own
// configuration, and nothing is written on Cancel or when a check fails.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/PlaylistImportSettingsForm.h"
#include "GUITestSupport.h"
#include "Playlist/FormatFixtures.h"
#include "support/ExtImporterDoubles.h"

namespace skarvel::test {
namespace {

// A scheduler reached over the network, with one setting of its own.
class TRemoteScheduler : public TTitlingExtImporter {
  SKARVEL_CLASS(TRemoteScheduler, TTitlingExtImporter)
public:
  // The class ID is what the settings store as the external source, while the description is the
  // text shown in the form's source box. The field declared as "Server" is reached under that name
  // by SetField and GetField, and the saved configuration uses the same key.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RemoteScheduler").Description("Remote Scheduler");
    TFieldDeclarer<TRemoteScheduler> f(d);
    f.String("Server", &TRemoteScheduler::fServer);
  }
  using TTitlingExtImporter::TTitlingExtImporter;
  // Ignores the requested slot and puts the configured server into the title, so the playlist
  // alone tells whether the saved configuration reached the importer.
  IPlaylistPtr GetPlaylist(TDateTime, int, int, const IItemLookupPtr&, TFileImportTasks) override {
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    list->SetTitle("from " + ReadField(fServer));
    return list;
  }
  std::string fServer;
};

class PlaylistImportSettingsFormTest : public FormatsTestBase {
protected:
  // Registration has to come before Open(): the source box is expected to list this class next to
  // "File", which makes the two entries counted in the external source test.
  PlaylistImportSettingsFormTest() {
    fInstance.Formats().RegisterClass<TRemoteScheduler>(IExtPlaylistImporter::IID);
  }
  // The predicate is never true, so only the limit of 20 ends the wait. Objects queued by
  // deleteLater() are destroyed after the events have run, because handling events may queue more
  // of them. Both steps run in the destructor body, while fDialogs and fSettings still exist.
  ~PlaylistImportSettingsFormTest() override {
    ProcessEventsUntil([] { return false; }, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Builds the form through its adapter, as long as the adapter accepts the settings object. The
  // form works on the shared fSettings, so a test must set its values before this call to see them
  // in the controls. The caller owns the form, which outlives the local adapter.
  std::unique_ptr<TPlaylistImportSettingsConfigForm> Open() {
    auto adapter = std::make_shared<TConfigFormAdapter<TPlaylistImportSettingsConfigForm>>();
    EXPECT_GT(adapter->SupportsObject(fSettings), 0);
    std::unique_ptr<TPlaylistImportSettingsConfigForm> form(
        static_cast<TPlaylistImportSettingsConfigForm*>(adapter->CreateConfigForm(nullptr, fInstance, fSettings, nullptr)));
    form->show();
    return form;
  }
  static int IndexOf(QComboBox* iBox, const std::string& iText) { return iBox->findText(QString::fromStdString(iText)); }
  // The date is fixed because it has to match the schedule file: 17 May 2024 under "%Y%M%D.csv"
  // gives 20240517.csv. Only the hour varies.
  static TDateTime Slot(int iHour) {
    TDateTime slot = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 5, 17, iHour, 0, 0, 0}, slot));
    return slot;
  }

  TDialogServiceScope fDialogs;
  std::shared_ptr<TPlaylistImportSettings> fSettings = New<TPlaylistImportSettings>();
};

TEST_F(PlaylistImportSettingsFormTest, SettingsRoundTripAndTheImportFollowsThem) {
  fSettings->SetFileFormat("M3U");
  fSettings->SetImportStyle(isHour);
  fSettings->SetBlockSplitMode(smExactTitleRemove);
  fSettings->SetBlockSplitParameter("BLOCK");
  fSettings->SetFilenameFormat("%Y%M%D%h.m3u");
  fSettings->SetDefaultItemType(pitMusic);
  fSettings->SetFileImportTasks({fitDuration});
  auto form = Open();
  EXPECT_EQ(form->windowTitle().toStdString(), "Configure Playlist Import");
  EXPECT_EQ(form->ExtSourceBox()->currentText().toStdString(), "File");
  EXPECT_FALSE(form->ExtConfigButton()->isEnabled());
  EXPECT_EQ(form->FileFormatBox()->currentText().toStdString(), "M3U Playlist");
  EXPECT_EQ(form->ImportStyleBox()->currentText().toStdString(), "One file per hour");
  EXPECT_EQ(form->BlockSplitModeBox()->currentText().toStdString(), "Exact title, remove item");
  EXPECT_EQ(form->BlockSplitParameterEdit()->text().toStdString(), "BLOCK");
  // Comparing the index with the enum value holds only while the box lists the item types in enum
  // order, starting at 0 and with no extra entry in front.
  EXPECT_EQ(form->DefaultItemTypeBox()->currentIndex(), static_cast<int>(pitMusic));
  EXPECT_EQ(form->ImportTasksList()->Checked({}), TFileImportTasks({fitDuration}).Ordinals());

  // A day file split by the hours, audio files completed from the defaults.
  form->FileFormatBox()->setCurrentIndex(IndexOf(form->FileFormatBox(), "CSV file"));
  form->ImportStyleBox()->setCurrentIndex(IndexOf(form->ImportStyleBox(), "One file per day"));
  form->HourSplitModeBox()->setCurrentIndex(IndexOf(form->HourSplitModeBox(), "Automatic"));
  form->BlockSplitModeBox()->setCurrentIndex(IndexOf(form->BlockSplitModeBox(), "Don't split"));
  form->SourceFolderEdit()->setText(QString::fromStdString(fDir.string()));
  form->FilenameFormatEdit()->setText("%Y%M%D.csv");
  form->AudioFileFolderEdit()->setText("/audio");
  form->AudioFileExtensionEdit()->setText("mp3");
  form->ImportTasksList()->SetChecked(TFileImportTasks({fitTags, fitAutoCue}).Ordinals());
  form->OkClicked();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The box was set by its description, "CSV file", but the settings must receive the class ID.
  EXPECT_EQ(fSettings->GetFileFormat(), "CSV");
  EXPECT_EQ(fSettings->GetImportStyle(), isDay);
  EXPECT_EQ(fSettings->GetHourSplitMode(), smAutomatic);
  EXPECT_EQ(fSettings->GetBlockSplitMode(), smNone);
  EXPECT_EQ(fSettings->GetExtSource(), "");
  EXPECT_EQ(fSettings->GetFileImportTasks(), TFileImportTasks({fitTags, fitAutoCue}));
  // This control was not touched after opening, so OK has to write back the value that was loaded.
  EXPECT_EQ(fSettings->GetDefaultItemType(), pitMusic);

  // The rows surround the requested hour on both sides: 13:00 and 15:00 must be dropped, 14:00 and
  // 14:30 kept. That shows the automatic hour split working on a file that holds a whole day.
  Write(Path("20240517.csv"), "13:00,,,x\n14:00,,,y\n14:30,,,sub/z.wav\n15:00,,,w\n");
  TPlaylistImportManager manager(fInstance, fSettings, nullptr);
  IPlaylistPtr hour = manager.GetPlaylist(Slot(14), 1, 0);
  ASSERT_EQ(hour->GetCount(), 2);
  // A bare "y" gets both the default folder and the default extension. "sub/z.wav" already has an
  // extension, so only the folder is put in front and ".wav" stays.
  EXPECT_EQ(hour->GetItem(0)->AsFile()->GetFilename(), "/audio/y.mp3");
  EXPECT_EQ(hour->GetItem(1)->AsFile()->GetFilename(), "/audio/sub/z.wav");
}

TEST_F(PlaylistImportSettingsFormTest, CancelAndFailedChecksWriteNothing) {
  fSettings->SetFileFormat("CSV");
  fSettings->SetFilenameFormat("%Y%M%D.csv");
  // Comparing the whole configuration text catches a write to any stored setting, not just to the
  // ones edited below.
  const std::string before = fSettings->GetConfig()->GetText();
  auto form = Open();
  form->FilenameFormatEdit()->setText("changed.csv");
  form->ImportStyleBox()->setCurrentIndex(2);
  form->CancelClicked();
  EXPECT_EQ(fSettings->GetConfig()->GetText(), before);

  form = Open();
  form->FilenameFormatEdit()->clear();
  // The style is changed along with the invalid file name format, so a form that wrote some values
  // before its check failed would alter the configuration text.
  form->ImportStyleBox()->setCurrentIndex(2);
  form->OkClicked();
  EXPECT_NE(form->result(), QDialog::Accepted);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Please enter the format of the file names.");
  // A widget has keyboard focus only in an active window, and a test run may never activate one.
  // The second condition accepts that case.
  EXPECT_TRUE(form->FilenameFormatEdit()->hasFocus() || !form->isActiveWindow());
  EXPECT_EQ(fSettings->GetConfig()->GetText(), before);
}

TEST_F(PlaylistImportSettingsFormTest, ExternalSourcesKeepTheirOwnConfiguration) {
  auto form = Open();
  ASSERT_EQ(form->ExtSourceBox()->count(), 2);
  form->ExtSourceBox()->setCurrentIndex(1);
  EXPECT_TRUE(form->ExtConfigButton()->isEnabled());
  EXPECT_FALSE(form->FileStyleGroup()->isEnabled());
  EXPECT_FALSE(form->FileLocationGroup()->isEnabled());
  EXPECT_FALSE(form->ImportTasksGroup()->isEnabled());

  // Cancelling the source's own dialog keeps what was held.
  int shown = 0;
  // Stands in for the source's own dialog; the return value says whether it was confirmed. The
  // object is changed before returning false, so the check on HeldExtConfig() proves that edits
  // made in a cancelled dialog are not taken over.
  form->ShowSourceDialog = [&](const IInterfacePtr& iObject) {
    ++shown;
    std::dynamic_pointer_cast<TRemoteScheduler>(iObject)->SetField("Server", std::string("typed, then cancelled"));
    return false;
  };
  form->ConfigureExtSource();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(form->HeldExtConfig()->ReadString("Server", ""), "");
  // Confirmed, the settings receive it with OK.
  form->ShowSourceDialog = [&](const IInterfacePtr& iObject) {
    auto scheduler = std::dynamic_pointer_cast<TRemoteScheduler>(iObject);
    EXPECT_EQ(scheduler->GetField("Server").AsString(), "");
    scheduler->SetField("Server", std::string("sched.example.invalid"));
    return true;
  };
  // Confirming only updates what the form holds. The settings object stays as it was until
  // OkClicked(), so cancelling the form can still discard the source's configuration.
  form->ConfigureExtSource();
  EXPECT_EQ(fSettings->GetExtSource(), "") << "nothing before OK";
  form->FilenameFormatEdit()->clear();  // not needed for an external source
  form->OkClicked();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(fSettings->GetExtSource(), "RemoteScheduler");
  EXPECT_EQ(fSettings->GetExtConfig()->ReadString("Server", ""), "sched.example.invalid");
  // Runs a real import to show that the manager creates the registered class from the saved ID and
  // hands it the saved configuration.
  EXPECT_EQ(TPlaylistImportManager(fInstance, fSettings, nullptr).GetPlaylist(Slot(8), 1, 0)->GetTitle(),
            "from sched.example.invalid");

  // Reopened, the source and its configuration are shown and given back.
  form = Open();
  EXPECT_EQ(form->ExtSourceBox()->currentText().toStdString(), "Remote Scheduler");
  form->ShowSourceDialog = [&](const IInterfacePtr& iObject) {
    EXPECT_EQ(std::dynamic_pointer_cast<TRemoteScheduler>(iObject)->GetField("Server").AsString(), "sched.example.invalid");
    return false;
  };
  form->ConfigureExtSource();
}

TEST_F(PlaylistImportSettingsFormTest, UnknownSourcesAndFormatsFallBack) {
  fSettings->SetExtSource("NoSuchScheduler");
  fSettings->SetFileFormat("NoSuchFormat");
  // A file name format is needed here because an unknown source falls back to "File", and OK
  // refuses an empty format for files.
  fSettings->SetFilenameFormat("%Y.csv");
  auto form = Open();
  EXPECT_EQ(form->ExtSourceBox()->currentText().toStdString(), "File");
  EXPECT_EQ(form->FileFormatBox()->currentIndex(), 0);
  form->OkClicked();
  EXPECT_EQ(fSettings->GetExtSource(), "");
  // The fallback is written on OK, replacing the unknown name. Index 0 of the box has to be the
  // first registered importer class for this to match.
  EXPECT_EQ(fSettings->GetFileFormat(), fInstance.GetFactory().GetClasses(IPlaylistImporter::IID).front()->GetClassID());
}

}  // namespace
}  // namespace skarvel::test
