/*
 * Runs an update check on the user's request and reports its outcome in a message box. A folder
 * outside the standard ones needs the user's consent first, and a std::exception from the check
 * becomes an error message instead of reaching the caller.
 */
#include "GUI/Framework/UpdateCheck.h"

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/UpdateChecker.h"

namespace skarvel {

namespace {

void UpdateCheckTell(const std::string& iText, TMessageBoxIcon iIcon) { ShowOKMessage(iText, iIcon, false); }

}  // namespace

bool IsStandardInstallFolder(const std::string& iProgramFolder) {
  // The trailing slash keeps a folder such as "/usrdata/" from matching, and "/usr/" covers
  // "/usr/local/" too.
  for (const char* prefix : {"/usr/", "/opt/"})
    if (iProgramFolder.rfind(prefix, 0) == 0) return true;
  return false;
}

bool CheckForUpdatesWithUI(IInstanceData& iInstance, const std::string& iProgramFolder, const TUpdateCheckRun& iCheck) {
  if (!IsStandardInstallFolder(iProgramFolder) &&
      !ConfirmYesNo(Translate("It appears that the software is installed in a non-standard location. Auto update "
                              "may not work as expected. Continue anway?")))
    return false;
  try {
    const std::string newer = iCheck ? iCheck() : TUpdateChecker(iInstance).CheckNow();
    if (newer.empty())
      UpdateCheckTell(Translate("You are running the newest version."), mbiInformation);
    else
      UpdateCheckTell(TranslateFmt("Version %s is available.", {newer}), mbiInformation);
  } catch (const std::exception& e) {
    UpdateCheckTell(TranslateFmt("The update check failed: %s", {e.what()}), mbiError);
  }
  // Also reached after a failed check; false means only that the user declined.
  return true;
}

}  // namespace skarvel
