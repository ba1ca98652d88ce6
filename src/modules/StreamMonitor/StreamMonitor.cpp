#include "modules/StreamMonitor/StreamMonitor.h"

#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/Messages.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Playlist/FileNames.h"
#include "Playlist/InfiniteStreamPlaylistItem.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/StreamMonitor/StreamMonitorRESTPlugin.h"
#include "modules/StreamMonitor/StreamMonitorScriptPlugin.h"

namespace skarvel {

IMonitoredStream::~IMonitoredStream() = default;
IMonitoredStreamList::~IMonitoredStreamList() = default;
IStreamMonitorModule::~IStreamMonitorModule() = default;

// ---------------------------------------------------------------- stream

TMonitoredStream::~TMonitoredStream() = default;

std::string TMonitoredStream::DisplayName(const std::string& iDescription, const std::string& iURL) {
  return iDescription.empty() ? iURL : iDescription + " (" + iURL + ")";
}

void TMonitoredStream::SetState(TMonitoredStreamState iState) {
  TUpdateScope update(*this);
  if (fState != iState) {
    const TMonitoredStreamState old = fState;
    fState = iState;
    NotifyObserversData(MSG_MONITOREDSTREAM_STATECHANGE,
                        MakeVariantArray({int32_t(old), int32_t(iState), fURL, fDescription}));
    fChanged |= STREAMCHANGE_STATE;
  }
  update.End();
}

void TMonitoredStream::Start() {
  TUpdateScope update(*this);
  if (fState == mssAvailable && fSourceControl) {
    fSourceControl->Play();
    SetState(mssOnAir);
  }
  update.End();
}

void TMonitoredStream::Stop() {
  TUpdateScope update(*this);
  if (fState == mssOnAir && fSourceControl) {
    fSourceControl->Stop();
    SetState(mssAvailable);
  }
  update.End();
}

ISourceControlPtr TMonitoredStream::TakeSourceControl() {
  ISourceControlPtr control = std::move(fSourceControl);
  fSourceControl.reset();
  if (control) control->RemoveObserver(GetMessageHandle());
  return control;
}

void TMonitoredStream::DoTurnOn() {
  TConfigObject::DoTurnOn();
  SetState(mssOffline);
  fThread = std::make_unique<TSimpleThread>(true, [this] { MonitorStream(); }, MonitorThreadName);
  fThread->Start();
}

void TMonitoredStream::DoTurnOff() {
  TConfigObject::DoTurnOff();
  std::unique_ptr<TSimpleThread> thread = std::move(fThread);
  if (thread) {
    // Turning off holds the lock; the thread gives its steps up once told to end.
    thread->Terminate();
    thread->SignalEvent();
    thread.reset();
  }
  ISourceControlPtr control = TakeSourceControl();
  if (control) control->Stop();
  control.reset();
  SetState(mssDisabled);
}

void TMonitoredStream::DoProcessMessage(const TMessageRec& iMessage) {
  TConfigObject::DoProcessMessage(iMessage);
  // A dropped stream is seen at once, not at the next check.
  if (iMessage.MessageType == MSG_SOURCECONTROL_EOF && fThread) fThread->SignalEvent();
}

bool TMonitoredStream::LockForMonitor(TSimpleThread& iThread) {
  // Turning off holds the lock while it waits for this thread: give up
  // rather than wait for a lock that comes back only after we ended.
  while (!BeginUpdateWithTimeout(20))
    if (iThread.Terminated()) return false;
  if (!iThread.Terminated()) return true;
  EndUpdate();
  return false;
}

void TMonitoredStream::MonitorStream() {
  TSimpleThread* thread = TSimpleThread::Current();
  while (!thread->Terminated()) {
    IPlaylistItemPtr item;
    ISourceControlPtr ended;
    int interval = 5;
    if (!LockForMonitor(*thread)) break;
    try {
      bool wanted = !fSourceControl;
      if (fSourceControl && fSourceControl->GetState() == scsEOF) {
        ended = TakeSourceControl();
        SetState(mssOffline);
        wanted = true;
      }
      if (wanted) {
        auto stream = CreateInstanceObject<TInfiniteStreamPlaylistItem>(Instance());
        stream->SetTitle(fDescription);
        stream->SetURL(fURL);
        stream->SetTimeout(-1);  // a lost connection ends the source at once
        item = stream;
        thread->SetThreadName(std::string(MonitorThreadName) + " " + fURL);
      }
      interval = fCheckInterval;
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    ended.reset();  // its playback ends outside the lock
    if (item) ConnectStream(*thread, item);
    thread->WaitForEvent(static_cast<int64_t>(std::max(interval, 1)) * 1000);
  }
}

void TMonitoredStream::ConnectStream(TSimpleThread& iThread, const IPlaylistItemPtr& iItem) {
  ISourceControlPtr control;
  try {
    // Opening blocks until the stream answers or fails: outside the lock.
    IAudioSourcePtr source = iItem->BuildSource(apOnAir);
    auto creators = Instance().GetService<IAudioCreators>();
    if (!creators) throw Exception("No audio engine is registered");
    IAudioSinkPtr sink = creators->CreatePlaybackSink(STREAMMONITOR_ROUTING_NODE);
    control = CreateSourceControl(Instance(), sckOnAir, source, sink);
  } catch (const std::exception&) {
    return;  // not reachable now: stays offline, the next check tries again
  }
  if (!LockForMonitor(iThread)) return;
  try {
    fSourceControl = control;
    TSourceControlOptions options = control->GetOptions();
    options.Include(scoLogging);
    control->SetOptions(options);
    control->AddObserver(GetMessageHandle());
    SetState(mssAvailable);
  } catch (const std::exception&) {
    fSourceControl.reset();
  }
  EndUpdate();
}

// ---------------------------------------------------------------- list

void TMonitoredStreamList::MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) {
  TConfigObjectList::MessageReceived(iMessage, iRemaining, iBatchEnd);
  if (iMessage.MessageType != MSG_MONITOREDSTREAM_STATECHANGE) return;
  std::vector<TVariant> data{TVariant(static_cast<int64_t>(iMessage.Sender))};
  for (size_t i = 0; i < iMessage.DataCount(); ++i) data.push_back(iMessage.DataAt(i));
  NotifyObserversData(MSG_MONITOREDSTREAMS_STREAMSTATECHANGE, MakeVariantArray(data));
}

// ---------------------------------------------------------------- module

void TStreamMonitorModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TMonitoredStream>(IMonitoredStream::IID, 0);
  d.ProvidesClass<TStreamMonitorRESTPlugin>(IRESTPlugin::IID, 0);
  d.ProvidesClass<TStreamMonitorScriptPlugin>(IScriptPlugin::IID, 0);
}

