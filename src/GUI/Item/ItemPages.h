#pragma once
// The pages every item has, or every file item: "General" (titles, type,
// duration, ending, IDs, comment, colour, icon), "Audio File" (file names, maximum
// age, measured levels), "Attributes" (the user attributes as names and
// values) and "Playback" (timing and fixed time, options, fade,
// amplification, tempo and pitch, the actions on start and on stop). They edit the dialog's working copy; some
// controls write into it as they change, the rest on save.
#include "GUI/Item/AttributeEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "Instance/core/Modules.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QTimeEdit;

namespace skarvel {

class ILoudnessAnalyzer;
class TEditActionListForm;

// The colour dialog's custom colours, kept in "preferences", "CustomColors"
// ("ColorA" ... as hexadecimal blue-green-red): read when a window with a
// colour choice opens, written back when it closes.
void ReadColorDialogCustomColors(IInstanceData& iInstance);
void WriteColorDialogCustomColors(IInstanceData& iInstance);

class TGeneralEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TGeneralEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("General").Description("General").Priority(0); }
  TGeneralEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TGeneralEditPlaylistItemPageForm() override;
  bool SupportsItem(const TEditPlaylistItemPageItemInfo&) override { return true; }
  void ItemChange(int iDetails) override;
  void SetDefaultFocus() override;

  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QComboBox* TypeBox() const { return fType; }
  QLineEdit* DurationEdit() const { return fDuration; }
  QLineEdit* EndingEdit() const { return fEnding; }
  QLineEdit* InternalIDEdit() const { return fInternalID; }
  QLineEdit* ExternalIDEdit() const { return fExternalID; }
  QPlainTextEdit* CommentMemo() const { return fComment; }
  QLabel* ColorPanel() const { return fColorPanel; }
  QPushButton* ColorClearButton() const { return fColorClear; }
  // Shows iColor as the chosen colour (what "Select..." does after its dialog).
  void ChooseColor(TColor iColor);
  // "Select...": the colour dialog on the shown colour, with the custom colours kept.
  void SelectItemColor();
  void ClearColor();
  // The duration text parsed and shown again as "hh:nn:ss".
  void DurationEditingFinished();

  QLabel* IconPreview() const { return fIconPreview; }
  QPushButton* IconSelectButton() const { return fIconSelect; }
  QPushButton* IconClearButton() const { return fIconClear; }
  // "Select...": a picture chosen in the file dialog becomes the icon;
  // embedded when Shift was held as the mouse went down on the button.
  void SelectIcon();
  // The icon from iFilename, in one update of the working copy: its bytes
  // embedded with the bare file name, or the file referred to by name (below
  // the icon folder relative to it, elsewhere the whole path).
  void ChooseIcon(const std::string& iFilename, bool iEmbed);
  // No icon: neither bytes nor a file name.
  void ClearIcon();

protected:
  void DoLoad() override;
  void DoSave() override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ShowColor(TColor iColor);
  void ShowIcon();

  std::string fOriginalDurationText;
  TColor fColor = clNone;
  QLineEdit* fTitle;
  QLineEdit* fArtist;
  QComboBox* fType;
  QLineEdit* fDuration;
  QLineEdit* fEnding;
  QLineEdit* fInternalID;
  QLineEdit* fExternalID;
  QPlainTextEdit* fComment;
  QLabel* fColorPanel;
  QPushButton* fColorSelect;
  QPushButton* fColorClear;
  std::string fIconFolder;
  bool fLastShiftState = false;
  QLabel* fIconPreview;
  QPushButton* fIconSelect;
  QPushButton* fIconClear;
};

class TFileEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TFileEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("File").Description("Audio File").Priority(1); }
  TFileEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  void ItemChange(int iDetails) override;

  QLineEdit* FilenameEdit() const { return fFilename; }
  QLineEdit* BackupFilenameEdit() const { return fBackupFilename; }
  QLineEdit* CacheFilenameEdit() const { return fCacheFilename; }
  QLineEdit* MaxAgeEdit() const { return fMaxAge; }
  QLineEdit* MaxAgeFilenameEdit() const { return fMaxAgeFilename; }
  QLineEdit* LevelEdit(TLevelType iType) const { return fLevels[static_cast<int>(iType)]; }
  // "Analyze": the working copy's peak, true peak and loudness measured from
  // its file, with a progress window; a failure is shown and changes nothing.
  void Analyze();
  QPushButton* AnalyzeButton() const { return fAnalyze; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowLevels();
  QLineEdit* fFilename;
  QLineEdit* fBackupFilename;
  QLineEdit* fCacheFilename;
  QLineEdit* fMaxAge;
  QLineEdit* fMaxAgeFilename;
  QLineEdit* fLevels[3];
  QPushButton* fAnalyze;
};

// The names of a station's eight seasons as its database configuration has
// them ("" where a season has none). Nothing without an access or a station;
// a configuration that cannot be read leaves the names empty and says so in
// the log.
std::vector<std::string> ReadDBSeasonNames(IInstanceData& iInstance, const IDBAccessPtr& iAccess,
                                           const std::string& iStation);

// The attribute editor on the item's attributes, made anew for every item
// (the item's database may bring standard attributes of its own). A season
// attribute shows the names of the opening window's station, read from its
// database; without a station or database it shows "Season 1" to "Season 8".
class TAttributesEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TAttributesEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Attributes").Description("Attributes").Priority(2); }
  TAttributesEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo&) override { return true; }
  TEditAttributesForm* Editor() const { return fEditor; }
  // The "Other Attributes" rows of name and value; a row without a name is
  // left out on save.
  QTableWidget* Grid() const;
  void AddRow();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TEditAttributesForm* fEditor = nullptr;
};

class TPlaybackEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TPlaybackEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Playback").Description("Playback").Priority(2); }
  TPlaybackEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TPlaybackEditPlaylistItemPageForm() override;
  bool SupportsItem(const TEditPlaylistItemPageItemInfo&) override { return true; }
  void ItemChange(int iDetails) override;
  // The working copy's actions on start and on stop, edited in place; the
  // lower panel's height is kept in "preferences" between dialogs.
  TEditActionListForm* StartActionsEditor() const { return fStartActions; }
  TEditActionListForm* StopActionsEditor() const { return fStopActions; }
  QSplitter* Splitter() const { return fSplitter; }

  QComboBox* TimingBox() const { return fTiming; }
  QTimeEdit* FixTimeEdit() const { return fFixTime; }
  QCheckBox* HourlyCheck() const { return fHourly; }
  QLineEdit* TimeFrameEdit() const { return fTimeFrame; }
  QListWidget* OptionsList() const { return fOptions; }
  QGroupBox* SettingsGroup() const { return fSettings; }
  QSpinBox* FadeEdit() const { return fFade; }
  QDoubleSpinBox* AmplificationEdit() const { return fAmplification; }
  QDoubleSpinBox* TempoEdit() const { return fTempo; }
  QDoubleSpinBox* PitchEdit() const { return fPitch; }
  // "Normalize": the working copy's amplification set by the configured
  // normalization, its levels measured first where they are not, with a
  // progress window; enabled for file items when an analyzer exists.
  QPushButton* NormalizeButton() const { return fNormalize; }
  void Normalize();
  // The option shown in row iRow of the options list.
  static TPlaylistItemOption OptionOfRow(int iRow);

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;

private:
  void ApplyTimingRule();
  QSplitter* fSplitter;
  TEditActionListForm* fStartActions;
  TEditActionListForm* fStopActions;
  bool fLoading = false;
  QComboBox* fTiming;
  QTimeEdit* fFixTime;
  QCheckBox* fHourly;
  QLineEdit* fTimeFrame;
  QListWidget* fOptions;
  QGroupBox* fSettings;
  QSpinBox* fFade;
  QDoubleSpinBox* fAmplification;
  QDoubleSpinBox* fTempo;
  QDoubleSpinBox* fPitch;
  QPushButton* fNormalize;
  std::shared_ptr<ILoudnessAnalyzer> fLoudnessAnalyzer;
};

// Registers the four pages under IEditPlaylistItemPageAdapter (the GUI's core module).
void DescribeItemPages(TModuleDescription& d);

}  // namespace skarvel
