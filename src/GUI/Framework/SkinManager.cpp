/*
 * Keeps the colours and named sections of a skin in memory and answers colour, font and section
 * queries for the current mode. The text of a file or a string is split into lines and passed to
 * Load, which rebuilds the sections, the palette and the problem list under fMutex and then, with
 * the lock released, logs the problems and broadcasts the change. Base sections and a base colour
 * table, set from code, are the ground each load starts from. A change of mode stores the mode
 * first and then reloads, because the "Light" or "Dark" overlays are chosen while loading. The
 * free functions at the end reach the skin manager through the instance's modules.
 */
#include "GUI/Framework/SkinManager.h"

#include <QApplication>
#include <QStyle>
#include <QFont>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPalette>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Instance/core/BaseInstanceForm.h"
#include "Playlist/FileNames.h"

namespace skarvel {

// The cast gives null both for a null module and for one that does not implement IObservable, so
// callers test the result.
IObservablePtr ObservableOf(const ICoreGUIModulePtr& iModule) { return std::dynamic_pointer_cast<IObservable>(iModule); }

// The sender must be this very module, as other objects may send MSG_CHANGE too. DataCount is
// tested before DataAt(0) is read, and the value is tested as a bit set: 2 and 3 both match, 1
// does not.
bool IsItemTypeColorsChange(const ICoreGUIModulePtr& iModule, const TMessageRec& iMessage) {
  const IObservablePtr module = ObservableOf(iModule);
  return module && iMessage.MessageType == MSG_CHANGE && iMessage.Sender == module->GetObjectID() &&
         iMessage.DataCount() > 0 && (iMessage.DataAt(0).AsCardinal() & ICoreGUIModule::ITEM_TYPE_COLORS_CHANGE) != 0;
}

namespace {

// Swaps the red and blue bytes and leaves green in place: 0x37474F becomes 0x4F4737. The top byte
// is dropped.
constexpr uint32_t SkinHex(uint32_t iRGB) {
  // Written as #RRGGBB; stored with red in the low byte.
  return ((iRGB >> 16) & 0xFF) | (iRGB & 0xFF00) | ((iRGB & 0xFF) << 16);
}

// Each pair holds the light colour first and the dark one second, the order Load relies on when it
// indexes an entry by mode. Several light entries come from the system's colours, while the dark
// ones are fixed values.
TSkinColorTable MakeDefaultSkinColorTable() {
  const TColor btnFace = SystemColorToColor(syscolBtnFace);
  const TColor btnText = SystemColorToColor(syscolBtnText);
  const TColor inactiveCaption = SystemColorToColor(syscolInactiveCaption);
  auto hex = [](uint32_t iRGB) { return static_cast<TColor>(SkinHex(iRGB)); };
  TSkinColorTable table;
  auto& c = table.SkinColors;
  c[scButtonInactiveBackground] = {btnFace, hex(0x37474F)};
  c[scButtonInactiveText] = {btnText, hex(0xFFFFFF)};
  c[scButtonActiveBackground] = {hex(0xA6CAF0), hex(0x2A353B)};
  c[scButtonActiveText] = {btnText, hex(0xFFFFFF)};
  c[scButtonDisabledInactiveBackground] = {btnFace, hex(0x37474F)};
  c[scButtonDisabledInactiveText] = {btnText, hex(0xFFFFFF)};
  c[scButtonDisabledActiveBackground] = {hex(0xA6CAF0), hex(0x2A353B)};
  c[scButtonDisabledActiveText] = {btnText, hex(0xFFFFFF)};
  c[scButtonBorder] = {hex(0xC0C0C0), hex(0x263238)};
  c[scButtonBorderHover] = {hex(0x000000), hex(0x808080)};
  c[scWaveformInactive] = {hex(0xBDC3C7), hex(0x18232E)};
  c[scWaveformInactiveBorder] = {hex(0x808080), hex(0x808080)};
  c[scWaveformBackground] = {hex(0x18232E), hex(0x18232E)};
  c[scWaveformNormal] = {hex(0x27AE60), hex(0x27AE60)};
  c[scWaveformFocused] = {hex(0x2ECC71), hex(0x2ECC71)};
  c[scWaveformCue] = {hex(0x2C3E50), hex(0x2C3E50)};
  c[scWaveformPlayed] = {hex(0x34495E), hex(0x34495E)};
  c[scWaveformCueData] = {hex(0xFFFFFF), hex(0xFFFFFF)};
  c[scWaveformPosition] = {hex(0xC0C0C0), hex(0xC0C0C0)};
  c[scWaveformEnvelope] = {hex(0x808080), hex(0x808080)};
  c[scWaveformEnvelopeLine] = {hex(0xC0C0C0), hex(0xC0C0C0)};
  c[scWaveformEnvelopeBox] = {hex(0xFFFFFF), hex(0xFFFFFF)};
  c[scWaveformTimeline] = {hex(0xFFFFFF), hex(0xFFFFFF)};
  c[scWaveformTimelineBackground] = {hex(0x000000), hex(0x000000)};
  c[scWaveformTitleBackground] = {hex(0x000000), hex(0x000000)};
  c[scWaveformEmptySpace] = {btnFace, hex(0x2A353B)};
  c[scWaveformTimelineDivider] = {hex(0xFFFFFF), hex(0xFFFFFF)};
  c[scWaveformTitleDivider] = {hex(0xFFFFFF), hex(0xFFFFFF)};
  c[scWaveformWaveformDivider] = {hex(0x000000), hex(0x000000)};
  c[scPeakmeterEmptyBackground] = {hex(0xBDC3C7), hex(0x18232E)};
  c[scPeakmeterBackground] = {hex(0x2C3E50), hex(0x18232E)};
  c[scPeakmeterInactive] = {hex(0x808080), hex(0x808080)};
  c[scPeakmeterActive] = {hex(0x2ECC71), hex(0x2ECC71)};
  c[scPeakmeterHeadroom] = {hex(0xF1C40F), hex(0xF1C40F)};
  c[scPeakmeterOverload] = {hex(0xE74C3C), hex(0xE74C3C)};
  c[scPeakmeterClip] = {hex(0xFF0000), hex(0xFF0000)};
  c[scProgressBarIdle] = {btnFace, hex(0x2A353B)};
  c[scProgressBarBorder] = {hex(0x000000), hex(0x263238)};
  c[scProgressBarIdleBorder] = {hex(0x808080), hex(0x808080)};
  c[scProgressBarElapsed] = {hex(0x95A5A6), hex(0x18232E)};
  c[scProgressBarRemain] = {hex(0x2ECC71), hex(0x2ECC71)};
  c[scProgressBarOutro] = {hex(0x27AE60), hex(0x27AE60)};
  c[scProgressBarRamp1] = {hex(0xE74C3C), hex(0xE74C3C)};
  c[scProgressBarRamp2] = {hex(0xFF6600), hex(0xFF6600)};
  c[scProgressBarRamp3] = {hex(0xFFFF00), hex(0xFFFF00)};
  c[scProgressBarElapsedRamp] = {hex(0x808080), hex(0x808080)};
  c[scCartwallPlayerActive] = {hex(0xE74C3C), hex(0xE74C3C)};
  c[scCartwallPlayerInactive] = {hex(0xC0C0C0), hex(0x2A353B)};
  c[scCartwallPlayerPFL] = {hex(0xF1C40F), hex(0xF1C40F)};
  c[scCartwallPlayerDisabled] = {btnFace, hex(0x37474F)};
  c[scCartwallPlayerSelected] = {hex(0xC0392B), hex(0xC0392B)};
  c[scCartwallBackground] = {btnFace, hex(0x37474F)};
  c[scCartwallGrid] = {inactiveCaption, hex(0x2C3E50)};
  c[scTemplateItemRandom] = {hex(0x2ECC71), hex(0x27AE60)};
  c[scTemplateItemFixed] = {hex(0x9B59B6), hex(0x8E44AD)};
  c[scTemplateItemMusic] = {hex(0xF1C40F), hex(0xF39C12)};
  c[scTemplateItemMarker] = {hex(0x3498DB), hex(0x2980B9)};
  c[scTemplateItemAdvertising] = {hex(0x1ABC9C), hex(0x16A085)};
  c[scSelectPlaylistOK] = {hex(0x2ECC71), hex(0x27AE60)};
  c[scSelectPlaylistError] = {hex(0xE74C3C), hex(0xC0392B)};
  return table;
}

// The suffix of the overlay sections, as in "Colors.Dark". Every mode other than smDark counts as
// light.
const char* SkinModeKey(TSkinMode iMode) { return iMode == smDark ? "Dark" : "Light"; }

// Builds a new list on each call. The callers pass merged sections, in which no name occurs twice.
IConfigValuesPtr SkinSectionToValues(const std::vector<std::pair<std::string, std::string>>& iPairs) {
  auto values = TConfigStringList::Create();
  for (const auto& [name, value] : iPairs) values->WriteString(name, value);
  return values;
}

// The look of each mode: the toolkit's own style, and a dark palette over it.
void ApplyApplicationStyle(TSkinMode iMode) {
  // Captures the mode by value, since the lambda runs after this function has returned.
  auto apply = [iMode] {
    if (iMode == smDark) {
      QPalette dark;
      dark.setColor(QPalette::Window, QColor(0x37, 0x47, 0x4F));
      dark.setColor(QPalette::WindowText, Qt::white);
      dark.setColor(QPalette::Base, QColor(0x26, 0x32, 0x38));
      dark.setColor(QPalette::AlternateBase, QColor(0x2A, 0x35, 0x3B));
      dark.setColor(QPalette::Text, Qt::white);
      dark.setColor(QPalette::Button, QColor(0x37, 0x47, 0x4F));
      dark.setColor(QPalette::ButtonText, Qt::white);
      dark.setColor(QPalette::Highlight, QColor(0x70, 0x80, 0x90));
      dark.setColor(QPalette::HighlightedText, Qt::white);
      QApplication::setPalette(dark);
    } else {
      // Going back to light needs the style's standard palette set explicitly, otherwise the dark
      // one would stay.
      QApplication::setPalette(QApplication::style()->standardPalette());
    }
  };
  // Without a QApplication, as in a program that has no windows, there is no palette to set and
  // the call does nothing.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return;
  // Posted, never waited for: the caller may be a dispatch thread that the
  // GUI thread itself waits on.
  QMetaObject::invokeMethod(app, apply, Qt::QueuedConnection);
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference stays valid. The
// system colours in it are therefore those of that first call.
const TSkinColorTable& DefaultSkinColorTable() {
  static const TSkinColorTable table = MakeDefaultSkinColorTable();
  return table;
}

// Only works out the file's name; nothing is read until Reload. The palette gets the base table at
// once, so colours can be asked for before the first load.
TSkinManager::TSkinManager(IInstanceData* iInstance) : fInstance(iInstance), fBaseTable(DefaultSkinColorTable()) {
  fPalette.Table = fBaseTable;
  if (fInstance) fFilename = GetConfigFolder(*fInstance) + "skin.ini";
}

// The lock keeps a load on another thread from changing the palette during the lookup. The mutex
// is not recursive, so code that already holds it must not call this.
TColor TSkinManager::GetEffectiveColor(const TColorConfig& iConfig) {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetEffectiveColor(iConfig);
}

TColorPair TSkinManager::GetEffectiveColors(const TColorConfig& iConfig) {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetEffectiveColors(iConfig);
}

TColor TSkinManager::GetEffectiveColorForMode(const TColorConfig& iConfig, TSkinMode iMode) {
  std::lock_guard<std::mutex> guard(fMutex);
  // The qualified name is needed because the member of the same name hides the free function. For
  // the mode that is not current, the skin colours are those of the base table, since Load reads
  // the file's colours for the current mode only.
  return skarvel::GetEffectiveColorForMode(iConfig, iMode, fPalette.Table);
}

TColor TSkinManager::GetEffectiveColorFromString(const std::string& iText, TColor iDefault) {
  return GetEffectiveColor(TColorConfig::NewFromString(iText, TColorConfig(iDefault)));
}

// Name and size are optional, but the four style flags are always written: a font that was bold
// loses it when the configuration lacks fsBold. The fsBold group are bits, so they combine freely.
TColor TSkinManager::AssignFont(QFont& ioFont, const TFontConfig& iConfig) {
  if (!iConfig.Name.empty()) ioFont.setFamily(QString::fromStdString(iConfig.Name));
  if (iConfig.Size > 0) ioFont.setPointSize(iConfig.Size);
  ioFont.setBold(iConfig.Style & fsBold);
  ioFont.setItalic(iConfig.Style & fsItalic);
  ioFont.setUnderline(iConfig.Style & fsUnderline);
  ioFont.setStrikeOut(iConfig.Style & fsStrikeOut);
  return GetEffectiveColor(iConfig.Color);
}

// Measures a default-constructed font after AssignFont, so an empty name or a size of 0 yields the
// height of the application's default font.
int TSkinManager::GetFontHeight(const TFontConfig& iConfig) {
  QFont font;
  AssignFont(font, iConfig);
  return std::abs(QFontMetrics(font).height());
}

std::vector<std::string> TSkinManager::GetCustomColors() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.GetCustomColors();
}

TSkinMode TSkinManager::GetMode() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fPalette.Mode;
}

// Lays the plain section and then its overlay for the current mode over ioInto; sections that do
// not exist add nothing. The caller holds fMutex. Keys match without regard to ASCII case, and the
// last one wins even within one section: "Font=A" in [Playlist] and "font=B" in [Playlist.Dark]
// leave just "font=B" in dark mode, placed at the end.
void TSkinManager::MergeSectionLocked(TSection& ioInto, const std::string& iSection) const {
  for (const std::string& name : {iSection, iSection + "." + SkinModeKey(fPalette.Mode)}) {
    auto found = fSections.find(name);
    if (found == fSections.end()) continue;
    for (const auto& pair : found->second) {
      // A key of a later section replaces the earlier one wherever it stood.
      std::erase_if(ioInto, [&](const auto& iHeld) { return SameTextASCII(iHeld.first, pair.first); });
      ioInto.push_back(pair);
    }
  }
}

IConfigValuesPtr TSkinManager::GetSectionValues(const std::string& iSection) {
  return GetSectionValuesEx({iSection});
}

// In dark mode {"Playlist", "Playlist2"} is read as Playlist, Playlist.Dark, Playlist2,
// Playlist2.Dark, so a plain key of Playlist2 beats the dark overlay of Playlist. The lock covers
// only the merging; the list is built from the local copy.
IConfigValuesPtr TSkinManager::GetSectionValuesEx(const std::vector<std::string>& iSections) {
  TSection merged;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    for (const auto& section : iSections) MergeSectionLocked(merged, section);
  }
  // A copy: callers may change what they get.
  return SkinSectionToValues(merged);
}

