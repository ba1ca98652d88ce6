#include "modules/AxelTech/OxygenRemote.h"

#include <charconv>
#include <regex>

#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

bool OxygenValidChannel(int iChannel) { return iChannel >= 1 && iChannel <= kOxygenChannels; }

std::string OxygenCommandKey(int iChannel, TOxygenChannelCommand iCommand) {
  return "ChannelCommand_" + std::to_string(iChannel) + "_" + TEnum<TOxygenChannelCommand>::ToKey(iCommand);
}

std::string OxygenOptionKey(TOxygenPlayerOption iOption) { return TEnum<TOxygenPlayerOption>::ToKey(iOption); }

// "." or "," as decimal separator; false for anything that is no number.
bool OxygenParseGain(std::string iText, float& oValue) {
  for (char& c : iText)
    if (c == ',') c = '.';
  iText = TrimSpaces(iText);
  float value = 0;
  const auto [end, error] = std::from_chars(iText.data(), iText.data() + iText.size(), value);
  if (iText.empty() || error != std::errc() || end != iText.data() + iText.size()) return false;
  oValue = value;
  return true;
}

}  // namespace

TOxygenRemote::TOxygenRemote(IInstanceData& iInstance) : TBaseAsyncSimpleTCPClientRemote(iInstance) {}

int TOxygenRemote::PlayersOf(int iPlaylist) const {
  return std::min(fPlayerCount[static_cast<size_t>(iPlaylist)], 9);
}

void TOxygenRemote::SetConfigData(const TOxygenRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fActiveConfig.Set(fConfigData); });
}

IConfigValuesPtr TOxygenRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseAsyncSimpleTCPClientRemote::DoGetConfig();
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const TOxygenPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      values->WriteInteger(PlayerConfigPrefix(i, j) + "Channel", player.Channel);
      for (TOxygenPlayerOption option : {opoPFL, opoUsePause})
        values->WriteOnOff(PlayerConfigPrefix(i, j) + OxygenOptionKey(option), player.Has(option));
    }
  values->WriteInteger("Cartwall_Channel", fConfigData.CartwallChannel);
  for (int channel = 1; channel <= kOxygenChannels; ++channel)
    for (int command = occChannelOn; command <= occPFLOff; ++command) {
      const std::string& text = fConfigData.ChannelCommands[static_cast<size_t>(channel)][static_cast<size_t>(command)];
      if (!text.empty()) values->WriteString(OxygenCommandKey(channel, TOxygenChannelCommand(command)), text);
    }
  return values;
}

void TOxygenRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseAsyncSimpleTCPClientRemote::DoSetConfig(iValues);
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      TOxygenPlayerConfig& player = fConfigData.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      player.Channel = iValues->ReadInteger(PlayerConfigPrefix(i, j) + "Channel", 0);
      player.Options = 0;
      for (TOxygenPlayerOption option : {opoPFL, opoUsePause})
        if (iValues->ReadOnOff(PlayerConfigPrefix(i, j) + OxygenOptionKey(option), true)) player.Options |= 1u << option;
    }
  fConfigData.CartwallChannel = iValues->ReadInteger("Cartwall_Channel", 0);
  for (int channel = 1; channel <= kOxygenChannels; ++channel)
    for (int command = occChannelOn; command <= occPFLOff; ++command)
      fConfigData.ChannelCommands[static_cast<size_t>(channel)][static_cast<size_t>(command)] =
          iValues->ReadString(OxygenCommandKey(channel, TOxygenChannelCommand(command)), "");
  fActiveConfig.Set(fConfigData);
}

std::vector<std::string> TOxygenRemote::SubscriptionLines(const TOxygenRemoteConfigData& iConfig, int iPlaylists,
                                                          const std::array<int, 32>& iPlayers) {
  std::vector<int> channels;
  for (int i = 0; i < std::min(iPlaylists, 32); ++i)
    for (int j = 0; j < std::min(iPlayers[static_cast<size_t>(i)], 9); ++j)
      channels.push_back(iConfig.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)].Channel);
  channels.push_back(iConfig.CartwallChannel);
  for (int channel = 1; channel <= kOxygenChannels; ++channel) {
    const auto& commands = iConfig.ChannelCommands[static_cast<size_t>(channel)];
    if (std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return !c.empty(); }))
      channels.push_back(channel);
  }
  std::vector<std::string> lines;
  for (int channel : channels) {
    if (!OxygenValidChannel(channel)) continue;
    for (const char* name : {"ON", "GAIN", "PFL"})
      lines.push_back("CH " + std::to_string(channel) + " " + name + " +");
  }
  return lines;
}

void TOxygenRemote::DoConnected() {
  for (const std::string& line : SubscriptionLines(*fActiveConfig.Get(), fPlaybackControlCount, fPlayerCount))
    WriteLine(line);
}

void TOxygenRemote::DoDataAvailable() { HandleLine(Connection().ReadLn()); }

void TOxygenRemote::HandleLine(const std::string& iLine) {
  static const std::regex kReport(R"(^CH (\d+) (\S+)=(.+))");
  std::smatch match;
  if (!std::regex_search(iLine, match, kReport)) return;
  int channel = 0;
  const std::string number = match[1].str();
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), channel);
  if (error != std::errc() || !OxygenValidChannel(channel)) return;
  const std::string name = match[2].str();
  const std::string value = match[3].str();
  TOxygenChannelState& state = fChannelState[static_cast<size_t>(channel)];
  const TOxygenChannelState old = state;
  if (name == "ON")
    state.On = value == "1";
  else if (name == "GAIN")
    OxygenParseGain(value, state.Gain);
  else if (name == "PFL")
    state.PFL = value == "1";
  else
    return;
  ChannelChanged(channel, old, state);
}

void TOxygenRemote::ChannelChanged(int iChannel, const TOxygenChannelState& iOld, const TOxygenChannelState& iNew) {
  const std::shared_ptr<const TOxygenRemoteConfigData> config = fActiveConfig.Get();
  const bool startBefore = iOld.FaderStart();
  const bool start = iNew.FaderStart();
  const auto& commands = config->ChannelCommands[static_cast<size_t>(iChannel)];
  auto run = [&](TOxygenChannelCommand iCommand) { ExecuteCommand(commands[static_cast<size_t>(iCommand)]); };
  if (iOld.On != iNew.On) run(iNew.On ? occChannelOn : occChannelOff);
  if (startBefore != start) run(start ? occFaderstartOn : occFaderstartOff);
  if (iOld.PFL != iNew.PFL) run(iNew.PFL ? occPFLOn : occPFLOff);

  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const TOxygenPlayerConfig& player = config->PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (player.Channel != iChannel) continue;
      const std::string prefix = "PLAYER " + std::to_string(i + 1) + "-" + std::to_string(j + 1);
      if (startBefore != start)
        ExecuteCommand(prefix + (start ? " START" : player.Has(opoUsePause) ? " PAUSE/STOP" : " STOP"));
      if (player.Has(opoPFL) && iOld.PFL != iNew.PFL) ExecuteCommand(prefix + (iNew.PFL ? " PFL ON" : " PFL OFF"));
    }

  if (iChannel == config->CartwallChannel) {
    if (startBefore != start) ExecuteCommand(start ? "CARTWALL ON AIR IF OFF AIR" : "CARTWALL OFF AIR IF ON AIR");
    if (iOld.PFL != iNew.PFL) ExecuteCommand(iNew.PFL ? "CARTWALL PFL IF OFF AIR" : "CARTWALL OFF AIR IF PFL");
  }
}

}  // namespace skarvel
