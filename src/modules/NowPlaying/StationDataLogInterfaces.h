#pragma once
// Now-playing outputs for station-data services: one HTTP request per event,
// built field by field as each service expects it. The services' hosts are
// settings, so that a station (or a test) can point them elsewhere; keys and
// tokens are stored in the password form.
#include "Instance/services/LogInterface.h"

namespace skarvel {

class ITuneInLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{A413FFBA-72DF-42EA-902F-5CADA21C8E29}"_guid;
};

// The service takes the partner key only in the query of a GET.
class TTuneInLogInterface : public TBaseLogInterface, public virtual ITuneInLogInterface {
  SKARVEL_CLASS(TTuneInLogInterface, TBaseLogInterface)

public:
  static constexpr const char* DefaultHost = "air.radiotime.com";
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TuneIn").Description("TuneIn AIR API");
    TFieldDeclarer<TTuneInLogInterface> f(d);
    f.String("PartnerID", &TTuneInLogInterface::fPartnerID);
    f.Password("PartnerKey", &TTuneInLogInterface::fPartnerKey);
    f.String("StationID", &TTuneInLogInterface::fStationID);
    f.String("Host", &TTuneInLogInterface::fHost, DefaultHost);
    f.OnOff("UseSSL", &TTuneInLogInterface::fUseSSL, false);
  }
  using TBaseLogInterface::TBaseLogInterface;
  // The request for the event's first item; EMessage without one.
  std::string RequestURL(const TInternalLoggingEvent& iEvent);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  std::string fPartnerID;
  std::string fPartnerKey;
  std::string fStationID;
  std::string fHost;
  bool fUseSSL = false;
};

class IRadioplayerLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{4CD92C13-F58F-41AF-A233-4E0C6D4C966F}"_guid;
};

// The fields both versions send, in their order.
struct TRadioplayerFields {
  std::string StartTime, Duration, Title, Artist, Description, ImageURL;
};

class TRadioplayerLogInterface : public TBaseLogInterface, public virtual IRadioplayerLogInterface {
  SKARVEL_CLASS(TRadioplayerLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Radioplayer").Description("Radioplayer V1");
    TFieldDeclarer<TRadioplayerLogInterface> f(d);
    f.String("Host", &TRadioplayerLogInterface::fHost);
    f.String("User", &TRadioplayerLogInterface::fUser);
    f.Password("Password", &TRadioplayerLogInterface::fPassword);
    f.String("StationID", &TRadioplayerLogInterface::fStationID);
    f.String("ArtistFormat", &TRadioplayerLogInterface::fArtistFormat, "%a");
    f.String("TitleFormat", &TRadioplayerLogInterface::fTitleFormat, "%b");
    f.String("DescriptionFormat", &TRadioplayerLogInterface::fDescriptionFormat);
    f.String("ImageURLFormat", &TRadioplayerLogInterface::fImageURLFormat);
  }
  using TBaseLogInterface::TBaseLogInterface;
  // The start time is the event's plus Delay, in UTC without a zone letter.
  static TRadioplayerFields CollectFields(TBaseLogInterface& iOutput, const TInternalLoggingEvent& iEvent,
                                          const std::string& iArtistFormat, const std::string& iTitleFormat,
                                          const std::string& iDescriptionFormat, const std::string& iImageURLFormat);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  std::string fHost, fUser, fPassword, fStationID;
  std::string fArtistFormat, fTitleFormat, fDescriptionFormat, fImageURLFormat;
};

class IRadioplayer2LogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{86779FE3-EC67-4033-9263-2F4EA80589FC}"_guid;
};

class TRadioplayer2LogInterface : public TBaseLogInterface, public virtual IRadioplayer2LogInterface {
  SKARVEL_CLASS(TRadioplayer2LogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Radioplayer2").Description("Radioplayer V2");
    TFieldDeclarer<TRadioplayer2LogInterface> f(d);
    f.String("URL", &TRadioplayer2LogInterface::fURL);
    f.String("User", &TRadioplayer2LogInterface::fUser);
    f.Password("Password", &TRadioplayer2LogInterface::fPassword);
    f.String("StationID", &TRadioplayer2LogInterface::fStationID);
    f.String("StationUID", &TRadioplayer2LogInterface::fStationUID);
    f.String("ArtistFormat", &TRadioplayer2LogInterface::fArtistFormat, "%a");
    f.String("TitleFormat", &TRadioplayer2LogInterface::fTitleFormat, "%b");
    f.String("DescriptionFormat", &TRadioplayer2LogInterface::fDescriptionFormat);
    f.String("ImageURLFormat", &TRadioplayer2LogInterface::fImageURLFormat);
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  std::string fURL, fUser, fPassword, fStationID, fStationUID;
  std::string fArtistFormat, fTitleFormat, fDescriptionFormat, fImageURLFormat;
};

class IMediaBroadcastPADLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{6D0A6184-75A7-44DB-BE6D-5F0AE7192D81}"_guid;
};

// The import takes login and password only in the query; the request goes over https.
class TMediaBroadcastPADLogInterface : public TBaseLogInterface, public virtual IMediaBroadcastPADLogInterface {
  SKARVEL_CLASS(TMediaBroadcastPADLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MediaBroadcastPAD").Description("Media Broadcast PAD");
    TFieldDeclarer<TMediaBroadcastPADLogInterface> f(d);
    f.String("Host", &TMediaBroadcastPADLogInterface::fHost);
    f.Integer("Port", &TMediaBroadcastPADLogInterface::fPort, 24);
    f.String("Login", &TMediaBroadcastPADLogInterface::fLogin);
    f.Password("Password", &TMediaBroadcastPADLogInterface::fPassword);
    f.String("DLSFormat", &TMediaBroadcastPADLogInterface::fDLSFormat, "%a - %b");
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  std::string fHost;
  int32_t fPort = 24;
  std::string fLogin, fPassword, fDLSFormat;
};

class IPanedaAPILogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{242122E7-5B46-41F5-ADC9-B68D97E88ECB}"_guid;
};

// The token (in its Base64 form) goes out as a bearer header.
class TPanedaAPILogInterface : public TBaseLogInterface, public virtual IPanedaAPILogInterface {
  SKARVEL_CLASS(TPanedaAPILogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PanedaAPI").Description("PANEDA API");
    TFieldDeclarer<TPanedaAPILogInterface> f(d);
    f.String("URL", &TPanedaAPILogInterface::fURL);
    f.Password("Token", &TPanedaAPILogInterface::fToken);
    f.String("DLSFormat", &TPanedaAPILogInterface::fDLSFormat, "%a - %b");
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  std::string fURL, fToken, fDLSFormat;
};

}  // namespace skarvel
