#pragma once
// The voice-track recorder without its window: a spoken link between two
// consecutive items, A (the one that ends) and B (the one that follows),
// recorded the way the presenter would speak it live. Player A plays the end
// of A on "VT_PlayerA", the presenter records from the record node "VT_Mic"
// (heard on the playback node "VT_Mic"), starts B on "VT_PlayerB" when
// wanted and rides the levels of A and B; each recording is a numbered take
// held in memory. Saving a take hands back copies of A and B with the new
// cue points and the ducking envelopes (tagged "VT_END" on A, "VT_BEGIN" on
// B), the voice item ("ram:VoiceTrack-{GUID}.wav") and the item that goes
// between A and B; SaveVoiceTrackRecording then encodes the voice into the
// module's output folder.
//
// One recorder is open at a time (OpenVTRecorder). The module hands it the
// "VT ..." verbs; its window, where there is one, calls the same operations.
// Timing is read from the program's clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/VoiceTracking/api/VTInterfaces.h"

namespace skarvel {

class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;
class ISourceControl;
using ISourceControlPtr = std::shared_ptr<ISourceControl>;
class IAudioSource;
using IAudioSourcePtr = std::shared_ptr<IAudioSource>;
class IAudioSink;
using IAudioSinkPtr = std::shared_ptr<IAudioSink>;
class IRecordDevice;
using IRecordDevicePtr = std::shared_ptr<IRecordDevice>;
class IFileDataRecorder;
using IFileDataRecorderPtr = std::shared_ptr<IFileDataRecorder>;
class IWritableFileData;
using IWritableFileDataPtr = std::shared_ptr<IWritableFileData>;
class ICartwallControl;
class TVTMicLevels;
using ICartwallControlPtr = std::shared_ptr<ICartwallControl>;
class IAudioCartwallItem;
using IAudioCartwallItemPtr = std::shared_ptr<IAudioCartwallItem>;

enum TVTSlot { slotA, slotB };

// The envelope tag of the points the recorder makes on a slot's item.
const char* VTEnvelopeTag(TVTSlot iSlot);

// The recorder's actions, as buttons and commands give them.
enum TVTAction {
  vtaPlayerAStart,
  vtaPlayerAFadeOut,
  vtaPlayerAStop,
  vtaPlayerBStart,
  vtaPlayerBFadeOut,
  vtaPlayerBStop,
  vtaRecordStart,
  vtaRecordStop,
  vtaRecordCancel
};

// One recording.
struct TVTTake {
  int TakeNo = 0;
  IPlaylistItemPtr ItemA;         // nil without A
  IPlaylistItemPtr ItemB;         // nil without B
  IFilePlaylistItemPtr ItemMic;   // the voice, in memory until it is encoded
  IPlaylistItemPtr ItemVT;        // what goes between A and B
};

// A cart fired during a recording: when it started and stopped on the
// program's clock (ms; StopTS 0 while it plays) and whether it was faded.
struct TVTCartInfo {
  IAudioCartwallItemPtr CartwallItem;
  IPlaylistItemPtr Item;
  int64_t StartTS = 0;
  int64_t StopTS = 0;
  bool FadeOut = false;
};

enum TVTRecorderResult { vrrOpen, vrrSaved, vrrCancelled };

// Where the recorder tells the presenter of its long work and of what went
// wrong without ending it. Both are called on the recorder's thread, never
// while it holds its lock, and must not wait for anyone: a window queues
// them to its own thread. Unset, the work runs silently and the problems go
// to the system log only.
struct TVTFeedback {
  // The progress of work titled iTitle ("Processing..."); it ends when the
  // recorder releases the indicator. Nil: no progress is shown.
  std::function<IProgressIndicatorPtr(const std::string& iTitle)> CreateProgress;
  // A problem the presenter must hear of, e.g. default effects that failed.
  std::function<void(const std::string& iText)> Problem;
};

class TVTRecorder : public TUpdateObject {
  SKARVEL_CLASS(TVTRecorder, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("VTRecorder").MessageQueue(mqtDefault); }
  // Either item may be nil; items that cannot be cued leave their slot empty.
  TVTRecorder(IInstanceData& iInstance, IPlaylistItemPtr iItemA, IPlaylistItemPtr iItemB);
  ~TVTRecorder() override;

