/*
 * Connects an encoder connection to a bus and follows what is played there. The audio path runs
 * from the bus through a splitter into a downmix, which picks the chosen regions and carries the
 * DSP plug-ins, and on into the mixer of the no-playback device, which pulls it. Logging events
 * arrive through the message queue and become calls for item start, title and "not playing".
 * Property changes gather in fChanged, and NotifyChange rebuilds the tap when the bus or sink is
 * among them. The derived class adds the server and format settings from which the encoder and
 * stream information are made.
 */
#include "modules/Encoder/EncoderConnection.h"

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/Encoder/EncoderCommandLine.h"

namespace skarvel {

namespace {

TByteSet EncoderConnectionToByteSet(const TOrdinalSet& iSet) {
  TByteSet result;
  for (int r : iSet) result.set(static_cast<size_t>(r));
  return result;
}

TOrdinalSet EncoderConnectionFromByteSet(const TByteSet& iSet) {
  TOrdinalSet result;
  for (int r = 0; r < 256; ++r)
    if (iSet.test(static_cast<size_t>(r))) result.Include(r);
  return result;
}

}  // namespace

// Returns one row for each output channel and one column for each input channel, all zero except
// for the chosen regions. With 2 regions of 2 channels, region 1 chosen and stereo output, each
// row has 4 entries: the base mix lands at indexes 2 and 3 for the left output and at 6 and 7 for
// the right. Several chosen regions are summed by the mixer.
std::vector<float> BuildRegionMatrix(int iRegionCount, int iChannelsPerRegion, const TOrdinalSet& iRegions,
                                     int iOutputChannels) {
  const int inputs = iRegionCount * iChannelsPerRegion;
  std::vector<float> matrix(static_cast<size_t>(std::max(inputs * iOutputChannels, 0)), 0.0f);
  std::vector<float> base(static_cast<size_t>(iChannelsPerRegion * iOutputChannels), 0.0f);
  FillChannelMixMatrix(iChannelsPerRegion, iOutputChannels, 0, base);
  for (int r : iRegions) {
    // Region numbers beyond the sink's count have no columns. Leaving the loop, not just skipping
    // the number, relies on the set giving its numbers in ascending order.
    if (r >= iRegionCount) break;
    for (int e = 0; e < iOutputChannels; ++e)
      for (int c = 0; c < iChannelsPerRegion; ++c)
        matrix[static_cast<size_t>(e * inputs + r * iChannelsPerRegion + c)] =
            base[static_cast<size_t>(e * iChannelsPerRegion + c)];
  }
  return matrix;
}

// ---------------------------------------------------------------- TBaseEncoderConnection

void TBaseEncoderConnection::DescribeClass(TClassDescription& d) {
  d.TypeDescription("Encoder connection")
      .XMLNodeName("EncoderConnection")
      .ChangeMessage(MSG_ENCODERCONNECTION_CHANGE)
      .MessageQueue(mqtDefault);
  TFieldDeclarer<TBaseEncoderConnection> f(d);
  f.Enum("Bus", &TBaseEncoderConnection::fBus, ebMain).Filter(cdECBusAudioSink);
  f.Integer("Samplerate", &TBaseEncoderConnection::fSampleRate, 0);
  f.Integer("NotPlayingDelay", &TBaseEncoderConnection::fNotPlayingDelay, 10);
}

TBaseEncoderConnection::TBaseEncoderConnection(IInstanceData& iInstance) : TConfigObject(iInstance) {
  auto dsp = CreateInstanceObject<TBassStreamDSPPluginList>(iInstance, true);
  fDSPPlugins = dsp;
  // This mixer is what keeps the downmix being read; PausePull and ResumePull take the downmix out
  // of it and put it back.
  fPlaybackMixer = GetBassAudioModule(iInstance)->GetNoPlaybackDevice()->Open();
}

void TBaseEncoderConnection::AfterMessageQueueCreated() {
  TConfigObject::AfterMessageQueueCreated();
  // Observing has to wait for this point, as the logger needs the connection's queue to deliver
  // to.
  if (auto logger = Instance().GetLogger(); logger && MessageQueue()) MessageQueue()->BeginObserve(logger);
}

void TBaseEncoderConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TConfigObject::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_LOG_EVENT && iMessage.MessageType != MSG_NOTPLAYING) return;
  auto payload = std::dynamic_pointer_cast<TDataWrapper<TLoggingEventAndStats>>(iMessage.ExtData);
  if (!payload) return;
  // Log events are followed at once. A delayed MSG_NOTPLAYING counts only if its stamp still
  // equals the current sequence number.
  if (iMessage.MessageType == MSG_LOG_EVENT)
    FollowLoggingEvent(payload->Data());
  else if (payload->Data().Event.NotPlayingSeq == fNotPlayingSeq)
    DoNotPlaying(payload->Data());  // no followed item started since it was posted
}

