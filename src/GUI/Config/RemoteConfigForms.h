#pragma once
// The settings dialogs that remotes and remote actions build on, and the
// controls their pages share: the remote dialog with its "Players" page of
// playlist and player tabs, the action dialog with "Parameters" and
// "Options" and the remote action dialog that lists the remotes of one kind;
// number edits that show 0 (or another "none") as empty, a list of the
// newest 50 monitor lines, cell editors for command texts and for numbers
// with a "..." button, and the choice of one item from a list.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigForm.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/remotes/ComPortRemote.h"
#include "Instance/services/RemoteInterfaces.h"

class QComboBox;
class QGroupBox;
class QRadioButton;
class QTimeEdit;
class QSpinBox;
class QTabBar;
class QTabWidget;

namespace skarvel {

class TCheckList;

// A digits-only edit whose "none" value shows as an empty text; an empty or
// unreadable text reads as that value.
class TNumberEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TNumberEdit(QWidget* iParent = nullptr, int iNone = 0, bool iNegative = false);
  int Value() const;
  void SetValue(int iValue);

private:
  int fNone;
};

// A read-only text that keeps its newest lines, each "<date> <time>: <text>".
class TMonitorText : public QPlainTextEdit {
  Q_OBJECT
public:
  static constexpr int MaxLines = 50;
  explicit TMonitorText(QWidget* iParent = nullptr);
  void AddLine(const std::string& iText);
  std::vector<std::string> Lines() const;
};

// Cells edited with a drop-down over command templates that also takes free text.
class TCommandCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  TCommandCellDelegate(std::vector<std::string> iCommands, QObject* iParent);
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const override;
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override;
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override;

private:
  std::vector<std::string> fCommands;
};

// Cells edited with an edit box and a "..." button at its right; the button
// hands the edit box to the picker.
class TInputAndButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using TPick = std::function<void(QLineEdit& ioEdit)>;
  TInputAndButtonDelegate(TPick iPick, QObject* iParent);
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const override;
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override;
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override;

private:
  TPick fPick;
};

// A table of commands: the first column names the row and is read-only, the
// others hold command texts, edited with the command drop-down as soon as a
// cell becomes current.
class TCommandTable : public QTableWidget {
  Q_OBJECT
public:
  TCommandTable(const QStringList& iHeaders, std::vector<std::string> iCommands, QWidget* iParent);
  // Rows with their captions; the command cells are emptied.
  void SetRows(const std::vector<std::string>& iCaptions);
  std::string Command(int iRow, int iColumn) const;
  void SetCommand(int iRow, int iColumn, const std::string& iCommand);
  // Takes the text of an open cell editor into its cell and closes it.
  void EndEdit();
  // Makes the cell current and opens its editor.
  void EditCommand(int iRow, int iColumn);
};

// The modal choice of one line; false on cancel and for an empty list.
// Tests install a handler in place of the dialog (nullptr restores it).
using TSelectSingleItemHandler =
    std::function<bool(const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex)>;
bool ShowSelectSingleItemDialog(QWidget* iOwner, const std::string& iTitle, const std::vector<std::string>& iItems,
                                int& oIndex, int iPreselected = -1);
void SetSelectSingleItemHandler(TSelectSingleItemHandler iHandler);

// The current date and time as the monitors put them before a line.
std::string MonitorTimeStamp();

// ---------------------------------------------------------------- remotes

class TBaseRemoteConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseRemoteConfigForm, TBaseConfigForm)

public:
  TBaseRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabWidget* Pages() const { return fPages; }
  // The "Players" page's own controls go into this widget, below the tabs.
  QWidget* PlayerPanel() const { return fPlayerPanel; }
  QTabBar* PlaylistTabs() const { return fPlaylistTabs; }
  QTabBar* PlayerTabs() const { return fPlayerTabs; }
  int SelectedPlaylist() const { return fSelectedPlaylist; }
  int SelectedPlayer() const { return fSelectedPlayer; }
  const TPlayoutConfig& PlayoutConfig() const { return fPlayoutConfig; }
  // The command templates of the instance's command vocabulary.
  const std::vector<std::string>& CommandList() const { return fCommandList; }
  // Selects playlist and player tabs (from 0), as a click would.
  void SelectPlayer(int iPlaylist, int iPlayer);

