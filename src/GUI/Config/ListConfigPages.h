#pragma once
// The pages over the instance's lists of configured objects: "Databases"
// (with "Test"), "Remote Control", "Actions\Commands" and "Auto Mix".
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Classes/lists/SerializableList.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "Playlist/PlaylistInterfaces.h"

class QAction;
class QComboBox;

namespace skarvel {

// A list page over a configuration object list stored as numbered sections
// (iPrefix + n) of one category. The databases, remotes and action commands
// pages edit the live list: a change takes effect at once, saving persists it.
class TConfigObjectListConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TConfigObjectListConfigPageForm, TBaseListConfigPageForm)
public:
  TConfigObjectListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SetConfigObjectList(IConfigObjectListPtr iList, std::string iCategory, std::string iPrefix);
  void SaveSettings() override;
  const IConfigObjectListPtr& List() const { return fList; }

private:
  IConfigObjectListPtr fList;
  std::string fCategory;
  std::string fPrefix;
};

class TDatabasesConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabasesConfigPageForm, TConfigObjectListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Databases").RuntimeConfigPage(); }
  TDatabasesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Connects the focused database, says so and disconnects it again.
  void TestSelected();
  QAction* TestAction() const { return fTest; }

private:
  QAction* fTest;
};

class TRemotesConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRemotesConfigPageForm, TConfigObjectListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Remote Control").RuntimeConfigPage(); }
  TRemotesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
};

class TActionCommandsConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TActionCommandsConfigPageForm, TBaseListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Actions\\Commands").RuntimeConfigPage(); }
  TActionCommandsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Saves the list to "ActionCommands.json" in the configuration folder.
  void ApplySettings() override;
};

// Edits a working copy of the rules: it reaches the instance on apply only.
class TAutoMixConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAutoMixConfigPageForm, TConfigObjectListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Auto Mix").RuntimeConfigPage(); }
  TAutoMixConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
};

// Edits a clone of the instance's attribute definitions; apply hands it to
// the instance, saving writes "config/StandardAttributes.xml" and drops the
// older form kept in "gui", "Attributes".
class TStandardAttributesConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStandardAttributesConfigPageForm, TBaseListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\Standard Attributes").RuntimeConfigPage();
  }
  TStandardAttributesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;
  const ISerializableListPtr& Copy() const { return fCopy; }

private:
  ISerializableListPtr fCopy;
};

// The ten lists the instance runs on its own occasions, each kept in its
// file; all stay loaded while the page lives, so one apply saves them all.
class TStandardActionsConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStandardActionsConfigPageForm, TBaseListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Actions").RuntimeConfigPage(); }
  TStandardActionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  QComboBox* Selector() const { return fSelector; }
  const IActionListPtr& ActionList(int iIndex) const { return fLists[static_cast<size_t>(iIndex)]; }

private:
  void ShowList(int iIndex);
  QComboBox* fSelector;
  std::vector<IActionListPtr> fLists;
};

}  // namespace skarvel
