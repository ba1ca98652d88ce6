#pragma once
// The settings dialogs of the now-playing outputs: each adds its own page
// ("General", or "TuneIn") in front of the pages every output shares
// (filter, regions, options). Every control bound to a setting is named
// after the setting's key.
#include <string>
#include <vector>

#include "GUI/Config/LogInterfaceConfigForm.h"
#include "Instance/core/Modules.h"
#include "modules/NowPlaying/DatabaseLogInterfaces.h"
#include "modules/NowPlaying/FileLogInterfaces.h"
#include "modules/NowPlaying/HTTPLogInterfaces.h"
#include "modules/NowPlaying/StationDataLogInterfaces.h"

class QComboBox;
class QFormLayout;
class QTableWidget;

namespace skarvel {

// The text file output: the file of the base and the line each event writes.
class TFileLogInterfaceConfigForm : public TBaseFileLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileLogInterfaceConfigForm, TBaseFileLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IFileLogInterface>(); }
  TFileLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

// A whole XML file per event, written from a template.
class TXMLLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TXMLLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IXMLLogInterface>(); }
  TXMLLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // The "..." button: the save dialog of XML files, starting at the file named.
  void SelectFilename();

private:
  QLineEdit* fFilename;
};

class TDatabaseLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabaseLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDatabaseLogInterface>(); }
  TDatabaseLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

class TEmailLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEmailLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IEmailLogInterface>(); }
  TEmailLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

// The HTTP requests: the base URL, the named parameters with their value
// templates, and the sign-in. A parameter needs a name; a row left wholly
// empty is dropped.
class THTTPLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(THTTPLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseHTTPLogInterface>(); }
  THTTPLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Name and value per row; the last row is always empty, for adding.
  QTableWidget* Parameters() const { return fParameters; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  void KeepEmptyRow();
  QTableWidget* fParameters;
};

// Shoutcast and Icecast 2 title updates: the server and the title's format.
class TBaseStreamingLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseStreamingLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseStreamingLogInterface>(); }
  TBaseStreamingLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

protected:
  QFormLayout* StreamParameters() const { return fStream; }

private:
  QFormLayout* fStream;
};

class TIcecast2LogInterfaceConfigForm : public TBaseStreamingLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TIcecast2LogInterfaceConfigForm, TBaseStreamingLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IIcecast2LogInterface>(); }
  TIcecast2LogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

class TTuneInLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TTuneInLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ITuneInLogInterface>(); }
  TTuneInLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

// The ingest hosts (first version) and URL (second) offered in the lists;
// any other may be typed.
const std::vector<std::string>& RadioplayerIngestHosts();
const std::vector<std::string>& Radioplayer2IngestURLs();

class TRadioplayerLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRadioplayerLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRadioplayerLogInterface>(); }
  TRadioplayerLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

class TRadioplayer2LogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRadioplayer2LogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRadioplayer2LogInterface>(); }
  TRadioplayer2LogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

class TMediaBroadcastPADLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMediaBroadcastPADLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMediaBroadcastPADLogInterface>(); }
  TMediaBroadcastPADLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

protected:
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;
};

class TPanedaAPILogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPanedaAPILogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IPanedaAPILogInterface>(); }
  TPanedaAPILogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

// Registers the dialogs; only the program with windows has them.
class TNowPlayingGUIModule : public TModule {
  SKARVEL_CLASS(TNowPlayingGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NowPlayingGUI").Description("Now-playing output dialogs");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
