#include "AudioTestSupport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new skarvel::audio::test::LibraryEnvironment);
  return RUN_ALL_TESTS();
}
