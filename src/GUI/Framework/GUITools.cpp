/*
 * Splits text at a separator and keeps empty parts: "a,,b" at a comma gives "a", "" and "b".
 */
#include "GUI/Framework/GUITools.h"

namespace skarvel {

std::vector<std::string> SplitAt(const std::string& iText, char iSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = iText.find(iSeparator, start);
    parts.push_back(iText.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace skarvel
