// The cartwall window for the screenshot program: a station's jingle page of
// a 6 x 4 wall on the no-sound output, with carts playing (one blinking in
// its EOF warning), the same page in design mode, the slot and trigger
// dialogs of one of its carts and the page's NEXT sequence.
#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallItems.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"
#include "modules/Cartwall/GUI/EditCartwallPageForm.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// A 16-bit stereo 48 kHz tone, written as a WAV file.
void WriteShotsTone(const fs::path& iFile, double iSeconds, double iFrequency) {
  // The cast drops a fraction of a frame. The 10.5 s cart gives 504000 frames and 2016000 bytes of
  // sample data.
  const uint32_t frames = static_cast<uint32_t>(iSeconds * 48000);
  // A frame is 4 bytes: two channels of 16 bits.
  const uint32_t bytes = frames * 4;
  std::ofstream out(iFile, std::ios::binary);
  // Both helpers copy the value's bytes as they lie in memory. WAV fields are little-endian, so
  // the header relies on a machine with that byte order.
  auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file. The 36 are "WAVE" (4), the format
  // chunk with its header (24) and the header of the data chunk (8).
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
  put32(16);
  // Format 1 is uncompressed PCM, followed by the channel count.
  put16(1);
  put16(2);
  put32(48000);
  // Bytes per second, 192000. It has to agree with the rate, the frame size of 4 and the 16 bits
  // written around it.
  put32(48000 * 4);
  put16(4);
  put16(16);
  out.write("data", 4);
  put32(bytes);
  // The cast widens the count before it is doubled, so the product isn't limited to 32 bits where
  // size_t is larger.
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    // The peak of 8000 out of 32767 is about a quarter of full scale and fits int16_t with room to
    // spare.
    const auto value = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * iFrequency * f / 48000.0));
    // Left and right are interleaved and carry the same sample.
    samples[2 * f] = samples[2 * f + 1] = value;
  }
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}


// One row of the jingle page. Title also names the WAV file, Seconds sets both the length of the
// tone and the item's duration, and Play marks the carts that are started for the first picture.
struct TShotsCart {
  const char* Title;
  const char* Artist;
  double Seconds;
  TGridPoint Cell;
  bool Play;
};

}  // namespace

