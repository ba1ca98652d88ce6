#pragma once
// A command's outcome passed on without a wait. A handler that runs a
// command of its own (a prefix that decides whether another command runs)
// cannot wait for it: both may be served on the same queue. It hands its
// own outcome (TCommandCall::Outcome) to the call below instead, which
// names that command's failures to it once the command was handled.
#include <functional>
#include <string>
#include <vector>

#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

// Calls iCall with every failure of iResult's commands (as WaitHandled gives
// them: those not handed out, then those of the handlers) once every command
// handed out has been handled: on the thread that handled the last one, or
// at once when that is so already. iCall must not wait for anyone; what it
// keeps is released once it was called.
void WhenCommandsHandled(const TCommandResult& iResult,
                         std::function<void(const std::vector<std::string>& iFailures)> iCall);

}  // namespace skarvel
