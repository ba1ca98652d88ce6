#pragma once
// The connections that send the encoded programme to listeners: as a source
// of a Shoutcast or Icecast server, or as the program's own small server.
// A server connection reports "connected" only while its encoder program runs
// and its data reaches the server or the listeners; otherwise it says why.
#include <memory>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Instance/services/CommandInterfaces.h"
#include "modules/Encoder/CastSource.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/Encoder/StreamServer.h"
#include "platform/audio/Encoder.h"

namespace skarvel {

class IBaseShoutcastEncoderConnection : public virtual IBassEncEncoderConnection {
public:
  static constexpr TGUID IID = "{BBF70F7E-308E-4480-ADA8-3F9EF34382DA}"_guid;
  virtual int GetTitleUpdateDelay() = 0;
  virtual void SetTitleUpdateDelay(int iValue) = 0;
  virtual TPlaylistItemTypes GetIncludeItemTypes() = 0;
  virtual void SetIncludeItemTypes(TPlaylistItemTypes iValue) = 0;
};

class IShoutcastEncoderConnection : public virtual IBaseShoutcastEncoderConnection {
public:
  static constexpr TGUID IID = "{1CF51524-B20E-41D1-9FC9-E2870E470311}"_guid;
};
class IIcecastEncoderConnection : public virtual IBaseShoutcastEncoderConnection {
public:
  static constexpr TGUID IID = "{6DE960F5-9A89-448C-88CE-47C2A2BDA1F7}"_guid;
};
class IInternalServerEncoderConnection : public virtual IBassEncEncoderConnection {
public:
  static constexpr TGUID IID = "{87AF6923-7651-46DF-89F7-4E9F5438DBDF}"_guid;
};

// A source client with two threads of its own: "EncoderConnectThread"
// connects, watches and reconnects; "EncoderFetchListenersThread" reads the
// listener count from the server's statistics page.
class TBaseShoutcastEncoderConnection : public TBaseBassEncEncoderConnection,
                                        public virtual IBaseShoutcastEncoderConnection {
  SKARVEL_CLASS(TBaseShoutcastEncoderConnection, TBaseBassEncEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseShoutcastEncoderConnection(IInstanceData& iInstance);
  void BeforeDestruction() override;

  int GetTitleUpdateDelay() override { return ReadField(fTitleUpdateDelay); }
  void SetTitleUpdateDelay(int iValue) override { WriteFieldEx(fTitleUpdateDelay, iValue, cdECGeneral); }
  TPlaylistItemTypes GetIncludeItemTypes() override { return ReadField(fIncludeItemTypes); }
  void SetIncludeItemTypes(TPlaylistItemTypes iValue) override { WriteField(fIncludeItemTypes, iValue); }
  void SetStreamTitle(const std::string& iTitle, bool iImmediately) override;

  virtual std::string GetServerAddress() = 0;
  // Path and query of the statistics page on "Hostname":"Port".
  virtual std::string GetListenersPath() = 0;
  // EMessage when the page holds no count.
  virtual int ParseListeners(const std::string& iText) = 0;
  // The user name of the statistics request (none for Shoutcast).
  virtual std::string GetListenersUser() = 0;
  // Host of the statistics page: "Hostname" without an http:// or https:// scheme.
  std::string GetStatisticsHost();
  // The character set "Auto" stands for: UTF-8 or Latin1 by the server and the stream.
  virtual TEncoderConnectionCharset GetDefaultCharset() = 0;
  // iText (UTF-8) in the connection's character set; Latin1 is the Windows-1252
  // code page, in which characters outside it become "?".
  std::string EncodeMetadataText(const std::string& iText);
  // The connection's character set as servers name it.
  std::string GetMetadataCharsetName();

  // "FLIPBIT TRIGGER", which every Shoutcast and Icecast connection serves
  // while its encoder runs with the flip on; the encoder module declares it.
  static TCommandSet FlipBitCommandSet();

protected:
  void AfterMessageQueueCreated() override;
  std::string DoGetCaption() override;
  void DoConnect() override;
  void DoDisconnect() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  TPlaylistItemTypes GetEventItemTypes() override { return fIncludeItemTypes; }
  void DoItemStart(const TLoggingEventAndStats& iEvent) override;
  void DoCurrentTitle(const TLoggingEventAndStats& iEvent) override;
  void DoNotPlaying(const TLoggingEventAndStats& iEvent) override;

  std::string fUser;
  std::string fPassword;
  bool fPublic = true;
  int fConnectDelay = 5;
  int fReconnectDelay = 10;
  bool fNoStreaming = false;
  int fFetchListenersInterval = 30;
  int fTitleUpdateDelay = 0;
  bool fFlipBitSupport = false;
  std::string fLogFormat;
  std::string fNotPlayingLogFormat;
  bool fForwardMetadata = true;
  TPlaylistItemTypes fIncludeItemTypes;
  TEncoderConnectionCharset fCharset = eccsAuto;

private:
  void SendTitleNow(const std::string& iTitle);
  void ConnectLoop();
  void FetchListenersLoop();
  // True when the connection was lost and the thread is to wait the reconnect delay.
  bool CheckConnection();
  void TryConnect();
  void SendPendingTitle();
  // Inside the update bracket; stops the encoder, then closes the server connection.
  void StopEncoder();
  static void CastEncodeProc(audio::HENCODE, audio::DWORD, const void* iBuffer, audio::DWORD iLength, void* iUser);

  audio::HENCODE fEncoder = 0;
  std::shared_ptr<TCastSource> fCast;  // shared: a title update in flight keeps it alive
  std::shared_ptr<TFlipBitScanner> fFlipBit;  // while an encoder runs with the flip on
  ICommandSetRegistrationPtr fFlipBitCommands;
  TCommandToken fFlipBitServed;
  std::string fMetadata;
  bool fTitlePending = false;
  std::unique_ptr<TSimpleThread> fConnectThread;
  std::unique_ptr<TSimpleThread> fFetchListenersThread;
};

class TShoutcastEncoderConnection : public TBaseShoutcastEncoderConnection,
                                    public virtual IShoutcastEncoderConnection {
  SKARVEL_CLASS(TShoutcastEncoderConnection, TBaseShoutcastEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseShoutcastEncoderConnection::TBaseShoutcastEncoderConnection;
  TBassStreamingFormats GetAllowedAudioFormats() override { return TBassStreamingFormats{sfMP3, sfCustom}; }
  std::string GetServerAddress() override;
  std::string GetListenersPath() override;
  int ParseListeners(const std::string& iText) override;
  std::string GetListenersUser() override { return {}; }
  TEncoderConnectionCharset GetDefaultCharset() override;

private:
  std::string fStreamID;
};

class TIcecastEncoderConnection : public TBaseShoutcastEncoderConnection, public virtual IIcecastEncoderConnection {
  SKARVEL_CLASS(TIcecastEncoderConnection, TBaseShoutcastEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseShoutcastEncoderConnection::TBaseShoutcastEncoderConnection;
  std::string GetServerAddress() override;
  std::string GetListenersPath() override;
  int ParseListeners(const std::string& iText) override;
  std::string GetListenersUser() override;
  TEncoderConnectionCharset GetDefaultCharset() override;
  // "Mount" with a leading "/"; "/" when empty.
  std::string GetNormalizedMount();

private:
  std::string fMount;
};

// The program's own streaming server on "Port" (every interface).
class TInternalServerEncoderConnection : public TBaseBassEncEncoderConnection,
                                         public virtual IInternalServerEncoderConnection {
  SKARVEL_CLASS(TInternalServerEncoderConnection, TBaseBassEncEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseBassEncEncoderConnection::TBaseBassEncEncoderConnection;
  void BeforeDestruction() override;
  void SetStreamTitle(const std::string& iTitle, bool iImmediately) override;
  // The port listened on (the chosen one when "Port" is 0); 0 while stopped.
  int GetServerPort();
  int GetServerListeners();

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  void NotifyChange() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void StartEncoder();
  void StopEncoder();
  static void ServerEncodeProc(audio::HENCODE, audio::DWORD, const void* iBuffer, audio::DWORD iLength, void* iUser);
  audio::HENCODE fEncoder = 0;
  uint32_t fEncoderDownmix = 0;
  TStreamServer fServer;
  std::unique_ptr<TSimpleTimer> fWatchdog;
};

SKARVEL_REGISTER_INTERFACE(IBaseShoutcastEncoderConnection);
SKARVEL_REGISTER_INTERFACE(IShoutcastEncoderConnection);
SKARVEL_REGISTER_INTERFACE(IIcecastEncoderConnection);
SKARVEL_REGISTER_INTERFACE(IInternalServerEncoderConnection);

}  // namespace skarvel
