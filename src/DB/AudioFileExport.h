#pragma once
// Copies one audio file of the library out to a file of the user's choice:
// a local file is copied, a web or FTP address downloaded, a reference to a
// database server's storage resolved first.
#include <string>

#include "Classes/interfaces/ProgressInterfaces.h"

namespace skarvel {

class IInstanceData;

// Copies or downloads iSource to iDestination (an existing destination is
// replaced). A problem is written to the progress (a silent one without
// iProgress) and not raised: a batch goes on with its next file; only the
// user's abort (EAbort) is raised further. Answers whether the file arrived.
bool ExportAudioFile(IInstanceData& iInstance, const std::string& iSource, const std::string& iDestination,
                     const IProgressIndicatorPtr& iProgress);

}  // namespace skarvel
