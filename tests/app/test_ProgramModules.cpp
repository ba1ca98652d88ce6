// The program's module list: where the modules stand decides the order in
// which they start and which of two equally ranked classes the factory
// offers first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProgramModuleClasses.h"

namespace skarvel::test {
namespace {

std::vector<std::string> ProgramModuleNames() {
  std::vector<std::string> names;
  for (const TModuleClass& module : ProgramModuleClasses()) names.emplace_back(module.Class->ClassName);
  return names;
}

// The core first, the audio engine second; the local database and the SQL
// server connection directly after the streaming encoder, in that order.
TEST(ProgramModules, TheDatabaseModulesFollowTheEncoderDirectly) {
  const std::vector<std::string> names = ProgramModuleNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "TCoreModule");
  EXPECT_EQ(names[1], "TBassAudioModule");
  const auto encoder = std::find(names.begin(), names.end(), "TEncoderModule");
  ASSERT_NE(encoder, names.end());
  ASSERT_GE(names.end() - encoder, 3);
  EXPECT_EQ(*(encoder + 1), "TLocalDBModule");
  EXPECT_EQ(*(encoder + 2), "TDBProModule");
  EXPECT_EQ(std::count(names.begin(), names.end(), "TLocalDBModule"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "TDBProModule"), 1);
}

}  // namespace
}  // namespace skarvel::test
