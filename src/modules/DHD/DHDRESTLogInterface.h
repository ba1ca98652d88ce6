#pragma once
// A now-playing output to a DHD console's HTTP interface: up to 500 global
// labels get texts made from the logged item, and the item's album art can
// go to one of the console's picture objects.
#include "Instance/services/LogInterface.h"
#include "modules/DHD/DHDInterfaces.h"

namespace skarvel {

class TDHDRESTLogInterface : public TBaseLogInterface, public virtual IDHDRESTLogInterface {
  SKARVEL_CLASS(TDHDRESTLogInterface, TBaseLogInterface)

public:
  static constexpr int RequestTimeoutMs = 10000;

  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDREST").Description("DHD REST API");
    TFieldDeclarer<TDHDRESTLogInterface> f(d);
    f.String("Host", &TDHDRESTLogInterface::fHost);
    f.Integer("Port", &TDHDRESTLogInterface::fPort, 80);
    // The console's access token is a secret: stored as the configuration stores passwords.
    f.Password("Token", &TDHDRESTLogInterface::fToken);
    f.OnOff("UseSSL", &TDHDRESTLogInterface::fUseSSL, false);
    f.OnOff("AlbumArtEnabled", &TDHDRESTLogInterface::fAlbumArtEnabled, false);
    f.Integer("AlbumArtObject", &TDHDRESTLogInterface::fAlbumArtObject, 1);
    f.Integer("AlbumArtSize", &TDHDRESTLogInterface::fAlbumArtSize, 512);
    f.String("AlbumArtDefaultFile", &TDHDRESTLogInterface::fAlbumArtDefaultFile);
  }
  using TBaseLogInterface::TBaseLogInterface;

  TDHDRESTLogInterfaceGlobalLabelConfig GetGlobalLabelConfig() override { return ReadField(fGlobalLabelConfig); }
  void SetGlobalLabelConfig(const TDHDRESTLogInterfaceGlobalLabelConfig& iValue) override {
    WriteField(fGlobalLabelConfig, iValue);
  }
  // The address of a document with the token and the parameters as a query.
  std::string RequestURL(const std::string& iDocument, const std::vector<std::pair<std::string, std::string>>& iParameters);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  std::string DoGetCaption() override { return GetObjectClassDescription() + " - " + fHost; }

private:
  void UploadAlbumArt(const TInternalLoggingEvent& iEvent);
  // A request's failure without the token in its text.
  [[noreturn]] void RaiseWithoutToken(const std::exception& iError);

  std::string fHost;
  int32_t fPort = 80;
  std::string fToken;
  bool fUseSSL = false;
  bool fAlbumArtEnabled = false;
  int32_t fAlbumArtObject = 1;
  int32_t fAlbumArtSize = 512;
  std::string fAlbumArtDefaultFile;
  TDHDRESTLogInterfaceGlobalLabelConfig fGlobalLabelConfig{};
};

}  // namespace skarvel
