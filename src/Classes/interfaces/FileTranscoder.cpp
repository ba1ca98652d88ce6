/*
 * Finds the transcoder service registered with the instance and raises EMessage when there is
 * none, so callers never receive a null pointer.
 */
#include "Classes/interfaces/FileTranscoder.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

IFileTranscoderPtr GetFileTranscoder(IInstanceData& iInstance) {
  auto transcoder = iInstance.GetService<IFileTranscoder>();
  if (!transcoder) throw EMessage("No audio engine is loaded: files cannot be transcoded");
  return transcoder;
}

}  // namespace skarvel
