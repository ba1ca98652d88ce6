#pragma once
// "Select Templates": the hour, music and transition template to schedule one
// hour with, the ones the assignment gives the hour chosen beforehand, and
// whether the run writes a debug log.
#include <QDialog>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace skarvel {

class IInstanceData;
class TDBAccess;

class TDBSelectTemplatesForm : public QDialog {
  Q_OBJECT
 public:
  TDBSelectTemplatesForm(QWidget* iOwner, int iSubPlaylist, TDateTime iHour, const std::string& iStation,
                         std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);

  // The chosen template of the kind; empty for none ("(none)" for music and
  // transitions, no selection at all).
  std::string GetTemplateID(TDBTemplateKind iKind) const;
  bool GetDebugLogEnabled() const;

  QListWidget* List(TDBTemplateKind iKind) const { return fLists[iKind]; }
  QCheckBox* DebugLogBox() const { return fDebugLog; }
  QPushButton* OkButton() const { return fOk; }

  // The debug log choice is kept for the next time, whichever way the window closes.
  void done(int iResult) override;

 private:
  void UpdateOk();

  IInstanceData& fInstance;
  std::array<QListWidget*, tkTransitions + 1> fLists{};
  QCheckBox* fDebugLog;
  QPushButton* fOk;
};

}  // namespace skarvel