  void DoAction(TVTAction iAction);
  // The fader of a slot in dB (0: unchanged); iSource is "GUI" or "REMOTE".
  void SetVolume(TVTSlot iSlot, const std::string& iSource, double iDB);
  double GetVolume(TVTSlot iSlot);
  bool IsRecording();
  // True while a recording's input starts (before IsRecording).
  bool IsStartingRecording();
  // True while a stopped recording becomes its take (the default effects run).
  bool IsBuildingTake();
  ISourceControlPtr GetPlayer(TVTSlot iSlot);
  // The working copy the slot's player plays.
  IPlaylistItemPtr GetSlotItem(TVTSlot iSlot);
  // The caller's item of the slot, and the audio source the slot's player plays.
  IPlaylistItemPtr GetOriginalItem(TVTSlot iSlot);
  IAudioSourcePtr GetSlotSource(TVTSlot iSlot);
  std::vector<TVTTake> GetTakes();
  // The take Save uses, an index into GetTakes; -1 without takes. A new take is focused.
  int GetFocusedTake();
  void SetFocusedTake(int iIndex);
  // Saves the focused take (after the confirmation with several takes, when
  // the option asks for it): the final items are set and the recorder ends
  // as saved. Raises when there is no take or the question was answered No.
  // With SetEncodeOnSave the voice is encoded first (SaveVoiceTrackRecording,
  // its progress "Encode audio" through the feedback); when that fails or is
  // cancelled, Save raises "The voice track could not be saved: <reason>"
  // and the recorder stays open with all its takes.
  void Save();
  // Whether Save encodes the voice before the recorder ends (off: the caller
  // encodes the final voice item). Windows and the run mode turn it on, so
  // that a voice track that cannot be written loses no take.
  void SetEncodeOnSave(bool iValue);
  // True while Save writes the voice to its file.
  bool IsSaving();
  // Ends as cancelled (after the confirmation when takes exist or a
  // recording runs, when the option asks for it); raises when answered No.
  void Cancel();
  // How often the user answered No to the save or cancel question: the
  // window does not report as a fault what the user declined.
  int GetDeclinedQuestions();
  TVTRecorderResult GetResult();
  IPlaylistItemPtr GetFinalItemA();
  IPlaylistItemPtr GetFinalItemB();
  IFilePlaylistItemPtr GetFinalItemMic();
  IPlaylistItemPtr GetFinalItemVT();
  // The title the saved voice item gets ("VoiceTrack-yyyymmdd-hhnnss" at first).
  std::string GetTitle();
  void SetTitle(const std::string& iValue);
  // What went wrong while opening: "Error opening <item>: <reason>" and
  // "Error setting up recording/monitoring: <reason>".
  std::vector<std::string> GetOpenErrors();
  // Called once, on the recorder's thread, when it was saved or cancelled.
  void SetOnClose(std::function<void(TVTRecorderResult)> iOnClose);
  void SetFeedback(TVTFeedback iFeedback);
  // The cartwall the recorder follows (switched to voice tracking while the
  // recorder is open); nil without the cartwall option, the VTCartwall
  // module or a playout engine with a cartwall.
  ICartwallControlPtr GetCartwallControl();
  // The input of the record node "VT_Mic"; nil when none is assigned.
  IRecordDevicePtr GetRecordDevice();
  // The carts fired during the running (or last) recording, in order of starting.
  std::vector<TVTCartInfo> GetCartItems();
  // The microphone's levels of the running (or last) recording, for its display.
  const std::shared_ptr<TVTMicLevels>& GetMicLevels() const { return fMicLevels; }

  // What EDIT hands to the window that edits a take: the take's items (A,
  // the voice or its container, B: those present, in this order), where the
  // view starts and how wide it is (seconds on the mix's time axis, width 0:
  // leave the zoom) and where the preview plays from.
  struct TEditRequest {
    int TakeNo = 0;
    std::vector<IPlaylistItemPtr> Items;
    double ZoomStart = 0;
    double ZoomWidth = 0;
    double PlayFrom = 0;
  };
  // The focused take as EDIT opens it; raises "There is no take to edit." without one.
  TEditRequest BuildEditRequest();
  // EDIT, "VT EDIT": hands the focused take to the window's editor (called on
  // the recorder's thread); raises when no window can edit takes here.
  void Edit();
  void SetOnEdit(std::function<void(const TEditRequest&)> iOnEdit);

