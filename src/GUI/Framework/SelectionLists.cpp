/*
 * Fills combo boxes and menus with choices that windows share, and runs a tick list with its popup
 * menu and dialog. Combo items show a caption and carry the stored value as data, so
 * SelectStoredChoice and StoredChoice can translate between the two. Menu entries carry an index
 * as data, which is also what their click handler receives. The popup menu keeps a snapshot of the
 * ticks for its reset, and the dialog finds that menu again as a child of its list.
 */
#include "GUI/Framework/SelectionLists.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/SerialPorts.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

QString SelectionText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

template <DescribedEnum E>
void SelectionFillEnumBox(QComboBox& ioBox, const std::string& iCategory, const TCustomEnumCaptions& iCustom) {
  // Fetched before the box is cleared, so an exception here leaves the old items in place. The
  // list has one icon per value in ordinal order, which is why the loop can use i for the icon,
  // the caption and the item data alike.
  const std::vector<QIcon> icons = TSVGCache::Instance().CreateEnumImageList<E>(16, iCategory);
  ioBox.clear();
  ioBox.setIconSize(QSize(16, 16));
  for (int i = 0; i < TEnum<E>::Count(); ++i)
    ioBox.addItem(icons[i], SelectionText(TEnum<E>::ToCaption(TEnum<E>::FromOrd(i), iCustom)), i);
}

}  // namespace

// Built once at the first call, so the captions keep the translation in force at that moment.
const std::vector<TTimeFormatChoice>& TimeFormatChoices() {
  static const std::vector<TTimeFormatChoice> choices = [] {
    struct TFormat {
      const char* Code;
      const char* Name;
      TTimeValue Short, Long;  // the sample times shown
    };
    // The two samples differ in whether the optional part is needed: 207.25 seconds is 3:27 and
    // shows no hours, 3807.25 is 1:03:27 and does. The minute formats use 27.25 and 207.25 for the
    // same contrast.
    static const TFormat formats[] = {
        {"hh:n!n:ss", "Hours when needed", 207.25, 3807.25},
        {"hh:n!n:ss.u", "Hours when needed, tenths", 207.25, 3807.25},
        {"hh:n!n:ss.zzz", "Hours when needed, milliseconds", 207.25, 3807.25},
        {"hh:nn:ss", "Hours always", 207.25, 3807.25},
        {"nn:s!s", "Minutes when needed", 27.25, 207.25},
        {"nn:s!s.u", "Minutes when needed, tenths", 27.25, 207.25},
    };
    std::vector<TTimeFormatChoice> result;
    for (const TFormat& f : formats)
      result.push_back({f.Code, Translate(f.Name) + " (" + FormatTimeValue(f.Code, true, f.Short) + ", " +
                                    FormatTimeValue(f.Code, true, f.Long) + ")"});
    return result;
  }();
  return choices;
}

const std::vector<std::string>& TimeFormats() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> result;
    for (const TTimeFormatChoice& choice : TimeFormatChoices()) result.push_back(choice.Code);
    return result;
  }();
  return codes;
}

void FillTimeFormatList(QComboBox& ioBox) {
  ioBox.clear();
  for (const TTimeFormatChoice& choice : TimeFormatChoices())
    ioBox.addItem(QString::fromStdString(choice.Caption), QString::fromStdString(choice.Code));
}

// The box is cleared first, so without a port service or a port list it ends up empty rather than
// keeping old entries.
void FillSerialPortList(IInstanceData& iInstance, QComboBox& ioBox) {
  ioBox.clear();
  auto ports = iInstance.GetService<ISerialPortManager>();
  IStringsPtr names = ports ? ports->GetPortList() : nullptr;
  if (!names) return;
  auto config = iInstance.GetConfig();
  for (int i = 0; i < names->GetCount(); ++i) {
    const std::string name = names->GetItem(i);
    ioBox.addItem(QString::fromStdString(SerialPortDevice(config.get(), name)), QString::fromStdString(name));
  }
}

bool SelectStoredChoice(QComboBox& ioBox, const std::string& iValue) {
  const int index = ioBox.findData(QString::fromStdString(iValue));
  if (index >= 0) {
    ioBox.setCurrentIndex(index);
    // An editable box must show the caption of the item found, not the stored code.
    if (ioBox.isEditable()) ioBox.setCurrentText(ioBox.itemText(index));
    return true;
  }
  if (!ioBox.isEditable()) return false;
  ioBox.setCurrentText(QString::fromStdString(iValue));
  return true;
}

std::string StoredChoice(const QComboBox& iBox) {
  // Looks up the text shown instead of the current index, since the text typed into an editable
  // box need not belong to the current item. For a box filled with time formats, a listed caption
  // gives its code, while a typed "hh:nn" matches no caption and comes back unchanged. An item
  // without data yields its text as well.
  const int index = iBox.findText(iBox.currentText(), Qt::MatchExactly);
  if (index >= 0 && iBox.itemData(index).isValid()) return iBox.itemData(index).toString().toStdString();
  return iBox.currentText().toStdString();
}

