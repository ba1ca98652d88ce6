#include "modules/MatrixMixer/MatrixMixerModule.h"

#include <regex>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

std::string MixPointKey(const std::string& iFrom, const std::string& iTo) { return iFrom + " > " + iTo; }

TMixPointInfo::~TMixPointInfo() {
  // The source leaves its sink before either goes.
  if (Source) {
    try {
      Source->Stop();
    } catch (...) {
    }
  }
  Source.reset();
  Sink.reset();
}

void TMatrixMixerModule::Initialize() {
  TModule::Initialize();
  if (auto controller = Instance().GetService<IRemoteController>()) {
    controller->GetVocabulary().AddServer("MatrixMixer", TCommandVerbs{{"MATRIXMIXER LOAD", true, false},
                                                                       {"MATRIXMIXER SAVE", true, false}});
    fRemoteController = std::dynamic_pointer_cast<IObservable>(controller);
    if (fRemoteController && MessageQueue()) MessageQueue()->BeginObserve(fRemoteController);
  }
}

void TMatrixMixerModule::Finalize() {
  if (fRemoteController) {
    if (MessageQueue()) MessageQueue()->EndObserve(fRemoteController);
    if (auto controller = std::dynamic_pointer_cast<IRemoteController>(fRemoteController))
      controller->GetVocabulary().RemoveServer("MatrixMixer");
    fRemoteController.reset();
  }
  TUpdateScope update(*this);
  RemoveAll();
  update.End();
  TModule::Finalize();
}

void TMatrixMixerModule::RemoveAll() {
  if (fMixPoints.empty()) return;
  fMixPoints.clear();
  fChanged |= CHANGE_ALL;
}

void TMatrixMixerModule::AddMixPoint(const std::string& iFrom, const std::string& iTo) {
  const std::string key = MixPointKey(iFrom, iTo);
  if (fMixPoints.count(key)) return;
  IAudioDevicePtr found;
  IRecordDevicePtr input;
  if (auto inputs = Instance().GetRecordDevices(); inputs && inputs->TryFindByID(iFrom, found))
    input = std::dynamic_pointer_cast<IRecordDevice>(found);
  if (!input) throw EMessage("Invalid record device: " + iFrom);
  IPlaybackDevicePtr output;
  if (auto outputs = Instance().GetPlaybackDevices(); outputs && outputs->TryFindByID(iTo, found))
    output = std::dynamic_pointer_cast<IPlaybackDevice>(found);
  if (!output) throw EMessage("Invalid playback device: " + iTo);

  TMixPointInfo point;
  point.PlaybackDevice = output;
  point.RecordDevice = input;
  point.Sink = output->Open();
  IPlaylistItemPtr item = Instance().GetFactory().CreateDummyPlaylistItem();
  point.Source =
      Instance().RequireService<IRecordAudioSourceFactory>()->CreateRecordDeviceAudioSource(item, input, 0, 0, 0, 0);
  point.Source->Attach(point.Sink);
  point.Source->Start();
  fMixPoints.emplace(key, std::move(point));
  fChanged |= CHANGE_ALL;
}

void TMatrixMixerModule::SetMixPoint(const std::string& iFrom, const std::string& iTo) {
  TUpdateScope update(*this);
  AddMixPoint(iFrom, iTo);
  update.End();
}

void TMatrixMixerModule::DeleteMixPoint(const std::string& iFrom, const std::string& iTo) {
  TUpdateScope update(*this);
  if (fMixPoints.erase(MixPointKey(iFrom, iTo))) fChanged |= CHANGE_ALL;
  update.End();
}

void TMatrixMixerModule::ToggleMixPoint(const std::string& iFrom, const std::string& iTo) {
  TUpdateScope update(*this);
  if (fMixPoints.erase(MixPointKey(iFrom, iTo)))
    fChanged |= CHANGE_ALL;
  else
    AddMixPoint(iFrom, iTo);
  update.End();
}

bool TMatrixMixerModule::HasMixPoint(const std::string& iFrom, const std::string& iTo) {
  TReadScope read(*this);
  return fMixPoints.count(MixPointKey(iFrom, iTo)) > 0;
}

IStringsPtr TMatrixMixerModule::GetAllMixPoints() {
  TReadScope read(*this);
  IStringsPtr result = TStringsAdapter::Create();
  for (const auto& [key, point] : fMixPoints) result->Add(key);
  return result;
}

void TMatrixMixerModule::SetAllMixPoints(const IStringsPtr& iPoints) {
  // The last " > " with blanks around it splits the line.
  static const std::regex kLine(R"(^(.*)\s+>\s+(.*)$)");
  TUpdateScope update(*this);
  RemoveAll();
  for (int i = 0; iPoints && i < iPoints->GetCount(); ++i) {
    const std::string line = iPoints->GetItem(i);
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) continue;
    try {
      AddMixPoint(match[1].str(), match[2].str());
    } catch (const std::exception&) {
      // A device that is gone or cannot open leaves the rest standing.
    }
  }
  update.End();
}

void TMatrixMixerModule::DoProcessMessage(const TMessageRec& iMessage) {
  TModule::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_EXECUTE || !iMessage.Data || !fRemoteController ||
      iMessage.Sender != fRemoteController->GetObjectID())
    return;
  const std::string command = iMessage.DataAt(0).AsString();
  try {
    ExecuteMatrixCommand(command);
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, "Matrix Mixer: \"" + command + "\": " + e.what());
  }
}

void TMatrixMixerModule::ExecuteMatrixCommand(const std::string& iCommand) {
  static const std::regex kLoad(R"(^MATRIXMIXER LOAD\s+(.*)$)");
  static const std::regex kSave(R"(^MATRIXMIXER SAVE\s+(.*)$)");
  std::smatch match;
  if (std::regex_match(iCommand, match, kLoad)) {
    IStringsPtr points = TStringsAdapter::Create();
    points->LoadFromFile(match[1].str());
    SetAllMixPoints(points);
  } else if (std::regex_match(iCommand, match, kSave)) {
    GetAllMixPoints()->SaveToFile(match[1].str());
  }
}

}  // namespace skarvel
