#pragma once
// The base of every now-playing output. The logger's worker hands each event
// to Log, which only posts it (delayed by the output's Delay) to the output's
// own queue; on the shared "Logging" dispatch thread the base filters it by
// switch, item type, region and on-air state, passes the events of its scope
// to DoLog and keeps the bookkeeping that makes the "not playing" event.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

// How EncodeText turns a text into bytes ("TextEncoding").
enum TLogTextEncoding : uint8_t { lteDefault, lteANSI, lteUTF8, lteEBULatin };
SKARVEL_DESCRIBE_ENUM(TLogTextEncoding, "lte", (lteDefault, "Default"), (lteANSI, "ANSI"), (lteUTF8, "UTF-8"),
                      (lteEBULatin, "EBU Latin"))

// What DoLog receives: the event, and its item at index 0 followed by the
// upcoming items of the included types.
struct TInternalLoggingEvent {
  TLoggingEvent Event;
  IPlaylistPtr Items;
};

class TBaseLogInterface : public TConfigObject, public virtual ILogInterface {
  SKARVEL_CLASS(TBaseLogInterface, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  using TConfigObject::TConfigObject;

  // ILogInterface
  TLoggingScopeOptions GetScope() override { return ReadField(fScope); }
  void SetScope(TLoggingScopeOptions iValue) override { WriteField(fScope, iValue); }
  TOrdinalSet GetIncludeItemTypes() override { return ReadField(fIncludeItemTypes).Ordinals(); }
  void SetIncludeItemTypes(TOrdinalSet iValue) override {
    WriteField(fIncludeItemTypes, TPlaylistItemTypes::FromOrdinals(iValue));
  }
  TOrdinalSet GetRegions() override { return ReadField(fRegions); }
  void SetRegions(TOrdinalSet iValue) override { WriteField(fRegions, iValue); }
  TLogInterfaceOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TLogInterfaceOptions iValue) override { WriteField(fOptions, iValue); }
  // Posts the event to the output's own queue, Delay seconds later.
  void Log(const TLoggingEventAndStats& iEvent) override;

  TPlaylistItemTypes GetItemTypes() { return ReadField(fIncludeItemTypes); }
  int32_t GetDelay() { return ReadField(fDelay); }
  void SetDelay(int32_t iValue) { WriteField(fDelay, iValue); }
  int32_t GetNotPlayingDelay() { return ReadField(fNotPlayingDelay); }
  void SetNotPlayingDelay(int32_t iValue) { WriteField(fNotPlayingDelay, iValue); }
  TLogTextEncoding GetTextEncoding() { return ReadField(fTextEncoding); }
  void SetTextEncoding(TLogTextEncoding iValue) { WriteField(fTextEncoding, iValue); }

  // The text with its placeholders filled from the event ("%+a" is the next item's artist).
  std::string ExpandEventVariables(const std::string& iText, const TInternalLoggingEvent& iEvent);
  // The text's bytes in the TextEncoding.
  std::string EncodeText(const std::string& iText);

  // Seconds to the milliseconds the dispatcher waits; 0 for none or less,
  // EIntOverflow beyond its range.
  static uint32_t DelayMilliseconds(int32_t iSeconds);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  // Writes one event; runs on the "Logging" dispatch thread inside the
  // output's update bracket. A failure raises and the event is dropped.
  virtual void DoLog(const TInternalLoggingEvent& iEvent) = 0;

  TLoggingScopeOptions fScope{lsoOnStart};
  TPlaylistItemTypes fIncludeItemTypes;
  TLogInterfaceOptions fOptions{lioDisableOffAir};
  int32_t fDelay = 0;
  bool fDelayMilliseconds = false;  // kept in the settings; the delay is always whole seconds
  TSetOfByte fRegions{0};
  int32_t fNotPlayingDelay = 10;
  TLogTextEncoding fTextEncoding = lteDefault;

private:
  void HandleLogEvent(const TLoggingEventAndStats& iEvent);
  void HandleNotPlaying(const TLoggingEventAndStats& iEvent);
  bool AnyIncludedPlaying(const TLoggingStats& iStats);

  // Touched on the logging dispatch thread only; not stored.
  int64_t fNotPlayingSeq = 0;
  bool fWasActive = false;
};

class IBaseFileLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{6E0A1E34-33D2-4E0B-9F51-2C9E4F7B8A10}"_guid;
};

// Outputs that write a file named by a template.
class TBaseFileLogInterface : public TBaseLogInterface, public virtual IBaseFileLogInterface {
  SKARVEL_CLASS(TBaseFileLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseFileLogInterface> f(d);
    f.String("Filename", &TBaseFileLogInterface::fFilename);
    f.OnOff("Overwrite", &TBaseFileLogInterface::fOverwrite, false);
    f.OnOff("UTF8Encoding", &TBaseFileLogInterface::fUTF8Encoding, false);
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  std::string DoGetCaption() override;

  std::string fFilename;
  bool fOverwrite = false;
  bool fUTF8Encoding = false;
};

}  // namespace skarvel
