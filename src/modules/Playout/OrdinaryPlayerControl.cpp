/*
 * Sets up a playlist's player from its configuration section and mirrors its state into the logic
 * engine. The constructor forms the command and parameter prefixes, AfterMessageQueueCreated
 * declares the parameters, DoUpdate refreshes them, and DoSetLogicParameter takes a written PFL
 * value back in. Indexes count from 0 in section names but from 1 in commands and parameter names.
 * Without a logic engine nothing is published.
 */
#include "modules/Playout/OrdinaryPlayerControl.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"

namespace skarvel {

namespace {

const char* const kOrdinaryPlayerColors[] = {"Red", "Blue", "Yellow", "Green"};

// Index 0 gives "A" and 25 gives "Z"; from 26 on the number itself is the name.
std::string OrdinaryPlayerDefaultName(int iIndex) {
  return iIndex >= 0 && iIndex < 26 ? std::string(1, static_cast<char>('A' + iIndex)) : std::to_string(iIndex);
}

}  // namespace

std::string PlayerCommandID(int iPlaybackControlIndex, int iIndex) {
  return "PLAYER " + std::to_string(iPlaybackControlIndex + 1) + "-" + std::to_string(iIndex + 1);
}

TOrdinaryPlayerControl::TOrdinaryPlayerControl(IInstanceData& iInstance, int iPlaybackControlIndex, int iIndex,
                                               IMutexPtr iMutex)
    : TPlayerControl(iInstance, iIndex), fPlaybackControlIndex(iPlaybackControlIndex) {
  if (iMutex) SetSharedLock(std::move(iMutex));
  fPlayerType = ptOrdinaryPlayer;
  fParentIndex = iPlaybackControlIndex;
  fRuntimeOptions = TEnumSet<TPlayerControlOptions>::AllValues();
  fCommandID = PlayerCommandID(iPlaybackControlIndex, iIndex);
  fLogicEnginePrefix = "Playlist/Playlist " + std::to_string(iPlaybackControlIndex + 1) + "/Players/Player " +
                       std::to_string(iIndex + 1) + "/";
  fAutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
  fEOFWarning = 0;
  if (IConfigurationPtr config = Instance().GetConfig()) {
    // Must stay the same string as DeviceConfigID builds, since settings and routing share the
    // name. The second player of the first playlist has "Player0_1".
    const std::string section = "Player" + std::to_string(iPlaybackControlIndex) + "_" + std::to_string(iIndex);
    fEOFWarning = config->ReadInteger("Skarvel", section, "EOFWarning", 0);
    fCaption = config->ReadString("Skarvel", section, "Name", OrdinaryPlayerDefaultName(iIndex));
    // The four colors repeat, so index 4 is "Red" again. The index must not be negative, or the
    // lookup leaves the array.
    fColor = config->ReadString("Skarvel", section, "Color", kOrdinaryPlayerColors[iIndex % 4]);
    fOptions = TEnumSet<TPlayerControlOptions>::FromConfig(config, "Skarvel", section, DEFAULT_PLAYER_CONTROL_OPTIONS);
    // The setting counts thousandths: 1500 gives 1.5. The divisor 1000.0 keeps the fraction that
    // an integer division would drop.
    fFadeDuration = config->ReadInteger("Skarvel", section, "FadeDuration", 0) / 1000.0;
    fAutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
        config->ReadString("Skarvel", section, "AutoLoadItemTypes", ""), TEnumSet<TPlaylistItemTypes>::AllValues());
  } else {
    // Without a configuration only name and color are chosen here; options and fade duration keep
    // what the base class gave them.
    fCaption = OrdinaryPlayerDefaultName(iIndex);
    fColor = kOrdinaryPlayerColors[iIndex % 4];
  }
}

std::string TOrdinaryPlayerControl::DeviceConfigID() {
  return "Player" + std::to_string(fPlaybackControlIndex) + "_" + std::to_string(fIndex);
}

void TOrdinaryPlayerControl::AfterMessageQueueCreated() {
  TPlayerControl::AfterMessageQueueCreated();
  auto engine = Instance().GetService<ILogicEngine>();
  if (!engine) return;
  const std::string caption =
      "Playlist " + std::to_string(fPlaybackControlIndex + 1) + " Player " + std::to_string(fIndex + 1) + " ";
  // On both ways the parameter ends with the starting value, so nothing of a former player's state
  // or title lingers.
  auto declare = [&](const std::string& iName, const TParameterValueDefinition& iDefinition, TParameterAccess iAccess,
                     const TParameterValue& iValue) {
    const std::string id = fLogicEnginePrefix + iName;
    TParameterValue existing;
    // A player made again for the same place takes over its parameters.
    if (engine->TryGetParameterValue(id, existing))
      engine->SetParameterValue(id, iValue);
    else
      engine->DeclareParameterWithValue(TParameterInfo::Create(id, caption + iName, "", iDefinition, iAccess), iValue);
  };
  declare("State", TParameterValueDefinition::NewString(), paRead, TParameterValue("Empty"));
  // The only parameter open to writing from outside, and the only one DoSetLogicParameter answers.
  declare("PFL", TParameterValueDefinition::NewInteger(), paReadWrite, TParameterValue(0));
  declare("Title", TParameterValueDefinition::NewString(), paRead, TParameterValue(""));
  declare("Artist", TParameterValueDefinition::NewString(), paRead, TParameterValue(""));
}

void TOrdinaryPlayerControl::DoUpdate() {
  TPlayerControl::DoUpdate();
  auto engine = Instance().GetService<ILogicEngine>();
  if (!engine) return;
  // Fetched once, so that title and artist come from the same item; with no item both are
  // published empty.
  IPlaylistItemPtr item = GetItem();
  engine->SetParameterValue(fLogicEnginePrefix + "State", TParameterValue(TEnum<TPlayerState>::ToKey(GetState())));
  engine->SetParameterValue(fLogicEnginePrefix + "PFL", TParameterValue(GetPFL() ? 1 : 0));
  engine->SetParameterValue(fLogicEnginePrefix + "Title", TParameterValue(item ? item->GetTitle() : std::string()));
  engine->SetParameterValue(fLogicEnginePrefix + "Artist", TParameterValue(item ? item->GetArtist() : std::string()));
}

void TOrdinaryPlayerControl::DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) {
  TPlayerControl::DoSetLogicParameter(iInfo);
  if (iInfo.ID != fLogicEnginePrefix + "PFL") return;
  bool on = false;
  // A value that can't be read as a boolean is ignored, and PFL stays as it is.
  if (iInfo.Value.TryToBoolean(on)) SetPFL(on);
}

}  // namespace skarvel