// Drops events while the connection is disabled or inactive, those without an item, and those
// whose item type or region is not followed. A start raises the sequence number, which makes every
// pending "not playing" message stale. A stop posts such a message only when the statistics show
// no followed type still playing in a followed region.
void TBaseEncoderConnection::FollowLoggingEvent(const TLoggingEventAndStats& iEvent) {
  const auto types = GetEventItemTypes();
  if (!fEnabled || !fActive || !iEvent.Event.Item) return;
  if (!types.Contains(iEvent.Event.Item->GetItemType()) || !fRegions.Contains(iEvent.Event.Region)) return;
  switch (iEvent.Event.Scope) {
    case lsoOnStart:
      DoItemStart(iEvent);
      fWasActive = true;
      ++fNotPlayingSeq;
      break;
    case lsoOnStop: {
      // Without a start seen since the last posted message there is nothing to end, so a repeated
      // stop does not post a second one.
      if (!fWasActive) break;
      for (int t : types)
        for (int r : fRegions)
          if (static_cast<size_t>(t) < iEvent.Stats.size() && iEvent.Stats[static_cast<size_t>(t)][static_cast<size_t>(r)] > 0)
            return;  // another followed item still plays
      fWasActive = false;
      TLoggingEventAndStats copy = iEvent;
      // Example: an item starts and the number becomes 1, its stop posts a message stamped 1, and
      // a new item starts within the delay and makes it 2. When the message arrives, 1 no longer
      // matches 2 and it is ignored.
      copy.Event.NotPlayingSeq = fNotPlayingSeq;
      auto pending = WrapData(std::move(copy));
      // The delay is set in seconds, hence the factor: 10 becomes 10000. A negative setting counts
      // as zero.
      PostMessageDelayedExt(GetMessageHandle(), static_cast<uint32_t>(std::max(fNotPlayingDelay, 0)) * 1000,
                            MSG_NOTPLAYING, pending);
      break;
    }
    case lsoCurrentTitle:
      DoCurrentTitle(iEvent);
      break;
    case lsoNotPlaying:
      break;
  }
}

void TBaseEncoderConnection::BeforeDestruction() {
  // Observing ends first, so that no further log events are queued for an object being torn down.
  if (auto logger = Instance().GetLogger(); logger && MessageQueue()) MessageQueue()->EndObserve(logger);
  TConfigObject::BeforeDestruction();
  try {
    FreeBusTap();
  } catch (...) {
    ReportDroppedException(&Instance(), "freeing an encoder connection's tap");
  }
  // Released after the tap, because the downmix is still a channel of this mixer until FreeBusTap
  // removes it.
  fPlaybackMixer.reset();
}

void TBaseEncoderConnection::SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) {
  TUpdateScope update(*this);
  if (fBusAudioSinks != iValue) {
    fBusAudioSinks = iValue;
    fChanged |= cdECBusAudioSink;
  }
  update.End();
}

int TBaseEncoderConnection::GetListeners() {
  TReadScope read(*this);
  // Added as unsigned numbers, so an extreme offset wraps around instead of causing signed
  // overflow.
  return static_cast<int>(static_cast<uint32_t>(fListeners) + static_cast<uint32_t>(fListenersOffset));
}

std::string TBaseEncoderConnection::GetCaption() {
  {
    TReadScope read(*this);
    if (!fCustomCaption.empty()) return fCustomCaption;
  }
  // The read scope has ended by now, so the inherited method runs without it.
  return TConfigObject::GetCaption();
}

// Observers are told before fState is assigned: one that reads the state during the notification
// still sees the old value and must take the new one from the message data. Setting the current
// state again does nothing.
void TBaseEncoderConnection::SetState(TEncoderConnectionState iState) {
  if (fState == iState) return;
  // Data: old and new state; the connection rides along as the payload.
  NotifyObserversData(MSG_ENCODERCONNECTION_STATECHANGE,
                      MakeVariantArray({static_cast<int>(fState), static_cast<int>(iState)}),
                      std::dynamic_pointer_cast<IInterface>(weak_from_this().lock()));
  fState = iState;
  fChanged = cdECState;
}

void TBaseEncoderConnection::SetListeners(int iListeners) {
  if (fListeners == iListeners) return;
  fListeners = iListeners;
  fChanged |= cdECListeners;
}

