#pragma once
// Many hour playlists at once between files and the database:
// - "Playlist Import" spreads the items of imported playlists over
//   consecutive hours by a split rule, shows the hours made and saves them;
// - "Export Playlists" writes the stored hours of a range of days and a
//   choice of hours to files, one per hour, named by a format;
// - "Import Playlist Contents" picks schedule files, their format, whether a
//   file holds a day, an hour or a block, and how an hour is cut.
// The windows remember their choices in the user's preferences. A save or
// write that fails says why and leaves the window open with what it shows.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "DB/DBBatchPlaylists.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/ToolServices.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TDBTextPlaylistTreeView;

// The captions of the split rules, in the order of TPlaylistSplitMode.
std::string PlaylistSplitModeCaption(TPlaylistSplitMode iMode);
// "One file per day", "One file per hour", "One file per block".
std::string PlaylistImportStyleCaption(TPlaylistImportStyle iStyle);

class TDBBatchPlaylistImportForm : public QDialog {
  Q_OBJECT
public:
  // Raises "No playlists." for an empty iPlaylists.
  TDBBatchPlaylistImportForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                             const std::string& iStation, std::vector<IPlaylistPtr> iPlaylists,
                             TDateTime iFirstSlot, int iSubPlaylist);

  // "Apply/Generate": the hours of the inputs under the chosen rule; false
  // (and said) when the rule needs a text that is missing.
  bool Generate();
  // The input and the hour shown; out-of-range choices are ignored.
  void ShowInput(int iIndex);
  void ShowOutput(int iIndex);
  const std::vector<TOutputPlaylistInfo>& Outputs() const { return fOutputs; }
  // The first slot the period controls give.
  TDateTime FirstSlot() const;

  QLabel* InputLabel() const { return fInputLabel; }
  QComboBox* InputChooser() const { return fInputChooser; }
  QToolButton* InputPrevious() const { return fInputPrevious; }
  QToolButton* InputNext() const { return fInputNext; }
  QComboBox* OutputChooser() const { return fOutputChooser; }
  QToolButton* OutputPrevious() const { return fOutputPrevious; }
  QToolButton* OutputNext() const { return fOutputNext; }
  QLabel* OutputLabel() const { return fOutputLabel; }
  QDateEdit* OutputDate() const { return fOutputDate; }
  QComboBox* OutputHour() const { return fOutputHour; }
  QComboBox* SplitType() const { return fSplitType; }
  QTimeEdit* SplitDuration() const { return fSplitDuration; }
  QLineEdit* SplitText() const { return fSplitText; }
  QPushButton* GenerateButton() const { return fGenerate; }
  QGroupBox* SubPlaylistGroup() const { return fSubPlaylistGroup; }
  QComboBox* SubPlaylistList() const { return fSubPlaylist; }
  QPushButton* OKButton() const { return fOK; }
  QTabWidget* Pages() const { return fPages; }
  TDBTextPlaylistTreeView* InputView() const { return fInputView; }
  TDBTextPlaylistTreeView* OutputView() const { return fOutputView; }

  // OK saves the choices, then the hours; a failed save is shown and keeps the window open.
  void done(int iResult) override;

private:
  void FollowSplitType();
  void SaveOutputs();

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::vector<IPlaylistPtr> fPlaylists;
  TDateTime fFirstSlot;
  std::vector<TOutputPlaylistInfo> fOutputs;
  IPlaylistPtr fInputShown, fOutputShown;
  QLabel* fInputLabel = nullptr;
  QComboBox* fInputChooser = nullptr;
  QToolButton* fInputPrevious = nullptr;
  QToolButton* fInputNext = nullptr;
  QComboBox* fOutputChooser = nullptr;
  QToolButton* fOutputPrevious = nullptr;
  QToolButton* fOutputNext = nullptr;
  QLabel* fOutputLabel = nullptr;
  QDateEdit* fOutputDate = nullptr;
  QComboBox* fOutputHour = nullptr;
  QComboBox* fSplitType = nullptr;
  QTimeEdit* fSplitDuration = nullptr;
  QLineEdit* fSplitText = nullptr;
  QPushButton* fGenerate = nullptr;
  QGroupBox* fSubPlaylistGroup = nullptr;
  QComboBox* fSubPlaylist = nullptr;
  QPushButton* fOK = nullptr;
  QTabWidget* fPages = nullptr;
  TDBTextPlaylistTreeView* fInputView = nullptr;
  TDBTextPlaylistTreeView* fOutputView = nullptr;
};

