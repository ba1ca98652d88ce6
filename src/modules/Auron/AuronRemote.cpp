#include "modules/Auron/AuronRemote.h"

#include <regex>

#include "Classes/objects/ConfigValues.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

namespace {

const char* const kAuronOnOff[2] = {"off", "on"};
// The cartwall states whose colours are kept in the settings.
constexpr TPlayerState kAuronStoredStates[] = {psEmpty, psLoading, psPlaying, psFading, psError, psPaused, psStopped};

bool AuronValidModule(int iModule) { return iModule >= 1 && iModule <= kAuronModules; }

std::string AuronColumnKey(int iColumn) { return TEnum<TAuronAMUButtonColumn>::ToKey(TAuronAMUButtonColumn(iColumn)); }

std::string AuronModulePrefix(int iModule) { return "auron/modules/module_" + std::to_string(iModule) + "/"; }

}  // namespace

TAuronLEDConfigArray TAuronRemoteConfigData::DefaultCartwallLEDConfig() {
  TAuronLEDConfigArray config{};
  for (auto& c : config) c = TAuronColorConfig{};
  config[psLoaded].Color = aucGreen;
  config[psPlaying].Color = aucRed;
  config[psFading].Color = aucRed;
  config[psEOF].Color = aucGreen;
  config[psError] = {aucRed, true, aucNone, aubsFast};
  config[psPaused].Color = aucGreen;
  config[psStopped].Color = aucGreen;
  config[psFlashEOF] = {aucRed, true, aucNone, aubsNormal};
  return config;
}

TAuronRemote::TAuronRemote(IInstanceData& iInstance) : TBaseBufferedAsyncSimpleTCPClientRemote(iInstance) {
  fPort = 9000;
}

void TAuronRemote::SetConfigData(const TAuronRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fActiveConfig.Set(fConfigData); });
}

int TAuronRemote::CartOfKey(TAuronCartwallButtons iButtons, int iKey) {
  if (iKey < 0 || iKey > 15) return 0;
  const bool isA = iKey < 8;
  const int n = iKey % 8;  // 0-based within its column
  switch (iButtons) {
    case acbAButtons: return isA ? n + 1 : 0;
    case acbBButtons: return isA ? 0 : n + 1;
    case acbAandBButtonsVertical: return isA ? n + 1 : n + 9;
    case acbAandBButtonsHorizontal: return isA ? 2 * n + 1 : 2 * n + 2;
    default: return 0;
  }
}

int TAuronRemote::KeyOfCart(TAuronCartwallButtons iButtons, int iCart) {
  for (int key = 0; key < 16; ++key)
    if (iCart > 0 && CartOfKey(iButtons, key) == iCart) return key;
  return -1;
}

std::string TAuronRemote::KeyName(int iKey) { return std::string(iKey < 8 ? "a_" : "b_") + std::to_string(iKey % 8 + 1); }

bool TAuronRemote::EnumeratesNode(const std::string& iIdentifierPath) {
  for (const char* wanted : {"auron/modules", "auron/amu/control", "auron/amu/crm/control", "auron/amu/studio/control"}) {
    const std::string w = wanted;
    if (w.starts_with(iIdentifierPath) || iIdentifierPath.starts_with(w)) return true;
  }
  return false;
}

