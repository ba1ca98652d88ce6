#pragma once
// The settings dialog that every now-playing output's dialog builds on: the
// events it reacts to and the item types it logs ("Filter"), the regions it
// logs (shown only where the instance plays regions) and its delay, "not
// playing" time, text encoding and options ("Options"). An output's own
// pages go before these.
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseListConfigPage.h"

class QComboBox;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace skarvel {

class ILogInterface;

// The 32 item types under the user's own captions ("gui",
// "PlaylistItemTypeCaptions") where set, with the check-list popup menu.
void FillItemTypeCheckList(IInstanceData& iInstance, TCheckList& ioList);

class TBaseLogInterfaceConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseLogInterfaceConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabWidget* Pages() const { return fPages; }
  // Inserts an output's own page ahead of the common ones.
  QWidget* AddOwnPage(const std::string& iCaption);

  TCheckList* Scope() const { return fScope; }
  TCheckList* ItemTypes() const { return fItemTypes; }
  QListWidget* Regions() const { return fRegions; }
  QWidget* RegionsPage() const { return fRegionsPage; }
  QSpinBox* Delay() const { return fDelay; }
  QSpinBox* NotPlayingDelay() const { return fNotPlayingDelay; }
  QComboBox* TextEncoding() const { return fTextEncoding; }
  TCheckList* Options() const { return fOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;
  std::shared_ptr<ILogInterface> LogInterface() const;

private:
  QTabWidget* fPages;
  int fOwnPages = 0;
  TCheckList* fScope;
  TCheckList* fItemTypes;
  QWidget* fRegionsPage;
  QListWidget* fRegions;
  QSpinBox* fDelay;
  QSpinBox* fNotPlayingDelay;
  QComboBox* fTextEncoding;
  TCheckList* fOptions;
};

// The outputs that write a file named by a template: the file name with its
// "..." button, overwriting and UTF-8.
class TBaseFileLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseFileLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseFileLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* Filename() const { return fFilename; }
  QCheckBox* Overwrite() const { return fOverwrite; }
  QCheckBox* UTF8Encoding() const { return fUTF8Encoding; }
  QWidget* GeneralPage() const { return fGeneral; }

private:
  void SelectFilename();
  QWidget* fGeneral;
  QLineEdit* fFilename;
  QCheckBox* fOverwrite;
  QCheckBox* fUTF8Encoding;
};

// The system log's outputs: the categories and the message patterns
// ("Filter"); the file and e-mail outputs add their own page.
class TBaseSystemLogInterfaceConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSystemLogInterfaceConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QTabWidget* Pages() const { return fPages; }
  TCheckList* Categories() const { return fCategories; }
  QLineEdit* MustMatch() const { return fMustMatch; }
  QLineEdit* MustNotMatch() const { return fMustNotMatch; }

protected:
  // An output's own page, in front of "Filter".
  QWidget* AddOwnPage(const std::string& iCaption);
  void DoLoad() override;
  void DoSave() override;

private:
  QTabWidget* fPages;
  int fOwnPages = 0;
  TCheckList* fCategories;
  QLineEdit* fMustMatch;
  QLineEdit* fMustNotMatch;
};

class TFileSystemLogInterfaceConfigForm : public TBaseSystemLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileSystemLogInterfaceConfigForm, TBaseSystemLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TFileSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* OutputFolder() const { return fOutputFolder; }
  QLineEdit* FilenameFormat() const { return fFilenameFormat; }

private:
  void SelectOutputFolder();
  QLineEdit* fOutputFolder;
  QLineEdit* fFilenameFormat;
};

class TEmailSystemLogInterfaceConfigForm : public TBaseSystemLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEmailSystemLogInterfaceConfigForm, TBaseSystemLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TEmailSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* Recipient() const { return fRecipient; }
  QLineEdit* Subject() const { return fSubject; }
  QPlainTextEdit* Body() const { return fBody; }

private:
  QLineEdit* fRecipient;
  QLineEdit* fSubject;
  QPlainTextEdit* fBody;
};

// The "Logging" page: the instance's now-playing outputs; saving writes them
// as the sections "LogInterface0", "LogInterface1", ... of "logging".
class TLogInterfacesConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLogInterfacesConfigPageForm, TBaseListConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Logging").RuntimeConfigPage(); }
  TLogInterfacesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
};

}  // namespace skarvel