protected:
  // A subclass with per-player settings shows the page; it stays hidden without playlists.
  void ShowPlayersPage() { fShowPlayers = true; }
  void AfterLoad() override;
  // The selected playlist and player changed: show their settings.
  virtual void DoPlayerTabChange() {}
  // The player tab is left: finish what is edited.
  virtual void DoPlayerTabLeave() {}

private:
  void PlaylistChanged(int iIndex);
  void PlayerChanged(int iIndex);

  QTabWidget* fPages;
  QWidget* fPlayersPage;
  QTabBar* fPlaylistTabs;
  QTabBar* fPlayerTabs;
  QWidget* fPlayerPanel;
  bool fShowPlayers = false;
  int fSelectedPlaylist = -1;
  int fSelectedPlayer = -1;
  TPlayoutConfig fPlayoutConfig;
  std::vector<std::string> fCommandList;
};

// Host and port of a TCP client remote ("Host"/"Port" fields), on a "Connection" page.
class TBaseTCPRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseTCPRemoteConfigForm, TBaseRemoteConfigForm)

public:
  TBaseTCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }

private:
  QLineEdit* fHost;
  QLineEdit* fPort;
};

// The remotes on a serial port: the port, chosen from the serial port
// manager's list. Remotes with a protocol of their own on a serial port add
// their pages to it.
class TBaseComPortRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseComPortRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseComPortRemote>(); }
  TBaseComPortRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* PortBox() const { return fPort; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fPort;
};

// ---------------------------------------------------------------- actions

// The settings every action has, on the "Options" tab: its options, the
// shift of the clock while it runs (forward or backward, under a day), the
// playlist it affects, a custom title and the retries on failure.
class TBaseActionConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseActionConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QTabWidget* Pages() const { return fPages; }
  // The "Parameters" page, for the action's own controls; hidden while empty.
  QWidget* ParametersPage() const { return fParameters; }
  // A page of the action's own before "Options".
  QWidget* AddActionPage(const std::string& iCaption);

  TCheckList* OptionsList() const { return fOptions; }
  QTimeEdit* TimeOffsetEdit() const { return fTimeOffset; }
  QRadioButton* ForwardButton() const { return fForward; }
  QRadioButton* BackwardButton() const { return fBackward; }
  QComboBox* PlaylistBox() const { return fPlaylist; }
  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* RetryCountEdit() const { return fRetryCount; }
  QLineEdit* RetryDelayEdit() const { return fRetryDelay; }

protected:
  void DoLoad() override;
  void AfterLoad() override;
  void DoSave() override;

private:
  QTabWidget* fPages;
  QWidget* fParameters;
  int fOwnPages = 0;
  TCheckList* fOptions;
  QTimeEdit* fTimeOffset;
  QRadioButton* fForward;
  QRadioButton* fBackward;
  QComboBox* fPlaylist;
  QLineEdit* fTitle;
  QLineEdit* fRetryCount;
  QLineEdit* fRetryDelay;
};

class TBaseRemoteActionConfigForm : public TBaseActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseRemoteActionConfigForm, TBaseActionConfigForm)

public:
  // iRemoteKind tells the remotes the action can address.
  TBaseRemoteActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData,
                              std::function<bool(const IRemotePtr&)> iRemoteKind);
  QComboBox* RemoteBox() const { return fRemoteBox; }
  // The remote of the selected entry; nullptr for "Default remote".
  IRemotePtr SelectedRemote() const;

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fRemoteBox;
  std::vector<IRemotePtr> fRemotes;
};

}  // namespace skarvel
