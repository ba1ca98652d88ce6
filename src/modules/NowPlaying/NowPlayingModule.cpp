#include "modules/NowPlaying/NowPlayingModule.h"

#include "modules/NowPlaying/DatabaseLogInterfaces.h"
#include "modules/NowPlaying/FileLogInterfaces.h"
#include "modules/NowPlaying/HTTPLogInterfaces.h"
#include "modules/NowPlaying/StationDataLogInterfaces.h"

namespace skarvel {

void TNowPlayingModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule()
      .ProvidesClass<TFileLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TXMLLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TDatabaseLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TEmailLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<THTTPGetLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<THTTPPostLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<THTTPPostMultipartLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TShoutcastLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TIcecast2LogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TTuneInLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TRadioplayerLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TRadioplayer2LogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TMediaBroadcastPADLogInterface>(ILogInterface::IID, 0)
      .ProvidesClass<TPanedaAPILogInterface>(ILogInterface::IID, 0);
}

}  // namespace skarvel