class TDBBatchPlaylistExportForm : public QDialog {
  Q_OBJECT
public:
  TDBBatchPlaylistExportForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                             const std::string& iStation, TDateTime iFirstSlot, int iSubPlaylist);

  // "DBPlaylistExport <database ID>".
  const std::string& PreferencesSection() const { return fPreferencesSection; }
  TDateTime FirstDay() const;
  TDateTime LastDay() const;
  void SetFirstDay(TDateTime iDay);
  void SetLastDay(TDateTime iDay);
  TByteSet CheckedHours() const;
  void SetCheckedHours(const TByteSet& iHours);
  // "Next Monday": the first Monday after iToday (a Monday gives the next one).
  static TDateTime NextMonday(TDateTime iToday);
  // The files "Export" wrote last.
  const std::vector<std::string>& WrittenFiles() const { return fWritten; }

  QDateEdit* FirstDayEdit() const { return fFirstDay; }
  QDateEdit* LastDayEdit() const { return fLastDay; }
  QPushButton* TodayButton() const { return fToday; }
  QPushButton* TomorrowButton() const { return fTomorrow; }
  QPushButton* NextMondayButton() const { return fNextMonday; }
  QPushButton* OneDayButton() const { return fOneDay; }
  QPushButton* OneWeekButton() const { return fOneWeek; }
  QListWidget* Hours() const { return fHours; }
  QPushButton* AllButton() const { return fAll; }
  QPushButton* NoneButton() const { return fNone; }
  QLineEdit* OutputFolder() const { return fOutputFolder; }
  QToolButton* OutputFolderButton() const { return fOutputFolderButton; }
  QLineEdit* FilenameFormat() const { return fFilenameFormat; }
  QComboBox* FileFormat() const { return fFileFormat; }
  QGroupBox* SubPlaylistGroup() const { return fSubPlaylistGroup; }
  QComboBox* SubPlaylistList() const { return fSubPlaylist; }
  QPushButton* ExportButton() const { return fExport; }

  // "Export" writes the files, then the choices, and closes; a missing
  // choice or a failed write is shown and keeps the window open.
  void done(int iResult) override;

private:
  bool Export();

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::string fPreferencesSection;
  std::vector<IFileStorageClassPtr> fExporters;
  std::vector<std::string> fExtensions;
  std::vector<std::string> fWritten;
  bool fFollowing = false;
  QDateEdit* fFirstDay = nullptr;
  QDateEdit* fLastDay = nullptr;
  QPushButton* fToday = nullptr;
  QPushButton* fTomorrow = nullptr;
  QPushButton* fNextMonday = nullptr;
  QPushButton* fOneDay = nullptr;
  QPushButton* fOneWeek = nullptr;
  QListWidget* fHours = nullptr;
  QPushButton* fAll = nullptr;
  QPushButton* fNone = nullptr;
  QLineEdit* fOutputFolder = nullptr;
  QToolButton* fOutputFolderButton = nullptr;
  QLineEdit* fFilenameFormat = nullptr;
  QComboBox* fFileFormat = nullptr;
  QGroupBox* fSubPlaylistGroup = nullptr;
  QComboBox* fSubPlaylist = nullptr;
  QPushButton* fExport = nullptr;
};

class TDBPlaylistImportSelectFilesForm : public QDialog {
  Q_OBJECT
public:
  TDBPlaylistImportSelectFilesForm(QWidget* iOwner, IInstanceData& iInstance);

  // "Select...": the open dialog for several existing files of the registered formats.
  void SelectFiles();
  // The chosen files, in the dialog's order.
  std::vector<std::string> GetFilenames() const { return fFilenames; }
  // A new importer of the chosen format with the hour split of the window;
  // "Invalid file format." when no format is chosen.
  IPlaylistImporterPtr GetImporter();
  TPlaylistImportStyle GetImportStyle() const;
  // The 1-based row of the open dialog's filter last chosen.
  int FilterIndex() const { return fFilterIndex; }

  QListWidget* Files() const { return fFiles; }
  QPushButton* SelectButton() const { return fSelect; }
  QLabel* FileFormatLabel() const { return fFileFormat; }
  QComboBox* ImportStyle() const { return fImportStyle; }
  QComboBox* HourSplitMode() const { return fHourSplitMode; }
  QLineEdit* HourSplitParameter() const { return fHourSplitParameter; }
  QPushButton* OKButton() const { return fOK; }

  void done(int iResult) override;

private:
  void ShowFileFormat();

  IInstanceData& fInstance;
  std::vector<IFileStorageClassPtr> fImporters;  // one per filter row
  std::string fFilter;
  int fFilterIndex = 1;
  std::vector<std::string> fFilenames;
  QListWidget* fFiles = nullptr;
  QPushButton* fSelect = nullptr;
  QLabel* fFileFormat = nullptr;
  QComboBox* fImportStyle = nullptr;
  QComboBox* fHourSplitMode = nullptr;
  QLineEdit* fHourSplitParameter = nullptr;
  QPushButton* fOK = nullptr;
};

}  // namespace skarvel
