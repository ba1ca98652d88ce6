#pragma once
// What the run modes with a window of their own share (the database server
// and the folder importer): the application object and the GUI services for
// the time of the mode, and the choice of the database they work on.
#include <QApplication>

#include <functional>
#include <memory>
#include <string>

namespace skarvel {

class IInstanceData;
class TBaseDBConnection;

class TWindowedRunModeScope {
public:
  // Makes the application object unless there is one, and shows iTitle as
  // the application's name.
  TWindowedRunModeScope(IInstanceData& iInstance, const std::string& iTitle);
  // Windows released with deleteLater go before the services do.
  ~TWindowedRunModeScope();
  TWindowedRunModeScope(const TWindowedRunModeScope&) = delete;
  TWindowedRunModeScope& operator=(const TWindowedRunModeScope&) = delete;

private:
  std::unique_ptr<QApplication> fApplication;
};

// The enabled databases of the instance that iAccept takes, only the one
// whose ID equals the command line's "-db" exactly when it is given: the
// only one, or the one chosen in "Select Database". None: "No database
// connections found." is shown. Null when none was chosen.
std::shared_ptr<TBaseDBConnection> ChooseRunModeDatabase(
    IInstanceData& iInstance, const std::function<bool(const std::shared_ptr<TBaseDBConnection>&)>& iAccept);

}  // namespace skarvel
