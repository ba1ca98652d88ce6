// The DHD remotes' communication modes as the program sees them, for the
// test that every module keeps its own enumerations.
#include <string>
#include <vector>

#include "modules/DHD/DHDTypes.h"

namespace skarvel::test {

std::vector<std::string> DHDCommunicationModeKeys() {
  std::vector<std::string> keys;
  for (int m = 0; m < TEnum<TCommunicationMode>::Count(); ++m)
    keys.push_back(TEnum<TCommunicationMode>::ToKey(static_cast<TCommunicationMode>(m)));
  return keys;
}

}  // namespace skarvel::test
