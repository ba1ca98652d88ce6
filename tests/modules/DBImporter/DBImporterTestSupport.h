#pragma once
// What the folder importer's tests share: the virtual clock installed before
// the instance starts any thread, and audio sources without an audio engine.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/InstanceObject.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

// Installed before the instance starts any thread.
struct TDBImporterClockFirst {
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fClockScope{fClock};
};

// The audio engine is not part of these tests: a file "opens" when it exists
// and does not begin with "broken"; it lasts one second per byte.
class TDBImporterTestSource : public TBaseAudioSource {
  SKARVEL_CLASS(TDBImporterTestSource, TBaseAudioSource)

public:
  TDBImporterTestSource(IInstanceData& iInstance, TTimeValue iDuration)
      : TBaseAudioSource(iInstance, nullptr), fDuration(iDuration) {}
  TTimeValue GetDuration() override { return fDuration; }
  bool IsCueable() override { return true; }

private:
  TTimeValue fDuration;
};

class TDBImporterTestSources : public virtual IAudioSourceFactory {
public:
  explicit TDBImporterTestSources(IInstanceData& iInstance) : fInstance(iInstance) {}
  IMetadataHandlerPtr CreateMetadataHandler(const IPlaylistItemPtr&) override { return nullptr; }
  IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr&, const std::string& iFilename) override {
    std::ifstream in(iFilename, std::ios::binary);
    std::string data(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) throw Exception("Unable to open " + iFilename);
    if (data.rfind("broken", 0) == 0) throw Exception("Not an audio file: " + iFilename);
    return CreateInstanceObject<TDBImporterTestSource>(fInstance, static_cast<TTimeValue>(data.size()));
  }
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr&, const IFileDataPtr&) override { return Refuse(); }
  IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr&, const IMultiPlaylistPtr&, const TOrdinalSet&,
                                         TAudioPurpose, bool) override {
    return Refuse();
  }
  IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr&, const std::string&, TTimeValue, TTimeValue,
                                                 int, TTimeValue) override {
    return Refuse();
  }
  IAudioSourcePtr CreateSlaveAudioSource(const IPlaylistItemPtr&, const IAudioSourcePtr&, TTimeValue, bool) override {
    return Refuse();
  }

private:
  static IAudioSourcePtr Refuse() { throw EIntfCastError("Interface not supported"); }
  IInstanceData& fInstance;
};

}  // namespace skarvel