// Runs a local event loop that the timer ends after the given time. The scene uses it to wait for
// players to load, for carts to play on and for windows to repaint.
void RunShotsEvents(int iMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Writes the settings and tones, fills a page, then takes the pictures in an order that matters:
// the window with carts playing, the same window in design mode, and after a stop the dialogs.
// Everything that refers to the instance lives in the inner block, so it is released before
// Finalize.
void SaveCartwallScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "cartwall";
  fs::create_directories(root / "config");
  fs::create_directories(root / "carts");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // Six columns and four rows; the cells in the table below stay within X 0 to 5 and Y 0 to 3.
  std::ofstream(root / "config" / "Skarvel.ini") << "[Cartwall]\nPlayerCountX=6\nPlayerCountY=4\n";
  // Declared before the instance, so that it outlives it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  {
    ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
    ICartwallPageControlPtr page = cartwall->GetActivePage();
    page->SetCaption("Morning Show");
    // The order matters, because later steps address carts by their position here: 2 is the news
    // intro, 3 the weather sting, 4 the traffic bed, 10 "Coming Up Next", 12 the competition bed,
    // 13 the fanfare and 14 the birthday song. A cart put in between would shift them.
    const TShotsCart carts[] = {
        {"Station ID", "Skarvel FM", 40, {0, 0}, true},     {"Morning Show Opener", "", 30, {1, 0}, false},
        {"News Intro", "", 12, {2, 0}, true},               {"Weather Sting", "", 8, {3, 0}, false},
        {"Traffic Bed", "", 60, {4, 0}, false},             {"Sports Desk", "", 9, {5, 0}, false},
        {"Applause", "", 6, {0, 1}, false},                 {"Drum Roll", "", 5, {1, 1}, false},
        {"Laugh Track", "", 7, {2, 1}, true},               {"Air Horn", "", 3, {3, 1}, false},
        {"Coming Up Next", "Skarvel FM", 14, {4, 1}, false}, {"Ad Break Bumper", "", 5, {5, 1}, false},
        {"Competition Bed", "", 90, {0, 2}, false},         {"Winner Fanfare", "", 10.5, {1, 2}, true},
        {"Birthday Song", "", 20, {2, 2}, false},           {"Top of the Hour", "", 11, {0, 3}, false},
    };
    for (const TShotsCart& cart : carts) {
      const fs::path file = root / "carts" / (std::string(cart.Title) + ".wav");
      // The pitch follows the cell. The fanfare at {1, 2} gets 330 + 20 + 100 = 450 Hz.
      WriteShotsTone(file, cart.Seconds, 330 + 20 * cart.Cell.X + 50 * cart.Cell.Y);
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(file.string());
      item->SetTitle(cart.Title);
      item->SetArtist(cart.Artist);
      item->SetDuration(cart.Seconds);
      // AddPlaylistItems takes a playlist, so each cart travels in a list of its own and lands on
      // its own cell.
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(item);
      page->AddPlaylistItems(items, cart.Cell, false);
    }
    ICartwallItemListPtr cartSlots = page->GetItems();
    // The big bed over two cells.
    page->PositionItem(cartSlots->GetItem(14), {3, 2, 3, 2});
    page->PositionItem(cartSlots->GetItem(13), {2, 2, 2, 2});
    page->PositionItem(cartSlots->GetItem(12), {0, 2, 1, 2});
    auto news = cartSlots->GetItem(2);
    // The lambda is called on the spot, so the trigger is complete before it is added. Starting
    // the news fades out the traffic bed, which is referred to by its ID and not by its position.
    news->GetTriggers()->Add([&] {
      auto trigger = CreateInstanceObject<TCartwallTrigger>(*instance);
      trigger->SetCondition(tcOnStart);
      trigger->SetAction(taFadeOutItem);
      trigger->SetOtherItem(cartSlots->GetItem(4)->GetID());
      return trigger;
    }());
    // The counterpart at the end of the news: when it stops, the weather sting starts.
    news->GetTriggers()->Add([&] {
      auto trigger = CreateInstanceObject<TCartwallTrigger>(*instance);
      trigger->SetCondition(tcOnStop);
      trigger->SetAction(taStartItem);
      trigger->SetOtherItem(cartSlots->GetItem(3)->GetID());
      return trigger;
    }());
    // Gives the wall a second page; the variable page still refers to the first.
    cartwall->AddPage(false)->SetCaption("Specials");
    // A player counts as loaded once its state is psStopped, and one that isn't there yet holds
    // back the whole page.
    auto loaded = [&] {
      for (int i = 0; i < cartSlots->GetCount(); ++i)
        if (page->GetPlayerControl(i)->GetState() != psStopped) return false;
      return true;
    };
    // Waits at most 500 times 10 ms, about 5 s, and then carries on even if a player isn't ready.
    for (int wait = 0; wait < 500 && !loaded(); ++wait) RunShotsEvents(10);
    {
      TCartwallForm window(nullptr, true, cartwall, *instance);
      // Taller than its default, so that the carts show their progress bars.
      window.resize(1000, 640);
      window.show();
      // Slot i is matched with row i of the table. Four carts start: the station ID, the news
      // intro, the laugh track and the fanfare.
      for (int i = 0; i < cartSlots->GetCount(); ++i)
        if (carts[i].Play) page->GetPlayerControl(i)->Play();
      // Long enough for the 10.5 s fanfare to reach its EOF warning, and into a lit phase.
      RunShotsEvents(1200);
      page->SelectItem(cartSlots->GetItem(10));
      // With the 1200 ms before it, the picture comes about 1.5 s after the start, when the
      // fanfare has some 9 s left. Changing either wait also changes the blink phase that is
      // caught.
      RunShotsEvents(300);
      iSave(window, "cartwall-window-playing");
      // Switched while the carts are still playing, in the same window.
      window.SetDesignMode(true);
      window.PageForm()->SelectItem(cartSlots->GetItem(12));
      RunShotsEvents(100);
      iSave(window, "cartwall-window-design-mode");
      // Stops the players while the window still exists and gives it 100 ms to take in the change.
      cartwall->StopAllPlayers();
      RunShotsEvents(100);
    }
    // Both dialogs get the address of this struct, so it has to outlive them; they are reset below
    // before it goes out of scope.
    TCartwallConfigData data{cartwall, page, news};
    auto dialog = std::make_unique<TAudioCartwallItemConfigForm>(nullptr, *instance, news, &data);
    dialog->Load();
    // Ticked after Load, on top of what the dialog took from the cart.
    dialog->OptionsList()->item(2)->setCheckState(Qt::Checked);
    iSave(*dialog, "cart-settings-general-page");
    dialog->Pages()->setCurrentIndex(1);
    iSave(*dialog, "cart-settings-triggers-page");
    // The first trigger added, the one that fades out the traffic bed on start.
    auto trigger = news->GetTriggers()->GetItem(0);
    auto triggerDialog = std::make_unique<TCartwallTriggerConfigForm>(nullptr, *instance, trigger, &data);
    triggerDialog->Load();
    iSave(*triggerDialog, "edit-trigger-dialog");
    {
      // NEXT runs the news, the weather and the traffic bed in that order.
      IStringsPtr sequence = instance->GetFactory().CreateStrings();
      // The sequence holds the IDs of the carts, not their positions, and is set before the form
      // is built from the page.
      for (int i : {2, 3, 4}) sequence->Add(cartSlots->GetItem(i)->GetID());
      page->SetSequence(sequence);
      TEditCartwallPageForm properties(nullptr, page, *instance);
      iSave(properties, "cartwall-page-properties-dialog");
    }
    // The dialogs go before the players are stopped and the instance is finalized.
    dialog.reset();
    triggerDialog.reset();
    cartwall->StopAllPlayers();
  }
  instance->Finalize();
}

}  // namespace skarvel
