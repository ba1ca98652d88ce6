// The item properties dialog for the screenshot program: a real file item
// (a tone file, title, artist, cue points, levels, attributes, timing and
// options, an embedded icon) shown on each of its pages.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cctype>
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemPages.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/Actions.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

void SaveItemDialogScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // The pages as the GUI's core module registers them, unless it did already.
  if (iInstance.GetFactory().GetClasses(IEditPlaylistItemPageAdapter::IID).empty()) {
    TModuleDescription pages;
    DescribeItemPages(pages);
    for (const auto& c : pages.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The item's action lists and the playout's own actions, which they offer under "Add...",
  // as the core module registers them.
  if (iInstance.GetFactory().GetClasses(IActionList::IID).empty()) {
    TFactoryRegistry lists;
    RegisterActionClasses(lists);
    for (const auto& c : lists.GetClasses(IActionList::IID)) iInstance.GetFactory().RegisterClass(IActionList::IID, c, 0);
  }
  if (iInstance.GetFactory().GetClasses(IAction::IID).empty()) {
    TModuleDescription actions;
    DescribeStandardActions(actions);
    for (const auto& c : actions.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  const std::filesystem::path folder = std::filesystem::path(iInstance.GetRootFolder()) / "Music";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "Morning Light.wav").string();
  WriteToneFile(file, 214.0);

  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(file);
  item->SetTitle("Morning Light");
  item->SetArtist("The Harbour Lights");
  item->SetDuration(214.0);
  item->SetItemType(pitMusic);
  item->SetEndType("F");
  item->SetExternalID("HL-0417");
  item->SetComment("Single edit, 2024 remaster.\nStation favourite for the breakfast show.");
  item->SetColor(0x00A5FF);
  {
    // The album sleeve embedded as the item's icon: a record on the colour of the item.
    QImage sleeve(96, 96, QImage::Format_ARGB32);
    sleeve.fill(QColor(255, 165, 0));
    QPainter painter(&sleeve);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 30, 30));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(48, 48), 38, 38);
    painter.setBrush(QColor(0, 128, 160));
    painter.drawEllipse(QPoint(48, 48), 12, 12);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    sleeve.save(&buffer, "PNG");
    item->SetIconData(TBytes(png.begin(), png.end()));
    item->SetIconFilename("coastline.png");
  }
  item->SetCuePosition(ptCueIn, 0.8);
  item->SetCuePosition(ptStartNext, 206.5);
  item->SetCuePosition(ptFadeOut, 207.0);
  item->SetCuePosition(ptCueOut, 212.0);
  item->SetLevel(ltPeak, -6.0);
  item->SetLevel(ltTruePeak, -5.8);
  item->SetLevel(ltLoudness, -14.2);
  item->SetMaxAge(1440);
  item->SetFadeDuration(1.5);
  item->SetAmplification(-1.25);
  item->SetTiming(timSoft);
  item->SetFixTime(7.5 / 24.0);
  item->SetFixTimeFrame(90);
  item->SetOptions({pioNoOverlap, pioFadeOnStop, pioLinked});
  IStringsPtr attributes = item->GetAttributes();
  attributes->SetValue("Album", "Coastline");
  attributes->SetValue("Year", "2024");
  attributes->SetValue("Mood", "bright");
  attributes->SetValue("Tempo", "fast");

  // The jingle bed stops when the song starts; the automation takes over after it.
  auto stopBed = CreateInstanceObject<TExecuteCommandAction>(iInstance);
  stopBed->SetCommand("CARTWALL 1 STOP");
  item->GetStartActions()->Add(stopBed);
  auto automation = CreateInstanceObject<TExecuteCommandAction>(iInstance);
  automation->SetCommand("AUTOMATION 1 ON");
  item->GetStopActions()->Add(automation);

  TEditPlaylistItemForm dialog(nullptr, iInstance, item, omFirst, false, false, true);
  for (auto* page : dialog.VisiblePages()) {
    dialog.SetActivePage(page->PageID());
    std::string name = page->PageID();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    iSave(dialog, "item-properties-" + name + "-page");
  }
  dialog.close();
}

}  // namespace skarvel
