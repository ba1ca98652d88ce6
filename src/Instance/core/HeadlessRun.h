#pragma once
// What the run modes without a window share: the wait for the stop signal
// (SIGTERM or SIGINT), the "-db <ID>" choice of the database to work on,
// and the one line on standard error that tells why a run mode gave up.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/core/RunModeHelp.h"

namespace skarvel {

class IInstanceData;

// SIGTERM and SIGINT are caught while the object lives; Wait returns once
// one of them arrived (also one that came before Wait) or
// RequestHeadlessStop was called, and arms the process's stop deadline
// (StopDeadline.h). The default handling comes back after.
class THeadlessStopSignal {
 public:
  THeadlessStopSignal();
  ~THeadlessStopSignal();
  THeadlessStopSignal(const THeadlessStopSignal&) = delete;
  THeadlessStopSignal& operator=(const THeadlessStopSignal&) = delete;
  void Wait();
  // Readable once a stop was asked: for an event loop that watches it in
  // place of Wait (read one byte from it to take the request, then call
  // ArmStopDeadline).
  int ReadHandle() const;
};

// Ends a headless wait as a stop signal would (tests, scripts in process).
void RequestHeadlessStop();

// "Skarvel: <text>" on standard error.
void ReportHeadlessFailure(const std::string& iText);

// The database a headless run mode works on. iIDOf gives the ID of a
// database the run mode can use, nothing for one it cannot. With "-db <ID>"
// on the command line it is the enabled one with exactly that ID, else the
// only enabled one. nullptr when none fits ("No database connections
// found.") or several do without a choice (iSeveral), with the reason
// reported on standard error.
IDatabasePtr ChooseHeadlessDatabase(IInstanceData& iInstance,
                                    const std::function<std::optional<std::string>(const IDatabasePtr&)>& iIDOf,
                                    const std::string& iSeveral);

// "-db ID", as the run modes that use ChooseHeadlessDatabase declare it.
inline TRunModeOption DatabaseChoiceOption() {
  return {"-db", "ID", "the database to use when several are configured (its ID)"};
}

// The same for the databases of class T (which has GetDatabaseID).
template <class T>
std::shared_ptr<T> ChooseHeadlessDatabase(IInstanceData& iInstance, const std::string& iSeveral) {
  return std::dynamic_pointer_cast<T>(ChooseHeadlessDatabase(
      iInstance,
      [](const IDatabasePtr& iDatabase) -> std::optional<std::string> {
        auto database = std::dynamic_pointer_cast<T>(iDatabase);
        if (!database) return std::nullopt;
        return database->GetDatabaseID();
      },
      iSeveral));
}

}  // namespace skarvel
