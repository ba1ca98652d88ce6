#pragma once
// Lists that many windows show alike: time display formats, serial ports, timings and item
// types with their icons, factory classes grouped by category in a menu,
// database search fields, browser command keywords; the popup menu of a
// check-list box (all, none, back to the initial ticks) and the small dialog
// in which the user ticks entries of a list.
#include <QDialog>
#include <QMenu>

#include <functional>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/FactoryInterface.h"

class QComboBox;
class QListWidget;

namespace skarvel {

class IInstanceData;

// The formats a time display offers, in their order. Settings store the
// code ("hh:n!n:ss"); users read the caption, which names the format and
// shows it on two sample times ("Hours when needed (3:27, 1:03:27)").
struct TTimeFormatChoice {
  std::string Code;
  std::string Caption;
};
const std::vector<TTimeFormatChoice>& TimeFormatChoices();
// The codes alone, in the same order.
const std::vector<std::string>& TimeFormats();
// Clears the box and adds the six formats: each item shows its caption and
// holds its code as data.
void FillTimeFormatList(QComboBox& ioBox);
// The serial ports the instance offers: each item shows the device file
// ("/dev/ttyS0", "/dev/ttyUSB0") and holds the port's stored name ("COM1",
// or the device path itself) as data.
void FillSerialPortList(IInstanceData& iInstance, QComboBox& ioBox);

// Boxes whose items show a caption and hold the stored value as data.
// Shows a stored value: the caption of the item holding it, else (an
// editable box, a value of the user's own) the value itself; a fixed box
// keeps its choice and tells so by returning false.
bool SelectStoredChoice(QComboBox& ioBox, const std::string& iValue);
// The value to store for what the box shows: the data of the item whose
// caption it shows, else the text typed.
std::string StoredChoice(const QComboBox& iBox);
// The six timing captions, each with its icon at the timing's value.
void FillTimingComboBox(QComboBox& ioBox);
// The 32 item-type captions (the user's own from "gui"/"PlaylistItemTypeCaptions"
// where set), each with its icon at the type's value.
void FillItemTypeComboBox(IInstanceData& iInstance, QComboBox& ioBox);

// The menu's entries: one sub-menu per category in the order of its first
// class, then the classes without category; an entry's data is the class's
// index in iClasses, which the handler receives.
void FillFactoryClassMenu(QMenu& ioMenu, const std::vector<IFactoryClassPtr>& iClasses,
                          const std::function<void(int)>& iOnClick);

// The database's search fields in their order ("Artist" ... "Advanced Search");
// a set of them holds their ordinals.
const std::vector<std::string>& SearchFieldCaptions();
// One checkable entry per search field (data = the field's ordinal), ticked
// when iSelected holds it; iClearFirst empties the menu before.
void FillSearchFieldMenu(QMenu& ioMenu, const TOrdinalSet& iSelected, bool iClearFirst,
                         const std::function<void(int)>& iOnClick);
// The fields whose entries, from iFirstIndex on in field order, are ticked.
TOrdinalSet GetSearchFieldMenuSelection(const QMenu& iMenu, int iFirstIndex);

enum TBrowserCommand {
  bcFocus,
  bcPrevious,
  bcNext,
  bcCursorUp,
  bcCursorDown,
  bcCursorLeft,
  bcCursorRight,
  bcSelect,
  bcDeselect,
  bcToggleSelect,
  bcShow,
  bcHide,
  bcShowHide,
  bcReload,
  bcInsert,
  bcInsertCursor,
  bcInsertNext,
  bcInsertTop,
  bcInsertBottom
};
// The keyword a browser receives in its remote commands ("CURSOR UP").
std::string BrowserCommandToString(TBrowserCommand iCommand);

// "Select all", "Select none", "Reset selection" for the ticks of a list of
// check boxes; reset goes back to the ticks remembered last.
class TCheckListBoxPopupMenu : public QMenu {
  Q_OBJECT
public:
  explicit TCheckListBoxPopupMenu(QListWidget& iOwner);
  // Remembers the current ticks as the ones reset returns to.
  void UpdateInitialState();
  void SelectAll();
  void SelectNone();
  // Only the entries that existed when the ticks were remembered.
  void ResetSelection();
  std::function<void()> OnSelectionChange;
  QAction* SelectAllAction() const { return fSelectAll; }
  QAction* SelectNoneAction() const { return fSelectNone; }
  QAction* ResetSelectionAction() const { return fReset; }

private:
  void SetAll(bool iChecked);
  void SelectionChanged();
  QListWidget& fList;
  std::vector<bool> fInitial;
  QAction* fSelectAll;
  QAction* fSelectNone;
  QAction* fReset;
};

// The box's popup menu, made when it has none yet.
TCheckListBoxPopupMenu* AddCheckListBoxPopupMenu(QListWidget& iList);
TCheckListBoxPopupMenu* CheckListBoxPopupMenu(const QListWidget& iList);

class TSelectItemsForm : public QDialog {
  Q_OBJECT
public:
  explicit TSelectItemsForm(QWidget* iOwner = nullptr);
  // The entries, all unticked; the box gets its popup menu.
  void SetItems(const std::vector<std::string>& iItems);
  bool GetSelected(int iIndex) const;
  // Also makes the current ticks the ones the popup's reset returns to.
  void SetSelected(int iIndex, bool iSelected);
  QListWidget* Items() const { return fItems; }

private:
  QListWidget* fItems;
};

}  // namespace skarvel