IConfigValuesPtr TAuronRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseBufferedAsyncSimpleTCPClientRemote::DoGetConfig();
  const TAuronRemoteConfigData& c = fConfigData;
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const TAuronPlayerConfig& player = c.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      values->WriteInteger(PlayerConfigPrefix(i, j) + "Channel", player.Channel);
      for (TAuronPlayerOption option : {apoPFL, apoUsePause})
        values->WriteOnOff(PlayerConfigPrefix(i, j) + TEnum<TAuronPlayerOption>::ToKey(option), player.Has(option));
    }
  values->WriteInteger("CartwallChannel", c.CartwallChannel);
  values->WriteString("CartwallButtons", TEnum<TAuronCartwallButtons>::ToKey(c.CartwallButtons));
  for (TPlayerState state : kAuronStoredStates) {
    const std::string prefix = "Cartwall" + TEnum<TPlayerState>::ToKey(state);
    const TAuronColorConfig& color = c.CartwallLEDConfig[state];
    values->WriteString(prefix + "Color", TEnum<TAuronColor>::ToKey(color.Color));
    values->WriteOnOff(prefix + "Blink", color.Blink);
    values->WriteString(prefix + "BlinkSpeed", TEnum<TAuronBlinkSpeed>::ToKey(color.BlinkSpeed));
    values->WriteString(prefix + "BlinkColor", TEnum<TAuronColor>::ToKey(color.BlinkColor));
  }
  for (int module = 1; module <= kAuronModules; ++module)
    for (int button = 1; button <= 4; ++button)
      for (int pressed = 0; pressed < 2; ++pressed)
        values->WriteString("Channel_" + std::to_string(module) + "_Button_" + std::to_string(button) + "_" +
                                kAuronOnOff[pressed],
                            c.ChannelButtonCommands[static_cast<size_t>(module)][static_cast<size_t>(button)][static_cast<size_t>(pressed)]);
  const auto writeGroup = [&](const std::string& iName, const auto& iCommands, int iKeys) {
    for (int column = 0; column < 2; ++column)
      for (int key = 1; key <= iKeys; ++key)
        for (int pressed = 0; pressed < 2; ++pressed) {
          const std::string& text = iCommands[static_cast<size_t>(column)][static_cast<size_t>(key)][static_cast<size_t>(pressed)];
          if (!text.empty())
            values->WriteString(iName + "_" + AuronColumnKey(column) + std::to_string(key) + "_" + kAuronOnOff[pressed], text);
        }
  };
  writeGroup("ControlButton", c.ControlButtonCommands, 8);
  writeGroup("CRMButton", c.CRMButtonCommands, 4);
  writeGroup("StudioButton", c.StudioButtonCommands, 4);
  return values;
}

void TAuronRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoSetConfig(iValues);
  TAuronRemoteConfigData& c = fConfigData;
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      TAuronPlayerConfig& player = c.PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      player.Channel = iValues->ReadInteger(PlayerConfigPrefix(i, j) + "Channel", 0);
      player.Options = 0;
      for (TAuronPlayerOption option : {apoPFL, apoUsePause})
        if (iValues->ReadOnOff(PlayerConfigPrefix(i, j) + TEnum<TAuronPlayerOption>::ToKey(option), true))
          player.Options |= 1u << option;
    }
  c.CartwallChannel = iValues->ReadInteger("CartwallChannel", 0);
  TAuronCartwallButtons buttons = c.CartwallButtons;
  if (TEnum<TAuronCartwallButtons>::TryFromKey(iValues->ReadString("CartwallButtons", ""), buttons))
    c.CartwallButtons = buttons;
  const auto readEnum = [&](const std::string& iKey, auto iDefault) {
    auto value = iDefault;
    TEnum<decltype(iDefault)>::TryFromKey(iValues->ReadString(iKey, ""), value);
    return value;
  };
  for (TPlayerState state : kAuronStoredStates) {
    const std::string prefix = "Cartwall" + TEnum<TPlayerState>::ToKey(state);
    TAuronColorConfig& color = c.CartwallLEDConfig[state];
    color.Color = readEnum(prefix + "Color", color.Color);
    color.Blink = iValues->ReadOnOff(prefix + "Blink", color.Blink);
    color.BlinkSpeed = readEnum(prefix + "BlinkSpeed", color.BlinkSpeed);
    color.BlinkColor = readEnum(prefix + "BlinkColor", color.BlinkColor);
  }
  for (int module = 1; module <= kAuronModules; ++module)
    for (int button = 1; button <= 4; ++button)
      for (int pressed = 0; pressed < 2; ++pressed)
        c.ChannelButtonCommands[static_cast<size_t>(module)][static_cast<size_t>(button)][static_cast<size_t>(pressed)] =
            iValues->ReadString("Channel_" + std::to_string(module) + "_Button_" + std::to_string(button) + "_" +
                                    kAuronOnOff[pressed],
                                "");
  const auto readGroup = [&](const std::string& iName, auto& oCommands, int iKeys) {
    for (int column = 0; column < 2; ++column)
      for (int key = 1; key <= iKeys; ++key)
        for (int pressed = 0; pressed < 2; ++pressed)
          oCommands[static_cast<size_t>(column)][static_cast<size_t>(key)][static_cast<size_t>(pressed)] =
              iValues->ReadString(iName + "_" + AuronColumnKey(column) + std::to_string(key) + "_" + kAuronOnOff[pressed], "");
  };
  readGroup("ControlButton", c.ControlButtonCommands, 8);
  readGroup("CRMButton", c.CRMButtonCommands, 4);
  readGroup("StudioButton", c.StudioButtonCommands, 4);
  fActiveConfig.Set(fConfigData);
}

