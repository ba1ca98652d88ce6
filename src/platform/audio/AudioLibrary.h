#pragma once
// Skarvel's audio library: decoding channels, syncs, DSP and effect chains,
// mixers, split and tempo streams, addressed by 32-bit handles.
//
// Every call reports failure by its result (0, -1 or false) and leaves a code
// in the calling thread's last error (ErrorGetCode); success clears it.
// Samples inside the library are 32-bit float, interleaved. A channel's byte
// positions count in its own sample format: 4 bytes per sample with
// SAMPLE_FLOAT, else 2 (16-bit).
//
// Kept free of FFmpeg headers: include it anywhere.
#include <cstdint>
#include <string>

namespace skarvel::audio {

using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;   // a stream, mixer or split stream
using HCHANNEL = DWORD;  // any channel
using HSYNC = DWORD;
using HDSP = DWORD;
using HFX = DWORD;

// Error codes (ErrorGetCode).
enum : int {
  ERROR_OK = 0,
  ERROR_MEM = 1,
  ERROR_FILEOPEN = 2,
  ERROR_DRIVER = 3,
  ERROR_HANDLE = 5,
  ERROR_FORMAT = 6,
  ERROR_POSITION = 7,
  ERROR_INIT = 8,
  ERROR_START = 9,
  ERROR_ALREADY = 14,
  ERROR_NOTAUDIO = 17,
  ERROR_NOCHAN = 18,
  ERROR_ILLTYPE = 19,
  ERROR_ILLPARAM = 20,
  ERROR_DEVICE = 23,
  ERROR_NOPLAY = 24,
  ERROR_FREQ = 25,
  ERROR_NOTFILE = 27,
  ERROR_NONET = 32,
  ERROR_CREATE = 33,
  ERROR_NOFX = 34,
  ERROR_NOTAVAIL = 37,
  ERROR_DECODE = 38,
  ERROR_TIMEOUT = 40,
  ERROR_FILEFORM = 41,
  ERROR_SPEAKER = 42,
  ERROR_CODEC = 44,
  ERROR_ENDED = 45,
  ERROR_BUSY = 46,
  ERROR_UNSTREAMABLE = 47,
  ERROR_UNKNOWN = -1,
};

// Stream and sample flags.
constexpr DWORD SAMPLE_FLOAT = 0x100;
constexpr DWORD STREAM_PRESCAN = 0x20000;  // accepted; lengths are exact without it
// A channel that played out on the output, or a mixer source (a flag of
// MixerStreamAddChannel) that ended, is freed soon after, off the rendering
// thread.
constexpr DWORD STREAM_AUTOFREE = 0x40000;
constexpr DWORD STREAM_DECODE = 0x200000;
// Files opened by name are decoded ahead on a reader thread (read-ahead:
// CONFIG_ASYNCFILE_BUFFER bytes); rendering never reads or decodes them.
// User file streams are always decoded so, with or without the flag.
constexpr DWORD ASYNCFILE = 0x40000000;
constexpr DWORD UNICODE = 0x80000000;      // accepted; file names are UTF-8 always
// Mixer flags (mixer creation).
constexpr DWORD MIXER_END = 0x10000;
constexpr DWORD MIXER_NONSTOP = 0x20000;
// Mixer source flags (MixerStreamAddChannel, MixerChannelFlags).
//
// A source's matrix starts as its default map. Plainly, source channel k
// goes to mixer channel k, a mono source to the front pair. With
// MIXER_CHAN_DOWNMIX the map follows the layouts (channels in WAVE order:
// 3 = FL FR C, 4 = FL FR BL BR, 5 = FL FR C BL BR, 6 to 8 = FL FR C LFE BL BR,
// any further channels left out):
// - as many channels: unchanged; a mono source: into every mixer channel;
//   stereo into 4, 6 or 8: into the front pair and the rear pair (2, 3 of
//   four channels, else 4, 5);
// - 3 to 8 into stereo: each front into its side, the centre into both and
//   each rear into its side at -3 dB (1/sqrt 2), the LFE into both at 0 dB;
//   into mono: that stereo fold, then its left and right at -3 dB each. The
//   gains of each mixer channel, the LFE's aside, are then scaled to sum to
//   sqrt 2;
// - stereo into mono: the plain average (0.5 each);
// - any other pair: channel k to channel k.
constexpr DWORD MIXER_CHAN_MATRIX = 0x10000;
constexpr DWORD MIXER_CHAN_PAUSE = 0x20000;
// A live source (a network stream) is pulled on while paused and what it
// gives is dropped, so that it does not fall behind and starts with what
// comes in now; the length of MixerStreamAddChannelEx counts from its start.
constexpr DWORD MIXER_CHAN_LIVE = 0x80000;
constexpr DWORD MIXER_CHAN_DOWNMIX = 0x400000;
// Split stream flags.
constexpr DWORD SPLIT_SLAVE = 0x1000;
// While it is its source's only split, the split renders the source straight
// into its reader's buffer, past the ring: nothing is copied, and the ring
// holds no history of that time for a later split's reset behind.
constexpr DWORD SPLIT_DIRECT = 0x2000;
// Tempo stream flag: freeing the tempo stream frees its source too.
constexpr DWORD FX_FREESOURCE = 0x10000;

// Position modes.
constexpr DWORD POS_BYTE = 0;
constexpr DWORD POS_DECODE = 0x10000000;  // with MixerChannelGetPosition: decoded, not heard

// Channel states (ChannelIsActive).
constexpr DWORD ACTIVE_STOPPED = 0;
constexpr DWORD ACTIVE_PLAYING = 1;
constexpr DWORD ACTIVE_STALLED = 2;
constexpr DWORD ACTIVE_PAUSED = 3;

// Attributes.
constexpr DWORD ATTRIB_FREQ = 1;
constexpr DWORD ATTRIB_VOL = 2;
// Tempo streams (TempoCreate); set at once, never slid.
constexpr DWORD ATTRIB_TEMPO = 0x10000;        // percent of change, -90 to +400; 0 = none
constexpr DWORD ATTRIB_TEMPO_PITCH = 0x10001;  // semitones, -24 to +24
constexpr DWORD ATTRIB_TEMPO_FREQ = 0x10002;   // Hz the source plays at, a quarter to four times its own; 0 = its own

// Sync types; SYNC_ONETIME and SYNC_MIXTIME are added to a type. Every sync
// runs on the thread that renders the channel, at its exact sample.
constexpr DWORD SYNC_POS = 0;
constexpr DWORD SYNC_END = 2;
constexpr DWORD SYNC_META = 4;
constexpr DWORD SYNC_SLIDE = 5;
constexpr DWORD SYNC_STALL = 6;  // data 0: stalled, 1: going on
constexpr DWORD SYNC_FREE = 8;
constexpr DWORD SYNC_MIXTIME = 0x40000000;
constexpr DWORD SYNC_ONETIME = 0x80000000;

// Tag kinds (ChannelGetTags).
constexpr DWORD TAG_ID3 = 0;       // the 128-byte ID3v1 block
constexpr DWORD TAG_ID3V2 = 1;     // the whole ID3v2 block
constexpr DWORD TAG_OGG = 2;       // "key=value" texts, each ended by 0, the list by 00
constexpr DWORD TAG_ICY = 4;       // ICY response header lines, as TAG_OGG
constexpr DWORD TAG_META = 5;      // the latest ICY metadata text, 0-ended
constexpr DWORD TAG_MP4 = 7;       // as TAG_OGG
constexpr DWORD TAG_RIFF_INFO = 0x100;  // RIFF LIST INFO as "ID=text", as TAG_OGG
constexpr DWORD TAG_RIFF_BEXT = 0x101;  // the raw bext chunk

// Configuration options (SetConfig/GetConfig). Options without a note are
// kept for the sound-card back-ends; nothing here reads them yet.
constexpr DWORD CONFIG_BUFFER = 0;           // ms of a playing channel's buffer
constexpr DWORD CONFIG_UPDATEPERIOD = 1;     // ms between renders of the output
constexpr DWORD CONFIG_FLOATDSP = 9;         // always on here: DSPs get float
constexpr DWORD CONFIG_NET_TIMEOUT = 11;     // ms to connect
constexpr DWORD CONFIG_NET_BUFFER = 12;      // ms of network buffer
constexpr DWORD CONFIG_NET_PREBUF = 15;      // percent of the buffer before playing
constexpr DWORD CONFIG_NET_AGENT = 16;       // SetConfigString
constexpr DWORD CONFIG_NET_PLAYLIST = 21;    // kept; playlist URLs (.pls, .m3u) are not followed
constexpr DWORD CONFIG_UPDATETHREADS = 24;
constexpr DWORD CONFIG_DEV_BUFFER = 27;        // ms queued at a PulseAudio sink (at least four periods); 60 by default
constexpr DWORD CONFIG_NET_READTIMEOUT = 37; // ms without data before a stream ends
constexpr DWORD CONFIG_ASYNCFILE_BUFFER = 45;  // bytes decoded ahead of an ASYNCFILE stream
constexpr DWORD CONFIG_DEV_PERIOD = 53;
constexpr DWORD CONFIG_MIXER_BUFFER = 0x10601;
constexpr DWORD CONFIG_SPLIT_BUFFER = 0x10610;  // ms of a split source's ring

// Built-in effects (ChannelSetFX).
constexpr DWORD FX_VOLUME = 0x10003;
constexpr DWORD FX_MIX = 0x10007;
constexpr DWORD FX_DAMP = 0x10008;
constexpr DWORD FX_COMPRESSOR = 0x1000F;
constexpr DWORD FX_COMPRESSOR2 = 0x10011;
constexpr DWORD FX_VOLUME_ENV = 0x10012;
constexpr DWORD FX_ECHO4 = 0x10014;
// Channel selection of the effects: 0 or -1 = all channels, else bit n-1 for channel n.
constexpr int FX_CHANALL = -1;

struct ChannelInfo {
  DWORD freq = 0;
  DWORD chans = 0;
  DWORD flags = 0;
  DWORD ctype = 0;
  std::string filename;
};
// Channel types (ChannelInfo::ctype).
constexpr DWORD CTYPE_STREAM = 0x10000;
// Files by codec; files of other codecs are CTYPE_STREAM.
constexpr DWORD CTYPE_STREAM_OGG = 0x10002;    // Ogg Vorbis
constexpr DWORD CTYPE_STREAM_MP2 = 0x10004;
constexpr DWORD CTYPE_STREAM_MP3 = 0x10005;
constexpr DWORD CTYPE_STREAM_FILE = CTYPE_STREAM_MP3;
constexpr DWORD CTYPE_STREAM_FLAC = 0x10900;
constexpr DWORD CTYPE_STREAM_FLAC_OGG = 0x10901;
constexpr DWORD CTYPE_STREAM_OPUS = 0x11200;
constexpr DWORD CTYPE_STREAM_WAV_PCM = 0x50001;    // integer PCM in WAV
constexpr DWORD CTYPE_STREAM_WAV_FLOAT = 0x50003;  // float PCM in WAV
constexpr DWORD CTYPE_STREAM_MIXER = 0x10800;
constexpr DWORD CTYPE_STREAM_SPLIT = 0x10801;
constexpr DWORD CTYPE_STREAM_TEMPO = 0x1f200;

// Effect parameters.
struct FXVolumeParam {
  float fTarget = 1.0f;  // linear gain
  float fCurrent = 1.0f; // below 0: the gain the effect has now
  float fTime = 0.0f;    // seconds to reach fTarget from fCurrent
  DWORD lCurve = 0;      // 0 linear
  int lChannel = 0;
};
struct EnvNode {
  double pos;   // seconds
  float val;    // linear gain
};
struct FXVolumeEnvParam {
  int lChannel = FX_CHANALL;
  int lNodeCount = 0;
  const EnvNode* pNodes = nullptr;
  bool bFollow = true;  // follow the channel's position (seeking moves the envelope too)
};

// FX_ECHO4: out = dry * in + wet * echo, where the echo is what went into
// the delay line fDelay seconds earlier and the line takes in + feedback *
// echo. With bStereo the echo of the left channel is heard on the right and
// the other way round. The line is sized when the parameters are set.
struct FXEcho4Param {
  float fDryMix = 1.0f;
  float fWetMix = 0.0f;
  float fFeedback = 0.0f;
  float fDelay = 0.0f;  // seconds, up to 60
  bool bStereo = false;
  int lChannel = FX_CHANALL;
};

// FX_MIX: output channel n is the sum of the input channels whose bits
// (bit i-1 for channel i) lChannel[n-1] holds; the array has one mask per
// channel of the channel (channels beyond 32 pass unchanged). A new matrix
// fades in over 10 ms, so changing it while playing does not click.
struct FXMixParam {
  const int* lChannel = nullptr;
};

// FX_DAMP, an automatic gain control: the gain never lets a frame's peak
// exceed fTarget (it drops at once); while the level is above fQuiet it rises
// toward the gain that brings the decaying peak to fTarget, closing fRate of
// the gap each 10 ms, but only fDelay seconds after it last dropped. Below
// fQuiet it holds. fGain is the gain to start with. Levels are linear.
struct FXDampParam {
  float fTarget = 0.944f;
  float fQuiet = 0.0316f;
  float fRate = 0.01f;
  float fGain = 1.0f;
  float fDelay = 0.35f;
  int lChannel = FX_CHANALL;
};

// FX_COMPRESSOR: a peak limiter above fThreshold (linear); the gain falls
// within fAttacktime and recovers within fReleasetime (ms, time constants).
struct FXCompressorParam {
  float fThreshold = 0.178f;
  float fAttacktime = 10.0f;
  float fReleasetime = 50.0f;
  int lChannel = FX_CHANALL;
};

// FX_COMPRESSOR2: above fThreshold (dB) the level rises by 1/fRatio dB per
// dB; fGain (dB) is added after. Attack and release as FX_COMPRESSOR; a gain
// change glides over 10 ms.
struct FXCompressor2Param {
  float fGain = 0.0f;
  float fThreshold = -15.0f;
  float fRatio = 3.0f;
  float fAttack = 10.0f;
  float fRelease = 50.0f;
  int lChannel = FX_CHANALL;
};

// Mixer envelopes (MixerChannelSetEnvelope).
constexpr DWORD MIXER_ENV_VOL = 2;
struct MixerNode {
  QWORD pos;   // bytes of the source
  float value;
};

// Callbacks. Syncs and DSPs run on the rendering thread: they must not block.
using SYNCPROC = void (*)(HSYNC iHandle, DWORD iChannel, DWORD iData, void* iUser);
// iBuffer holds iLength bytes of interleaved float samples, changed in place.
using DSPPROC = void (*)(HDSP iHandle, DWORD iChannel, void* iBuffer, DWORD iLength, void* iUser);
// A stream procedure returns the bytes written, optionally with STREAMPROC_END.
using STREAMPROC = DWORD (*)(HSTREAM iHandle, void* iBuffer, DWORD iLength, void* iUser);
constexpr DWORD STREAMPROC_END = 0x80000000;
// Special stream procedures for StreamCreate.
STREAMPROC STREAMPROC_DUMMY();  // no data of its own: DSPs work on what ChannelGetData gets
STREAMPROC STREAMPROC_PUSH();   // data comes from StreamPutData

// File procedures for StreamCreateFileUser. Read may block until data
// arrives (a file that is still being written); it returns the bytes read,
// 0 at the end, or (DWORD)-1 on failure. It must return once the caller's
// source is closed: StreamFree waits for a read under way. The procedures run
// on the thread that creates the stream, then on the stream's reader thread
// only, never where the stream renders, and none after StreamFree returned
// (close last). Asking for the length of a stream whose length the file's
// headers do not state reads the file to its end: it waits for a file that
// is still being written, and the stream's read-ahead waits meanwhile.
struct FileProcs {
  void (*close)(void* iUser);
  QWORD (*length)(void* iUser);
  DWORD (*read)(void* iBuffer, DWORD iLength, void* iUser);
  bool (*seek)(QWORD iOffset, void* iUser);
};
constexpr DWORD STREAMFILE_NOBUFFER = 0;
// Accepted: user file streams are always read ahead by their reader.
constexpr DWORD STREAMFILE_BUFFER = 1;
// Decoded on the thread that asks for its data (ChannelGetData), with no
// reader thread of its own: for a decoding stream that is only read, never
// rendered (analysis, tags, conversion). It needs STREAM_DECODE; mixers and
// splits refuse it (ERROR_NOTAVAIL). The procedures run on the threads that
// create it, read it and free it; the close runs in StreamFree.
constexpr DWORD STREAMFILE_ONCALLER = 2;

// Library.
DWORD GetVersion();
int ErrorGetCode();
// The last error in the words of the file it is about ("the file is a PNG
// image, not audio"), when the failing call could tell: the stream creators
// for the open of a file (ERROR_FILEOPEN, ERROR_FILEFORM, ERROR_NOTAUDIO,
// ERROR_CODEC). Empty otherwise; any later error clears it.
std::string ErrorGetDetail();
// The no-sound device 0 is the only device here; iFreq is the output rate.
bool Init(int iDevice, DWORD iFreq, DWORD iFlags);
bool Free();
// Selects the device of later calls on this thread; only device 0 exists
// (ERROR_DEVICE for another number, ERROR_INIT before Init).
bool SetDevice(DWORD iDevice);
bool Start();
bool SetConfig(DWORD iOption, DWORD iValue);
DWORD GetConfig(DWORD iOption);  // (DWORD)-1 on failure
bool SetConfigString(DWORD iOption, const std::string& iValue);
std::string GetConfigString(DWORD iOption);
// The file extensions that the decoders read (lower case, no dot).
std::string DecodableExtensions();  // "mp3;flac;..."

// Streams.
HSTREAM StreamCreateFile(const std::string& iFile, QWORD iOffset, QWORD iLength, DWORD iFlags);
HSTREAM StreamCreateFileUser(DWORD iSystem, DWORD iFlags, const FileProcs& iProcs, void* iUser);
// An HTTP/HTTPS (Icecast, Shoutcast) stream. Waits until the connection is up
// (CONFIG_NET_TIMEOUT, on the injectable clock); after that a starved buffer stalls the stream and the
// end of the connection ends it. ICY titles come as TAG_META with SYNC_META.
HSTREAM StreamCreateURL(const std::string& iUrl, DWORD iOffset, DWORD iFlags);
HSTREAM StreamCreate(DWORD iFreq, DWORD iChans, DWORD iFlags, STREAMPROC iProc, void* iUser);
// Appends bytes to a push stream; returns the bytes queued, (DWORD)-1 on failure.
// iLength with STREAMPROC_END marks the end of the data.
DWORD StreamPutData(HSTREAM iHandle, const void* iBuffer, DWORD iLength);
bool StreamFree(HSTREAM iHandle);

// Channels.
bool ChannelGetInfo(DWORD iHandle, ChannelInfo* oInfo);
QWORD ChannelGetLength(DWORD iHandle, DWORD iMode);  // (QWORD)-1 on failure
QWORD ChannelGetPosition(DWORD iHandle, DWORD iMode);
bool ChannelSetPosition(DWORD iHandle, QWORD iPos, DWORD iMode);
QWORD ChannelSeconds2Bytes(DWORD iHandle, double iSeconds);
double ChannelBytes2Seconds(DWORD iHandle, QWORD iBytes);  // < 0 on failure
// Renders up to iLength bytes of a decoding channel; returns the bytes
// written, or (DWORD)-1 with ERROR_ENDED at the end.
DWORD ChannelGetData(DWORD iHandle, void* iBuffer, DWORD iLength);
// The same for a channel of float samples that a caller sums: when what it
// gave is silence, *oSilent is set and the buffer may hold anything (an idle
// mixer or a muted channel is not written out).
DWORD ChannelGetDataOrSilence(DWORD iHandle, void* iBuffer, DWORD iLength, bool* oSilent);
DWORD ChannelIsActive(DWORD iHandle);
bool ChannelPlay(DWORD iHandle, bool iRestart);
bool ChannelStop(DWORD iHandle);
bool ChannelPause(DWORD iHandle);
DWORD ChannelFlags(DWORD iHandle, DWORD iFlags, DWORD iMask);  // (DWORD)-1 on failure
bool ChannelSetAttribute(DWORD iHandle, DWORD iAttrib, float iValue);
bool ChannelGetAttribute(DWORD iHandle, DWORD iAttrib, float* oValue);
// Moves an attribute to iValue over iTimeMs of the channel's rendered time.
bool ChannelSlideAttribute(DWORD iHandle, DWORD iAttrib, float iValue, DWORD iTimeMs);
bool ChannelIsSliding(DWORD iHandle, DWORD iAttrib);
// A raw tag block (see TAG_*), or nullptr with ERROR_NOTAVAIL. The block stays
// valid until the channel is freed or its tags change.
const char* ChannelGetTags(DWORD iHandle, DWORD iTags, DWORD* oLength = nullptr);

HSYNC ChannelSetSync(DWORD iHandle, DWORD iType, QWORD iParam, SYNCPROC iProc, void* iUser);
bool ChannelRemoveSync(DWORD iHandle, HSYNC iSync);
// Higher priority runs first; equal priorities in the order they were set.
HDSP ChannelSetDSP(DWORD iHandle, DSPPROC iProc, void* iUser, int iPriority);
bool ChannelRemoveDSP(DWORD iHandle, HDSP iDSP);
bool ChannelSetDSPPriority(DWORD iHandle, HDSP iDSP, int iPriority);
HFX ChannelSetFX(DWORD iHandle, DWORD iType, int iPriority);
bool ChannelRemoveFX(DWORD iHandle, HFX iFX);
bool FXSetParameters(HFX iHandle, const void* iParams);
bool FXGetParameters(HFX iHandle, void* oParams);
bool FXSetPriority(HFX iHandle, int iPriority);

// Mixers. A mixer is a stream whose samples are the sum of its sources,
// each resampled to the mixer's rate and mapped through its matrix.
HSTREAM MixerStreamCreate(DWORD iFreq, DWORD iChans, DWORD iFlags);
bool MixerStreamAddChannel(HSTREAM iMixer, DWORD iChannel, DWORD iFlags);
// iStart: mixer bytes to wait before the source starts; iLength: mixer bytes
// it plays (0 = to its end), counted while it is not paused. A source whose
// length is used up counts as ended for a follower (MixerChannelStartAfter).
bool MixerStreamAddChannelEx(HSTREAM iMixer, DWORD iChannel, DWORD iFlags, QWORD iStart, QWORD iLength);
bool MixerChannelRemove(DWORD iChannel);
HSTREAM MixerChannelGetMixer(DWORD iChannel);
DWORD MixerChannelFlags(DWORD iChannel, DWORD iFlags, DWORD iMask);  // (DWORD)-1 on failure
// Rows are mixer channels, columns source channels: iMatrix[row * chans + col].
bool MixerChannelSetMatrix(DWORD iChannel, const float* iMatrix);
bool MixerChannelGetMatrix(DWORD iChannel, float* oMatrix);
// Position of a source: as heard through the mixer by default (POS_DECODE: decoded).
QWORD MixerChannelGetPosition(DWORD iChannel, DWORD iMode);
bool MixerChannelSetPosition(DWORD iChannel, QWORD iPos, DWORD iMode);
bool MixerChannelSetEnvelope(DWORD iChannel, DWORD iType, const MixerNode* iNodes, DWORD iCount);
bool MixerChannelSetEnvelopePos(DWORD iChannel, DWORD iType, QWORD iPos);
HSYNC MixerChannelSetSync(DWORD iChannel, DWORD iType, QWORD iParam, SYNCPROC iProc, void* iUser);
bool MixerChannelRemoveSync(DWORD iChannel, HSYNC iSync);
// Starts the paused source iChannel from the rendering side, without waiting
// for any control thread, when the source iLeader (of any mixer) reaches its
// byte position iLeaderPos or its end ((QWORD)-1: its stated length, or
// where it really ends when that comes first). The start is on the leader's
// frame when both mixers render in steps of one thread (as under one output,
// whatever the size of each step), else with the follower's next step. The
// flags still say paused
// until a control thread clears the pause, which then changes nothing
// audible. Setting the pause again, another call, or iLeader 0 takes the
// arrangement back; a leader taken out of its mixer never starts it.
bool MixerChannelStartAfter(DWORD iChannel, DWORD iLeader, QWORD iLeaderPos);
// Whether the rendering side started iChannel so (false with the error set
// for a channel in no mixer).
bool MixerChannelStartedAfter(DWORD iChannel);
// Whether a source added with a length has played all of it (false with the
// error set for a channel in no mixer).
bool MixerChannelLengthUsed(DWORD iChannel);

// Split streams: each reads the source through its own pointer into a ring.
// iChanMap lists source channels for the split's channels, ended by -1
// (nullptr = all). With SPLIT_SLAVE the split only reads what others read;
// SPLIT_DIRECT: above.
HSTREAM SplitStreamCreate(DWORD iChannel, DWORD iFlags, const int* iChanMap);
DWORD SplitStreamGetSource(HSTREAM iHandle);  // 0 on failure
// Bytes of the source buffered ahead of the split, or of the newest split
// when iHandle is the source; (DWORD)-1 on failure.
DWORD SplitStreamGetAvailable(DWORD iHandle);
bool SplitStreamReset(DWORD iHandle);
// Puts a split iOffset bytes behind the newest data.
bool SplitStreamResetEx(DWORD iHandle, DWORD iOffset);

// Tempo streams: a decoding channel played faster or slower (ATTRIB_TEMPO),
// higher or lower (ATTRIB_TEMPO_PITCH), or both at once (ATTRIB_TEMPO_FREQ).
// Positions, lengths and position syncs of the tempo stream are those of the
// source's time line, so a position set before the change stays on the same
// sound; the stream's format is the source's. With every attribute at its
// neutral value the source's samples pass unchanged. Changing an attribute
// waits for the block being rendered and sizes the stretcher's buffers on the
// calling thread (set it from a control thread, not from a sync); playback
// goes on from the position being heard (a source that cannot seek goes on
// from where it is). Freeing the source alone ends the tempo stream. The
// source must be decoding (ERROR_DECODE) and in no mixer (ERROR_ALREADY);
// iFlags: STREAM_DECODE, STREAM_AUTOFREE, FX_FREESOURCE.
HSTREAM TempoCreate(DWORD iChannel, DWORD iFlags);
DWORD TempoGetSource(HSTREAM iHandle);  // 0 on failure

}  // namespace skarvel::audio
