#pragma once
// The dialogs that edit one action, the editor of an action list that the
// dialogs of nested lists, action commands and events embed, and the dialog
// of an action command. Every dialog works on the action itself only on OK
// or Apply: embedded lists are edited as copies and written back then.
#include <string>
#include <vector>

#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/actions/MixerActions.h"
#include "Playlist/PlaylistInterfaces.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace skarvel {

class IDatabase;
class TModuleDescription;
class TCheckList;

// An action's text in lists: its custom title, else its caption.
std::string ActionDisplayText(const IActionPtr& iAction);

// ---------------------------------------------------------------- the action list editor

// A list page over one action list: "Add..." offers every action class of the
// factory, "Configure" opens the action's dialog, "Load" and "Save" read and
// write ".ska" files. "Rename" (F2) gives the focused action a custom title;
// an empty title shows the action's caption again.
class TEditActionListForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditActionListForm, TBaseListConfigPageForm)

public:
  TEditActionListForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime = false);

  void SetActionList(IActionListPtr iList);
  const IActionListPtr& ActionList() const { return fActionList; }
  // Replaces the edited list's actions by those of the file; errors reach the caller.
  void LoadFromFile(const std::string& iFilename);
  void SaveToFile(const std::string& iFilename);
  // Gives the action in row iRow a new title ("" returns to the caption).
  void SetActionTitle(int iRow, const std::string& iTitle);

  QAction* LoadAction() const { return fLoad; }
  QAction* SaveAction() const { return fSave; }

private:
  void LoadClicked();
  void SaveClicked();
  void RenameFocused();
  void UpdateFileActions();

  IActionListPtr fActionList;
  QAction* fLoad;
  QAction* fSave;
};

// ---------------------------------------------------------------- action dialogs

// A nested action list ("ActionContainer", "EmergencyActionContainer").
class TActionListActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TActionListActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TActionListActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TEditActionListForm* ActionForm() const { return fActionForm; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  IActionListPtr fActions;  // the working copy
  TEditActionListForm* fActionForm;
};

// Actions on one file: "General" with the file name and "...".
class TBaseFileActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseFileActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseFileActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QWidget* GeneralPage() const { return fGeneral; }
  QLineEdit* FilenameEdit() const { return fFilename; }
  // "...": the file dialog with the action's own filter.
  void BrowseFile();

private:
  QWidget* fGeneral;
  QLineEdit* fFilename;
};

// The playlist actions: file format, import tasks and playlist options.
class TPlaylistActionConfigForm : public TBaseFileActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPlaylistActionConfigForm, TBaseFileActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TPlaylistActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* FileFormatBox() const { return fFileFormat; }
  TCheckList* ImportTasksList() const { return fImportTasks; }
  TCheckList* PlaylistOptionsList() const { return fPlaylistOptions; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::vector<IFactoryClassPtr> fImporters;  // entry i + 1 of the format list
  QComboBox* fFileFormat;
  TCheckList* fImportTasks;
  TCheckList* fPlaylistOptions;
};

// "ComPortSend": the port of the serial port manager and the data.
class TComPortActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TComPortActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TComPortActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* PortBox() const { return fPort; }
  QLineEdit* DataEdit() const { return fData; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fPort;
  QLineEdit* fData;
};

// Network files and streams: the address and the item's title.
class TURLActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TURLActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TURLActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QWidget* GeneralPage() const { return fGeneral; }
  QLineEdit* URLEdit() const { return fURL; }
  QLineEdit* ItemTitleEdit() const { return fItemTitle; }

private:
  QWidget* fGeneral;
  QLineEdit* fURL;
  QLineEdit* fItemTitle;
};

// Streams: "unlimited" or a duration typed as s, m:s or h:m:s.
class TStreamActionConfigForm : public TURLActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStreamActionConfigForm, TURLActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TStreamActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QRadioButton* UnlimitedButton() const { return fUnlimited; }
  QRadioButton* DurationButton() const { return fLimited; }
  QLineEdit* DurationEdit() const { return fDuration; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void UpdateDurationEnabled();

  QRadioButton* fUnlimited;
  QRadioButton* fLimited;
  QLineEdit* fDuration;
};

// Any action on a database ("DatabaseID", "SubPlaylist"): page "Database"
// picks the connection and the sub-playlist. The first line, "(First active
// connection)", stores an empty ID; a stored ID that names no listed
// database shows that line too.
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
  // Adds a group above the stretch that ends the database page.
  void AddDatabasePageGroup(QWidget* iGroup);

private:
  QWidget* fDatabasePage;
  QComboBox* fDatabase;
  QComboBox* fSubPlaylist;
  std::vector<std::string> fDatabaseIDs;
};

// The database playlist actions: on the database page also the playlist
// options, a postprocessing script and the number of hours to load.
class TDatabasePlaylistActionConfigForm : public TDatabaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabasePlaylistActionConfigForm, TDatabaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TDatabasePlaylistActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TCheckList* PlaylistOptionsList() const { return fPlaylistOptions; }
  QLineEdit* PostprocessingScriptEdit() const { return fScript; }
  QSpinBox* HoursBox() const { return fHours; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TCheckList* fPlaylistOptions;
  QLineEdit* fScript;
  QSpinBox* fHours;
};

// "ExecuteCommand": the command text, with the command templates offered.
class TExecuteCommandActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TExecuteCommandActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TExecuteCommandActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* CommandBox() const { return fCommand; }

protected:
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QComboBox* fCommand;
};

// "DownloadFile": source, credentials, destination and kind of download.
class TDownloadFileActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDownloadFileActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TDownloadFileActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* URLEdit() const { return fURL; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* LocalFilenameEdit() const { return fLocalFilename; }
  QComboBox* TypeBox() const { return fType; }

private:
  QLineEdit* fURL;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fLocalFilename;
  QComboBox* fType;
};

// "SendEmail": recipients, subject and body.
class TSendEmailActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSendEmailActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TSendEmailActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* RecipientEdit() const { return fRecipient; }
  QLineEdit* SubjectEdit() const { return fSubject; }
  QPlainTextEdit* BodyEdit() const { return fBody; }

private:
  QLineEdit* fRecipient;
  QLineEdit* fSubject;
  QPlainTextEdit* fBody;
};

// "MuteMixer", "UnmuteMixer": the mixer device, its destination line and a
// source line of it, or "(All channels)" for the destination itself.
class TMixerActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMixerActionConfigForm, TBaseActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TMixerActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // The mixer devices, the destination lines of the chosen device and
  // "(All channels)" with the source lines of the chosen destination, by name.
  QComboBox* DeviceBox() const { return fDevice; }
  QComboBox* DestinationBox() const { return fDestination; }
  QComboBox* SourceBox() const { return fSource; }

protected:
  void DoLoad() override;
  // A list with nothing chosen (no such device here) keeps the stored number.
  void DoSave() override;

private:
  void FillDestinations();
  void FillSources();

  QComboBox* fDevice;
  QComboBox* fDestination;
  QComboBox* fSource;
  std::vector<TMixerDestinationInfo> fDestinations;
};

// ---------------------------------------------------------------- action commands

// "Edit Action Command": the command text and its actions.
class TActionCommandConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TActionCommandConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TActionCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* CommandEdit() const { return fCommand; }
  TEditActionListForm* ActionForm() const { return fActionForm; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QLineEdit* fCommand;
  IActionListPtr fActions;  // the working copy
  TEditActionListForm* fActionForm;
};

// Enters the dialogs above for the core GUI module.
void DescribeActionConfigForms(TModuleDescription& d);

}  // namespace skarvel
