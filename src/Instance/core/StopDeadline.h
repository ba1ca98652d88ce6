#pragma once
// The bound on an orderly stop. A stop request (SIGTERM, SIGINT) arms the
// process's deadline; when the stop has not come to its end within the
// shutdown time on the clock, the deadline's thread reports what the stop
// was doing and the program ends at once, so that nothing stuck in a stop
// (a file in hand, a peer that does not answer, a slow action at stop) keeps
// the process alive past the time its help states.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace skarvel {

class TSimpleThread;

// The shutdown time that --help states; the setting "StopTimeout" in
// [Options] of the "Skarvel" configuration changes it.
constexpr int DEFAULT_STOP_SECONDS = 30;
// The exit status of a program ended because its stop overran.
constexpr int STOP_OVERRUN_EXIT_CODE = 3;

class TStopDeadline {
public:
  // Runs on the deadline's thread once an armed stop has taken iLimitMs:
  // iStage is what the stop was doing (empty when nobody said).
  using TOverrun = std::function<void(const std::string& iStage)>;
  TStopDeadline(int64_t iLimitMs, TOverrun iOverrun);
  // Disarms.
  ~TStopDeadline();
  TStopDeadline(const TStopDeadline&) = delete;
  TStopDeadline& operator=(const TStopDeadline&) = delete;

  // The stop begins: the time runs from the first call; later calls keep it.
  void Arm();
  // The stop has ended: no overrun comes any more. Waits for a running one.
  void Disarm();
  // What the stop does now, for the report of an overrun.
  void SetStage(const std::string& iStage);
  std::string GetStage() const;
  int64_t GetLimitMs() const { return fLimitMs; }
  bool Overran() const;

private:
  void Watch();

  const int64_t fLimitMs;
  const TOverrun fOverrun;
  mutable std::mutex fMutex;
  std::string fStage;
  bool fArmed = false;
  bool fDisarmed = false;
  bool fOverran = false;
  std::unique_ptr<TSimpleThread> fThread;
};

// The process's deadline, which a taken stop request arms; nullptr removes
// it (no deadline: tools and tests that run a run mode in process).
void InstallStopDeadline(TStopDeadline* iDeadline);
// Arms the installed deadline, if there is one.
void ArmStopDeadline();
// Names what the stop does now to the installed deadline, if there is one.
void SetStopStage(const std::string& iStage);

// The error an overrun logs: the shutdown time, what the stop was still
// doing, and the exit status that follows.
std::string StopOverrunText(int64_t iLimitMs, const std::string& iStage);

}  // namespace skarvel
