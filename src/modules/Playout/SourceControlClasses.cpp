/*
 * Maps each kind of source control to the class that plays it and creates the object in this
 * object's own instance, passing source and sink on.
 */
#include "modules/Playout/SourceControlClasses.h"

#include "Classes/core/Exceptions.h"
#include "modules/Playout/OnAirSourceControl.h"

namespace skarvel {

ISourceControlPtr TPlayoutSourceControlClasses::CreateSourceControl(TSourceControlKind iKind,
                                                                     const IAudioSourcePtr& iSource,
                                                                     const IAudioSinkPtr& iSink) {
  switch (iKind) {
    case sckOnAir:
      return CreateInstanceObject<TOnAirSourceControl>(Instance(), iSource, iSink);
    case sckPFL:
      return CreateInstanceObject<TPFLSourceControl>(Instance(), iSource, iSink);
    case sckExtPFL:
      return CreateInstanceObject<TExtPFLSourceControl>(Instance(), iSource, iSink);
    case sckCartwallVT:
      return CreateInstanceObject<TCartwallVTSourceControl>(Instance(), iSource, iSink);
  }
  // The switch has no default, so a kind without a case arrives here and the caller gets an
  // exception, not a null pointer.
  throw Exception("Unknown source control kind");
}

}  // namespace skarvel