std::shared_ptr<TEmberPlusConsumer> TAuronRemote::Consumer() {
  std::lock_guard<std::mutex> guard(fConsumerMutex);
  return fConsumer;
}

void TAuronRemote::DoTurnOn() {
  fActiveConfig.Set(fConfigData);
  fActiveCaption.Set(GetCaption());
  // The consumer first: the client's threads use it from the first connection on.
  auto consumer = std::make_shared<TEmberPlusConsumer>();
  consumer->fDefaultEnumerateMatrix = false;
  consumer->fKeepaliveInterval = 30;
  consumer->fOnSendBytes = [this](const std::string& iBytes) { SendString(iBytes); };
  consumer->fOnEnumerateNode = [](TGlowTreeNode* iNode, bool& ioEnumerate) {
    ioEnumerate = EnumeratesNode(iNode->fIdentifierPath);
  };
  consumer->fOnParameterReceived = [this](TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew) {
    if (iIsNew || !(iFields & GlowFieldFlag_Value)) return;
    ParameterChanged(iParameter->fIdentifierPath, iParameter->fValue.BooleanValue);
  };
  consumer->fOnReadTimeout = [this] {
    LogRemote(Instance(), lcError, *fActiveCaption.Get(), "Read timeout");
    Client().Connection().Disconnect();
  };
  consumer->fOnDataReceivedException = [this](const std::string& iHandler, const std::exception& iError) {
    LogRemote(Instance(), lcError, *fActiveCaption.Get(), iHandler + ": " + iError.what());
  };
  consumer->fOnProtocolError = [this](const std::string& iText) {
    LogRemote(Instance(), lcWarning, *fActiveCaption.Get(), iText);
  };
  {
    std::lock_guard<std::mutex> guard(fConsumerMutex);
    fConsumer = consumer;
  }
  TBaseBufferedAsyncSimpleTCPClientRemote::DoTurnOn();
}

void TAuronRemote::DoTurnOff() {
  TBaseBufferedAsyncSimpleTCPClientRemote::DoTurnOff();
  std::lock_guard<std::mutex> guard(fConsumerMutex);
  fConsumer.reset();
}

void TAuronRemote::DoConnected() {
  if (const auto consumer = Consumer()) {
    consumer->ClearTree();
    consumer->EnumerateRoot();
  }
}

void TAuronRemote::DoDataReceived(const std::string& iBytes) {
  if (iBytes.empty()) return;
  if (const auto consumer = Consumer()) consumer->DataReceived(iBytes);
}

void TAuronRemote::DoNoDataReceived() {
  if (const auto consumer = Consumer()) consumer->NoDataReceived();
}

