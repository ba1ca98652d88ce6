// Skarvel's entry: registers the modules in their fixed order and runs the
// program. This list is the only place that names the modules.
#include <string>
#include <vector>

#include "Classes/SimpleCmdLine.h"
#include "Instance/CoreModule.h"
#include "Instance/Startup.h"
#include "modules/Playout/PlayoutModule.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterModule<TCoreModule>();
  RegisterModule<TPlayoutModule>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgram(arguments);
}
