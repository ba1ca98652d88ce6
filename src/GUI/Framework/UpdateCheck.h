#pragma once
// The update check the user starts: it looks for a newer version in the
// configured feed and tells what it found. Nothing is downloaded or
// installed; a program outside the usual install folders is asked about
// first, since an update of the packaged program would not reach it.
#include <functional>
#include <string>

namespace skarvel {

class IInstanceData;

// Below "/usr/", "/opt/" or "/usr/local/": where packaged programs lie.
bool IsStandardInstallFolder(const std::string& iProgramFolder);

// The newest version above the running one, or empty; errors raise.
using TUpdateCheckRun = std::function<std::string()>;
// False when the user declined to check. The answer (a newer version, none,
// or the error that stopped the check) is shown in a message box.
bool CheckForUpdatesWithUI(IInstanceData& iInstance, const std::string& iProgramFolder,
                           const TUpdateCheckRun& iCheck = nullptr);

}  // namespace skarvel
