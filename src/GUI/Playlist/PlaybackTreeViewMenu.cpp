// The playlist view's context menu and its text commands ("PLAYLIST <n> ...").
// The menu is built once; what is shown, enabled and checked is worked out
// each time it opens. The commands are declared here with their handlers and
// run on the GUI thread, between two paints.
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/Tools.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Playlist/PlaybackTreeView.h"

#include "Classes/messages/GUIMessageQueue.h"
#include "GUI/Playlist/PlaylistChecks.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/MixdownInterfaces.h"

namespace skarvel {

namespace {

// A submenu of one check (or radio) entry per value of E, tagged with the value.
template <class E>
QMenu* AddEnumMenu(QMenu& iParent, const std::string& iTitle, std::function<void(E, bool)> iClicked,
                   bool iRadio = false) {
  // The visible text is translated, while the object name keeps the untranslated title.
  // BuildPopupMenu reads that name back when it registers the menu in fMenuEntries, so lookups by
  // caption do not depend on the language.
  QMenu* menu = iParent.addMenu(QString::fromStdString(Translate(iTitle)));
  menu->setObjectName(QString::fromStdString(iTitle));
  // The menu is the parent of the group, which therefore goes when the menu goes. An action group
  // is exclusive by default, so a radio menu keeps one entry checked at a time.
  auto* group = iRadio ? new QActionGroup(menu) : nullptr;
  for (int v = 0; v < TEnum<E>::Count(); ++v) {
    const E value = TEnum<E>::FromOrd(v);
    QAction* action = menu->addAction(QString::fromStdString(Translate(TEnum<E>::ToCaption(value))));
    action->setObjectName(QString::fromStdString(TEnum<E>::ToCaption(value)));
    action->setCheckable(true);
    // CheckEnumMenu finds the value of an entry through this number, not through its place in the
    // menu or its text.
    action->setData(v);
    if (group) group->addAction(action);
    // The handlers hang on triggered, which Qt emits for a user's choice but not for setChecked.
    // CheckEnumMenu can therefore set the marks each time the menu opens without running a
    // handler. The value is captured by copy because it lives only for one turn of the loop.
    QObject::connect(action, &QAction::triggered, menu, [iClicked, value](bool iChecked) { iClicked(value, iChecked); });
  }
  return menu;
}

// Sets the mark of each entry from iValues, clearing those that are not in it. The entry must
// belong to a menu made by AddEnumMenu: a separator or a foreign action carries no number, and its
// data would read as 0, the first value of E.
template <class E>
void CheckEnumMenu(QAction* iEntry, const TSet<E>& iValues) {
  for (QAction* action : iEntry->menu()->actions())
    action->setChecked(iValues.Contains(TEnum<E>::FromOrd(action->data().toInt())));
}

// Works on a copy and returns it, so the caller's set stays as it is until the caller hands the
// result to a setter. Including a value that is already there, or excluding one that is not,
// changes nothing.
template <class E>
TSet<E> WithOption(TSet<E> iSet, E iValue, bool iOn) {
  if (iOn)
    iSet.Include(iValue);
  else
    iSet.Exclude(iValue);
  return iSet;
}

// ON and OFF are compared exactly, and whatever else arrives counts as a toggle. That is how the
// third word of the switch commands, ON/OFF, gets its meaning without being named here.
TOptionSwitch OptionSwitchOf(const std::string& iWord) {
  return iWord == "ON" ? osOn : iWord == "OFF" ? osOff : osToggle;
}

}  // namespace

// ---------------------------------------------------------------- the menu

void TPlaybackTreeView::BuildPopupMenu() {
  // The view owns the menu and its actions. PopupMenuPopup uses the fMI pointers set below without
  // testing them, so this must have run before the menu is first opened.
  fPopup = new QMenu(this);
  fPopup->setObjectName(QStringLiteral("PlaylistPopupMenu"));
  // Makes an entry, connects it and registers it under its untranslated caption. The returned
  // pointer is kept where PopupMenuPopup has to show, hide, check or rename the entry later;
  // entries whose result is dropped stay as they are built here.
  auto add = [this](QMenu& iMenu, const std::string& iCaption, std::function<void()> iRun,
                    const QKeySequence& iShortcut = QKeySequence()) {
    QAction* action = iMenu.addAction(QString::fromStdString(Translate(iCaption)));
    action->setObjectName(QString::fromStdString(iCaption));
    if (!iShortcut.isEmpty()) {
      // Shown in the menu; the view's keys do the work.
      action->setShortcut(iShortcut);
      // With this context the shortcut belongs to the menu itself, so a key pressed in the view
      // still arrives in keyPressEvent. A wider context would let the action take the key first,
      // past the focus tests made there.
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(action, &QAction::triggered, this, [iRun] { iRun(); });
    fMenuEntries.emplace_back(iCaption, action);
    return action;
  };
  // Registers a menu built by AddEnumMenu, whose entries did not pass through add: first the
  // menu's own entry under its title, then its options. It hands back the menu action, because
  // hiding a submenu is done on that action.
  auto submenu = [this](QMenu* iMenu) {
    fMenuEntries.emplace_back(iMenu->objectName().toStdString(), iMenu->menuAction());
    for (QAction* action : iMenu->actions())
      if (!action->isSeparator()) fMenuEntries.emplace_back(action->objectName().toStdString(), action);
    return iMenu->menuAction();
  };
  QMenu& m = *fPopup;
  // This entry comes before the one of the same caption in the playlist's submenu. MenuEntry takes
  // the first match, so "PFL" finds the entry for the selection, and swapping the two blocks would
  // change that.
  fMIExtraPFL = add(m, "PFL", [this] { SelectionPFL(); }, QKeySequence(Qt::CTRL | Qt::Key_P));
  m.addSeparator();
  fMIMixEditorThisAndPrevious = add(m, "Mix Editor (this and previous)", [this] { MixEditor(-1); });
  fMIMixEditorSelection = add(m, "Mix Editor (selection)", [this] { MixEditor(0); });
  fMIMixEditorThisAndNext = add(m, "Mix Editor (this and next)", [this] { MixEditor(1); });
  m.addSeparator();
  {
    QMenu* autoMix = m.addMenu(QString::fromStdString(Translate("Auto Mix")));
    autoMix->setObjectName(QStringLiteral("Auto Mix"));
    fMIAutoMix = autoMix->menuAction();
    fMenuEntries.emplace_back("Auto Mix", fMIAutoMix);
    // The new state is worked out from the control's current options rather than from the check
    // mark, which PopupMenuPopup only refreshes when the menu opens. Reading the set afresh also
    // keeps the other options as they are now.
    fMIAutoAutoMix = add(*autoMix, "Update when playlist changes", [this] {
      fControl->SetOptions(WithOption(fControl->GetOptions(), plcoAutoMix, !fControl->GetOptions().Contains(plcoAutoMix)));
    });
    fMIAutoAutoMix->setCheckable(true);
    autoMix->addSeparator();
    add(*autoMix, "Mix Selection", [this] { MixSelection(); });
    add(*autoMix, "Mix Entire Playlist", [this] { fControl->AutoMix(); });
    autoMix->addSeparator();
    add(*autoMix, "Reset Selection", [this] { ResetSelection(); });
    add(*autoMix, "Reset Entire Playlist", [this] {
      for (int i = 0; i < fControl->GetCount(); ++i) fControl->GetItem(i)->RevertSnapshot();
    });
    autoMix->addSeparator();
    add(*autoMix, "Lock Selection", [this] { LockSelection(true); });
    add(*autoMix, "Unlock Selection", [this] { LockSelection(false); });
  }
  m.addSeparator();
  // The module is looked up again at the click, although PopupMenuPopup already hides the entry
  // without it. If the lookup gives nothing, or an object without this interface, the click does
  // nothing.
  fMIMixdownSelection = add(m, "Mixdown selection", [this] {
    if (auto mixdown = std::dynamic_pointer_cast<IMixdownModule>(fInstance.GetModules()->Find(IMixdownModule::IID, false)))
      mixdown->MixdownPlaylistInteractive(GetSelection());
  });
  fMIContainer = add(m, "Create Container", [this] { CreateContainer(); });
  fMIMultiTrackContainer = add(m, "Create Multi-Track Container", [this] { CreateMultiTrackContainer(); });
  fMIHookContainer = add(m, "Create Hook Container", [this] { CreateHookContainer(); });
  fMICreateHooks = add(m, "Create Individual Hooks", [this] { CreateIndividualHooks(); });
  fMIHookToCart = add(m, "Add Hook to Cartwall", [this] { HooksToCartwall(); });
  fMIUnpack = add(m, "Unpack Embedded Playlist", [this] { UnpackEmbeddedPlaylist(); });
  m.addSeparator();
  {
    QMenu* thisPlaylist = m.addMenu(QString::fromStdString(Translate("This Playlist...")));
    thisPlaylist->setObjectName(QStringLiteral("This Playlist..."));
    fMIThisPlaylist = thisPlaylist->menuAction();
    fMenuEntries.emplace_back("This Playlist...", fMIThisPlaylist);
    // One entry per content command, in the order of the enumeration. A value added to the
    // enumeration appears here by itself, and whoever set OnPlaylistContentCommand then has to
    // handle it.
    for (int c = 0; c < TEnum<TPlaylistContentCommand>::Count(); ++c) {
      const auto command = TEnum<TPlaylistContentCommand>::FromOrd(c);
      add(*thisPlaylist, TEnum<TPlaylistContentCommand>::ToCaption(command), [this, command] {
        // The view does not load or save by itself here: it passes the command on, and without a
        // handler the entry has no effect.
        if (OnPlaylistContentCommand) OnPlaylistContentCommand(*this, command);
      });
    }
    thisPlaylist->addSeparator();
    fMIPlaylistPFL = add(*thisPlaylist, "PFL", [this] { PlaylistPFL(); });
    fMIPlaylistMixdown = add(*thisPlaylist, "Mixdown...", [this] {
      if (auto mixdown =
              std::dynamic_pointer_cast<IMixdownModule>(fInstance.GetModules()->Find(IMixdownModule::IID, false)))
        mixdown->MixdownPlaylistInteractive(fControl);
    });
    fMIPlaylistErrorCheck = add(*thisPlaylist, "Check for errors",
                                [this] { ErrorCheckPlaylistWithProgress(fInstance, this, fControl); });
    // Shown for good when the advertising module serves the update.
    add(*thisPlaylist, "Update advertising", [this] {
      UpdateAdvertisingWithProgress(fInstance, this, fControl);
    })->setVisible(CanUpdateAdvertising(fInstance));
  }
  m.addSeparator();
  // Each click changes one value in the options the control has at that moment. The rows are drawn
  // again afterwards because the options may change what they show.
  fMIPlaybackControlOptions = submenu(AddEnumMenu<TPlaybackControlOption>(m, "Options", [this](auto iValue, bool iOn) {
    fControl->SetOptions(WithOption(fControl->GetOptions(), iValue, iOn));
    ReinitializeAllNodes();
  }));
  // SetOptions does not ask for a repaint of the rows itself, so it follows here. The progress bar
  // menu below needs no such call, since SetProgressBarOptions already ends with one.
  fMIPlaylistGUIOptions = submenu(AddEnumMenu<TPlaylistGUIOption>(m, "GUI Options", [this](auto iValue, bool iOn) {
    SetOptions(WithOption(fOptions, iValue, iOn));
    ReinitializeAllNodes();
  }));
  fMIProgressBarOptions = submenu(AddEnumMenu<TProgressBarOption>(m, "Progress Bar", [this](auto iValue, bool iOn) {
    SetProgressBarOptions(WithOption(fProgressBarOptions, iValue, iOn));
  }));
  m.addSeparator();
  // Qt flips a checkable action before it emits triggered, so isChecked already gives the state
  // the user asked for. The handler reads the member at the click, when it has long been assigned.
  fMIAutomation = add(m, "Automation", [this] { fControl->SetAutomation(fMIAutomation->isChecked()); });
  fMIAutomation->setCheckable(true);
  m.addSeparator();
  fMICopy = add(m, "Copy", [this] { CopySelection(); }, QKeySequence::Copy);
  fMICut = add(m, "Cut", [this] { CutSelection(); }, QKeySequence::Cut);
  fMIPaste = add(m, "Paste", [this] { Paste(); }, QKeySequence::Paste);
  m.addSeparator();
  // The argument false marks a real deletion, not a move, so the user may be asked first for the
  // item types that need a confirmation.
  fMIDeleteItem = add(m, "Delete", [this] { DeleteSelectedItems(false); }, QKeySequence(Qt::Key_Delete));
  fMISkip = add(m, "Skip", [this] { SetSelectedItemsState(pisSkipped); });
  fMISkipToHere = add(m, "Skip to here", [this] { SkipToHere(); });
  fMIRecycle = add(m, "Recycle", [this] { SetSelectedItemsState(pisNormal); });
  fMIRecycleFromHere = add(m, "Recycle from here", [this] { RecycleFromHere(); });
  m.addSeparator();
  // Acts on the first selected item alone. PopupMenuPopup shows this menu for a selection of
  // exactly one, so the marks and the item that is changed belong together.
  fMIItemOptions = submenu(AddEnumMenu<TPlaylistItemOption>(
      m, "Item Options", [this](auto iValue, bool iOn) { SetFirstSelectedItemOption(iValue, iOn); }));
  // The checked flag is ignored: in an exclusive group a click on the marked entry leaves it
  // marked, so the value alone says which timing is wanted.
  fMITiming = submenu(AddEnumMenu<TTiming>(
      m, "Timing", [this](auto iValue, bool) { SetFirstSelectedItemTiming(iValue); }, true));
  m.addSeparator();
  fMIMassEditItem = add(m, "Mass Edit", [this] { MassEditItems(this, fInstance, GetSelection(), fControl); });
  fMIEditItem = add(m, "Properties", [this] {
    if (OnEditItem) OnEditItem(*this);
  });
  // Bold type marks the entry that a double click on a row also runs, as both end in OnEditItem.
  QFont bold = fMIEditItem->font();
  bold.setBold(true);
  fMIEditItem->setFont(bold);
  fPopup->setDefaultAction(fMIEditItem);
}

// Searches in the order of registration and returns the first match, or null for an unknown
// caption. The caption is the untranslated one, so an entry whose visible text changes, such as
// "Selection PFL", is still found as "PFL".
QAction* TPlaybackTreeView::MenuEntry(const std::string& iCaption) const {
  for (const auto& [caption, action] : fMenuEntries)
    if (caption == iCaption) return action;
  return nullptr;
}

// Prepares the menu but does not show it; contextMenuEvent calls this and then runs the menu. The
// state is taken once at this point, so a playlist that changes while the menu is open does not
// alter the entries, and the handlers read the selection again for themselves.
void TPlaybackTreeView::PopupMenuPopup() {
  IPlaylistPtr selection = GetSelection();
  const int selected = selection->GetCount();
  // Focus and selection are separate: a row can have the focus without being selected. Copy, Cut
  // and Delete go by the focus here, just as their keys do, while the entries for several items go
  // by the number selected.
  IPlaylistItemPtr focused = FocusedItem();
  const TPlaybackControlOptions controlOptions = fControl->GetOptions();
  const bool itemProperties = UserMay(utItemProperties);
  const bool runtimeOptions = UserMay(utRuntimePlaylistOptions);
  auto modules = fInstance.GetModules();
  const bool mixdown = modules && modules->Find(IMixdownModule::IID, false) && UserMay(utMixdown);
  const int count = fControl->GetCount();

  fMIAutomation->setVisible(controlOptions.Contains(plcoAllowAutomation));
  fMIAutomation->setChecked(fControl->GetAutomation());
  fMIDeleteItem->setVisible(focused != nullptr);
  fMICopy->setEnabled(focused != nullptr);
  fMICut->setEnabled(focused != nullptr);
  // The clipboard may hold a playlist or other data the drop target accepts, such as files. Paste
  // takes both kinds, so either one enables the entry.
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  fMIPaste->setEnabled(clipboard &&
                       (TPlaylistDropTarget::HasPlaylist(*clipboard) || TPlaylistDropTarget::Accepts(*clipboard)));
  // Both flags can be set at once. With one played and one normal item selected, the played one
  // asks for Recycle and the normal one for Skip, so both entries show. An empty selection leaves
  // both false and hides both.
  bool skip = false, recycle = false;
  {
    TReadScope read(*fControl);
    for (int i = 0; i < selected; ++i) {
      // An item without metadata counts as normal and so can be skipped.
      const TPlaylistItemState state = selection->GetMetadata(i) ? selection->GetMetadata(i)->GetState() : pisNormal;
      if (state == pisPlayed || state == pisSkipped)
        recycle = true;
      else
        skip = true;
    }
  }
  fMISkip->setVisible(skip);
  fMIRecycle->setVisible(recycle);
  fMIPlaylistMixdown->setVisible(mixdown && count > 0);
  fMIMixdownSelection->setVisible(mixdown && selected > 0);
  fMIEditItem->setVisible(itemProperties && selected == 1);
  fMIMassEditItem->setVisible(itemProperties && selected > 1);
  // Only where a mix editor takes the items.
  const bool mixEditor = OnMixEditor != nullptr;
  fMIMixEditorSelection->setVisible(mixEditor && selected > 0);
  fMIMixEditorThisAndPrevious->setVisible(mixEditor && GetFocusedAndPrevious()->GetCount() > 0);
  fMIMixEditorThisAndNext->setVisible(mixEditor && GetFocusedAndNext()->GetCount() > 0);
  fMIAutoAutoMix->setChecked(controlOptions.Contains(plcoAutoMix));
  const bool one = selected == 1;
  // The condition covers both tests, so the metadata is touched only with exactly one item
  // selected. With none, several, or no metadata, the state falls back to normal.
  const TPlaylistItemState firstState = one && selection->GetMetadata(0) ? selection->GetMetadata(0)->GetState() : pisNormal;
  // An item that was played or skipped no longer offers its options, while its timing stays open
  // to change.
  fMIItemOptions->setVisible(one && firstState != pisPlayed && firstState != pisSkipped);
  fMITiming->setVisible(one);
  fMISkipToHere->setVisible(one);
  fMIRecycleFromHere->setVisible(one);
  // The marks are read from item 0, which exists only in this case. When nothing or several items
  // are selected both submenus are hidden, and their old marks do not matter.
  if (one) {
    CheckEnumMenu(fMIItemOptions, selection->GetItem(0)->GetOptions());
    CheckEnumMenu(fMITiming, TSet<TTiming>{selection->GetItem(0)->GetTiming()});
  }
  const bool focusedPlayable = focused && focused->IsPlayable();
  fMIExtraPFL->setVisible((selected > 1 || focusedPlayable) && itemProperties);
  // The same entry serves both cases: with 0 or 1 selected it reads "PFL", from 2 on "Selection
  // PFL". The text is set at each opening because the previous one may have left the other
  // wording.
  fMIExtraPFL->setText(QString::fromStdString(Translate(selected < 2 ? "PFL" : "Selection PFL")));
  fMIPlaylistPFL->setVisible(count > 0 && itemProperties);
  for (QAction* entry : {fMIContainer, fMIMultiTrackContainer, fMIHookContainer, fMICreateHooks}) entry->setVisible(selected > 0);
  fMIHookToCart->setVisible(selected > 0 && Cartwall() != nullptr);
  // Unpacking works on one item, and the cast tells whether that item holds a playlist at all.
  // UnpackEmbeddedPlaylist repeats the test for the count but not the one for the type.
  fMIUnpack->setVisible(one && std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(selection->GetItem(0)));
  CheckEnumMenu(fMIPlaybackControlOptions, controlOptions);
  CheckEnumMenu(fMIPlaylistGUIOptions, fOptions);
  CheckEnumMenu(fMIProgressBarOptions, fProgressBarOptions);
  for (QAction* entry : {fMIPlaybackControlOptions, fMIPlaylistGUIOptions, fMIProgressBarOptions})
    entry->setVisible(runtimeOptions);
}

// ---------------------------------------------------------------- the commands

TCommandSet TPlaybackTreeView::CommandSet(int iIndex, int iPlayerCount) {
  using TView = TPlaybackTreeView;
  // Playlists are counted from 0 inside and from 1 in the commands: index 0 answers to "PLAYLIST 1
  // MOVE UP".
  const std::string number = std::to_string(iIndex + 1);
  const std::string prefix = "PLAYLIST " + number + " ";
  TCommandSetBuilder<TView> set(prefix + "VIEW");
  // Words that need a focused row do nothing without one.
  auto focusedOnly = [](void (*iRun)(TView&)) {
    // The focus is tested when the command runs, not when the table is built. The wrapped function
    // may rely on a focused item at its start.
    return [iRun](TView& v, const TCommandCall&) {
      if (v.FocusedItem()) iRun(v);
    };
  };
  // Commands without arguments, one row each. The lambdas capture nothing and so convert to plain
  // function pointers, which is what Run can hold; a handler that needs captured data has to be
  // added below the table instead.
  const struct {
    const char* Word;
    void (*Run)(TView&);
    bool NeedsFocus;
    const char* Help;
  } plain[] = {
      {"MOVE DOWN", [](TView& v) { v.MoveFocusedItem(1); }, true, "Moves the focused item one place down"},
      {"MOVE UP", [](TView& v) { v.MoveFocusedItem(-1); }, true, "Moves the focused item one place up"},
      {"MOVE NEXT", [](TView& v) { v.MoveFocusedItemNext(); }, true, "Moves the focused item before the next item"},
      {"CURSOR UP", [](TView& v) { v.CursorStep(-1); }, false, "Focuses and selects the row above"},
      {"CURSOR DOWN", [](TView& v) { v.CursorStep(1); }, false, "Focuses and selects the row below"},
      {"CURSOR CURRENT", [](TView& v) { v.CursorCurrent(); }, false, "Focuses the row of the playing item"},
      {"CURSOR CLEAR", [](TView& v) { v.CursorClear(); }, false, "Clears the selection and the focus"},
      {"COPY", [](TView& v) { v.CopySelection(); }, false, "Copies the selected items to the clipboard"},
      {"CUT", [](TView& v) { v.CutSelection(); }, false, "Moves the selected items to the clipboard"},
      {"PASTE", [](TView& v) { v.Paste(); }, false, "Inserts the clipboard's items before the focused row"},
      {"EDIT", [](TView& v) { if (v.OnEditItem) v.OnEditItem(v); }, true, "Opens the focused item's properties"},
      {"DELETE", [](TView& v) { v.DeleteSelectedItems(false); }, true, "Deletes the selected items"},
      {"MARKASPLAYED", [](TView& v) { v.SetSelectedItemsState(pisSkipped); }, false, "Skips the selected items"},
      {"RECYCLE", [](TView& v) { v.SetSelectedItemsState(pisNormal); }, false, "Makes the selected items playable again"},
      {"RECYCLE ALL", [](TView& v) { v.RecycleAll(); }, false, "Makes every item playable again"},
      {"SKIPTOHERE", [](TView& v) { v.SkipToHere(); }, false, "Skips the items before the selected one"},
      {"RECYCLEFROMHERE", [](TView& v) { v.RecycleFromHere(); }, false, "Recycles the items from the selected one on"},
      // Without a file: the window asks for one. With a file the playout serves the same words.
      {"LOAD", [](TView& v) { if (v.OnPlaylistContentCommand) v.OnPlaylistContentCommand(v, pccOpen); }, false,
       "Asks for a playlist file and loads it"},
      {"INSERT", [](TView& v) { if (v.OnPlaylistContentCommand) v.OnPlaylistContentCommand(v, pccInsert); }, false,
       "Asks for a playlist file and inserts its items at the insertion point"},
      {"APPEND", [](TView& v) { if (v.OnPlaylistContentCommand) v.OnPlaylistContentCommand(v, pccAppend); }, false,
       "Asks for a playlist file and appends its items"},
      {"SAVE", [](TView& v) { if (v.OnPlaylistContentCommand) v.OnPlaylistContentCommand(v, pccSave); }, false,
       "Saves the playlist"},
      {"EXTRAPFL ON", [](TView& v) { v.ExtraPFL(osOn); }, true, "Opens the focused item's window"},
      {"EXTRAPFL OFF", [](TView& v) { v.ExtraPFL(osOff); }, true, "Closes the focused item's window"},
      {"EXTRAPFL ON/OFF", [](TView& v) { v.ExtraPFL(osToggle); }, true, "Opens or closes the focused item's window"},
      {"LINK", [](TView& v) { v.SetSelectedItemsOption(pioLinked, osOn); }, false, "Links the selected items"},
      {"UNLINK", [](TView& v) { v.SetSelectedItemsOption(pioLinked, osOff); }, false, "Unlinks the selected items"},
      {"LINK/UNLINK", [](TView& v) { v.SetSelectedItemsOption(pioLinked, osToggle); }, false,
       "Links or unlinks the selected items"},
      {"EXPAND", [](TView& v) { v.SetSelectedRowsExpanded(osOn); }, false,
       "Shows the content and comment of the selected rows"},
      {"COLLAPSE", [](TView& v) { v.SetSelectedRowsExpanded(osOff); }, false,
       "Hides the content and comment of the selected rows"},
      {"EXPAND/COLLAPSE", [](TView& v) { v.SetSelectedRowsExpanded(osToggle); }, false,
       "Shows or hides the content and comment of the selected rows"},
      {"EXPAND ALL", [](TView& v) { v.SetAllRowsExpanded(true); }, false, "Shows the content and comment of every row"},
      {"COLLAPSE ALL", [](TView& v) { v.SetAllRowsExpanded(false); }, false, "Hides the content and comment of every row"},
      {"MIXEDITOR SELECTION", [](TView& v) { v.MixEditor(0); }, false, "Opens the mix editor with the selection"},
      {"MIXEDITOR PREVIOUS", [](TView& v) { v.MixEditor(-1); }, false,
       "Opens the mix editor with the focused item and the one before"},
      {"MIXEDITOR NEXT", [](TView& v) { v.MixEditor(1); }, false,
       "Opens the mix editor with the focused item and the one after"},
      {"HOOKSTOCARTWALL", [](TView& v) { v.HooksToCartwall(); }, false, "Adds hooks of the selected items to the cartwall"},
      {"CLEAROVERLAY", [](TView& v) { v.SetFixedOverlay(""); }, false, "Removes the text over the rows"},
  };
  for (const auto& word : plain) {
    // The function pointer is copied into the handler. The table is local and gone once this
    // function returns, so a handler that kept a reference to word would read freed stack.
    auto& verb = word.NeedsFocus ? set.Verb(prefix + word.Word, focusedOnly(word.Run))
                                 : set.Verb(prefix + word.Word, [run = word.Run](TView& v, const TCommandCall&) { run(v); });
    verb.WithHelp(word.Help);
  }
  set.Verb(prefix + "SAVEAS", TCommandShape::Pattern(R"(\s*(.+)$)", "<file>"),
           [](TView& v, const TCommandCall& iCall) {
             // The pattern takes the rest of the line, so a file name may contain blanks; Trim
             // removes those at its ends.
             v.PlaybackControl()->ContentSaveAsFile(Trim(iCall.Group(0)), nullptr, nullptr);
           })
      .WithHelp("Saves the playlist into the file", "/srv/lists/saved.skp");
  set.Verb(prefix + "TIMING", TCommandShape::Pattern(R"((\S+)$)", "<timing>"),
           [](TView& v, const TCommandCall& iCall) {
             // The word is compared with the key of each timing, ignoring ASCII case. A word that
             // matches none changes nothing and gives no message.
             for (int t = 0; t < TEnum<TTiming>::Count(); ++t)
               if (SameTextASCII(iCall.Group(0), TEnum<TTiming>::ToKey(TEnum<TTiming>::FromOrd(t))))
                 v.SetSelectedItemsTiming(TEnum<TTiming>::FromOrd(t));
           })
      .Unlisted()
      .WithForms([&] {
        // This lambda runs at once and its result is what is passed on, so capturing by reference
        // is enough: nothing of it outlives the statement.
        std::vector<std::string> forms;
        for (int t = 0; t < TEnum<TTiming>::Count(); ++t)
          forms.push_back(prefix + "TIMING " + TEnum<TTiming>::ToKey(TEnum<TTiming>::FromOrd(t)));
        return forms;
      }())
      .WithHelp("Gives the selected items a timing", "Hard");
  // The first group takes as much as it can and leaves one blank to the separator. "AlbumArt  ON"
  // with two blanks gives "AlbumArt " and "ON", which is why the switch methods trim the key.
  // Groups are counted from 0 here, so Group(1) is the switch word.
  const TCommandShape switchShape = TCommandShape::Pattern(R"((.*)\s+(ON|OFF|ON/OFF)$)", "<option> ON|OFF|ON/OFF");
  // Pickers offer each option's three switches rather than the bare words.
  set.Verb(prefix + "GUIOPTION", switchShape,
           [](TView& v, const TCommandCall& iCall) {
             v.SwitchGUIOption(iCall.Group(0), OptionSwitchOf(iCall.Group(1)));
           })
      .Unlisted()
      .WithForms(OptionSwitchForms<TPlaylistGUIOption>(prefix + "GUIOPTION"))
      .WithHelp("Switches an option of the playlist view", "AlbumArt ON/OFF");
  set.Verb(prefix + "PROGRESSBAR", switchShape,
           [](TView& v, const TCommandCall& iCall) {
             v.SwitchProgressBarOption(iCall.Group(0), OptionSwitchOf(iCall.Group(1)));
           })
      .Unlisted()
      // The options before auto-hide, which only the player panels use.
      .WithForms(OptionSwitchForms<TProgressBarOption>(prefix + "PROGRESSBAR", pboAutoHide))
      .WithHelp("Switches an option of the playing rows' progress bar", "Ramp ON");
  set.Verb(prefix + "SETOVERLAYTIMEOUT", TCommandShape::Pattern(R"((\d+) (.*))", "<seconds> <text>"),
           [](TView& v, const TCommandCall& iCall) {
             // A timeout beyond a year is as good as none, and keeps the tick sum in range.
             constexpr int64_t YEAR_SECONDS = 366LL * 24 * 3600;
             // The year is the starting value, so it also stands when the number does not fit. The
             // pattern admits digits alone, which leaves too many of them as the one way the
             // conversion can fail.
             int64_t seconds = YEAR_SECONDS;
             try {
               seconds = std::min<int64_t>(std::stoll(iCall.Group(0)), YEAR_SECONDS);
             } catch (const std::out_of_range&) {
               // More digits than a number holds: the longest timeout.
             }
             // The view wants the tick at which the text ends, not a duration. For "5 News" at
             // tick 100000 that is 100000 + 5 * 1000 = 105000. The longest timeout adds 31622400 *
             // 1000 ticks, far inside 64 bits.
             v.SetFixedOverlay(iCall.Group(1), Clock().TickCount64() + seconds * 1000);
           })
      .WithHelp("Shows a text over the rows for some seconds", "5 News at the top of the hour");
  set.Verb(prefix + "SETOVERLAY", TCommandShape::Text("<text>"),
           [](TView& v, const TCommandCall& iCall) { v.SetFixedOverlay(iCall.Group(0)); })
      .WithHelp("Shows a text over the rows", "News at the top of the hour");
  // One digit names the player.
  for (int p = 1; p <= std::min(iPlayerCount, 9); ++p)
    set.Verb("PLAYER " + number + "-" + std::to_string(p) + " LOAD",
             [p](TView& v, const TCommandCall&) {
               // Commands count players from 1 and the view from 0: "PLAYER 1-3 LOAD" loads player
               // index 2 of playlist 1. The number p is captured by copy, as each turn of the loop
               // makes a handler of its own.
               if (v.FocusedItem()) v.LoadPlayer(p - 1);
             })
        .WithHelp("Loads the focused item of the playlist into the player");
  return set.Build();
}

// Registers the words for this playlist and ties them to this view. The index and the player count
// are read once, so the words keep their numbers if either changes later.
void TPlaybackTreeView::ServeCommands() {
  auto router = fInstance.GetService<ICommandRouter>();
  // Without a router in the instance the view works on, just without text commands.
  if (!router) return;
  fCommandSet = router->RegisterCommands(CommandSet(fControl->GetIndex(), fControl->GetPlayerCount()));
  // The set has to be registered first, since the view is attached to the registered set. The
  // queue's handle names where the calls are to be delivered. Both results are kept in members, so
  // they last as long as the view holds them.
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, fQueue->Handle());
}

}  // namespace skarvel