TStreamMonitorModule::TStreamMonitorModule(IInstanceData& iInstance)
    : TModule(iInstance), fStreams(CreateInstanceObject<TMonitoredStreamList>(iInstance, true)) {}

IActionListPtr TStreamMonitorModule::GetActionList(TStreamMonitorActionList iType) {
  TReadScope read(*this);
  return fActionLists[iType == smalOnAir ? 0 : 1];
}

void TStreamMonitorModule::Initialize() {
  TModule::Initialize();
  if (IPlaybackAudioRoutingPtr routing = Instance().GetPlaybackRouting())
    routing->AddNode(STREAMMONITOR_ROUTING_NODE, "Default", "", "Stream Monitor\\Playback", 9, ncOther, {});
  if (IConfigurationPtr config = Instance().GetConfig())
    fStreams->SetConfig(config->ReadMultiSectionValues("StreamMonitor", "Stream"));
  for (TStreamMonitorActionList type : {smalOnAir, smalOffAir}) {
    IActionListPtr list = Instance().GetFactory().CreateActionList();
    const std::string file =
        GetConfigFolder(Instance()) + "StreamMonitor" + TEnum<TStreamMonitorActionList>::ToKey(type) + "Actions.ska";
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
      try {
        list->LoadFromFile(file);
      } catch (const std::exception& e) {
        list = Instance().GetFactory().CreateActionList();
        if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, "Error loading " + file + ": " + e.what());
      }
    }
    TUpdateScope update(*this);
    fActionLists[type == smalOnAir ? 0 : 1] = list;
    update.End();
  }
  fStreams->AddObserver(GetMessageHandle());
  auto runInfo = Instance().GetService<IInstanceRunInfo>();
  if (runInfo && runInfo->GetRunMode() == rmPlayout) fStreams->SetActive(true);
}

void TStreamMonitorModule::Finalize() {
  TModule::Finalize();
  {
    TUpdateScope update(*this);
    fActionLists[0].reset();
    fActionLists[1].reset();
    update.End();
  }
  fStreams->RemoveObserver(GetMessageHandle());
  fStreams->SetActive(false);
}

void TStreamMonitorModule::DoProcessMessage(const TMessageRec& iMessage) {
  TModule::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_MONITOREDSTREAMS_STREAMSTATECHANGE)
    LogStateChange(iMessage);
  else
    UpdateOnAir();
}

void TStreamMonitorModule::UpdateOnAir() {
  bool found = false;
  {
    TReadScope read(*fStreams);
    int best = 0;
    std::vector<IMonitoredStreamPtr> candidates;
    for (int i = 0; i < fStreams->GetCount(); ++i) {
      IMonitoredStreamPtr stream = fStreams->GetItem(i);
      const TMonitoredStreamState state = stream->GetState();
      if (state != mssAvailable && state != mssOnAir) continue;
      const int priority = stream->GetPriority();
      if (!found || priority < best) best = priority;
      found = true;
      candidates.push_back(stream);
    }
    for (const auto& stream : candidates) {
      if (stream->GetPriority() == best) stream->Start();
      else stream->Stop();
    }
  }
  IActionListPtr actions;
  if (found != fOnAir) {
    fOnAir = found;
    actions = fActionLists[found ? 0 : 1];
  }
  if (actions) actions->ExecuteAsync(0, 0);
}

void TStreamMonitorModule::LogStateChange(const TMessageRec& iMessage) {
  const auto oldState = static_cast<TMonitoredStreamState>(iMessage.DataAt(1).AsInteger());
  const auto newState = static_cast<TMonitoredStreamState>(iMessage.DataAt(2).AsInteger());
  if (newState == mssDisabled || (oldState == mssDisabled && newState == mssOffline)) return;
  const std::string name = TMonitoredStream::DisplayName(iMessage.DataAt(4).AsString(), iMessage.DataAt(3).AsString());
  if (auto log = Instance().GetSystemLog())
    log->Log(lcInfo, "Stream Monitor: Stream " + name + " is now " + TEnum<TMonitoredStreamState>::ToCaption(newState));
}

}  // namespace skarvel
