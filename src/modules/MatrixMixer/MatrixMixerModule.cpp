/*
 * Holds the running routes in a map whose entries own the source and the sink, so inserting an
 * entry follows the start of its sound and erasing it stops it. AddMixPoint and RemoveAll do the
 * work and leave the update scope to their callers, while the public methods open it and end it.
 * fChanged is set only where the set really changes. The text key made by MixPointKey is also the
 * line format, which SetAllMixPoints splits again.
 */
#include "modules/MatrixMixer/MatrixMixerModule.h"

#include <regex>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

std::string MixPointKey(const std::string& iFrom, const std::string& iTo) { return iFrom + " > " + iTo; }

TMixPointInfo::~TMixPointInfo() {
  // The source leaves its sink before either goes.
  if (Source) {
    // An exception leaving a destructor would end the program, so a failing Stop is dropped. A
    // moved-from record has no Source and skips this.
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
  using TMixer = TMatrixMixerModule;
  TCommandSetBuilder<TMixer> set("MATRIXMIXER");
  set.Verb("MATRIXMIXER LOAD", TCommandShape::Text("<file>"),
           [](TMixer& iMixer, const TCommandCall& iCall) { iMixer.MatrixCommand(iCall, true); })
      .Unlisted()
      .WithHelp("Replaces the mix points by those of the file, one \"<input> > <output>\" a line", "points.txt");
  set.Verb("MATRIXMIXER SAVE", TCommandShape::Text("<file>"),
           [](TMixer& iMixer, const TCommandCall& iCall) { iMixer.MatrixCommand(iCall, false); })
      .Unlisted()
      .WithHelp("Saves the mix points to the file", "points.txt");
  if (auto commands = DeclareCommands(set.Build()); commands && MessageQueue())
    fCommandsServed = AttachCommandOwner(*commands, *this, GetMessageHandle());
}

void TMatrixMixerModule::Finalize() {
  // Commands are detached first, so that none can add a point while the set is being cleared.
  fCommandsServed.reset();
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
  // An existing route keeps playing untouched; a duplicate is no error and no change.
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

  // The record enters the map only once its source runs. If a step before that throws, this local
  // is destroyed, which stops the source, and the map is unchanged.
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
  // erase returns 1 for an existing point, which is thereby switched off, and 0 for a missing one,
  // which is then added. Test and change share one update scope.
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
  // The map is ordered by key, so the lines come out sorted, not in the order the points were
  // made.
  for (const auto& [key, point] : fMixPoints) result->Add(key);
  return result;
}

void TMatrixMixerModule::SetAllMixPoints(const IStringsPtr& iPoints) {
  // The last " > " with blanks around it splits the line.
  static const std::regex kLine(R"(^(.*)\s+>\s+(.*)$)");
  TUpdateScope update(*this);
  // Clearing and refilling share one update scope. A null or empty list therefore just removes all
  // points.
  RemoveAll();
  for (int i = 0; iPoints && i < iPoints->GetCount(); ++i) {
    const std::string line = iPoints->GetItem(i);
    std::smatch match;
    // "Mic > Line > Speakers" gives the input "Mic > Line" and the output "Speakers";
    // "Mic>Speakers" lacks the blanks and is skipped.
    if (!std::regex_match(line, match, kLine)) continue;
    try {
      AddMixPoint(match[1].str(), match[2].str());
    } catch (const std::exception&) {
      // A device that is gone or cannot open leaves the rest standing.
    }
  }
  update.End();
}

void TMatrixMixerModule::MatrixCommand(const TCommandCall& iCall, bool iLoad) {
  // Errors end in the system log, as a command has no dialog to show them.
  try {
    if (iLoad) {
      IStringsPtr points = TStringsAdapter::Create();
      points->LoadFromFile(iCall.Group(0));
      SetAllMixPoints(points);
    } else {
      GetAllMixPoints()->SaveToFile(iCall.Group(0));
    }
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, "Matrix Mixer: \"" + iCall.Command + "\": " + e.what());
  }
}

}  // namespace skarvel
