#pragma once
// Dialogs of objects that live inside items and the instance's lists: an
// item's cue data entries (a position, then track information or actions),
// standard attribute definitions and automix rules. Like every configuration
// dialog they write the object only on OK or Apply.
#include <QSpinBox>

#include "GUI/Config/BaseConfigForm.h"
#include "Playlist/PlaylistInterfaces.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

namespace skarvel {

class TCheckList;
class TEditActionListForm;
class TEditAttributesForm;
class TModuleDescription;

// Milliseconds 0 to 999, always shown with three digits ("007").
class TMillisecondsSpinBox : public QSpinBox {
public:
  explicit TMillisecondsSpinBox(QWidget* iParent);

protected:
  QString textFromValue(int iValue) const override;
};

class TBaseCueDataItemConfigForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TBaseCueDataItemConfigForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTimeEdit* PositionEdit() const { return fPosition; }
  QSpinBox* MillisecondsEdit() const { return fMilliseconds; }
  QTabWidget* Tabs() const { return fTabs; }

protected:
  void DoLoad() override;
  void DoSave() override;
  // A tab with a vertical layout.
  QWidget* AddTab(const std::string& iCaption);
  QWidget* General() const { return fGeneral; }

private:
  QTabWidget* fTabs;
  QWidget* fGeneral;
  QTimeEdit* fPosition;
  TMillisecondsSpinBox* fMilliseconds;
};

class TTrackCueDataItemConfigForm : public TBaseCueDataItemConfigForm {
  SKARVEL_GUI_FORM(TTrackCueDataItemConfigForm, TBaseCueDataItemConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TTrackCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QLineEdit* FilenameEdit() const { return fFilename; }
  QLineEdit* DatabaseIDEdit() const { return fDatabaseID; }
  QComboBox* TypeBox() const { return fType; }
  // The attribute editor on the standard attributes of the instance and of
  // every database; names without a definition are rows of its grid.
  TEditAttributesForm* AttributesEditor() const { return fEditAttributesForm; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fTitle;
  QLineEdit* fArtist;
  QLineEdit* fFilename;
  QLineEdit* fDatabaseID;
  QComboBox* fType;
  TEditAttributesForm* fEditAttributesForm;
};

class TActionsCueDataItemConfigForm : public TBaseCueDataItemConfigForm {
  SKARVEL_GUI_FORM(TActionsCueDataItemConfigForm, TBaseCueDataItemConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TActionsCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TEditActionListForm* ActionForm() const { return fActionForm; }
  const IActionListPtr& WorkingActions() const { return fActions; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  IActionListPtr fActions;  // the working copy
  TEditActionListForm* fActionForm;
};

class TStandardAttributeConfigForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TStandardAttributeConfigForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TStandardAttributeConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* NameEdit() const { return fName; }
  QComboBox* KindBox() const { return fKind; }
  QPlainTextEdit* ValuesMemo() const { return fValues; }

protected:
  void DoLoad() override;
  void DoSave() override;
  // An attribute needs a name to be found by.
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QLineEdit* fName;
  QComboBox* fKind;
  QPlainTextEdit* fValues;
};

class TBaseAutoMixRuleConfigForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TBaseAutoMixRuleConfigForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TCheckList* Item1Types() const { return fItem1Types; }
  TCheckList* Item2Types() const { return fItem2Types; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TCheckList* fItem1Types;
  TCheckList* fItem2Types;
};

class TBaseOverlayAutoMixRuleConfigForm : public TBaseAutoMixRuleConfigForm {
  SKARVEL_GUI_FORM(TBaseOverlayAutoMixRuleConfigForm, TBaseAutoMixRuleConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseOverlayAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* DuckLevelEdit() const { return fDuckLevel; }
  QLineEdit* FadeDurationEdit() const { return fFadeDuration; }
  QLineEdit* MarginEdit() const { return fMargin; }
  QLineEdit* CueMarginEdit() const { return fCueMargin; }
  QComboBox* PlacementBox() const { return fPlacement; }

private:
  QLineEdit* fDuckLevel;
  QLineEdit* fFadeDuration;
  QLineEdit* fMargin;
  QLineEdit* fCueMargin;
  QComboBox* fPlacement;
};

// Registers the dialogs (not the automix rule base) under IConfigFormAdapter (the GUI's core module).
void DescribeCueDataConfigForms(TModuleDescription& d);

}  // namespace skarvel
