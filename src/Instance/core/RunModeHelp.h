#pragma once
// What the program's "--help" says of a run mode, and the command-line
// options that a run mode reads for itself (the database run modes' "-db").
#include <string>
#include <vector>

namespace skarvel {

struct TRunModeOption {
  std::string Name{};   // as typed: "-db"
  std::string Value{};  // what its value is called in the help: "ID"
  std::string Help{};
};

struct TRunModeHelp {
  std::string Summary{};
  std::vector<TRunModeOption> Options{};
  // The arguments that are no options which the run mode reads, as the help
  // names them ("FILE..."); empty when it reads none.
  std::string Arguments{};
};

}  // namespace skarvel
