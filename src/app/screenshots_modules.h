#pragma once
// The windows of modules' GUI folders for the screenshot program.
#include <functional>
#include <string>

class QWidget;

namespace skarvel {

class IInstanceData;

using TSaveScreenshot = std::function<void(QWidget& iWidget, const std::string& iName)>;
// Enters the modules' windows into the instance's factory and renders each.
void SaveModuleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The console remotes' windows.
void SaveConsoleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);
// The Ember+ remotes' windows.
void SaveEmberPlusScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave);

}  // namespace skarvel