// Load runs even when there is no file to read. With no lines it restores the base colours and
// base sections, so deleting the file and reloading undoes what it had set.
void TSkinManager::Reload() {
  std::vector<std::string> lines;
  std::ifstream file(fFilename, std::ios::binary);
  // A missing file is the built-in skin, not a fault. An older editor may
  // have saved it in Windows-1252, as any text file the program reads.
  if (!fFilename.empty() && file) {
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    lines = SplitLines(DecodeFileBytes(bytes));
  }
  Load(lines, fFilename);
}

void TSkinManager::LoadFromText(const std::string& iText) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text gives one empty line and "a\n"
  // gives "a" and "". Load skips the empty ones, and its line numbers still match the text.
  while (start <= iText.size()) {
    const size_t end = iText.find('\n', start);
    lines.push_back(iText.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Load(lines, "skin text");
}

// Starts from the base state each time, so nothing of the previous skin survives except the mode.
// Sections, palette and problems change under a single lock, so a reader sees either the old skin
// or the new one. Faulty lines are noted and skipped, and the rest still loads.
void TSkinManager::Load(const std::vector<std::string>& iLines, const std::string& iSource) {
  std::vector<std::string> problems;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    // Sections given in code stand until the file has one of the same name.
    fSections = fBaseSections;
    std::set<std::string> read;
    // Points into fSections. Adding further sections does not move the existing elements of a
    // std::map, so the pointer stays valid.
    TSection* current = nullptr;
    for (size_t i = 0; i < iLines.size(); ++i) {
      std::string line = iLines[i];
      // A UTF-8 byte order mark can stand only before the first line; left there, it would hide a
      // section header from the test below.
      if (i == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      line = Trim(line);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line.front() == '[') {
        // The shortest header is "[a]"; "[]" is refused. Clearing current makes the lines that
        // follow be reported as well, instead of landing in the section before.
        if (line.back() != ']' || line.size() < 3) {
          problems.push_back(iSource + " line " + std::to_string(i + 1) + ": not a section name: " + line);
          current = nullptr;
          continue;
        }
        // Section names are taken exactly as written: [colors] is not [Colors].
        const std::string name = line.substr(1, line.size() - 2);
        current = &fSections[name];
        // The first header of a name clears what code had given for it; a repeated header in the
        // same text adds to the section. With A=1 from code, [Playlist] B=2 and later [Playlist]
        // C=3 leave B=2 and C=3.
        if (read.insert(name).second) current->clear();
        continue;
      }
      // Splits at the first equals sign, so a value may contain more: "a=b=c" gives the name "a"
      // and the value "b=c". A line that starts with the sign has no name and is refused.
      const size_t equals = line.find('=');
      if (!current || equals == std::string::npos || equals == 0) {
        problems.push_back(iSource + " line " + std::to_string(i + 1) +
                           (current ? ": not a name=value line: " : ": a value outside any section: ") + line);
        continue;
      }
      current->emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }

    // Skin colours: the current mode's from [Colors] (with its overlay), the
    // other mode keeps its built-in colours.
    fPalette.Table = fBaseTable;
    const TSkinMode mode = fPalette.Mode;
    TSection colors;
    MergeSectionLocked(colors, "Colors");
    const IConfigValuesPtr colorValues = SkinSectionToValues(colors);
    // The entry still holds the base colour here and is passed as the default for its own key.
    for (int c = 0; c < SKIN_COLOR_COUNT; ++c) {
      const auto color = static_cast<TSkinColor>(c);
      const std::string key = TEnum<TSkinColor>::ToKey(color);
      TColor& entry = fPalette.Table.SkinColors[c][mode];
      entry = colorValues->ReadColor(key, entry);
    }
    // Custom colours: never a name of another custom colour.
    fPalette.Table.CustomColors.clear();
    TSection custom;
    MergeSectionLocked(custom, "CustomColors");
    // The overlay was merged before any value is parsed. A bad value in [CustomColors.Dark]
    // therefore drops that colour in dark mode; it does not fall back to the one in
    // [CustomColors].
    for (const auto& [name, value] : custom) {
      // Lines of the text never get this far without a name, but a section given through
      // SetSection may hold one.
      if (name.empty()) continue;
      TColorConfig config;
      if (!config.FromString(value) || config.Mode == cmUnknown) {
        problems.push_back(iSource + ": custom colour " + name + " is not a colour: " + value);
        continue;
      }
      fPalette.Table.CustomColors[name] = config;
    }
    fProblems = problems;
  }
  // Logging and broadcasting wait until the lock is released, since a receiver that asks for a
  // colour in response would otherwise block on fMutex. The local problem list is used for the
  // same reason.
  if (fInstance) {
    if (auto log = fInstance->GetSystemLog())
      for (const auto& problem : problems) log->Log(lcWarning, "Skin: skipped " + problem);
  }
  Changed();
}