  // The "VT ..." verbs; the module serves them and hands each to the open recorder.
  static TCommandSet BuildCommands();
  // Commands to a saved or cancelled recorder fail: "The voice-track recorder is closed."
  void CheckOpen();
  void VolumeCommand(TVTSlot iSlot, const TCommandCall& iCall);

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  struct TSlotData {
    IPlaylistItemPtr ClonedItem;
    IPlaylistItemPtr OriginalItem;
    ISourceControlPtr SourceControl;
    IAudioSourcePtr Source;
    double Volume = 0;
    IEnvelopePtr VolumeEnvelope;
  };

  void OpenPlayer(TVTSlot iSlot);
  void OpenMonitor();
  void StartRecording();
  void StopRecording();
  void StopCarts();
  // What a take is built from, gathered under the lock when a recording
  // stops; the default effects then run over Recording without the lock.
  struct TPendingTake {
    TVTTake Take;
    IFileDataPtr Recording;
    int64_t RecordedBytes = 0;
    int64_t RecordStartTime = 0;
    int64_t PlayerBStartTime = 0;
    std::vector<TVTCartInfo> Carts;
  };
  void StopRecordingAndBuildTake();
  TPendingTake PrepareTake();
  IFileDataPtr ApplyDefaultEffects(IFileDataPtr iRecording);
  void CompleteTake(TPendingTake& ioPending, const IFileDataPtr& iVoice);
  void SampleEnvelopes();
  void Close(TVTRecorderResult iResult);
  void AttachCartwall();
  void DetachCartwall();
  void TrackCart(const TMessageRec& iMessage);
  IPlaylistItemPtr BuildCartContainer(const IFilePlaylistItemPtr& iVoice, const std::vector<TVTCartInfo>& iCarts,
                                      int64_t iRecordStartTime);
  static bool Playing(const ISourceControlPtr& iPlayer);
  double Position(const ISourceControlPtr& iPlayer);

  IVTModulePtr fModule;
  TSlotData fSlots[2];
  IRecordDevicePtr fRecordDevice;
  IAudioSinkPtr fMonitorSink;
  IAudioSourcePtr fMonitorSource;
  IWritableFileDataPtr fSampleData;
  IFileDataRecorderPtr fRecorder;
  int fRecordSamplerate = 0;
  int fRecordChannels = 0;
  int fRecordSampleFormat = 0;
  double fPreroll = 10;
  double fItemAStartPos = 0;
  bool fIsRecording = false;
  bool fStartingRecording = false;
  bool fBuildingTake = false;
  bool fIsRecordingWithPlayback = false;
  int64_t fRecordStartTime = 0;
  double fRecordStartPos = -1;
  int64_t fFadeOutTime = -1;
  int64_t fStopTime = -1;
  int64_t fPlayerBStartTime = 0;
  int fTakeCounter = 0;
  std::vector<TVTTake> fTakes;
  int fFocusedTake = -1;
  int fDeclined = 0;
  bool fEncodeOnSave = false;
  bool fSaving = false;  // Save encodes outside the lock
  std::string fTitle;
  std::vector<std::string> fOpenErrors;
  TVTRecorderResult fResult = vrrOpen;
  IPlaylistItemPtr fFinalItemA, fFinalItemB, fFinalItemVT;
  IFilePlaylistItemPtr fFinalItemMic;
  std::function<void(TVTRecorderResult)> fOnClose;
  std::function<void(const TEditRequest&)> fOnEdit;
  TVTFeedback fFeedback;
  ICartwallControlPtr fCartwallControl;
  int fCartwallLastOnAirMode = 0;
  std::vector<TVTCartInfo> fCartItems;
  std::shared_ptr<TVTMicLevels> fMicLevels;
  bool fClaimed = false;
  bool fStarted = false;
};
using TVTRecorderPtr = std::shared_ptr<TVTRecorder>;

// A new recorder; raises "Voice tracking is already active, please close all
// dialogs first." while another is open.
TVTRecorderPtr OpenVTRecorder(IInstanceData& iInstance, const IPlaylistItemPtr& iItemA,
                              const IPlaylistItemPtr& iItemB);

// Encodes the voice item's recording into the module's output folder
// ("$ROOTFOLDER" at its start is the root folder) under its "ram:" name
// without extension, with the module's file format; the item then names the
// file and drops its memory copy. Raises "Unexpected filename: %s" for an
// item that is not in memory; encoder failures reach the caller and leave
// the item as it was. iProgress ("Encode audio") follows the encoding.
void SaveVoiceTrackRecording(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem,
                             const IProgressIndicatorPtr& iProgress = nullptr);

}  // namespace skarvel
