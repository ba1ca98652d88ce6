#pragma once
// An outside scheduler's playlist importer as the tests stand it in (the
// program has none of its own). It answers a playlist titled after what it
// was asked: "yyyy-mm-dd hh block <b> region <r>", then " lookup" when it was
// given an item lookup and " autocue" when the tasks ask for cue points. The
// import manager makes its own importer from the class ID, so what that one
// was configured with is kept in the class. A scheduler that answers
// otherwise derives and overrides GetPlaylist.
#include <string>

#include "Classes/core/TimeValues.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/core/InstanceData.h"
#include "Playlist/ImportSettings.h"

namespace skarvel::test {

class TTitlingExtImporter : public TBaseConfigObject, public virtual IExtPlaylistImporter {
  SKARVEL_CLASS(TTitlingExtImporter, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TitlingScheduler"); }
  using TBaseConfigObject::TBaseConfigObject;

  // The configurations given to any importer of the class, and the "Server" of the last.
  static inline int Configured = 0;
  static inline std::string ConfiguredServer;

  void SetConfig(const IConfigValuesPtr& iValues) override {
    TBaseConfigObject::SetConfig(iValues);
    ++Configured;
    ConfiguredServer = iValues->ReadString("Server", "");
  }
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iBlock, int iRegion, const IItemLookupPtr& iLookup,
                           TFileImportTasks iTasks) override {
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    list->SetTitle(FormatDateTimeText("yyyy-mm-dd hh", iSlot) + " block " + std::to_string(iBlock) + " region " +
                   std::to_string(iRegion) + (iLookup ? " lookup" : "") +
                   (iTasks.Contains(fitAutoCue) ? " autocue" : ""));
    return list;
  }
};

}  // namespace skarvel::test
