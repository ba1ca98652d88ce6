#pragma once
// The hotkey remotes' settings dialog, for local and system-wide hotkeys
// alike: the list of shortcuts with their commands, a field that takes a
// shortcut by pressing it, and "Add" and "Delete". The list is a copy that
// the remote gets on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/Hotkeys/HotkeyRemotes.h"

class QPushButton;

namespace skarvel {

// The display text of a shortcut value ("Ctrl+F5", "Shift+Num+5").
std::string HotkeyShortcutText(int iShortcut);
// The shortcut value of a key with its modifiers; 0 for a key without a virtual key code.
int HotkeyShortcutOf(int iQtKey, Qt::KeyboardModifiers iModifiers);

// Takes the shortcut that is pressed in it; Backspace alone clears it.
class THotkeyEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit THotkeyEdit(QWidget* iParent = nullptr);
  int Shortcut() const { return fShortcut; }
  void SetShortcut(int iShortcut);

protected:
  bool event(QEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;

private:
  int fShortcut = 0;
};

class TBaseHotkeyRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseHotkeyRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseHotkeyRemote>(); }
  TBaseHotkeyRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Columns "Shortcut" and "Command"; the shortcut value is the first cell's user data.
  TCommandTable* KeyList() const { return fKeys; }
  THotkeyEdit* HotkeyEdit() const { return fHotkey; }
  QPushButton* AddButton() const { return fAdd; }
  QPushButton* DeleteButton() const { return fDelete; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void AddClicked();
  void DeleteClicked();
  void AddRow(int iShortcut, const std::string& iCommand);

  TCommandTable* fKeys;
  THotkeyEdit* fHotkey;
  QPushButton* fAdd;
  QPushButton* fDelete;
};

}  // namespace skarvel
