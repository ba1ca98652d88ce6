/*
 * Mirrors one TDBSchedulerSettings record in a panel of controls: SetSettings spreads a record
 * over them and Settings collects a new record from them. Combo box positions are cast straight to
 * the enums and back, so the order of the captions has to stay the order of the enum values. A
 * change of strategy only greys groups through UpdateStrategyGroups; the values in a greyed group
 * are still read into the record. The folder variant adds a row to the advanced rotation group
 * whose number is not part of the record and has its own getter and setter.
 */
#include "GUI/DB/EditDBSchedulerSettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBNumberBox.h"

namespace skarvel {

TEditDBSchedulerSettingsForm::TEditDBSchedulerSettingsForm(QWidget* iOwner) : QWidget(iOwner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* strategy = new QGroupBox(DBText("Selection Strategy"), this);
  fSelectionMode = new QComboBox(strategy);
  // An entry's position is the TDBSelectionMode it stands for, so a new strategy has to take the
  // same place here as in the enum.
  for (const char* caption : {"Smart", "Random", "Rotation", "Advanced Rotation"}) fSelectionMode->addItem(DBText(caption));
  (new QVBoxLayout(strategy))->addWidget(fSelectionMode);
  layout->addWidget(strategy);

  fSmartGroup = new QGroupBox(DBText("Smart Strategy Settings"), this);
  auto* smart = new QGridLayout(fSmartGroup);
  auto number = [&](int iMaximum) { return new TDBNumberBox(fSmartGroup, iMaximum); };
  // One row per separation: its hours and its penalty.
  auto separation = [&](int iRow, const char* iCaption, QSpinBox*& oHours, QSpinBox*& oPenalty) {
    // 168 hours are seven days, the longest separation that can be entered.
    oHours = number(168);
    oPenalty = number(1000);
    smart->addWidget(new QLabel(DBText(iCaption), fSmartGroup), iRow, 0);
    smart->addWidget(oHours, iRow, 1);
    smart->addWidget(new QLabel(DBText("hours"), fSmartGroup), iRow, 2);
    smart->addWidget(new QLabel(DBText("Penalty:"), fSmartGroup), iRow, 3);
    smart->addWidget(oPenalty, iRow, 4);
  };
  separation(0, "Track separation:", fTrackSeparation, fTrackSeparationPenalty);
  separation(1, "Artist separation:", fArtistSeparation, fArtistSeparationPenalty);
  separation(2, "Title separation:", fTitleSeparation, fTitleSeparationPenalty);
  // The largest signed 16-bit number, 32767.
  fMaxPenalty = number(std::numeric_limits<int16_t>::max());
  fVariance = number(100);
  smart->addWidget(new QLabel(DBText("Maximum overall penalty:"), fSmartGroup), 3, 0);
  smart->addWidget(fMaxPenalty, 3, 1);
  smart->addWidget(new QLabel(DBText("Rotation variance:"), fSmartGroup), 4, 0);
  smart->addWidget(fVariance, 4, 1);
  // Column 5 holds no control; it takes the spare width, so that captions, boxes and units stay
  // close together.
  smart->setColumnStretch(5, 1);
  layout->addWidget(fSmartGroup);

  fAdvancedGroup = new QGroupBox(DBText("Advanced Rotation Strategy Settings"), this);
  auto* advanced = new QFormLayout(fAdvancedGroup);
  fSortOrder = new QComboBox(fAdvancedGroup);
  // In the order of TDBAdvancedRotationSortOrder; "Attribute" comes last because Settings uses
  // soAttribute as the upper bound.
  for (const char* caption :
       {"ID", "External ID", "Title", "Filename", "Filename without path", "Last Use", "Attribute"})
    fSortOrder->addItem(DBText(caption));
  fSortOrderAttribute = new QLineEdit(fAdvancedGroup);
  advanced->addRow(DBText("Sort order:"), fSortOrder);
  advanced->addRow(DBText("Attribute:"), fSortOrderAttribute);
  layout->addWidget(fAdvancedGroup);
  layout->addStretch(1);

  connect(fSelectionMode, &QComboBox::currentIndexChanged, this, [this] { UpdateStrategyGroups(); });
  // Fills the controls from a default record, which also brings the groups into line with the
  // strategy before a caller sets a record of its own.
  SetSettings(TDBSchedulerSettings());
}

void TEditDBSchedulerSettingsForm::UpdateStrategyGroups() {
  // A disabled group greys its captions with its controls.
  fSmartGroup->setEnabled(fSelectionMode->currentIndex() == smSmart);
  // With "Random" or "Rotation" both groups are grey.
  fAdvancedGroup->setEnabled(fSelectionMode->currentIndex() == smAdvancedRotation);
}

TDBSchedulerSettings TEditDBSchedulerSettingsForm::Settings() const {
  TDBSchedulerSettings s;
  // A combo box without a selection gives -1, which the clamp turns into 0, so the cast always
  // gets a value from 0 to smAdvancedRotation.
  s.SelectionMode = static_cast<TDBSelectionMode>(std::clamp(fSelectionMode->currentIndex(), 0, int(smAdvancedRotation)));
  s.TrackSeparation = fTrackSeparation->value();
  s.TrackSeparationPenalty = fTrackSeparationPenalty->value();
  s.ArtistSeparation = fArtistSeparation->value();
  s.ArtistSeparationPenalty = fArtistSeparationPenalty->value();
  s.TitleSeparation = fTitleSeparation->value();
  s.TitleSeparationPenalty = fTitleSeparationPenalty->value();
  s.MaxPenalty = fMaxPenalty->value();
  s.Variance = fVariance->value();
  s.AdvancedRotationSortOrder =
      static_cast<TDBAdvancedRotationSortOrder>(std::clamp(fSortOrder->currentIndex(), 0, int(soAttribute)));
  s.AdvancedRotationSortOrderAttribute = fSortOrderAttribute->text().toStdString();
  return s;
}

void TEditDBSchedulerSettingsForm::SetSettings(const TDBSchedulerSettings& iSettings) {
  fSelectionMode->setCurrentIndex(iSettings.SelectionMode);
  // A spin box bounds what it is given: 200 hours would show, and be read back, as 168.
  fTrackSeparation->setValue(iSettings.TrackSeparation);
  fTrackSeparationPenalty->setValue(iSettings.TrackSeparationPenalty);
  fArtistSeparation->setValue(iSettings.ArtistSeparation);
  fArtistSeparationPenalty->setValue(iSettings.ArtistSeparationPenalty);
  fTitleSeparation->setValue(iSettings.TitleSeparation);
  fTitleSeparationPenalty->setValue(iSettings.TitleSeparationPenalty);
  fMaxPenalty->setValue(iSettings.MaxPenalty);
  fVariance->setValue(iSettings.Variance);
  fSortOrder->setCurrentIndex(iSettings.AdvancedRotationSortOrder);
  fSortOrderAttribute->setText(QString::fromStdString(iSettings.AdvancedRotationSortOrderAttribute));
  // Needed although the combo box has a handler: currentIndexChanged stays silent when the record
  // has the strategy already shown.
  UpdateStrategyGroups();
}

// ---------------------------------------------------------------- a folder's

TEditDBFolderSchedulerSettingsForm::TEditDBFolderSchedulerSettingsForm(QWidget* iOwner)
    : TEditDBSchedulerSettingsForm(iOwner) {
  // The base constructor has already built this group with a QFormLayout, which the static_cast
  // below relies on.
  QGroupBox* group = AdvancedRotationGroup();
  fNextIndex = new QLineEdit(group);
  // Lets the user type digits only, but as many as they like; AdvancedRotationNextIndex deals with
  // numbers that are too long.
  fNextIndex->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), fNextIndex));
  fReset = new QPushButton(DBText("Reset"), group);
  auto* row = new QHBoxLayout();
  row->addWidget(fNextIndex, 1);
  row->addWidget(fReset);
  static_cast<QFormLayout*>(group->layout())->addRow(DBText("Next index:"), row);
  connect(fReset, &QPushButton::clicked, this, [this] { fNextIndex->clear(); });
}

// toInt fails on an empty text and on a number beyond the range of int, such as 99999999999; both
// give 0, the start of the rotation.
int TEditDBFolderSchedulerSettingsForm::AdvancedRotationNextIndex() const {
  bool ok = false;
  const int value = fNextIndex->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

void TEditDBFolderSchedulerSettingsForm::SetAdvancedRotationNextIndex(int iValue) {
  fNextIndex->setText(iValue == 0 ? QString() : QString::number(iValue));
}

}  // namespace skarvel