void TBaseEncoderConnection::DoTurnOn() {
  if (fState != ecsDisconnected) return;
  // Set before DoConnect, so that whatever state the connecting code reports follows "connecting"
  // and is not overwritten by it.
  SetState(ecsConnecting);
  DoConnect();
}

void TBaseEncoderConnection::DoTurnOff() {
  if (fState == ecsDisconnected) return;
  // DoDisconnect still sees the state the connection was in; only afterwards does it become
  // disconnected.
  DoDisconnect();
  SetState(ecsDisconnected);
  fListeners = 0;
}

void TBaseEncoderConnection::NotifyChange() {
  // Copied before the inherited call, so the lines below do not depend on what that call leaves in
  // fChanged. The tap is rebuilt last, after observers have heard of the change.
  const uint32_t changed = fChanged;
  TConfigObject::NotifyChange();
  if (changed != 0) NotifyObserversData(MSG_CHANGE, MakeVariantArray({changed}));
  if (changed & cdECBusAudioSink) RebuildBusTap();
}

IConfigValuesPtr TBaseEncoderConnection::DoGetConfig() {
  auto values = TConfigObject::DoGetConfig();
  TReadScope read(*this);
  values->WriteString("CustomCaption", fCustomCaption);
  // Region 0 alone is the default and is not written; DoSetConfig puts "0" in its place when the
  // value is absent.
  if (!(fRegions == TOrdinalSet{0})) values->WriteString("Regions", ByteSetToString(EncoderConnectionToByteSet(fRegions)));
  if (fDSPPlugins) values->WriteSubSection("DSPPlugin", fDSPPlugins->GetConfig());
  return values;
}

void TBaseEncoderConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  TUpdateScope update(*this);
  fCustomCaption = iValues->ReadString("CustomCaption", fCustomCaption);
  fRegions = EncoderConnectionFromByteSet(StringToByteSet(iValues->ReadString("Regions", "0")));
  if (fDSPPlugins) fDSPPlugins->SetConfig(iValues->ReadSubSection("DSPPlugin"));
  update.End();
}

// Undoes RebuildBusTap from the outside in: the use count, a splitter waiting for a move, the
// plug-ins, the downmix, then the splitter. Plug-ins are detached while the downmix still exists.
// Handles are zeroed, so a second call returns early.
void TBaseEncoderConnection::FreeBusTap() {
  // The count is taken back from the bus it was added to, remembered in fCountedBus, since fBus or
  // the sink may have changed in the meantime.
  if (auto* use = dynamic_cast<IEncoderBusUse*>(fCountedBus.get())) use->RemoveBusUser();
  fCountedBus.reset();
  if (fNextSplitter) audio::StreamFree(fNextSplitter);
  fNextSplitter = 0;
  if (fSplitter == 0 && fDownmix == 0) return;
  if (fDSPPlugins) fDSPPlugins->Detach();
  audio::MixerChannelRemove(fDownmix);
  audio::StreamFree(fDownmix);
  audio::StreamFree(fSplitter);
  fDownmix = 0;
  fSplitter = 0;
}

