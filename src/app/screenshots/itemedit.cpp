// Item editing for the screenshot program: "Mass Edit" over part of the
// morning playlist, the item properties pages of live feeds, streams and
// containers, the cue data, standard attribute and automix rule dialogs, and
// the small dialogs.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Framework/Translate.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/CueData.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/RegionContainerPlaylistItem.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/StreamPlaylistItem.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Builds a file item from one row of a song table. The path is derived from the title, with each
// space turned into an underscore: "News Bed Calm" gives "/srv/music/News_Bed_Calm.flac". Nothing
// here creates or opens that file, so the duration has to come from the row.
IPlaylistItemPtr ShotSong(IInstanceData& iInstance, const TShotsSong& iSong) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  std::string file = iSong.Title;
  std::replace(file.begin(), file.end(), ' ', '_');
  item->SetFilename("/srv/music/" + file + ".flac");
  item->SetTitle(iSong.Title);
  item->SetArtist(iSong.Artist);
  item->SetItemType(iSong.Type);
  item->SetDuration(iSong.Duration);
  return item;
}

// Opens the properties dialog on one item, brings the page with the given ID to the front and
// passes the dialog to iSave under iName. iPrepare runs once the page is active and just before
// the picture, so it can reach widgets inside that page.
void SaveItemPage(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const std::string& iPageID,
                  const std::string& iName, const TSaveScreenshot& iSave,
                  const std::function<void(TEditPlaylistItemForm&)>& iPrepare = nullptr) {
  TEditPlaylistItemForm dialog(nullptr, iInstance, iItem, omFirst, false, false, false);
  dialog.resize(760, 560);
  // The dialog settles its first page when it shows; the page wanted comes after.
  dialog.show();
  // Gives the events queued by show() time to run. Without this the dialog's own choice of a first
  // page could come after SetActivePage and replace the page wanted.
  RunShotsEvents(50);
  dialog.SetActivePage(iPageID);
  // The default argument leaves the function empty, and calling an empty std::function throws,
  // hence the test.
  if (iPrepare) iPrepare(dialog);
  iSave(dialog, iName);
  dialog.close();
}

// Takes the picture of an object's settings form. The form is found through the adapter registered
// for the object, so one helper serves cue data, attributes and automix rules. An object without
// an adapter gives no picture and no error. iTab counts from 0 and matters only to the cue data
// forms.
void SaveConfigObjectDialog(IInstanceData& iInstance, const IInterfacePtr& iObject, const std::string& iName,
                            const TSaveScreenshot& iSave, int iTab = 0) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
  if (!adapter) return;
  // The form is created without a parent, so the unique_ptr owns it and deletes it on return.
  // iSave has to be done with the form by then.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
  // The form's own hint wins where it is larger than 520 by 440: a hint of 600 by 300 gives 600 by
  // 440.
  form->resize(std::max(form->sizeHint().width(), 520), std::max(form->sizeHint().height(), 440));
  if (auto* cue = dynamic_cast<TBaseCueDataItemConfigForm*>(form.get())) cue->Tabs()->setCurrentIndex(iTab);
  iSave(*form, iName);
}

}  // namespace

