#pragma once
// Debug texts of messages and variants, the debug trace and the debug bug report.
#include <string>

#include "Classes/messages/MessageRec.h"

namespace skarvel {

class IInstanceData;

// 16-bit integers as 4 hex digits, 32-bit as 8, bytes as 2, 64-bit as 16,
// floats as numbers, dates "dd/mm/yyyy", Booleans "T"/"F", texts with
// non-ASCII characters replaced by "_".
std::string VariantToDebugString(const TVariant& iValue);
// The type's key, the sender as 16 hex digits, then each data value.
std::string MessageRecToString(const TMessageRec& iMessage);

// The debug trace: a sink that does nothing unless SKARVEL_DEBUG_TRACE is set.
void DebugOutput(const std::string& iText);

// Saves a bug report of the calling thread when forced or in debug mode, to
// the report file of the bug report settings (the root folder's
// "bugreport.txt" unless set), and logs "Bug report saved as %s". True when
// a report was written. Its callers are mostly handling a failure already,
// so nothing is raised: a report that cannot be written is logged as an
// error ("Error saving bug report %s: %s") and gives false, as does a report
// that the settings say not to save (logged as a warning).
bool SaveDebugBugReport(IInstanceData& iInstance, bool iForce);

}  // namespace skarvel
