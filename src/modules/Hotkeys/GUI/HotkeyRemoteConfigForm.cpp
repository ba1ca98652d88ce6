/*
 * Turns shortcut values into display text and Qt key presses back into shortcut values, and runs a
 * dialog that edits a remote's bindings on top of that. DoLoad copies the bindings into a table,
 * "Add" and "Delete" change just that table, and DoSave builds a new list from its rows for the
 * remote. The number in the first cell's user data is what is compared and saved; the text beside
 * it is for show. The key field keeps its number and text in step through SetShortcut.
 */
#include "modules/Hotkeys/GUI/HotkeyRemoteConfigForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "Classes/lists/StringsAdapter.h"
#include "GUI/Framework/Translate.h"
#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"

namespace skarvel {

namespace {

QString HotkeyText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

Qt::KeyboardModifiers HotkeyModifiers(int iShortcut) {
  Qt::KeyboardModifiers modifiers;
  if (iShortcut & kShortcutShift) modifiers |= Qt::ShiftModifier;
  if (iShortcut & kShortcutCtrl) modifiers |= Qt::ControlModifier;
  if (iShortcut & kShortcutAlt) modifiers |= Qt::AltModifier;
  return modifiers;
}

}  // namespace

std::string HotkeyShortcutText(int iShortcut) {
  const THotkeyQtKey key = HotkeyQtKey(iShortcut);
  Qt::KeyboardModifiers modifiers = HotkeyModifiers(iShortcut);
  if (!key.Key) {
    // A key Qt has no name for keeps its code.
    std::string text = QKeySequence(QKeyCombination(modifiers, Qt::Key_A)).toString(QKeySequence::PortableText).toStdString();
    char code[16];
    std::snprintf(code, sizeof code, "#%.2X", static_cast<unsigned>(iShortcut) & 0xFFu);
    return text.substr(0, text.size() - 1) + code;
  }
  // The keypad flag is what adds "Num+" to the text: 0x2065 becomes "Shift+Num+5", while 0x2035
  // becomes "Shift+5".
  if (key.Keypad) modifiers |= Qt::KeypadModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key.Key))).toString(QKeySequence::PortableText).toStdString();
}

// Inverts HotkeyQtKey by trying the codes in turn, so a key added there is recognised here as
// well. Ctrl+F5 matches at 0x74 and yields 0x4074. The keypad flag is part of the comparison: 5 on
// the keypad gives 0x65, on the main row 0x35.
int HotkeyShortcutOf(int iQtKey, Qt::KeyboardModifiers iModifiers) {
  const THotkeyQtKey wanted{iQtKey, (iModifiers & Qt::KeypadModifier) != 0};
  for (int vk = 1; vk < 256; ++vk) {
    if (!(HotkeyQtKey(vk) == wanted)) continue;
    int shortcut = vk;
    if (iModifiers & Qt::ShiftModifier) shortcut |= kShortcutShift;
    if (iModifiers & Qt::ControlModifier) shortcut |= kShortcutCtrl;
    if (iModifiers & Qt::AltModifier) shortcut |= kShortcutAlt;
    return shortcut;
  }
  return 0;
}

// ---------------------------------------------------------------- the field

THotkeyEdit::THotkeyEdit(QWidget* iParent) : QLineEdit(iParent) {
  // The standard menu could paste or delete text without changing fShortcut.
  setContextMenuPolicy(Qt::NoContextMenu);
  // A shortcut that is bound already, by a local remote or a menu, is taken here too.
  setProperty(kTakesShortcutsProperty, true);
  setPlaceholderText(HotkeyText("Press a key"));
}

void THotkeyEdit::SetShortcut(int iShortcut) {
  // The number and the text change together here. Zero leaves the text empty, which brings the
  // placeholder back.
  fShortcut = iShortcut;
  setText(iShortcut ? QString::fromStdString(HotkeyShortcutText(iShortcut)) : QString());
}

bool THotkeyEdit::event(QEvent* iEvent) {
  // Accepting the override makes Qt deliver the key as an ordinary press, which then reaches
  // keyPressEvent instead of triggering a menu or shortcut.
  if (iEvent->type() == QEvent::ShortcutOverride) {
    iEvent->accept();
    return true;
  }
  return QLineEdit::event(iEvent);
}

// The base class is not called for a press, so typed characters don't enter the text.
void THotkeyEdit::keyPressEvent(QKeyEvent* iEvent) {
  const int key = iEvent->key();
  // A modifier going down is a press of its own; the shortcut is complete only with the key that
  // follows.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
  // With a modifier held, Backspace is a shortcut like others: Ctrl+Backspace becomes 0x4008.
  if (key == Qt::Key_Backspace && iEvent->modifiers() == Qt::NoModifier) {
    SetShortcut(0);
    return;
  }
  // A key without a code yields 0 and leaves the earlier shortcut standing.
  if (const int shortcut = HotkeyShortcutOf(key, iEvent->modifiers())) SetShortcut(shortcut);
}

