#pragma once
// What the playout's start asks of the scripting module, when there is one:
// the background scripts switched on before the start is announced.

namespace skarvel {

class IBackgroundScriptStart {
 public:
  virtual ~IBackgroundScriptStart() = default;
  // Switches the background scripts on now, as the instance's start-up
  // message does later, so that they hear what the start sets off; nothing
  // when they are on already. Returns once they are loaded.
  virtual void StartBackgroundScripts() = 0;
};

}  // namespace skarvel
