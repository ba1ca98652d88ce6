#pragma once
// The README's examples, read as a user copies them: its fenced blocks of
// one language ("```xml" up to "```"). Test programs that include this
// define SKARVEL_README as the README's path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace skarvel::test {

inline std::vector<std::string> ReadmeBlocks(const std::string& iLanguage) {
  std::ifstream in(SKARVEL_README);
  std::vector<std::string> blocks;
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```" + iLanguage) {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// The one block whose text begins with iStart.
inline std::string ReadmeBlock(const std::string& iLanguage, const std::string& iStart) {
  std::string found;
  for (const auto& block : ReadmeBlocks(iLanguage))
    if (block.rfind(iStart, 0) == 0) {
      EXPECT_TRUE(found.empty()) << "two README examples begin with " << iStart;
      found = block;
    }
  EXPECT_FALSE(found.empty()) << "no README example begins with " << iStart;
  return found;
}

}  // namespace skarvel::test
