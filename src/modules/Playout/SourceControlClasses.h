#pragma once
// The playout's source controls as other modules reach them: the class the
// playout module enters into the factory under ISourceControlClasses.
#include "Classes/objects/InstanceObject.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

class TPlayoutSourceControlClasses : public TInstanceObject, public virtual ISourceControlClasses {
  SKARVEL_CLASS(TPlayoutSourceControlClasses, TInstanceObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlayoutSourceControls").Description("Playout source controls");
  }
  using TInstanceObject::TInstanceObject;

  ISourceControlPtr CreateSourceControl(TSourceControlKind iKind, const IAudioSourcePtr& iSource,
                                        const IAudioSinkPtr& iSink) override;
};

}  // namespace skarvel
