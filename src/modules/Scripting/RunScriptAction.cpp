/*
 * Expands the variables in the action's file name for the given time offset and hands the result
 * to RunScriptFile; the playlist argument is ignored.
 */
#include "modules/Scripting/RunScriptAction.h"

#include "Classes/objects/GeneralTools.h"

namespace skarvel {

std::string TRunScriptAction::GetFilter() { return "Skarvel Script files (*.sks, *.sksx)|*.sks;*.sksx|All files|*.*"; }

void TRunScriptAction::DoExecute(int /*iDefaultPlaylist*/, int iTimeOffset) {
  RunScriptFile(Instance(), ExpandVariables(GetFilename(), iTimeOffset, false), "");
}

}  // namespace skarvel
