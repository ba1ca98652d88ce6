#pragma once
// The command router behind ICommandRouter (the remote controller serves it).
// A text is split and each command matched against the declared verbs on the
// caller's thread, so the caller learns at once what no one serves; the
// commands then wait for the router's own thread, which hands them out in
// order with the text's pauses: posted to the owner's queue as MSG_COMMAND,
// and mirrored to the observers. A pause therefore never holds a dispatch
// thread, which the freeze watchdog would report, nor the caller. A verb with
// a preparation is prepared on a thread of its own first; its lane waits.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

class IInstanceData;

class TCommandRouter {
public:
  static constexpr const char* CommandThreadName = "RemoteController CommandThread";
  // Mirrors one command handed out to whoever wants to see them all.
  using TMirror = std::function<void(const std::string& iCommand)>;
  // Called on the owner's thread after each handler, with the set's name.
  using TTrace = std::function<void(const std::string& iSet, const TCommandCall& iCall)>;

  // iSender: the object ID the commands travel under.
  TCommandRouter(IInstanceData& iInstance, TObjectID iSender, TMirror iMirror);
  ~TCommandRouter();
  TCommandRouter(const TCommandRouter&) = delete;
  TCommandRouter& operator=(const TCommandRouter&) = delete;
  // Ends the thread at once, a pause too; what is still queued is dropped.
  void Stop();

  // iRemote: texts from remotes share one lane and follow each other; every
  // other text has a lane of its own, so its pauses hold up nobody else.
  // iGate, when given, judges every part first (ICommandRouter::ExecuteCommand).
  TCommandResult Execute(const std::string& iText, bool iRemote, const TCommandGate* iGate = nullptr);
  std::vector<TCommandPart> ReadText(const std::string& iText);
  ICommandSetRegistrationPtr Register(TCommandSet iSet);
  std::vector<std::string> GetTemplates();
  std::vector<TCommandHelp> GetHelp();
  TCommandMatch Resolve(const std::string& iCommand);
  void SetTrace(TTrace iTrace);

  // The declared sets and their verbs; registrations keep a weak reference.
  struct TIndex;
  struct TResolved;
  class TTicket;

private:
  // One part of a text: a command to hand out, a bug report, or a pause (Pause >= 0).
  struct TStep {
    std::shared_ptr<TResolved> Command;
    bool BugReport = false;
    int64_t Pause = -1;
    // The step's share of its text's outcome; none for pauses.
    std::shared_ptr<TTicket> Ticket;
  };
  struct TLane {
    bool Remote = false;
    int64_t ResumeAt = 0;  // tick before which the lane's next part waits
    std::deque<TStep> Steps;
    bool Preparing = false;  // its step is being prepared: the rest waits
  };
  struct TPreparation {
    TStep Step;
    std::list<TLane>::iterator Lane;
  };

  // Reads and resolves the text's parts; the failure of a pause out of range,
  // at which reading stopped.
  std::exception_ptr Read(const std::string& iText, std::vector<TStep>& oSteps, std::vector<TCommandPart>& oParts);
  void AddSteps(std::vector<TStep> iSteps, bool iRemote);
  void RunCommands();
  void HandOut(const TStep& iStep);
  // Under fLanesMutex: queues the step for preparation when its verb has one.
  bool QueuePreparation(TStep& ioStep, std::list<TLane>::iterator iLane);
  void RunPreparations();
  void Log(int iCategory, const std::string& iText);

  IInstanceData& fInstance;
  TObjectID fSender;
  TMirror fMirror;
  std::shared_ptr<TIndex> fIndex;
  std::mutex fLanesMutex;
  std::list<TLane> fLanes;  // in order of arrival
  std::deque<TPreparation> fPreparations;  // under fLanesMutex
  // Ended before the command thread, which it wakes; taken away under
  // fLanesMutex, under which the command thread queues for it.
  std::unique_ptr<TSimpleThread> fPrepareThread;
  std::unique_ptr<TSimpleThread> fCommandThread;
};

// The commands of a command text, in order (trimmed, empty ones left out).
std::vector<std::string> SplitCommandText(const std::string& iText);

}  // namespace skarvel