void FillTimingComboBox(QComboBox& ioBox) { SelectionFillEnumBox<TTiming>(ioBox, "timing", {}); }

// Without a configuration the custom captions stay empty and the built-in ones are used.
void FillItemTypeComboBox(IInstanceData& iInstance, QComboBox& ioBox) {
  TCustomEnumCaptions custom;
  if (auto config = iInstance.GetConfig())
    custom = TEnum<TPlaylistItemType>::TypeInfo().ReadCustomCaptions(config, "gui", "PlaylistItemTypeCaptions");
  SelectionFillEnumBox<TPlaylistItemType>(ioBox, "itemtype", custom);
}

// Works in two passes so that the category sub-menus stand above the classes without category.
// With classes A in category X, B in none and C in X, the menu shows X holding A (0) and C (2),
// then B (1).
void FillFactoryClassMenu(QMenu& ioMenu, const std::vector<IFactoryClassPtr>& iClasses,
                          const std::function<void(int)>& iOnClick) {
  ioMenu.clear();
  // The data value -1 marks a category's sub-menu, as class entries count from 0.
  auto categoryMenu = [&ioMenu](const QString& iCategory) -> QMenu* {
    for (QAction* action : ioMenu.actions())
      if (action->menu() && action->data().toInt() == -1 && action->text() == iCategory) return action->menu();
    return nullptr;
  };
  for (const auto& c : iClasses) {
    const QString category = QString::fromStdString(c->GetClassCategory());
    if (category.isEmpty() || categoryMenu(category)) continue;
    QMenu* sub = ioMenu.addMenu(category);
    sub->menuAction()->setData(-1);
  }
  for (int i = 0; i < static_cast<int>(iClasses.size()); ++i) {
    const QString category = QString::fromStdString(iClasses[i]->GetClassCategory());
    QMenu* target = category.isEmpty() ? &ioMenu : categoryMenu(category);
    QAction* action = target->addAction(QString::fromStdString(iClasses[i]->GetClassDescription()));
    action->setData(i);
    // The handler is captured by copy because it runs long after this call has returned; the
    // connection ends with the action.
    QObject::connect(action, &QAction::triggered, action, [iOnClick, i] {
      if (iOnClick) iOnClick(i);
    });
  }
}

// The position in this list is the field's ordinal in selection sets and menu data, so a
// reordering changes what a set means. The texts are untranslated; FillSearchFieldMenu translates
// them.
const std::vector<std::string>& SearchFieldCaptions() {
  static const std::vector<std::string> captions = {
      "Artist",         "Title",     "Comment",         "Duration",
      "ID",             "External ID", "End Type",      "Standard Attributes",
      "All Attributes", "Full Text Search", "Advanced Search"};
  return captions;
}

// Without iClearFirst the fields are appended after the entries already there. The caller then
// passes the number of those entries to GetSearchFieldMenuSelection as iFirstIndex.
void FillSearchFieldMenu(QMenu& ioMenu, const TOrdinalSet& iSelected, bool iClearFirst,
                         const std::function<void(int)>& iOnClick) {
  if (iClearFirst) ioMenu.clear();
  const auto& captions = SearchFieldCaptions();
  for (int i = 0; i < static_cast<int>(captions.size()); ++i) {
    QAction* action = ioMenu.addAction(SelectionText(captions[i]));
    action->setData(i);
    action->setCheckable(true);
    action->setChecked(iSelected.Contains(i));
    QObject::connect(action, &QAction::triggered, action, [iOnClick, i] {
      if (iOnClick) iOnClick(i);
    });
  }
}

// Reads by position, not by the actions' data, so the field entries must stand together in field
// order. With iFirstIndex 2, the action at 2 is "Artist" (0) and the one at 5 is "Duration" (3). A
// menu that ends early just yields fewer fields.
TOrdinalSet GetSearchFieldMenuSelection(const QMenu& iMenu, int iFirstIndex) {
  TOrdinalSet result;
  const QList<QAction*> actions = iMenu.actions();
  const int count = static_cast<int>(SearchFieldCaptions().size());
  for (int i = 0; i < count && iFirstIndex + i < actions.size(); ++i)
    if (actions[iFirstIndex + i]->isChecked()) result.Include(i);
  return result;
}

std::string BrowserCommandToString(TBrowserCommand iCommand) {
  static const char* const keywords[] = {"FOCUS",       "PREVIOUS",      "NEXT",          "CURSOR UP",
                                         "CURSOR DOWN", "CURSOR LEFT",   "CURSOR RIGHT",  "SELECT",
                                         "DESELECT",    "TOGGLE SELECT", "SHOW",          "HIDE",
                                         "SHOW/HIDE",   "RELOAD",        "INSERT",        "INSERT CURSOR",
                                         "INSERT NEXT", "INSERT TOP",    "INSERT BOTTOM"};
  // Checks the number of keywords only; their order must follow the enum by hand, as the command
  // is the index (bcShowHide is 12, "SHOW/HIDE").
  static_assert(std::size(keywords) == bcInsertBottom + 1);
  // An enum variable can hold a cast integer outside the named values, which would read past the
  // array.
  if (iCommand < bcFocus || iCommand > bcInsertBottom) throw ERangeError("Browser command out of range");
  return keywords[iCommand];
}