std::vector<std::string> TSkinManager::GetLoadProblems() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fProblems;
}

// The mode must be stored before Reload, which picks the overlays by it, and the lock must be
// released, as Load takes it again. Reload goes back to the file, so a skin given through
// LoadFromText is replaced.
void TSkinManager::SetMode(TSkinMode iMode) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    if (fPalette.Mode == iMode) return;
    fPalette.Mode = iMode;
  }
  Reload();
  ApplyApplicationStyle(iMode);
}

// The table becomes both the palette in use and the base from which later loads start.
void TSkinManager::SetTable(const TSkinColorTable& iTable) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fBaseTable = iTable;
    fPalette.Table = iTable;
  }
  Changed();
}

// Stored twice: the base copy is restored by every load, and the other takes effect for section
// queries at once. No change is broadcast and the palette is not rebuilt, so a "Colors" section
// given here reaches the skin colours at the next load. iValues must not be null.
void TSkinManager::SetSection(const std::string& iSection, const IConfigValuesPtr& iValues) {
  std::lock_guard<std::mutex> guard(fMutex);
  TSection section;
  IStringsPtr lines = iValues->AsStrings();
  for (int i = 0; i < lines->GetCount(); ++i) section.emplace_back(lines->GetName(i), lines->GetValueFromIndex(i));
  fBaseSections[iSection] = section;
  fSections[iSection] = std::move(section);
}