// Builds the whole tap again for the sink of the current bus; without a sink the old tap is just
// freed. A failure to create the splitter or the downmix, or to join them, is logged and leaves no
// tap behind. Later failures are logged too, but the tap stays.
void TBaseEncoderConnection::RebuildBusTap() {
  auto sink = fBusAudioSinks[static_cast<size_t>(fBus)];
  FreeBusTap();
  fCurrentBusAudioSink = sink;
  if (!sink) return;
  auto* use = dynamic_cast<IEncoderBusUse*>(sink.get());
  const uint32_t source = use ? use->GetTapChannel() : sink->GetHandle();
  // As a slave the splitter only takes data that has already been pulled from the source and never
  // drives the source itself.
  fSplitter = audio::SplitStreamCreate(source, audio::STREAM_DECODE | audio::SPLIT_SLAVE, nullptr);
  if (fSplitter == 0) {
    ReportTapFailure("BASS_Split_StreamCreate");
    return;
  }
  const int regions = std::max(sink->GetRegionCount(), 1);
  // Channels are shared evenly among the regions: a sink with 4 channels and 2 regions gives 2 for
  // each. A forced count changes the downmix, not this number.
  const int perRegion = sink->GetChannelCount() / regions;
  fEffectiveChannelCount = fForcedChannelCount >= 1 ? fForcedChannelCount : perRegion;
  const int rate = fSampleRate != 0 ? fSampleRate : sink->GetSamplerate();
  fDownmix = audio::MixerStreamCreate(static_cast<audio::DWORD>(rate), static_cast<audio::DWORD>(fEffectiveChannelCount),
                                      audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  if (fDownmix == 0) {
    ReportTapFailure("BASS_Mixer_StreamCreate");
    audio::StreamFree(fSplitter);
    fSplitter = 0;
    return;
  }
  if (!audio::MixerStreamAddChannel(fDownmix, fSplitter, audio::MIXER_CHAN_MATRIX)) {
    ReportTapFailure("BASS_Mixer_StreamAddChannel");
    FreeBusTap();
    return;
  }
  fDownmixStartTime = TickCount64();
  // Bytes in one second of the downmix, for example 352800 for 44100 Hz, two channels and 4-byte
  // float samples.
  fDownmixBytesPerSecond = static_cast<int64_t>(audio::ChannelSeconds2Bytes(fDownmix, 1.0));
  const auto matrix = TapMatrix(*sink);
  if (!audio::MixerChannelSetMatrix(fSplitter, matrix.data())) ReportTapFailure("BASS_Mixer_ChannelSetMatrix");
  if (fDSPPlugins) fDSPPlugins->Attach(fDownmix);
  // The consumer reads the downmix at full level; the volume only silences
  // what the no-audio device plays of it.
  if (fMuteChannel) audio::ChannelSetAttribute(fDownmix, audio::ATTRIB_VOL, 0);
  if (fPlaybackMixer && !audio::MixerStreamAddChannel(fPlaybackMixer->GetHandle(), fDownmix, 0))
    ReportTapFailure("BASS_Mixer_StreamAddChannel");
  if (use) {
    // Counted only once the tap stands, so the early returns above have no count to take back.
    use->AddBusUser();
    fCountedBus = sink;
  }
  fDownmixStartTime = TickCount64();
}

std::vector<float> TBaseEncoderConnection::TapMatrix(IAudioSink& iSink) {
  const int regions = std::max(iSink.GetRegionCount(), 1);
  return BuildRegionMatrix(regions, iSink.GetChannelCount() / regions, fRegions, fEffectiveChannelCount);
}

uint32_t TBaseEncoderConnection::GetTapSource() {
  const uint32_t splitter = ReadField(fSplitter);
  return splitter ? audio::SplitStreamGetSource(splitter) : 0;
}

// First step of moving the tap to another source channel; PrepareTapMove and EndTapMove follow.
// Returns the bytes the splitter still has buffered, or -1 without a tap or on an error. The pull
// is paused in every case, so EndTapMove is needed even after -1.
int64_t TBaseEncoderConnection::BeginTapMove() {
  PausePull();
  TReadScope read(*this);
  if (fSplitter == 0) return -1;
  const audio::DWORD available = audio::SplitStreamGetAvailable(fSplitter);
  return available == static_cast<audio::DWORD>(-1) ? -1 : static_cast<int64_t>(available);
}

void TBaseEncoderConnection::PrepareTapMove(uint32_t iChannel) {
  TUpdateScope update(*this);
  // The new splitter is created beside the old one, which stays in the downmix until EndTapMove.
  // One already waiting is kept and a second call changes nothing.
  if (fSplitter != 0 && fNextSplitter == 0) {
    fNextSplitter = audio::SplitStreamCreate(iChannel, audio::STREAM_DECODE | audio::SPLIT_SLAVE, nullptr);
    if (fNextSplitter == 0) ReportTapFailure("BASS_Split_StreamCreate");
  }
  update.End();
}

void TBaseEncoderConnection::EndTapMove() {
  {
    TUpdateScope update(*this);
    // Without a prepared splitter the old one stays in use, and the call only resumes the pull.
    if (fNextSplitter != 0) {
      const auto matrix = TapMatrix(*fCurrentBusAudioSink);
      audio::MixerChannelRemove(fSplitter);
      audio::StreamFree(fSplitter);
      fSplitter = std::exchange(fNextSplitter, 0);
      // The downmix itself survives the move, and with it the attached plug-ins and anything
      // reading from it. The matrix belongs to the splitter as a mixer channel, so the new one
      // needs it set again.
      if (!audio::MixerStreamAddChannel(fDownmix, fSplitter, audio::MIXER_CHAN_MATRIX))
        ReportTapFailure("BASS_Mixer_StreamAddChannel");
      else if (!audio::MixerChannelSetMatrix(fSplitter, matrix.data()))
        ReportTapFailure("BASS_Mixer_ChannelSetMatrix");
    }
    update.End();
  }
  ResumePull();
}

void TBaseEncoderConnection::LogMessage(TLogCategory iCategory, const std::string& iText) {
  if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
}

void TBaseEncoderConnection::ReportTapFailure(const std::string& iCall) {
  LogMessage(lcError,
             "Cannot tap the encoder bus for " + GetCaption() + ": " + iCall + ": " + BassErrorText(audio::ErrorGetCode()));
}

void TBaseEncoderConnection::PausePull() {
  const uint32_t downmix = ReadField(fDownmix);
  if (downmix != 0) audio::MixerChannelRemove(downmix);
}

void TBaseEncoderConnection::ResumePull() {
  TReadScope read(*this);
  // A downmix that already sits in a mixer is left alone, so resuming without a pause does not add
  // it twice.
  if (fDownmix != 0 && fPlaybackMixer && audio::MixerChannelGetMixer(fDownmix) == 0)
    audio::MixerStreamAddChannel(fPlaybackMixer->GetHandle(), fDownmix, 0);
}

// ---------------------------------------------------------------- TBaseBassEncEncoderConnection

void TBaseBassEncEncoderConnection::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseBassEncEncoderConnection> f(d);
  using C = TBaseBassEncEncoderConnection;
  f.String("Hostname", &C::fHostname).Filter(cdECConnectionDetails);
  f.Integer("Port", &C::fPort, 8000).Filter(cdECConnectionDetails);
  f.Enum("Format", &C::fAudioFormat, sfMP3).Filter(cdECConnectionDetails);
  f.Integer("Bitrate", &C::fBitrate, 128).Filter(cdECConnectionDetails);
  f.Enum("Mode", &C::fMode, amJointStereo).Filter(cdECConnectionDetails);
  f.String("EncoderOptions", &C::fEncoderOptions).Filter(cdECConnectionDetails);
  f.String("MIMEType", &C::fMimeType).Filter(cdECConnectionDetails);
  f.String("Title", &C::fTitle).Filter(cdECConnectionDetails);
  f.String("URL", &C::fURL).Filter(cdECConnectionDetails);
  f.String("Genre", &C::fGenre).Filter(cdECConnectionDetails);
  f.String("AIM", &C::fAIM).Filter(cdECConnectionDetails);
  f.String("IRC", &C::fIRC).Filter(cdECConnectionDetails);
  f.String("ICQ", &C::fICQ).Filter(cdECConnectionDetails);
  f.String("Description", &C::fDescription).Filter(cdECConnectionDetails);
  f.OnOff("CountListeners", &C::fCountListeners, true);
}

