#pragma once
// The stream monitor's windows: the settings dialog of one stream, the
// configuration page with the stream list and the two action lists, the
// stream list view (available streams green, streams on air red) and the
// status screen object.
#include <QTreeWidget>

#include <memory>
#include <string>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Framework/ToolWindow.h"
#include "modules/StreamMonitor/StreamMonitor.h"

class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabBar;
class QTabWidget;

namespace skarvel {

class TBaseListConfigPageForm;
class TVCLMessageQueue;

// Marks the page that the status window's double-click opens.
class IStreamMonitorConfigPage {
public:
  static constexpr TGUID IID = "{5C1E7A20-3B9D-4F61-8E27-A4D0C93B1F58}"_guid;
  virtual ~IStreamMonitorConfigPage() = default;
};
SKARVEL_REGISTER_INTERFACE(IStreamMonitorConfigPage);

// The cells of a stream's row: "Description (URL)" or the URL alone, the
// priority, the state's key.
std::string MonitoredStreamCaption(IMonitoredStream& iStream);

class TMonitoredStreamConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMonitoredStreamConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMonitoredStream>(); }
  TMonitoredStreamConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* URL() const { return fURL; }
  QLineEdit* Description() const { return fDescription; }
  QSpinBox* Priority() const { return fPriority; }
  QSpinBox* CheckInterval() const { return fCheckInterval; }

protected:
  void AfterLoad() override;

private:
  QLineEdit* fURL;
  QLineEdit* fDescription;
  QSpinBox* fPriority;
  QSpinBox* fCheckInterval;
};

class TMonitoredStreamListTreeView : public QTreeWidget {
  Q_OBJECT

public:
  enum { colStream, colPriority, colState };
  // iRuntime: with the state column.
  TMonitoredStreamListTreeView(QWidget* iParent, IInstanceData& iInstance, bool iRuntime);
  ~TMonitoredStreamListTreeView() override;
  void SetList(IMonitoredStreamListPtr iList);
  void Reload();

private:
  IMonitoredStreamListPtr fList;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  bool fRuntime;
};

class TStreamMonitorConfigPageForm : public TBaseConfigPageForm, public IStreamMonitorConfigPage {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStreamMonitorConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Stream Monitor").RuntimeConfigPage(); }
  TStreamMonitorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  TBaseListConfigPageForm* StreamsPage() const { return fStreams; }
  QTabBar* ActionKinds() const { return fActionKinds; }
  QListWidget* Actions() const { return fActions; }

private:
  void ShowActions();
  IStreamMonitorModulePtr fModule;
  QTabWidget* fPages;
  TBaseListConfigPageForm* fStreams;
  QTabBar* fActionKinds;
  QListWidget* fActions;
};

class TStreamMonitorToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TStreamMonitorToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitorStatus").Description("Stream Monitor status");
  }
  explicit TStreamMonitorToolWindowForm(IInstanceData& iInstance);
  TMonitoredStreamListTreeView* View() const { return fView; }

private:
  TMonitoredStreamListTreeView* fView;
};

}  // namespace skarvel
