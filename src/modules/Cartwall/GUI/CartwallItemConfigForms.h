#pragma once
// The dialogs of one cartwall slot: "Cart Settings" with the slot's options
// and, for an audio slot, its triggers (edited on a copy that only OK hands
// back), and "Edit Trigger" with condition, action and the slot it acts on.
#include <QWidget>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Framework/ListTreeView.h"
#include "Playlist/engine/CartwallInterfaces.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QTabWidget;

namespace skarvel {

class TEditActionListForm;

// What the slot and trigger dialogs are handed as their data.
struct TCartwallConfigData {
  ICartwallControlPtr CartwallControl;
  ICartwallPageControlPtr PageControl;
  ICartwallItemPtr Item;
};

class TBaseCartwallItemConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseCartwallItemConfigForm, TBaseConfigForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CartwallItemConfig").Description("Cart Settings"); }
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ICartwallItem>(); }
  TBaseCartwallItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QListWidget* OptionsList() const { return fOptions; }
  QTabWidget* Pages() const { return fPages; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QTabWidget* fPages;
  QListWidget* fOptions;
};

// The rows of a trigger list: condition, action ("* " in front with
// additional actions) and the slot it acts on.
class TCartwallTriggerListTreeView : public TListTreeView {
  Q_OBJECT
 public:
  TCartwallTriggerListTreeView(IInstanceData& iInstance, QWidget* iParent = nullptr);
  // The page and slot the rows name their targets by; none: "?".
  void SetConfigData(const TCartwallConfigData* iData);
  // The three columns, for the list page to show the list with.
  std::vector<TListColumn> Columns() const;
  // The column widths, once the list is shown.
  void SizeColumns();

 private:
  const TCartwallConfigData* fData = nullptr;
};

// The trigger list page: adding, configuring, removing and moving the
// triggers of one slot.
class TEditCartwallTriggersForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditCartwallTriggersForm, TBaseListConfigPageForm)

 public:
  TEditCartwallTriggersForm(QWidget* iOwner, IInstanceData& iInstance);
  void SetConfigData(const TCartwallConfigData* iData);
  void SetList(const ICartwallTriggerListPtr& iList);
  const ICartwallTriggerListPtr& List() const { return fList; }
  TCartwallTriggerListTreeView* Tree() const { return fTree; }

 private:
  ICartwallTriggerListPtr fList;
  TCartwallTriggerListTreeView* fTree;
};

// Texts of one row of the trigger list; iData may be null.
std::vector<std::string> CartwallTriggerRow(const ICartwallTriggerPtr& iTrigger, const TCartwallConfigData* iData);

class TAudioCartwallItemConfigForm : public TBaseCartwallItemConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAudioCartwallItemConfigForm, TBaseCartwallItemConfigForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AudioCartwallItemConfig").Description("Cart Settings"); }
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAudioCartwallItem>(); }
  TAudioCartwallItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TEditCartwallTriggersForm* Triggers() const { return fTriggers; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditCartwallTriggersForm* fTriggers;
};

class TCartwallTriggerConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallTriggerConfigForm, TBaseConfigForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CartwallTriggerConfig").Description("Edit Trigger"); }
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ICartwallTrigger>(); }
  TCartwallTriggerConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* ConditionBox() const { return fCondition; }
  QComboBox* ActionBox() const { return fAction; }
  QComboBox* OtherItemBox() const { return fOtherItem; }
  // The editor of the trigger's further actions, on the dialog's copy of them.
  TEditActionListForm* AdditionalActionsPage() const { return fAdditional; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void UpdateOtherItemState();

  QComboBox* fCondition;
  QComboBox* fAction;
  QComboBox* fOtherItem;
  IActionListPtr fAdditionalActions;
  TEditActionListForm* fAdditional;
  ICartwallItemListPtr fOtherItems;
};

}  // namespace skarvel