// ---------------------------------------------------------------- the dialog

TBaseHotkeyRemoteConfigForm::TBaseHotkeyRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(HotkeyText("Hotkey Configuration"));
  // The widgets belong to their Qt parents, so the form keeps plain pointers and deletes nothing
  // itself.
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* keys = new QGroupBox(HotkeyText("Hotkeys"), page);
  auto* keysLayout = new QVBoxLayout(keys);
  fKeys = new TCommandTable({HotkeyText("Shortcut"), HotkeyText("Command")}, CommandList(), keys);
  fKeys->setColumnWidth(0, 140);
  fDelete = new QPushButton(HotkeyText("Delete"), keys);
  keysLayout->addWidget(fKeys, 1);
  keysLayout->addWidget(fDelete, 0, Qt::AlignRight);
  auto* add = new QGroupBox(HotkeyText("Add Hotkey"), page);
  auto* addLayout = new QHBoxLayout(add);
  fHotkey = new THotkeyEdit(add);
  fAdd = new QPushButton(HotkeyText("Add"), add);
  auto* label = new QLabel(HotkeyText("Shortcut:"), add);
  label->setBuddy(fHotkey);
  addLayout->addWidget(label);
  addLayout->addWidget(fHotkey, 1);
  addLayout->addWidget(fAdd);
  layout->addWidget(keys, 1);
  layout->addWidget(add);
  Pages()->addTab(page, HotkeyText("Hotkeys"));
  resize(540, 600);
  connect(fAdd, &QPushButton::clicked, this, [this] { AddClicked(); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteClicked(); });
}

// Appends at the end, so the new row's index is the row count from before the call. The other
// methods read the first cell without a null check and rely on it being set here.
void TBaseHotkeyRemoteConfigForm::AddRow(int iShortcut, const std::string& iCommand) {
  const int row = fKeys->rowCount();
  fKeys->insertRow(row);
  auto* caption = new QTableWidgetItem(QString::fromStdString(HotkeyShortcutText(iShortcut)));
  // Editing the caption would change the text but not the value behind it.
  caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
  caption->setData(Qt::UserRole, iShortcut);
  fKeys->setItem(row, 0, caption);
  fKeys->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(iCommand)));
}

void TBaseHotkeyRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IBaseHotkeyRemote>(Object());
  if (!remote) return;
  // Emptying the table first keeps a repeated load from appending the same bindings again.
  fKeys->setRowCount(0);
  if (IStringsPtr shortcuts = remote->GetShortcuts())
    for (int i = 0; i < shortcuts->GetCount(); ++i) AddRow(static_cast<int>(shortcuts->GetData(i)), shortcuts->GetItem(i));
}

void TBaseHotkeyRemoteConfigForm::AddClicked() {
  const int shortcut = fHotkey->Shortcut();
  if (!shortcut) {
    ShowFormMessage(Translate("Select a key first."));
    return;
  }
  fKeys->EndEdit();
  // The search compares values, not captions. Without a match, row ends at the row count, which is
  // just where AddRow appends: with three rows it stops at 3, and the new row is row 3. A shortcut
  // already listed gets no second row, its command cell is selected instead.
  int row = 0;
  while (row < fKeys->rowCount() && fKeys->item(row, 0)->data(Qt::UserRole).toInt() != shortcut) ++row;
  const bool added = row == fKeys->rowCount();
  if (added) AddRow(shortcut, "");
  fKeys->setFocus();
  // The new binding's command is typed or picked next.
  if (added) fKeys->EditCommand(row, 1);
  else fKeys->setCurrentCell(row, 1);
}

void TBaseHotkeyRemoteConfigForm::DeleteClicked() {
  const int row = fKeys->currentRow();
  // The current row is -1 when no cell is selected.
  if (row < 0) return;
  fKeys->EndEdit();
  fKeys->removeRow(row);
}

void TBaseHotkeyRemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IBaseHotkeyRemote>(Object());
  if (!remote) return;
  fKeys->EndEdit();
  // The list is built afresh in table order and replaces the old one whole, so a deleted row
  // disappears simply by not being added.
  auto shortcuts = TStringsAdapter::Create();
  for (int row = 0; row < fKeys->rowCount(); ++row)
    shortcuts->AddObject(fKeys->Command(row, 1), static_cast<uint32_t>(fKeys->item(row, 0)->data(Qt::UserRole).toInt()));
  remote->SetShortcuts(shortcuts);
}

}  // namespace skarvel
