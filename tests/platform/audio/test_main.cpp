/*
 * Isolates the environment first, then runs the registered audio tests under a shared library
 * environment.
 */
#include "AudioTestSupport.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  skarvel::test::IsolateTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new skarvel::audio::test::LibraryEnvironment);
  return RUN_ALL_TESTS();
}