// ---------------------------------------------------------------- check-list popup

TCheckListBoxPopupMenu::TCheckListBoxPopupMenu(QListWidget& iOwner) : QMenu(&iOwner), fList(iOwner) {
  fSelectAll = addAction(SelectionText("Select all"));
  fSelectNone = addAction(SelectionText("Select none"));
  fReset = addAction(SelectionText("Reset selection"));
  connect(fSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
  connect(fSelectNone, &QAction::triggered, this, [this] { SelectNone(); });
  connect(fReset, &QAction::triggered, this, [this] { ResetSelection(); });
  // Takes the first snapshot from the entries present now. OnSelectionChange cannot be set yet, so
  // this call notifies nobody.
  UpdateInitialState();
}

// Runs after the menu's own changes and after each new snapshot, even if no tick differs. This
// class connects to no signal of the list, so a tick the user sets there does not arrive here.
void TCheckListBoxPopupMenu::SelectionChanged() {
  if (OnSelectionChange) OnSelectionChange();
}

void TCheckListBoxPopupMenu::UpdateInitialState() {
  fInitial.assign(static_cast<size_t>(fList.count()), false);
  for (int i = 0; i < fList.count(); ++i) fInitial[static_cast<size_t>(i)] = fList.item(i)->checkState() == Qt::Checked;
  SelectionChanged();
}

void TCheckListBoxPopupMenu::SetAll(bool iChecked) {
  // Also entries the user cannot tick himself.
  for (int i = 0; i < fList.count(); ++i) fList.item(i)->setCheckState(iChecked ? Qt::Checked : Qt::Unchecked);
  SelectionChanged();
}

void TCheckListBoxPopupMenu::SelectAll() { SetAll(true); }

void TCheckListBoxPopupMenu::SelectNone() { SetAll(false); }

void TCheckListBoxPopupMenu::ResetSelection() {
  // The snapshot goes by row, and the list may have grown or shrunk since. With 3 remembered ticks
  // and 5 entries, rows 3 and 4 keep their state; with 2 entries the third tick is ignored.
  const int count = std::min(fList.count(), static_cast<int>(fInitial.size()));
  for (int i = 0; i < count; ++i)
    fList.item(i)->setCheckState(fInitial[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  SelectionChanged();
}

TCheckListBoxPopupMenu* CheckListBoxPopupMenu(const QListWidget& iList) {
  return iList.findChild<TCheckListBoxPopupMenu*>(QString(), Qt::FindDirectChildrenOnly);
}

TCheckListBoxPopupMenu* AddCheckListBoxPopupMenu(QListWidget& iList) {
  // An existing menu is returned as it is, with its old snapshot, and the signal is not connected
  // a second time.
  if (auto* existing = CheckListBoxPopupMenu(iList)) return existing;
  auto* menu = new TCheckListBoxPopupMenu(iList);
  iList.setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested position is relative to the viewport of the list, so it is mapped from there.
  QObject::connect(&iList, &QWidget::customContextMenuRequested, menu,
                   [menu, &iList](const QPoint& iAt) { menu->popup(iList.viewport()->mapToGlobal(iAt)); });
  return menu;
}

// ---------------------------------------------------------------- select items

TSelectItemsForm::TSelectItemsForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(SelectionText("Select Items"));
  auto* layout = new QVBoxLayout(this);
  fItems = new QListWidget(this);
  fItems->setObjectName("clbItems");
  layout->addWidget(fItems, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(SelectionText("OK"), this);
  auto* cancel = new QPushButton(SelectionText("Cancel"), this);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Both buttons only close the dialog with their result; ticks are not put back on cancel, so the
  // caller must check the result before reading them.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelectItemsForm::SetItems(const std::vector<std::string>& iItems) {
  fItems->clear();
  for (const auto& text : iItems) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), fItems);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // Comes after the loop so that a menu made here remembers these entries as unticked.
  AddCheckListBoxPopupMenu(*fItems);
}

bool TSelectItemsForm::GetSelected(int iIndex) const {
  QListWidgetItem* item = fItems->item(iIndex);
  if (!item) throw EListError("List index out of bounds (" + std::to_string(iIndex) + ")");
  return item->checkState() == Qt::Checked;
}

// An index outside the list raises EListError before anything changes.
void TSelectItemsForm::SetSelected(int iIndex, bool iSelected) {
  QListWidgetItem* item = fItems->item(iIndex);
  if (!item) throw EListError("List index out of bounds (" + std::to_string(iIndex) + ")");
  item->setCheckState(iSelected ? Qt::Checked : Qt::Unchecked);
  // The snapshot covers the whole list, so ticks the user has set meanwhile become part of it, and
  // OnSelectionChange fires on each call.
  if (auto* menu = CheckListBoxPopupMenu(*fItems)) menu->UpdateInitialState();
}

}  // namespace skarvel
