#pragma once
// The windows of modules' GUI folders for the screenshot program.
#include <functional>
#include <string>

class QWidget;

namespace skarvel {

class IInstanceData;

using TSaveScreenshot = std::function<void(QWidget& iWidget, const std::string& iName)>;
// Enters the modules' windows into the instance's factory and renders each.
void SaveModuleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The cartwall window with a playing cart set and its dialogs; the cartwall
// runs on an instance of its own in a folder below iRootFolder.
void SaveCartwallScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);
// The console remotes' windows.
void SaveConsoleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// Progress bars, the waveform display, the progress panel and the player panels.
void SavePlayerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The playlist window with a playlist on air (light and dark) and the text playlist list.
void SavePlaylistScreenshots(const TSaveScreenshot& iSave);
// The database manager: main form, login, set-up, import and pickers.
void SaveDBManagerScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Ember+ remotes' windows.
void SaveEmberPlusScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// A mono 44.1 kHz 16-bit WAV file of a 440 Hz tone that swells and falls like music.
void WriteToneFile(const std::string& iFileName, double iSeconds);
// The item properties dialog on each page, for a real file item.
void SaveItemDialogScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// Every core configuration page, on an instance of its own in a folder below iRootFolder.
void SaveConfigPageScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave);

}  // namespace skarvel
