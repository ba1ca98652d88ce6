/*
 * Turns a stop request into one byte in a process-wide pipe, and picks the database for a run
 * without a window. A signal or RequestHeadlessStop writes the byte; Wait blocks until it can read
 * one, or an event loop watches ReadHandle instead. A THeadlessStopSignal must exist first, since
 * its constructor opens the pipe.
 */
#include "Instance/core/HeadlessRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/StopDeadline.h"

namespace skarvel {

namespace {

// The signal handler may only write to a pipe; the waiting run mode reads it.
int gHeadlessStopPipe[2] = {-1, -1};

void HeadlessOnStopSignal(int) {
  const char byte = 1;
  // Before the first THeadlessStopSignal the write end is -1 and a request is dropped.
  if (gHeadlessStopPipe[1] >= 0) {
    [[maybe_unused]] ssize_t written = write(gHeadlessStopPipe[1], &byte, 1);
  }
}

void HeadlessSetStopHandler(void (*iHandler)(int)) {
  struct sigaction action {};
  action.sa_handler = iHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

THeadlessStopSignal::THeadlessStopSignal() {
  // The pipe is opened once and kept for later objects, before the handler that writes to it is
  // installed.
  if (gHeadlessStopPipe[0] < 0 && pipe2(gHeadlessStopPipe, O_CLOEXEC) != 0)
    throw EOSError("Cannot create the stop signal's pipe");
  HeadlessSetStopHandler(HeadlessOnStopSignal);
}

THeadlessStopSignal::~THeadlessStopSignal() { HeadlessSetStopHandler(SIG_DFL); }

void THeadlessStopSignal::Wait() {
  char byte;
  // A read broken off by a signal is repeated; the handler's byte then ends the loop.
  while (read(gHeadlessStopPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  // From here the stop has the shutdown time to end.
  ArmStopDeadline();
}

int THeadlessStopSignal::ReadHandle() const { return gHeadlessStopPipe[0]; }

void RequestHeadlessStop() { HeadlessOnStopSignal(0); }

void ReportHeadlessFailure(const std::string& iText) { std::fputs(("Skarvel: " + iText + "\n").c_str(), stderr); }

IDatabasePtr ChooseHeadlessDatabase(IInstanceData& iInstance,
                                    const std::function<std::optional<std::string>(const IDatabasePtr&)>& iIDOf,
                                    const std::string& iSeveral) {
  const std::string wanted = TSimpleCmdLineParser::Process().GetFlagValue("db", "db");
  std::vector<IDatabasePtr> candidates;
  if (auto databases = iInstance.GetDatabases()) {
    for (int i = 0; i < databases->GetCount(); ++i) {
      IDatabasePtr database = databases->GetItem(i);
      if (!database->GetEnabled()) continue;
      const std::optional<std::string> id = iIDOf(database);
      // Without -db, wanted is empty and each usable enabled database stays a candidate; two of
      // them lead to iSeveral below.
      if (!id || (!wanted.empty() && *id != wanted)) continue;
      candidates.push_back(database);
    }
  }
  if (candidates.empty()) {
    ReportHeadlessFailure("No database connections found.");
    return nullptr;
  }
  if (candidates.size() > 1) {
    ReportHeadlessFailure(iSeveral);
    return nullptr;
  }
  return candidates.front();
}

}  // namespace skarvel
