/*
 * Lists the classes this module offers, each under the interface ID it is requested by: remotes
 * for TCP, UDP and JSON connections, two kinds of script plugin, and log outputs over TCP and UDP.
 * A new class needs its own entry here to be offered through this description.
 */
#include "modules/TCPRemote/TCPRemoteModule.h"

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/remotes/UDPServerRemote.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/NetworkLogInterfaces.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"
#include "modules/TCPRemote/TCPRemoteScriptPlugin.h"

namespace skarvel {

void TTCPRemoteModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TTCPClientRemote>(IRemote::IID, 0);
  d.ProvidesClass<TTCPServerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TUDPServerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TJSONServerRemote>(IRemote::IID, 0);
  d.ProvidesClass<TJSONClientRemote>(IRemote::IID, 0);
  d.ProvidesClass<TTCPRemoteScriptPlugin>(IScriptPlugin::IID, 0);
  d.ProvidesClass<TTCPRemoteNotificationScriptPlugin>(INotificationScriptPlugin::IID, 0);
  d.ProvidesClass<TTCPLogInterface>(ILogInterface::IID, 0);
  d.ProvidesClass<TUDPLogInterface>(ILogInterface::IID, 0);
}

}  // namespace skarvel
