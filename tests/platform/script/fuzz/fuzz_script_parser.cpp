// libFuzzer target: any bytes as a script source must compile to a program or to
// messages, and a compiled program must run to an end, never crash or hang.
#include "platform/script/Script.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace skarvel::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* iData, size_t iSize) {
  TScript s;
  s.AddFunction("procedure Print(const S: string)", [](TNativeCall&) {});
  s.SetIncludeHandler([](const std::string& name, const std::string&, std::string& file, std::string& text) {
    // every include names the same small file, which includes itself: cycles must be caught
    file = name;
    text = "{$I again}";
    return true;
  });
  s.SetStepLimit(20000);
  s.SetSource(std::string(reinterpret_cast<const char*>(iData), iSize));
  if (s.Compile()) {
    try {
      s.Execute();
    } catch (EScriptError&) {
    }
  }
  return 0;
}