void TAuronRemote::ParameterChanged(const std::string& iPath, bool iValue) {
  const auto config = fActiveConfig.Get();
  for (int i = 0; i < std::min(fPlaybackControlCount, 32); ++i)
    for (int j = 0; j < PlayersOf(i); ++j) {
      const TAuronPlayerConfig& player = config->PlayerConfig[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (!AuronValidModule(player.Channel)) continue;
      const std::string prefix = AuronModulePrefix(player.Channel);
      const std::string command = "PLAYER " + std::to_string(i + 1) + "-" + std::to_string(j + 1);
      if (iPath == prefix + "active")
        ExecuteCommand(command + (iValue ? " START" : player.Has(apoUsePause) ? " PAUSE/STOP" : " STOP"));
      else if (player.Has(apoPFL) && iPath == prefix + "routing/pfl")
        ExecuteCommand(command + (iValue ? " PFL ON" : " PFL OFF"));
    }
  if (AuronValidModule(config->CartwallChannel)) {
    const std::string prefix = AuronModulePrefix(config->CartwallChannel);
    std::string command;
    if (iPath == prefix + "active") command = iValue ? "CARTWALL MODE ON AIR" : "CARTWALL MODE OFF AIR IF ON AIR";
    if (iPath == prefix + "routing/pfl") command = iValue ? "CARTWALL MODE PFL IF OFF AIR" : "CARTWALL MODE OFF AIR IF PFL";
    if (!command.empty()) RequireCommandRouter(Instance())->ExecuteCommand(command);
  }
  static const std::regex kCartKey(R"(^auron/amu/control/([ab])_([1-8])/state$)");
  static const std::regex kModuleSwitch(R"(^auron/modules/module_(\d+)/control/sw_(\d+)/state$)");
  static const std::regex kControl(R"(^auron/amu/control/([ab])_(\d+)/state$)");
  static const std::regex kCRM(R"(^auron/amu/crm/control/([ab])_(\d+)/state$)");
  static const std::regex kStudio(R"(^auron/amu/studio/control/([ab])_(\d+)/state$)");
  std::smatch m;
  if (iValue && std::regex_match(iPath, m, kCartKey)) {
    const int key = (m[1].str() == "a" ? 0 : 8) + std::stoi(m[2].str()) - 1;
    if (const int cart = CartOfKey(config->CartwallButtons, key); cart > 0)
      ExecuteCommand("CARTWALL " + std::to_string(cart) + " CLICK");
  }
  const auto number = [](const std::string& iText) {
    return iText.size() > 3 ? -1 : std::stoi(iText);  // longer numbers are out of every range
  };
  const size_t pressed = iValue ? 1 : 0;
  if (std::regex_match(iPath, m, kModuleSwitch)) {
    const int module = number(m[1].str()), button = number(m[2].str());
    if (AuronValidModule(module) && button >= 1 && button <= 4)
      ExecuteCommand(config->ChannelButtonCommands[static_cast<size_t>(module)][static_cast<size_t>(button)][pressed]);
  } else if (std::regex_match(iPath, m, kControl)) {
    const int key = number(m[2].str());
    if (key >= 1 && key <= 8)
      ExecuteCommand(config->ControlButtonCommands[m[1].str() == "a" ? 0 : 1][static_cast<size_t>(key)][pressed]);
  } else if (std::regex_match(iPath, m, kCRM)) {
    const int key = number(m[2].str());
    if (key >= 1 && key <= 4)
      ExecuteCommand(config->CRMButtonCommands[m[1].str() == "a" ? 0 : 1][static_cast<size_t>(key)][pressed]);
  } else if (std::regex_match(iPath, m, kStudio)) {
    const int key = number(m[2].str());
    if (key >= 1 && key <= 4)
      ExecuteCommand(config->StudioButtonCommands[m[1].str() == "a" ? 0 : 1][static_cast<size_t>(key)][pressed]);
  }
}

void TAuronRemote::CartPlayerStateChanged(int iPosition, TPlayerState iOldState, TPlayerState iNewState) {
  TBaseBufferedAsyncSimpleTCPClientRemote::CartPlayerStateChanged(iPosition, iOldState, iNewState);
  const auto consumer = Consumer();
  if (!consumer || iNewState < 0 || iNewState >= kAuronPlayerStates) return;
  const auto config = fActiveConfig.Get();
  const int key = KeyOfCart(config->CartwallButtons, iPosition);
  if (key < 0) return;
  const TAuronColorConfig& c = config->CartwallLEDConfig[iNewState];
  const std::string prefix = "auron/amu/control/" + KeyName(key) + "/";
  try {
    consumer->SendParameterValueByIdentifierPath(prefix + "mode", TGlowTreeValue(c.Blink ? int(c.BlinkSpeed) + 1 : 0));
    consumer->SendParameterValueByIdentifierPath(prefix + "color_on", TGlowTreeValue(int(c.Color)));
    consumer->SendParameterValueByIdentifierPath(prefix + "color_off", TGlowTreeValue(int(c.BlinkColor)));
  } catch (const std::exception& e) {
    LogRemote(Instance(), lcWarning, *fActiveCaption.Get(), std::string("Key colour not sent: ") + e.what());
  }
}

}  // namespace skarvel