TBaseBassEncEncoderConnection::TBaseBassEncEncoderConnection(IInstanceData& iInstance)
    : TBaseEncoderConnection(iInstance) {
  // The raw input of the Opus and FLAC command lines is declared as two channels, so the downmix
  // must be stereo whatever the bus has.
  fForcedChannelCount = 2;
  fDefaultChangedDetails = CHANGE_ALL;
}

// Asks the downmix for its rate, because a fSampleRate of 0 stands for the rate of the bus.
// Without a tap there is no rate and the call throws.
int TBaseBassEncEncoderConnection::GetStreamSamplerate() {
  TReadScope read(*this);
  audio::ChannelInfo info;
  if (fDownmix == 0 || !audio::ChannelGetInfo(fDownmix, &info))
    throw EMessage("Error determining stream samplerate for encoder " + DoGetCaption() + ": " +
                   BassErrorText(fDownmix == 0 ? audio::ERROR_HANDLE : audio::ErrorGetCode()));
  return static_cast<int>(info.freq);
}

std::string TBaseBassEncEncoderConnection::GetEncoderCommandLine() { return GetEncoderSpec().CommandLine; }

TStreamEncoderSpec TBaseBassEncEncoderConnection::GetEncoderSpec() {
  TReadScope read(*this);
  // A custom line contains its own rate, so 0 is passed and the spec can be made even without a
  // tap.
  const int rate = fAudioFormat == sfCustom ? 0 : GetStreamSamplerate();
  return StreamEncoderSpec(fAudioFormat, fMode, rate, fBitrate, fEncoderOptions);
}

std::string TBaseBassEncEncoderConnection::GetContentType() {
  TReadScope read(*this);
  return EncoderContentType(fAudioFormat, fMimeType);
}

TStreamInfo TBaseBassEncEncoderConnection::GetStreamInfo() {
  TReadScope read(*this);
  TStreamInfo info;
  // GetContentType opens a read scope of its own inside this one, so read scopes must be able to
  // nest.
  info.ContentType = GetContentType();
  info.Name = fTitle;
  info.Genre = fGenre;
  info.Description = fDescription;
  info.URL = fURL;
  info.AIM = fAIM;
  info.IRC = fIRC;
  info.ICQ = fICQ;
  info.Bitrate = fBitrate;
  return info;
}

}  // namespace skarvel
