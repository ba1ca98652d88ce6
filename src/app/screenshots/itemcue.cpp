// The attribute editor and the cue editor for the screenshot program: a song
// with the station's standard attributes filled in, and its cue markers set
// on the waveform, alone and on the item dialog's "Cue Editor" page.
#include <QApplication>
#include <QTabWidget>

#include <filesystem>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Item/AttributeEditor.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/StandardAttributes.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Creates an attribute definition and appends it, so the order of the calls is the order in the
// list. iValues are the choices on offer and matter for the kinds that pick from a list; the other
// kinds leave it empty.
void DefineShotAttribute(IInstanceData& iInstance, const std::shared_ptr<TStandardAttributeList>& iList,
                         const std::string& iName, TAttributeKind iKind, std::vector<std::string> iValues = {}) {
  auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
  attribute->SetName(iName);
  attribute->SetKind(iKind);
  for (const auto& value : iValues) attribute->GetValues()->Add(value);
  iList->Add(attribute);
}

// The waveform's peaks come from a worker: a few seconds at most for them.
void AwaitCueWaveform(TBaseCueEditorForm* iEditor) {
  // Only the graphical editor has a waveform to wait for; with another kind of editor, or a null
  // pointer, the function returns at once.
  auto* graphical = dynamic_cast<TGraphicalCueEditorForm*>(iEditor);
  if (!graphical) return;
  // At most 200 rounds of 20 ms, about four seconds. When they are used up, the editor is shown
  // with the peaks it has so far.
  for (int round = 0; round < 200; ++round) {
    RunShotsEvents(20);
    // Events come first, so that finished peaks can be delivered; Prepare then works with them,
    // and only after that does the question whether data is missing give a current answer.
    graphical->Waveform()->Prepare();
    if (!graphical->Waveform()->IsDataIncomplete()) break;
  }
  // The displays were drawn while peaks were still coming in, so they are refreshed once at the
  // end.
  iEditor->UpdateDisplays();
}

}  // namespace

// Builds one song and shows it in three windows: the attribute editor, the cue editor by itself
// and the item dialog. The song's cue markers are set once and reused, so a change to them alters
// both pictures of the cue editor.
void SaveItemCueScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  const std::filesystem::path folder = std::filesystem::path(iInstance.GetRootFolder()) / "Music";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Paper Kites Over Fjord Road.wav").string();
  // The file is written before the item refers to it, and with the same length of 247 seconds that
  // SetDuration gets below, so the markers fit the waveform.
  WriteToneFile(file, 247.0);
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(file);
  item->SetTitle("Paper Kites Over Fjord Road");
  item->SetArtist("Liv Amundsen");
  item->SetDuration(247.0);
  item->SetItemType(pitMusic);
  item->SetCuePosition(ptCueIn, 0.42);
  item->SetCuePosition(ptRamp1, 14.8);
  item->SetCuePosition(ptHookIn, 61.25);
  item->SetCuePosition(ptHookOut, 76.5);
  item->SetCuePosition(ptOutro, 228.0);
  item->SetCuePosition(ptStartNext, -6.5);
  item->SetCuePosition(ptFadeOut, 239.0);
  item->SetCuePosition(ptCueOut, -2.2);

  // "Edit Attributes" with one control of every common kind.
  auto standard = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  DefineShotAttribute(iInstance, standard, "Album", akSingleLine);
  DefineShotAttribute(iInstance, standard, "Mood", akDropDownList, {"calm", "bright", "driving", "melancholic"});
  DefineShotAttribute(iInstance, standard, "Genres", akMultiCheck, {"Folk", "Pop", "Singer-Songwriter", "Nordic"});
  DefineShotAttribute(iInstance, standard, "Explicit", akCheck);
  DefineShotAttribute(iInstance, standard, "Released", akDate);
  DefineShotAttribute(iInstance, standard, "Track ID", akITunesTrackID);
  DefineShotAttribute(iInstance, standard, "Season", akSeason);
  DefineShotAttribute(iInstance, standard, "Notes", akMultiLine);
  {
    TEditAttributesForm editor(nullptr, iInstance, standard, nullptr, {"Winter", "Spring", "Summer", "Autumn"});
    // Works on a copy: the values below fill the editor, but the song's own attributes stay as
    // they were for the later windows.
    IStringsPtr values = item->GetAttributes()->Clone();
    values->SetValue("Album", "Fjord Road");
    values->SetValue("Mood", "bright");
    // Several choices are stored in one string, separated by semicolons; each part has to match
    // one of the values defined above.
    values->SetValue("Genres", "Folk;Nordic");
    values->SetValue("Released", "2025-09-12");
    values->SetValue("Track ID", "1781204455");
    values->SetValue("Season", "3");
    // Label and Composer aren't in the standard list, so the editor also has attributes to show
    // that no definition covers.
    values->SetValue("Label", "Kite Records");
    values->SetValue("Composer", "L. Amundsen");
    editor.SetValues(values);
    editor.SetItem(item);
    editor.resize(900, 620);
    iSave(editor, "edit-attributes-dialog");
  }

  // The cue editor as a window of its own, the markers under "All".
  const TShotsAudioLibrary audioLibrary;
  {
    TGraphicalCueEditorForm editor(nullptr, iInstance);
    // Put in place before SetItem, so the waveform has its analyzer when the song is loaded.
    UseShotsPeakAnalyzer(iInstance, *editor.Waveform());
    editor.SetItem(item);
    // Equal to the song's ptHookIn, so the position and the marker selected in the next line
    // coincide.
    editor.SetPosition(61.25);
    editor.AllMarkers()->SelectPositionType(ptHookIn);
    editor.resize(1000, 720);
    editor.show();
    AwaitCueWaveform(&editor);
    iSave(editor, "cue-editor-window");
    editor.close();
  }

  // The item dialog on its "Cue Editor" page.
  bool registered = false;
  // The page may already be registered in this instance. The check keeps it from being added
  // again, which could give the dialog the same page twice.
  for (const auto& c : iInstance.GetFactory().GetClasses(IEditPlaylistItemPageAdapter::IID))
    registered = registered || c->GetClassID() == "CueEditor";
  if (!registered) {
    TModuleDescription pages;
    DescribeCueEditorPage(pages);
    for (const auto& c : pages.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // Created after the registration, because the dialog gets its pages from the factory's classes.
  TEditPlaylistItemForm dialog(nullptr, iInstance, item, omFirst, false, false, true);
  dialog.show();
  // The first showing restores the remembered placement and the first page.
  dialog.resize(1000, 760);
  dialog.SetActivePage("CueEditor");
  // Both the page and the cast can come back null. The preparation is then skipped, and the dialog
  // is still saved below.
  if (auto* cue = dynamic_cast<TCueEditorEditPlaylistItemPageForm*>(dialog.FindPage("CueEditor"))) {
    if (auto* graphical = dynamic_cast<TGraphicalCueEditorForm*>(cue->Editor()))
      UseShotsPeakAnalyzer(iInstance, *graphical->Waveform());
    // Equal to the ptOutro marker selected in the next line, so this picture shows a later part of
    // the song than the one before.
    cue->Editor()->SetPosition(228.0);
    cue->Editor()->AllMarkers()->SelectPositionType(ptOutro);
    AwaitCueWaveform(cue->Editor());
  }
  iSave(dialog, "item-properties-cue-editor-page");
  dialog.close();
}

}  // namespace skarvel
