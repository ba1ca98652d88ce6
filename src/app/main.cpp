// Skarvel's entry: registers the modules in their fixed order and runs the
// program; the modules are listed once, in ProgramModules.h.
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "Instance/core/Startup.h"
#include "app/ProgramModules.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterProgramModules();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The windows live in the other program; a start that asks for them is told so.
  return RunProgram(arguments, {"skarvel", "skarvel-gui", {"config", "db"}});
}
