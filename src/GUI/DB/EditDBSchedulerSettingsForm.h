#pragma once
// The panel that edits one set of scheduler settings (the selection strategy
// and the separation rules of the playlist generator), placed inside the
// database's configuration and, in its folder variant with the advanced
// rotation's next position, inside a folder's properties.
#include <QWidget>

#include "DB/DBGeneratorTemplates.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace skarvel {

class TEditDBSchedulerSettingsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TEditDBSchedulerSettingsForm(QWidget* iOwner);

  // Writing shows the record and enables the groups of its strategy;
  // reading gives the record of the controls.
  TDBSchedulerSettings Settings() const;
  void SetSettings(const TDBSchedulerSettings& iSettings);

  QComboBox* SelectionModeBox() const { return fSelectionMode; }
  QGroupBox* SmartGroup() const { return fSmartGroup; }
  QGroupBox* AdvancedRotationGroup() const { return fAdvancedGroup; }
  // In the order of the record: track, artist and title separation and
  // their penalties, the maximum overall penalty, the rotation variance.
  QSpinBox* TrackSeparationBox() const { return fTrackSeparation; }
  QSpinBox* TrackSeparationPenaltyBox() const { return fTrackSeparationPenalty; }
  QSpinBox* ArtistSeparationBox() const { return fArtistSeparation; }
  QSpinBox* ArtistSeparationPenaltyBox() const { return fArtistSeparationPenalty; }
  QSpinBox* TitleSeparationBox() const { return fTitleSeparation; }
  QSpinBox* TitleSeparationPenaltyBox() const { return fTitleSeparationPenalty; }
  QSpinBox* MaxPenaltyBox() const { return fMaxPenalty; }
  QSpinBox* VarianceBox() const { return fVariance; }
  QComboBox* SortOrderBox() const { return fSortOrder; }
  QLineEdit* SortOrderAttributeEdit() const { return fSortOrderAttribute; }

 protected:
  // The strategy's groups enabled: the smart settings for "Smart", the
  // advanced rotation's for "Advanced Rotation".
  void UpdateStrategyGroups();

 private:
  QComboBox* fSelectionMode;
  QGroupBox* fSmartGroup;
  QGroupBox* fAdvancedGroup;
  QSpinBox* fTrackSeparation;
  QSpinBox* fTrackSeparationPenalty;
  QSpinBox* fArtistSeparation;
  QSpinBox* fArtistSeparationPenalty;
  QSpinBox* fTitleSeparation;
  QSpinBox* fTitleSeparationPenalty;
  QSpinBox* fMaxPenalty;
  QSpinBox* fVariance;
  QComboBox* fSortOrder;
  QLineEdit* fSortOrderAttribute;
};

// A folder's settings: beside the record, where the advanced rotation goes
// on ("Next index:", empty for the start) and "Reset" to start it over.
class TEditDBFolderSchedulerSettingsForm : public TEditDBSchedulerSettingsForm {
  Q_OBJECT

 public:
  explicit TEditDBFolderSchedulerSettingsForm(QWidget* iOwner);

  // 0 shows an empty edit; an empty or unreadable edit reads as 0.
  int AdvancedRotationNextIndex() const;
  void SetAdvancedRotationNextIndex(int iValue);

  QLineEdit* NextIndexEdit() const { return fNextIndex; }
  QPushButton* ResetButton() const { return fReset; }

 private:
  QLineEdit* fNextIndex;
  QPushButton* fReset;
};

}  // namespace skarvel
