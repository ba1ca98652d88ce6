#pragma once
// The settings dialogs of the actions that work on a database: the general
// action settings with a "Database" page that picks the connection and the
// sub-playlist, and the generate-playlists action's scheduling options.
#include <string>
#include <vector>

#include "GUI/Config/RemoteConfigForms.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace skarvel {

class IDatabase;
class TModuleDescription;

// Any action on a database ("DatabaseID", "SubPlaylist"). The first line,
// "(First active connection)", stores an empty ID; a stored ID that names no
// listed database shows that line too.
class TDatabaseActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabaseActionConfigForm, TBaseActionConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  TDatabaseActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QWidget* DatabasePage() const { return fDatabasePage; }
  QComboBox* DatabaseBox() const { return fDatabase; }
  QComboBox* SubPlaylistBox() const { return fSubPlaylist; }
  // The unique IDs of the lines of DatabaseBox, in their order.
  const std::vector<std::string>& DatabaseIDs() const { return fDatabaseIDs; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  // Whether the database is offered; every one here.
  virtual bool AcceptsDatabase(IDatabase& iDatabase);

 private:
  QWidget* fDatabasePage;
  QComboBox* fDatabase;
  QComboBox* fSubPlaylist;
  std::vector<std::string> fDatabaseIDs;
};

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
