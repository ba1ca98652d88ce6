#include <cstdio>

#include "Classes/SkarvelTypes.h"

int main() {
  std::printf("%s %s\n", skarvel::PRODUCT_NAME, skarvel::GetProgramVersionString(true, true).c_str());
  return 0;
}