// Must be called without fMutex held. A manager without an instance has nobody to tell.
void TSkinManager::Changed() {
  if (fInstance) BroadcastSkinChange(*fInstance);
}

void BroadcastSkinChange(IInstanceData& iInstance) {
  iInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_SKIN_CHANGE));
}

// A form without a message queue is left unsubscribed.
void FollowSkinChanges(TBaseInstanceForm& iForm) {
  if (TMessageQueue* queue = iForm.MessageQueue()) queue->SubscribeToMessage(MSG_SKIN_CHANGE);
}

// Throws when the module list or the core GUI module is absent, but returns null when the module
// is there and manages no skin. Callers have to handle both.
ISkinManagerPtr GetInstanceSkinManager(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, true));
  if (!module) throw Exception("Module not found");
  return module->GetSkinManager();
}

// Both a thrown exception and a null manager end in the defaults, so the caller always gets an
// object. That palette is new on each call and follows no later change of skin or mode.
ISkinColorsPtr GetInstanceSkinColors(IInstanceData& iInstance) {
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(iInstance)) return skin;
  } catch (const std::exception&) {
    // without the core GUI module: the defaults below
  }
  auto palette = std::make_shared<TSkinPalette>();
  palette->Table = DefaultSkinColorTable();
  return palette;
}

// Only a null manager gives the empty list; the exception for an absent module passes through to
// the caller.
IConfigValuesPtr GetSkinSectionValues(IInstanceData& iInstance, const std::string& iSection) {
  ISkinManagerPtr skin = GetInstanceSkinManager(iInstance);
  return skin ? skin->GetSectionValues(iSection) : TConfigStringList::Create();
}

}  // namespace skarvel
