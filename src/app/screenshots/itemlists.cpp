// The lists the item editors keep inside an item, for the screenshot program:
// the cue editor's "Other" tab with a live recording's track markers and an
// action list, one marker selected, and the news container's content in its
// playlist editor with a story selected.
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/PlaylistEditorForm.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueData.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Builds a story as a file item. The title goes into the path unchanged, spaces included: "Ferry
// Strike Ends" gives "/srv/news/0900/Ferry Strike Ends.flac".
IPlaylistItemPtr NewsStory(IInstanceData& iInstance, const TShotsSong& iStory) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename("/srv/news/0900/" + std::string(iStory.Title) + ".flac");
  item->SetTitle(iStory.Title);
  item->SetArtist(iStory.Artist);
  item->SetItemType(iStory.Type);
  item->SetDuration(iStory.Duration);
  return item;
}

}  // namespace

// Takes two separate pictures. The cue editor's item points to a real tone file, written first
// because the waveform's peaks are computed from audio. The news stories in the second part carry
// only made-up paths.
void SaveItemListsScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  const std::filesystem::path folder = std::filesystem::path(iInstance.GetRootFolder()) / "Music";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Harbour Session Live.wav").string();
  WriteToneFile(file, 312.0);
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(file);
  item->SetTitle("Harbour Session (Live)");
  item->SetArtist("The Lantern Keepers");
  item->SetDuration(312.0);
  item->SetItemType(pitMusic);
  item->SetCuePosition(ptCueIn, 1.2);
  item->SetCuePosition(ptFadeOut, 305.0);
  struct TShotTrack {
    double At;
    const char* Title;
  };
  // The positions rise and stay within the 312 of the recording; the first one equals the cue-in
  // at 1.2.
  for (const TShotTrack& track : {TShotTrack{1.2, "Salt on the Rope"}, TShotTrack{74.5, "Lighthouse Waltz"},
                                  TShotTrack{151.25, "North Wind Reel"}, TShotTrack{236.8, "Harbour Lights"}}) {
    auto marker = CreateInstanceObject<TTrackCueDataItem>(iInstance, track.At);
    marker->SetTitle(track.Title);
    marker->SetArtist("The Lantern Keepers");
    marker->SetItemType(pitMusic);
    item->GetCueData()->Add(marker);
  }
  item->GetCueData()->Add(CreateInstanceObject<TActionsCueDataItem>(iInstance, 298.0));
  // The markers a user may add, as the core offers them.
  if (iInstance.GetFactory().GetClasses(IAddableCueDataItem::IID).empty()) {
    // The register functions fill a registry, so a local one collects the classes, and only those
    // for IAddableCueDataItem are passed on to the instance's factory.
    TFactoryRegistry markers;
    RegisterCueDataClasses(markers);
    RegisterActionsCueDataItem(markers);
    for (const auto& c : markers.GetClasses(IAddableCueDataItem::IID))
      iInstance.GetFactory().RegisterClass(IAddableCueDataItem::IID, c, 0);
  }
  {
    // Not used by name again. Being declared before the editor, it is destroyed after it and so is
    // there for the editor's whole life.
    const TShotsAudioLibrary audioLibrary;
    TGraphicalCueEditorForm editor(nullptr, iInstance);
    // Set before SetItem, so that the analyzer is in place when the waveform gets its item.
    UseShotsPeakAnalyzer(iInstance, *editor.Waveform());
    editor.SetItem(item);
    editor.SetPosition(151.25);
    editor.resize(1000, 720);
    editor.show();
    // Finds the tab by its literal caption. If no tab is called "Other", the current one stays.
    for (int tab = 0; tab < editor.Tabs()->count(); ++tab)
      if (editor.Tabs()->tabText(tab) == "Other") editor.Tabs()->setCurrentIndex(tab);
    // Index 2 is the third row, so the list needs at least three. In order of position that is
    // "North Wind Reel" at 151.25, the place the editor was just set to.
    editor.SelectCueData(editor.CueDataRows().at(2));
    // The waveform's peaks come from a worker: a few seconds at most for them.
    for (int round = 0; round < 200; ++round) {
      // At most 200 rounds of 20 make 4000, the few seconds meant above. Each round lets events
      // through first and then prepares the waveform again with what has arrived. If the peaks are
      // still incomplete after the last round, the picture is taken all the same.
      RunShotsEvents(20);
      editor.Waveform()->Prepare();
      if (!editor.Waveform()->IsDataIncomplete()) break;
    }
    editor.UpdateDisplays();
    iSave(editor, "cue-editor-other-markers");
    editor.close();
  }

  auto news = CreateInstanceObject<TNewsContainerPlaylistItem>(iInstance);
  news->SetTitle("News at Nine");
  for (const TShotsSong& story : {TShotsSong{"Headlines", "Newsroom", pitNews, 95},
                                 TShotsSong{"Harbour Expansion Approved", "Mara Lind", pitNews, 74},
                                 TShotsSong{"Ferry Strike Ends", "Jonas Berg", pitNews, 62},
                                 TShotsSong{"Weather", "Weather Desk", pitNews, 45},
                                 TShotsSong{"Traffic", "Traffic Desk", pitNews, 30}})
    news->GetContent()->Add(NewsStory(iInstance, story));
  TEditPlaylistItemForm dialog(nullptr, iInstance, news, omFirst, false, false, true);
  dialog.show();
  dialog.resize(900, 620);
  dialog.SetActivePage("NewsContainer");
  // A dynamic_cast of a null pointer gives null, so this one test covers both a page not found and
  // a page of another type. Item 1 is the second story, "Harbour Expansion Approved".
  if (auto* page = dynamic_cast<TNewsContainerEditPlaylistItemPageForm*>(dialog.FindPage("NewsContainer")))
    page->Editor()->SelectItems({page->Editor()->List()->GetItem(1)});
  // Lets the new size, page and selection take effect on screen before the picture.
  RunShotsEvents(100);
  iSave(dialog, "item-properties-news-container-content-editor");
  dialog.close();
}

}  // namespace skarvel
