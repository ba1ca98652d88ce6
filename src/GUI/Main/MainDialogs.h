#pragma once
// The small dialogs of the playout's main window: the about box and the
// adjustment of the station's clock (its correction against the computer's
// local time, which every clock of the program shows).
#include <QDialog>

#include <string>

#include "Classes/core/SkarvelTypes.h"

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimeEdit;

namespace skarvel {

class IInstanceData;

// "About Skarvel...": the product, its version and build date, the libraries
// it stands on and the active translation.
class TAboutForm : public QDialog {
  Q_OBJECT

public:
  TAboutForm(QWidget* iOwner, IInstanceData& iInstance);
  QLabel* VersionLabel() const { return fVersion; }
  QLabel* BuildDateLabel() const { return fBuildDate; }
  QListWidget* Credits() const { return fCredits; }
  QListWidget* Localization() const { return fLocalization; }
  QTabWidget* Tabs() const { return fTabs; }

private:
  QLabel* fVersion;
  QLabel* fBuildDate;
  QTabWidget* fTabs;
  QListWidget* fCredits;
  QListWidget* fLocalization;
};

// The build date the about box shows: the program file's time stamp,
// "yyyy-mm-dd hh:nn:ss"; empty when the file cannot be read.
std::string ProgramBuildDateText(const std::string& iProgramFile);

// "Adjust Internal Time": the pickers start at the corrected clock; "Set"
// makes the picked moment the station's time, "Reset" returns it to the
// computer's local time, "Cancel" changes nothing.
class TAdjustTimeForm : public QDialog {
  Q_OBJECT

public:
  TAdjustTimeForm(QWidget* iOwner, IInstanceData& iInstance);
  QTimeEdit* TimePicker() const { return fTime; }
  QDateEdit* DatePicker() const { return fDate; }
  QPushButton* SetButton() const { return fSet; }
  QPushButton* ResetButton() const { return fReset; }
  QPushButton* CancelButton() const { return fCancel; }

  // The picked moment as a day number.
  TDateTime PickedDateTime() const;
  void SetClicked();
  void ResetClicked();

private:
  void Correct(TDateTime iCorrection);

  IInstanceData& fInstance;
  QTimeEdit* fTime;
  QDateEdit* fDate;
  QPushButton* fSet;
  QPushButton* fReset;
  QPushButton* fCancel;
};

}  // namespace skarvel