// Registers what the factory lacks, then takes the pictures in blocks, so that the items and forms
// of one block are gone before the next begins. Registration has to come first, since
// SaveConfigObjectDialog silently skips an object whose form it cannot find.
void SaveItemEditScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  IFactory& factory = iInstance.GetFactory();
  // The pages and dialogs as the GUI's core module registers them, unless it did already.
  TModuleDescription d;
  // The Describe calls only collect classes in d. The factory stays as it was until the loop at
  // the end of this step, so all the tests see its state on entry.
  if (factory.GetClasses(IEditPlaylistItemPageAdapter::IID).empty()) DescribeItemPages(d);
  bool kindPages = false;
  // A filled list is not proof enough here, because the general pages and the kind pages share one
  // interface ID. The "LiveFeed" page serves as the sign that the whole group of kind pages is
  // there.
  for (const auto& c : factory.GetClasses(IEditPlaylistItemPageAdapter::IID))
    kindPages = kindPages || c->GetClassID() == "LiveFeed";
  if (!kindPages) DescribeItemKindPages(d);
  // Probes with a throwaway attribute: if a form is found for it, the whole group of cue data
  // forms counts as registered.
  if (!FindConfigFormAdapter(iInstance, CreateInstanceObject<TStandardAttribute>(iInstance))) DescribeCueDataConfigForms(d);
  // When all the groups were there already, d is empty and this loop does nothing.
  for (const auto& c : d.Classes) factory.RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);

  // Mass Edit over five songs of the morning: one artist shared, the titles not.
  {
    IPlaylistPtr songs = factory.CreatePlaylist();
    // These are positions in the shared morning table, counted from 0. Reordering that table
    // changes which songs appear here and whether two of them still share an artist.
    for (int i : {1, 3, 4, 6, 8}) songs->Add(ShotSong(iInstance, kMorningPlaylist[i]));
    for (int i = 0; i < songs->GetCount(); ++i) {
      // Songs 0, 2 and 4 become "calm", 1 and 3 "bright", so the selection disagrees on its mood,
      // while all five agree on the end type "F".
      songs->GetItem(i)->GetAttributes()->SetValue("Mood", i % 2 ? "bright" : "calm");
      songs->GetItem(i)->SetEndType("F");
    }
    TMassEditItemForm form(nullptr, nullptr, false, songs, iInstance);
    form.resize(940, 600);
    // setEditText fills the edit field of the combo box as typing would, without adding an entry
    // to its list.
    form.AttributeNameBox()->setEditText("Mood");
    form.AttributeValueBox()->setEditText("bright");
    form.ChooseColor(0x00A5FF);
    form.AmplificationEdit()->setValue(-1.5);
    iSave(form, "mass-edit-dialog");
    // The callback moves the item it is given from the end type "F" set above to "C" and ignores
    // the progress indicator. The second picture follows on the same form, so it shows what
    // applying leaves on screen.
    form.ApplyToItems([](const IPlaylistItemPtr& iItem, const IProgressIndicatorPtr&) { iItem->SetEndType("C"); },
                      acNoErrors);
    iSave(form, "mass-edit-dialog-applied");
    form.close();
  }

  // The item kinds' pages.
  {
    auto feed = CreateInstanceObject<TFiniteLiveFeedPlaylistItem>(iInstance);
    feed->SetTitle("Studio B Interview");
    feed->SetDuration(900);
    feed->SetRecordDeviceIndex(2);
    feed->SetDelay(1.5);
    feed->SetFadeIn(2);
    feed->SetSilenceDetection(20);
    // From here on each item is paired by hand with the ID of the page for its kind. The ID is
    // plain text, so the compiler does not notice a wrong one.
    SaveItemPage(iInstance, feed, "LiveFeed", "item-properties-live-feed-page", iSave);

    auto stream = CreateInstanceObject<TStreamPlaylistItem>(iInstance);
    stream->SetTitle("Network News Feed");
    stream->SetDuration(300);
    stream->SetURL("https://streams.example.org/network-news.mp3");
    stream->SetTimeout(30);
    stream->SetFadeIn(1);
    stream->SetSilenceDetection(15);
    SaveItemPage(iInstance, stream, "Stream", "item-properties-stream-page", iSave);

    auto block = CreateInstanceObject<TContainerPlaylistItem>(iInstance);
    block->SetTitle("Breakfast Block");
    for (int i : {0, 1, 2, 3, 5}) block->GetPlaylist()->Add(ShotSong(iInstance, kMorningPlaylist[i]));
    SaveItemPage(iInstance, block, "Container", "item-properties-container-page", iSave);

    auto hooks = CreateInstanceObject<TAutoHookContainerPlaylistItem>(iInstance);
    hooks->SetTitle("Coming Up Hooks");
    hooks->SetCount(4);
    SaveItemPage(iInstance, hooks, "AutoHookContainer", "item-properties-hook-container-page", iSave);

    auto folder = CreateInstanceObject<TAutoFileContainerPlaylistItem>(iInstance);
    folder->SetTitle("Latest Promos");
    folder->SetFolder("/srv/audio/promos");
    folder->SetPattern("promo_*.wav");
    folder->SetItemCount(3);
    folder->SetSortKey(skDate);
    folder->SetSortOrder(soDescending);
    folder->SetImportTasks({fitSMD, fitTags, fitDuration, fitLoudness});
    SaveItemPage(iInstance, folder, "AutoFileContainer", "item-properties-auto-file-container-page", iSave);

    auto news = CreateInstanceObject<TNewsContainerPlaylistItem>(iInstance);
    news->SetTitle("News at Nine");
    // Index 13 needs a morning table of at least 14 entries.
    for (int i : {2, 13}) news->GetContent()->Add(ShotSong(iInstance, kMorningPlaylist[i]));
    // Opener, bed and closer are set by role and stay apart from the stories in GetContent(). The
    // braces fill a song row in the order title, artist, type, duration.
    news->SetItem(ncirOpener, ShotSong(iInstance, {"News Opener", "Station Voice", pitJingle, 8}));
    news->SetItem(ncirMusicBed, ShotSong(iInstance, {"News Bed Calm", "Library", pitBed, 240}));
    news->SetItem(ncirCloser, ShotSong(iInstance, {"News Closer", "Station Voice", pitJingle, 5}));
    SaveItemPage(iInstance, news, "NewsContainer", "item-properties-news-container-page", iSave);
    // The same item and page again, in a new dialog. The callback turns to the second tab of the
    // first tab widget found below the page. If the page or the tabs are not found, the picture is
    // still taken, with the page as it opened.
    SaveItemPage(iInstance, news, "NewsContainer", "item-properties-news-container-imaging-page", iSave,
                 [](TEditPlaylistItemForm& iDialog) {
                   if (auto* page = iDialog.FindPage("NewsContainer"))
                     if (auto* tabs = page->findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
                 });

    auto regions = CreateInstanceObject<TRegionContainerPlaylistItem>(iInstance);
    regions->SetTitle("Regional Ads 08:30");
    // One row for each region. The array is fixed at three spots a row, so shorter rows are padded
    // with an entry of duration 0. The regions add up to 30 + 60 + 90 = 180, 60 + 119 = 179 and 30
    // + 90 = 120, so they differ in length.
    const TShotsSong spots[3][3] = {
        {{"Harbour Bakery", "", pitAdvertising, 30}, {"Quay Motors", "", pitAdvertising, 60}, {"Fjord Dental", "", pitAdvertising, 90}},
        {{"North Market", "", pitAdvertising, 60}, {"Lantern Cinema", "", pitAdvertising, 119}, {"", "", pitUnknown, 0}},
        {{"City Library", "", pitAdvertising, 30}, {"Ferry Line", "", pitAdvertising, 90}, {"", "", pitUnknown, 0}}};
    // Rows count from 0 but regions from 1, hence r + 1. The test on the duration drops the
    // padding entries, so a real spot needs a duration above 0.
    for (int r = 0; r < 3; ++r)
      for (const auto& spot : spots[r])
        if (spot.Duration > 0) regions->GetContent(static_cast<uint8_t>(r + 1))->Add(ShotSong(iInstance, spot));
    regions->SetAutoFillMethod(afmFillerFadeOut);
    // The bed's 120 is more than the largest difference between the regions, 180 - 120 = 60.
    regions->SetFiller(ShotSong(iInstance, {"Ad Break Filler Bed", "Library", pitBed, 120}));
    SaveItemPage(iInstance, regions, "RegionContainer", "item-properties-region-container-page", iSave);
  }

  // Cue data, standard attribute and automix rule dialogs.
  {
    auto track = CreateInstanceObject<TTrackCueDataItem>(iInstance);
    track->SetPosition(83.5);
    track->SetTitle("Paper Kites Over Fjord Road");
    track->SetArtist("Liv Amundsen");
    track->SetFilename("/srv/music/Paper_Kites_Over_Fjord_Road.flac");
    track->SetDatabaseID("10482");
    track->SetItemType(pitMusic);
    IStringsPtr attributes = TStringsAdapter::Create();
    attributes->SetValue("Album", "Coastline");
    attributes->SetValue("Year", "2023");
    attributes->SetValue("Mood", "bright");
    attributes->SetValue("Explicit", "yes");
    track->SetAttributes(attributes);
    // The station's standard attributes get their controls; the other names stay in the grid.
    IStandardAttributeListPtr standard = iInstance.GetStandardAttributes();
    // Remembers just the definitions added here, so that the cleanup leaves the station's own ones
    // in the list.
    std::vector<IInterfacePtr> defined;
    // "Mood" and "Explicit" are also set on the track, "Recorded" is not. "Album" and "Year" are
    // on the track but get no definition here.
    for (const auto& [name, kind] : std::vector<std::pair<std::string, TAttributeKind>>{
             {"Mood", akDropDownList}, {"Explicit", akCheck}, {"Recorded", akDate}}) {
      // Skips names the station has defined already, and every name when there is no list. In that
      // second case defined stays empty, so the Remove loop never touches the null pointer.
      if (!standard || standard->FindByName(name)) continue;
      auto definition = CreateInstanceObject<TStandardAttribute>(iInstance);
      definition->SetName(name);
      definition->SetKind(kind);
      if (kind == akDropDownList)
        for (const char* value : {"calm", "bright", "energetic"}) definition->GetValues()->Add(value);
      standard->Add(definition);
      defined.push_back(definition);
    }
    SaveConfigObjectDialog(iInstance, track, "edit-cue-data-dialog", iSave);
    SaveConfigObjectDialog(iInstance, track, "edit-cue-data-dialog-attributes", iSave, 1);
    // Has to wait until both pictures are taken, as the dialogs need the definitions while they
    // are open.
    for (const auto& definition : defined) standard->Remove(definition);

    auto actions = CreateInstanceObject<TActionsCueDataItem>(iInstance);
    actions->SetPosition(125.25);
    auto command = CreateInstanceObject<TExecuteCommandAction>(iInstance);
    command->SetCommand("CARTWALL 1 START");
    actions->GetActions()->Add(command);
    SaveConfigObjectDialog(iInstance, actions, "edit-cue-data-dialog-actions", iSave, 1);

    // This attribute is edited on its own and never joins the standard list, so there is nothing
    // to remove afterwards.
    auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
    attribute->SetName("Mood");
    attribute->SetKind(akDropDownList);
    for (const char* value : {"calm", "bright", "energetic", "melancholic"}) attribute->GetValues()->Add(value);
    SaveConfigObjectDialog(iInstance, attribute, "edit-standard-attribute-dialog", iSave);

    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(iInstance);
    rule->SetItem1Types({pitSweeper, pitJingle, pitDrop, pitStationID});
    rule->SetItem2Types({pitMusic});
    rule->SetDuckLevel(-9);
    rule->SetFadeDuration(250);
    rule->SetMargin(500);
    rule->SetCueMargin(1500);
    rule->SetPlacement(ampEnd);
    SaveConfigObjectDialog(iInstance, rule, "edit-auto-mix-rule-dialog", iSave);
  }

  // The small dialogs.
  {
    IStringsPtr history = TStringsAdapter::Create();
    history->AddStringArray({"https://streams.example.org/network-news.mp3", "https://radio.example.net/jazz.aac",
                             "http://10.0.4.12:8000/studio-b"});
    // Has to be written before the query form is created: the form gets only the key "StreamURLs"
    // and the instance, not the list itself.
    iInstance.GetConfig()->WriteSectionItems("preferences", "StreamURLs", history);
    TInputQueryHistoryForm query(nullptr, "", Translate("Enter URL"), Translate("New Stream"), "StreamURLs", iInstance);
    iSave(query, "new-stream-dialog");
    query.close();

    TEditStringsValuesForm values(nullptr);
    values.setWindowTitle(QStringLiteral("Connection Parameters"));
    IStringsPtr lines = TStringsAdapter::Create();
    lines->AddValue("Host", "studio-a.local");
    lines->AddValue("Port", "5001");
    lines->AddValue("Channel", "3");
    // This dialog takes its lines directly, without an instance or a configuration key, so they
    // are filled in first.
    values.SetStrings(lines);
    iSave(values, "edit-strings-values-dialog");
    values.close();
  }
}

}  // namespace skarvel
