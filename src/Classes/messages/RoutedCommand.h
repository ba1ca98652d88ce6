#pragma once
// A command the command router hands to the one object that serves it: it
// travels to that object's queue as MSG_COMMAND (payload: the call, Data[0]:
// the command text) and runs there, on the object's own thread and inside
// its message bracket. Instance objects run it in their base message
// handler; owners with a bare queue call RunRoutedCommand from theirs.
#include "Classes/core/Interface.h"
#include "Classes/messages/MessageRec.h"

namespace skarvel {

class IRoutedCommand : public virtual IInterface {
public:
  virtual void Run() = 0;
};

// Runs the message's call when it is a routed command; false for any other message.
bool RunRoutedCommand(const TMessageRec& iMessage);

}  // namespace skarvel
