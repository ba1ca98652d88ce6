#pragma once
// The instance's module list and the modules the tools ask it for, as the
// tests stand them in: a list that answers each interface with the module
// registered for it, a playout module that hands out an engine of the test's
// choosing, and a scripting module that records what it runs.
#include <memory>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ModuleInterfaces.h"

namespace skarvel::test {

// Modules by the interfaces they offer, in registration order; one module
// may be registered under several interfaces. Records every lookup.
class TFakeModuleList : public IModuleList {
public:
  void Add(const TGUID& iGUID, IModulePtr iModule) {
    std::lock_guard<std::mutex> guard(fMutex);
    fModules.emplace_back(iGUID, std::move(iModule));
  }
  // Takes back every registration under iGUID.
  void Remove(const TGUID& iGUID) {
    std::lock_guard<std::mutex> guard(fMutex);
    std::erase_if(fModules, [&](const auto& iEntry) { return iEntry.first == iGUID; });
  }
  IModulePtr Find(const TGUID& iGUID, bool iForce) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fLookups.emplace_back(iGUID, iForce);
    for (const auto& [guid, module] : fModules)
      if (guid == iGUID) return module;
    if (iForce) throw Exception("Module not found");
    return nullptr;
  }
  // Every Find so far: the interface asked for and whether it was forced.
  std::vector<std::pair<TGUID, bool>> Lookups() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLookups;
  }

private:
  std::mutex fMutex;
  std::vector<std::pair<TGUID, IModulePtr>> fModules;
  std::vector<std::pair<TGUID, bool>> fLookups;
};

// The playout module: hands out Engine (nullptr: the playout is not running)
// and counts its starts and stops.
class TFakePlayoutModule : public IPlayoutModule {
public:
  TFakePlayoutModule() = default;
  explicit TFakePlayoutModule(IPlayoutEnginePtr iEngine) : Engine(std::move(iEngine)) {}
  void InitializePlayout() override { ++Initialized; }
  void FinalizePlayout() override { ++Finalized; }
  IPlayoutEnginePtr GetEngine() override { return Engine; }

  IPlayoutEnginePtr Engine;
  int Initialized = 0;
  int Finalized = 0;
};

// The scripting module: records every script it is asked to run, then runs
// OnRun on the playlist it was given, then raises Failure when one is set.
class TFakeScriptingModule : public IScriptingModule {
public:
  struct TRun {
    std::string Filename, Parameters;
    bool HadPlaylist;
  };
  void RunScript(const std::string& iFilename, const std::string& iParameters,
                 const IPlaylistPtr& iCurrentPlaylist) override {
    Runs.push_back({iFilename, iParameters, iCurrentPlaylist != nullptr});
    if (OnRun) OnRun(iCurrentPlaylist);
    if (!Failure.empty()) throw Exception(Failure);
  }
  std::vector<std::string> Filenames() const {
    std::vector<std::string> names;
    for (const TRun& run : Runs) names.push_back(run.Filename);
    return names;
  }

  std::vector<TRun> Runs;
  std::function<void(const IPlaylistPtr&)> OnRun;
  std::string Failure;
};

}  // namespace skarvel::test
