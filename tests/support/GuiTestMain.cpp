// The main of the window tests: the program's application object on the
// offscreen platform, with the guard that keeps a handler's error from
// ending the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GUI/Framework/GuardedApplication.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  skarvel::test::IsolateTestEnvironment();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  skarvel::TGuardedApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
