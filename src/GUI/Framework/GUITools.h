#pragma once
// Small text helpers the GUI's stored settings share.
#include <string>
#include <vector>

namespace skarvel {

// The parts between the separators; an empty text gives one empty part.
std::vector<std::string> SplitAt(const std::string& iText, char iSeparator);

}  // namespace skarvel
