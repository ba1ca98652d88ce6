#pragma once
// The pages over the instance's lists of configured objects: "Databases"
// (with "Test"), "Remote Control", "Actions\Commands" and "Auto Mix", and
// over the lists kept in files: the standard action lists and the standard
// attribute definitions.
#include <functional>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Classes/lists/SerializableList.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"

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
  // The list shows each object's caption and kind; iKind names the kind where the object's class does not.
  using TKindText = std::function<std::string(const IInterfacePtr& iItem)>;
  void SetConfigObjectList(IConfigObjectListPtr iList, std::string iCategory, std::string iPrefix,
                           TKindText iKind = {});
  void SaveSettings() override;
  const IConfigObjectListPtr& List() const { return fList; }

private:
  IConfigObjectListPtr fList;
  std::string fCategory;
  std::string fPrefix;
};

// ---------------------------------------------------------------- list editors

// The standard attribute definitions: "Name" and "Kind" columns, and
// "Auto Setup..." that offers the commonly used fields.
class TEditStandardAttributesForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditStandardAttributesForm, TBaseListConfigPageForm)
public:
  TEditStandardAttributesForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SetAttributes(IStandardAttributeListPtr iList);
  const IStandardAttributeListPtr& Attributes() const { return fAttributes; }
  // Asks, then merges the commonly used fields into the edited list.
  void AutoSetup();
  QAction* AutoSetupAction() const { return fAutoSetup; }

private:
  IStandardAttributeListPtr fAttributes;
  QAction* fAutoSetup;
};

// The automix rules, each shown with its caption and kind.
class TEditAutoMixRuleListForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditAutoMixRuleListForm, TConfigObjectListConfigPageForm)
public:
  TEditAutoMixRuleListForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
};

// The commonly used fields that "Auto Setup..." offers, in their order.
IStandardAttributeListPtr CommonStandardAttributes(IInstanceData& iInstance);


class TDatabasesConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabasesConfigPageForm, TConfigObjectListConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Databases").RuntimeConfigPage(); }
  TDatabasesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Connects the focused database and says whether that worked (the error in
  // the error box); a database that was not connected before is disconnected again.
  bool TestSelected();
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

// Edits a working copy of the rules, in the rule list editor on the tab
// "Rules": the copy reaches the instance on apply only.
class TAutoMixConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAutoMixConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Auto Mix").RuntimeConfigPage(); }
  TAutoMixConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;
  TEditAutoMixRuleListForm* RuleForm() const { return fRuleForm; }
  const IConfigObjectListPtr& List() const { return fRules; }

private:
  IConfigObjectListPtr fRules;
  TEditAutoMixRuleListForm* fRuleForm;
};

// Edits a clone of the instance's attribute definitions; apply hands it to
// the instance, saving writes "config/StandardAttributes.xml" and drops the
// older form kept in "gui", "Attributes".
class TStandardAttributesConfigPageForm : public TEditStandardAttributesForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStandardAttributesConfigPageForm, TEditStandardAttributesForm)
public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\Standard Attributes").RuntimeConfigPage();
  }
  TStandardAttributesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;
  const IStandardAttributeListPtr& Copy() const { return Attributes(); }
};

// The ten lists the instance runs on its own occasions, each kept in its
// file; all stay loaded while the page lives, so one apply saves them all.
// A file that could not be read is rewritten only once its list was edited:
// an apply for another list leaves the damaged file as it lies.
class TStandardActionsConfigPageForm : public TEditActionListForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStandardActionsConfigPageForm, TEditActionListForm)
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
  // For each list whose file failed to load: what it held then; empty for
  // lists that loaded (or had no file).
  std::vector<std::string> fUnreadable;
};

}  // namespace skarvel
