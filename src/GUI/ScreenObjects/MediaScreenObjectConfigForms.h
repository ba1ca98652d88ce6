#pragma once
// The settings dialogs of the picture, the mix editor and the web page
// screen objects. Each edits copies and changes the object only on OK; the
// pre-listen player has no settings and so no dialog of its own.
#include <functional>
#include <string>

#include "GUI/Framework/ToolWindowConfigForm.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace skarvel {

class TImageToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TImageToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TImageToolWindowForm>(d); }
  TImageToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // "Load...": the picture chosen becomes the dialog's; Cancel keeps the one before.
  void LoadClicked();
  // Takes a picture file as "Load..." does; false (and the preview says why)
  // when the file is no picture the program reads.
  bool SetPictureFile(const std::string& iFilename);
  const std::string& PictureFile() const { return fFilename; }
  QLabel* Preview() const { return fPreview; }
  QLabel* FileLabel() const { return fFileLabel; }
  QPushButton* LoadButton() const { return fLoad; }
  // The open dialog, for tests: the chosen file, empty for Cancel.
  std::function<std::string(QWidget* iOwner, const std::string& iCurrent)> PickPictureFile;
  // The open dialog's filter: every picture format the program reads.
  static std::string PictureFilter();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLabel* fPreview;
  QLabel* fFileLabel;
  QPushButton* fLoad;
  std::string fFilename;
};

class TMixEditorToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMixEditorToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TMixEditorToolWindowForm>(d); }
  TMixEditorToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* ItemCountBox() const { return fItemCount; }
  // One checkable row per option, in the options' order.
  QListWidget* OptionList() const { return fOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* fItemCount;
  QListWidget* fOptions;
};

class TWebBrowserToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TWebBrowserToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TWebBrowserToolWindowForm>(d); }
  TWebBrowserToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* URLEdit() const { return fURL; }
  QLabel* Note() const { return fNote; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fURL;
  QLabel* fNote;
};

// Enters the dialogs into the factory.
void DescribeMediaScreenObjectConfigForms(class TModuleDescription& d);

}  // namespace skarvel
