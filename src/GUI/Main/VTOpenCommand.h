#pragma once
// "VT OPEN" for the windows that record voice tracks into their playlists
// (the playout's main window, each database manager): the one that is the
// active window opens the recorder. Every such window holds a host while it
// exists; one host of the program serves the command for all of them, so
// the windows never compete for its words, and when that window goes the
// next one takes over. With none of them active the command fails and names
// the windows it opens in.
#include <functional>
#include <string>

#include "Instance/services/CommandInterfaces.h"

class QWidget;

namespace skarvel {

class IInstanceData;

class TVTOpenCommandHost {
public:
  // iName: the window as the refusal names it ("the main window"); iOpen
  // opens the recorder there and raises why it cannot. iQueue: the window's
  // queue, where the command runs while this host serves it.
  TVTOpenCommandHost(IInstanceData& iInstance, QWidget& iWindow, std::string iName, TMessageHandle iQueue,
                     std::function<void()> iOpen);
  ~TVTOpenCommandHost();
  TVTOpenCommandHost(const TVTOpenCommandHost&) = delete;
  TVTOpenCommandHost& operator=(const TVTOpenCommandHost&) = delete;

  // The command: the recorder opens in the host window that is the active
  // window; none is: EMessage with the reason.
  void Execute();
  // True while this host is the one the router hands the command to.
  // (A token holds no object: it is there while it has an owner count.)
  bool Serves() const { return fServed.use_count() > 0; }

private:
  void Serve();

  QWidget& fWindow;
  std::string fName;
  TMessageHandle fQueue;
  std::function<void()> fOpen;
  ICommandSetRegistrationPtr fRegistration;
  TCommandToken fServed;
};

}  // namespace skarvel
