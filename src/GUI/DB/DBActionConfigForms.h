#pragma once
// The settings dialogs of the actions that need the program's own database:
// the database page of any database action offering only its connections,
// and the generate-playlists action's scheduling options.
#include "GUI/Config/ActionConfigForms.h"

class QCheckBox;
class QSpinBox;

namespace skarvel {

class IDatabase;
class TModuleDescription;

// Actions that need a connection to the program's own database: outside
// music databases are not offered.
class TBaseDBActionConfigForm : public TDatabaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseDBActionConfigForm, TDatabaseActionConfigForm)

 public:
  using TDatabaseActionConfigForm::TDatabaseActionConfigForm;

 protected:
  bool AcceptsDatabase(IDatabase& iDatabase) override;
};

// "Generate playlists": how many hours ahead, whether the current hour is
// included and which existing hours are overwritten, and the debug log.
class TDBGeneratePlaylistsActionConfigForm : public TBaseDBActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBGeneratePlaylistsActionConfigForm, TBaseDBActionConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  TDBGeneratePlaylistsActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QSpinBox* HoursBox() const { return fHours; }
  QCheckBox* IncludeCurrentBox() const { return fIncludeCurrent; }
  QCheckBox* OverwriteBox() const { return fOverwrite; }
  QCheckBox* OverwriteErrorsBox() const { return fOverwriteErrors; }
  QCheckBox* DebugLogBox() const { return fDebugLog; }

 private:
  QSpinBox* fHours;
  QCheckBox* fIncludeCurrent;
  QCheckBox* fOverwrite;
  QCheckBox* fOverwriteErrors;
  QCheckBox* fDebugLog;
};

void DescribeDBActionConfigForms(TModuleDescription& d);

}  // namespace skarvel
