#pragma once
// Debug texts of messages and variants, the debug trace and the debug bug report.
#include <string>

#include "Classes/MessageRec.h"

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

// Saves a bug report of the calling thread to "bugreport.txt" in the root
// folder when forced or in debug mode, and logs "Bug report saved as %s".
void SaveDebugBugReport(IInstanceData& iInstance, bool iForce);

}  // namespace skarvel
