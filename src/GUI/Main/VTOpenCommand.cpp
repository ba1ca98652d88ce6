/*
 * Keeps a list of the living hosts and attaches one per command registration as the owner the
 * router calls. The serving host's Execute searches all hosts with its registration, so it may
 * open the recorder of another window. Construction and destruction pass the ownership on, so a
 * registration with hosts keeps one attached.
 */
#include "GUI/Main/VTOpenCommand.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// The hosts of the program, oldest first; they live on the GUI thread.
std::vector<TVTOpenCommandHost*>& Hosts() {
  static std::vector<TVTOpenCommandHost*> hosts;
  return hosts;
}

TCommandSet VTOpenCommandSet() {
  TCommandSetBuilder<TVTOpenCommandHost> set("VOICE TRACKING WINDOWS");
  set.Verb("VT OPEN", [](TVTOpenCommandHost& iHost, const TCommandCall&) { iHost.Execute(); })
      .WithHelp("Opens the voice-track recorder in the active window for the focused item and the one after it");
  return set.Build();
}

}  // namespace

TVTOpenCommandHost::TVTOpenCommandHost(IInstanceData& iInstance, QWidget& iWindow, std::string iName,
                                       TMessageHandle iQueue, std::function<void()> iOpen)
    : fWindow(iWindow), fName(std::move(iName)), fQueue(iQueue), fOpen(std::move(iOpen)) {
  if (auto router = iInstance.GetService<ICommandRouter>()) fRegistration = router->RegisterCommands(VTOpenCommandSet());
  Hosts().push_back(this);
  if (!fRegistration) return;
  // The first host of this router serves; the others wait for their turn.
  const bool served = std::any_of(Hosts().begin(), Hosts().end(), [this](const TVTOpenCommandHost* iHost) {
    // Equal registrations mark hosts of the same router; those of another router have a serving
    // host of their own.
    return iHost != this && iHost->fRegistration == fRegistration && iHost->Serves();
  });
  if (!served) Serve();
}

TVTOpenCommandHost::~TVTOpenCommandHost() {
  // Read before the reset, because Serves looks at the token.
  const bool served = Serves();
  fServed.reset();
  // Removed before the search below, which could otherwise pick this dying host as its own
  // successor.
  std::erase(Hosts(), this);
  if (!served || !fRegistration) return;
  for (TVTOpenCommandHost* host : Hosts())
    if (host->fRegistration == fRegistration) {
      host->Serve();
      return;
    }
}

// Needs a registration; both callers have checked for one.
void TVTOpenCommandHost::Serve() { fServed = AttachCommandOwner(*fRegistration, *this, fQueue); }

void TVTOpenCommandHost::Execute() {
  const QWidget* active = QApplication::activeWindow();
  std::vector<std::string> names;
  for (TVTOpenCommandHost* host : Hosts()) {
    if (host->fRegistration != fRegistration) continue;
    if (&host->fWindow == active) {
      host->fOpen();
      return;
    }
    // Windows may share a name, which is then listed once.
    if (std::find(names.begin(), names.end(), host->fName) == names.end()) names.push_back(host->fName);
  }
  std::string windows;
  // Three names give "A, B or C", two give "A or B".
  for (size_t i = 0; i < names.size(); ++i)
    windows += (i == 0 ? "" : i + 1 == names.size() ? Translate(" or ") : ", ") + names[i];
  throw EMessage(TranslateFmt("The voice-track recorder opens only while %s is the active window.", {windows}));
}

}  // namespace skarvel
