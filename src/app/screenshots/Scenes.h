#pragma once
// The scenes of the screenshot program: each file renders a family of
// windows in a realistic state; main.cpp makes the instance and calls them.
#include <functional>
#include <memory>
#include <string>

#include "Playlist/PlaylistTypes.h"

class QWidget;

namespace skarvel {

class IInstanceData;
class IMessageDialogService;
class ISQLConnection;
using ISQLConnectionPtr = std::shared_ptr<ISQLConnection>;
class TBaseSQLDBAccess;
class TWaveformDisplay;

// A station's morning playlist, as the playlist windows' shots show it.
struct TShotsSong {
  const char* Title;
  const char* Artist;
  TPlaylistItemType Type;
  TTimeValue Duration;
};

inline constexpr TShotsSong kMorningPlaylist[] = {
    {"Morning Show Opener", "", pitJingle, 12},
    {"Harbour Lights", "The Northern Quay", pitMusic, 214},
    {"Weather and Traffic", "Studio A", pitNews, 95},
    {"Paper Kites Over Fjord Road", "Liv Amundsen", pitMusic, 247},
    {"Sunday Drive", "Marla & The Lanterns", pitMusic, 198},
    {"Station ID Short", "", pitStationID, 6},
    {"Glass Houses", "Odd Remington", pitMusic, 231},
    {"Coastal Breakfast Promo", "", pitPromo, 30},
    {"After the Rain", "Helena Varga", pitMusic, 263},
    {"Slow Tide", "Benjamin Okafor", pitMusic, 205},
    {"Ad Break", "", pitAdvertising, 120},
    {"Open Windows", "The Ferry Boys", pitMusic, 189},
    {"Northbound", "Ida Lindqvist", pitMusic, 242},
    {"News on the Hour", "Studio A", pitNews, 180},
};

// Runs the GUI's events for the time given (the playout's threads report through them).
void RunShotsEvents(int iMilliseconds);
// The main window's place as a station that has used it keeps it: at the top
// left, iWidth × iHeight, not maximised (a first start opens maximised).
void SaveShotsMainWindowPlace(IInstanceData& iInstance, int iWidth, int iHeight);

using TSaveScreenshot = std::function<void(QWidget& iWidget, const std::string& iName)>;
// Enters the modules' windows into the instance's factory and renders each.
void SaveModuleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The cartwall window with a playing cart set and its dialogs; the cartwall
// runs on an instance of its own in a folder below iRootFolder.
void SaveCartwallScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The console remotes' windows.
void SaveConsoleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// Every browser with a station's music, and both looks of the browser host;
// on an instance of their own in a folder below iRootFolder.
void SaveBrowserScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The LED clock browser, the navigation-pane host in a skin of its own and
// the playlist window with expanded rows; below iRootFolder.
void SaveBrowsers2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// Progress bars, the waveform display, the progress panel and the player panels.
void SavePlayerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The playlist window with a playlist on air (light and dark), the text playlist list, and the
// playlist window with attribute columns, an underrun line and the overlay, and its rows' layout areas.
void SavePlaylistScreenshots(const TSaveScreenshot& iSave);
// The playlist view's context menu over a playlist on air, and each of its submenus.
void SavePlaylistMenuScreenshots(const TSaveScreenshot& iSave);
// The playlist window with its edit bar and waveform strip open, light and dark.
void SavePlaylistEditScreenshots(const TSaveScreenshot& iSave);
// A mono 44.1 kHz 16-bit file of a 440 Hz tone whose loudness swells and falls like music.
void WriteToneFile(const std::string& iFileName, double iSeconds);
// The database manager: main form, login, set-up, import and pickers.
void SaveDBManagerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The hour template editor, the template manager and the season dialogs.
void SaveTemplateScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The advertising page with a week of campaigns, the campaign editor, the
// advertising settings and the reports page over a day of play log.
void SaveAdvertisingScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The playlist calendar over a generated month and the scheduler's windows.
void SaveDBCalendarScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// "Playlist Import" over two read playlists split by duration, "Export
// Playlists" on a week of mornings and "Import Playlist Contents" with a week of day files.
void SaveDBBatchScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The MIDI, REST and network remotes' settings dialogs and the network synchronisation page.
void SaveRemoteFormScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Sonifex S0, AIRLAB, AIRENCE and MambaNet remotes' settings dialogs.
void SaveDeskRemoteScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Livewire GPIO remote and its GPI action, the WheatNet-IP mixer and BLADE and the VX telephone remote.
void SaveLivewireRemoteScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Ember+ remotes' windows.
void SaveEmberPlusScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Ember+ consumer dialog on its own connection; the cartwall's peak meters and the trigger's further actions.
void SaveEmberCartScreenshots(const std::string& iRootFolder, IInstanceData& iInstance, const TSaveScreenshot& iSave);
// A mono 44.1 kHz 16-bit WAV file of a 440 Hz tone that swells and falls like music.
void WriteToneFile(const std::string& iFileName, double iSeconds);
// The playout's main window over a playing playlist and cartwall, its menus,
// the tools window and the password prompt; in a folder below iRootFolder.
void SaveMainFormScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The playout's main window in a designed layout with every screen object of
// text, time and state, the layout designer with presets, the screen objects'
// settings dialogs and the remote control console; in a folder below iRootFolder.
void SaveDesignedLayoutScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The playout main window's dialogs (about, station clock, event scheduler)
// and its About menu with a user signed in; in a folder below iRootFolder.
void SaveMainForm2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The playout main window's Database button and menu after two libraries joined
// the database list; in a folder below iRootFolder.
void SaveDatabaseButtonScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// A dialog service that answers every message with its default, out of the pictures.
std::shared_ptr<IMessageDialogService> ShotsSilentDialogs();
// The playlist and item classes in the instance's factory, unless they are there
// (the rows of a library become items of them).
void RegisterShotsLibraryClasses(IInstanceData& iInstance);
// A new local library in the root folder, filled by iFill, and an
// administrator's access to it (default station "1").
std::shared_ptr<TBaseSQLDBAccess> OpenShotsLibrary(IInstanceData& iInstance, const std::string& iFilename,
                                                   const std::function<void(const ISQLConnectionPtr&)>& iFill);
// "Database Configuration", its editors and an SQL server database's settings.
void SaveDBAdminScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The item properties dialog's database pages and the attribute page's item picker, on a library of their own.
void SaveDBPagesScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The database manager with a preview playing half-way and the library import
// preview with both lists; in a folder below iRootFolder.
void SaveDBPreviewScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The database manager over several stations in groups: station tabs, the browser's
// artists and dated attribute values, the cue position and attribute columns.
void SaveDBLibraryScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The item properties dialog on each page, for a real file item.
void SaveItemDialogScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The waveform reads its peaks with the audio engine's analyzer, as in the
// program (the scenes' instance runs no engine of its own; the audio library
// must be started).
void UseShotsPeakAnalyzer(IInstanceData& iInstance, TWaveformDisplay& ioWaveform);
// The audio library for a scene, freed at the scope's end (after the windows declared later).
class TShotsAudioLibrary {
public:
  TShotsAudioLibrary();
  ~TShotsAudioLibrary();
  TShotsAudioLibrary(const TShotsAudioLibrary&) = delete;
  TShotsAudioLibrary& operator=(const TShotsAudioLibrary&) = delete;

private:
  bool fStarted;
};
// "Edit Attributes" with standard attributes filled in, the cue editor and the dialog's "Cue Editor" page.
void SaveItemCueScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// Mass Edit, the pages of the other item kinds, the cue data, attribute and automix rule dialogs, the small dialogs.
void SaveItemEditScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The cue editor's "Other" tab with track markers, the news container's content in its playlist editor.
void SaveItemListsScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The audio routing, device, processing and plug-in pages and dialogs; the
// audio engine runs on an instance of its own in a folder below iRootFolder.
void SaveAudioConfigScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The action dialogs, the event scheduler windows and the playlist import settings.
void SaveConfigcScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The encoder's status windows and connection dialogs, the air-check recorder and the file
// recorder, on an instance of their own in a folder below iRootFolder.
void SaveEncoderWindowScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The voice tracking configuration page.
void SaveVoiceTrackingScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// Every core configuration page, on an instance of its own in a folder below iRootFolder.
void SaveConfigPageScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The Oxygen and Art-Net remotes' dialogs, the matrix mixer window and every
// now-playing output's dialog, on an instance of their own in a folder below iRootFolder.
void SaveRemotes2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The hardware remotes' settings dialogs: boards, hotkeys, controllers, consoles, Stream Deck.
void SaveRemotes1Screenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The background scripts page, the attribute and automix editors with their dialogs and the
// mixer action dialog, on an instance of their own in a folder below iRootFolder.
void SaveConfig2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The user management window of a REST server's store with its user and group
// editors; the store is a file in a folder below iRootFolder.
void SaveUserManagementScreenshots(const std::string& iRootFolder, IInstanceData& iInstance,
                                   const TSaveScreenshot& iSave);
// The cue editor that PFL opens from a player panel, on a song with its markers set.
void SaveCuePFLScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The mix editor over three overlapping songs with their envelopes.
void SaveMixEditorScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);

}  // namespace skarvel
