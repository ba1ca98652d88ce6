/*
 * Declares two families of outputs that share the logging base class and differ in how an event
 * becomes a request. In the endpoint family, a common base holds the address, sign-in and
 * parameter list, and each concrete class supplies DoLog. In the streaming family the base
 * supplies DoLog itself: it expands one format into a title and hands it to SendTitle, which the
 * server classes implement. Settings declared in DescribeClass are bound to members by key, while
 * the parameter list is loaded and stored by overrides. The interfaces let the settings dialogs
 * recognise which output they edit.
 */
#pragma once
// Now-playing outputs that call web services: a user-chosen endpoint with
// named template parameters (GET query, form POST, multipart POST), and the
// title updates of Shoutcast and Icecast 2 servers fed by another source.
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/LogInterface.h"

namespace skarvel {

// Shared by the GET, POST and multipart outputs, so a single settings dialog can serve all three.
class IBaseHTTPLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{75DE384A-0F4F-4714-82B2-DF108593B310}"_guid;
  virtual std::string GetBaseURL() = 0;
  virtual void SetBaseURL(const std::string& iValue) = 0;
  virtual std::string GetUser() = 0;
  virtual void SetUser(const std::string& iValue) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& iValue) = 0;
  // A copy; names and value templates in order.
  virtual IStringsPtr GetParameters() = 0;
  // Replaces the complete list; null empties it.
  virtual void SetParameters(const IStringsPtr& iValue) = 0;
  virtual bool GetUTF8Encoding() = 0;
  virtual void SetUTF8Encoding(bool iValue) = 0;
};

// Holds everything the three request kinds have in common. A derived class has to supply DoLog,
// and can use TargetURL for the address with the sign-in applied.
class TBaseHTTPLogInterface : public TBaseLogInterface, public virtual IBaseHTTPLogInterface {
  SKARVEL_CLASS(TBaseHTTPLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    // The keys are the names under which settings are stored and to which dialog controls are
    // bound, so renaming one cuts it off from existing configurations. Parameters is absent
    // because a list needs DoGetConfig and DoSetConfig.
    TFieldDeclarer<TBaseHTTPLogInterface> f(d);
    f.String("BaseURL", &TBaseHTTPLogInterface::fBaseURL);
    f.String("User", &TBaseHTTPLogInterface::fUser);
    f.Password("Password", &TBaseHTTPLogInterface::fPassword);
    // The default given here matches the member's initializer; change both together, or a new
    // object and one loaded without this key would differ.
    f.OnOff("UTF8Encoding", &TBaseHTTPLogInterface::fUTF8Encoding, true);
  }
  explicit TBaseHTTPLogInterface(IInstanceData& iInstance);

  // Single values go through ReadField and WriteField. The parameter list is an object with
  // several steps per change, so its accessors open their scopes themselves.
  std::string GetBaseURL() override { return ReadField(fBaseURL); }
  void SetBaseURL(const std::string& iValue) override { WriteField(fBaseURL, iValue); }
  std::string GetUser() override { return ReadField(fUser); }
  void SetUser(const std::string& iValue) override { WriteField(fUser, iValue); }
  std::string GetPassword() override { return ReadField(fPassword); }
  void SetPassword(const std::string& iValue) override { WriteField(fPassword, iValue); }
  IStringsPtr GetParameters() override;
  void SetParameters(const IStringsPtr& iValue) override;
  bool GetUTF8Encoding() override { return ReadField(fUTF8Encoding); }
  void SetUTF8Encoding(bool iValue) override { WriteField(fUTF8Encoding, iValue); }

protected:
  // Both overrides call the base class first and then handle the parameter list, written as Param
  // and Value pairs.
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  // Adding the address lets several outputs of the same kind be told apart.
  std::string DoGetCaption() override { return GetObjectClassDescription() + " - " + ReadField(fBaseURL); }
  // BaseURL with User and Password as its user information.
  std::string TargetURL(const std::string& iQuery, bool iReplaceQuery);

  std::string fBaseURL;
  std::string fUser;
  std::string fPassword;
  // Names with their value templates, in sending order. Not null after construction; callers get a
  // clone, never this object.
  IStringsPtr fParameters;
  // Selects the encoding of the expanded values: UTF-8 when true, otherwise the ANSI encoding,
  // which for multipart is Windows-1252.
  bool fUTF8Encoding = true;
};

// Sends the parameters as the query, which replaces one already in BaseURL.
class THTTPGetLogInterface : public TBaseHTTPLogInterface {
  SKARVEL_CLASS(THTTPGetLogInterface, TBaseHTTPLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HTTPGET").Description("HTTP GET"); }
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
};

// Sends the parameters as a form in the request body, so a query in BaseURL is kept and can carry
// fixed values.
class THTTPPostLogInterface : public TBaseHTTPLogInterface {
  SKARVEL_CLASS(THTTPPostLogInterface, TBaseHTTPLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HTTPPOST").Description("HTTP POST"); }
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
};

// The one endpoint output that can send a picture: a parameter whose template is exactly the album
// art variable becomes a file part, or is left out when no picture can be read.
class THTTPPostMultipartLogInterface : public TBaseHTTPLogInterface {
  SKARVEL_CLASS(THTTPPostMultipartLogInterface, TBaseHTTPLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("HTTPPOSTMultipart").Description("HTTP POST (multipart/form-data)");
  }
  using TBaseHTTPLogInterface::TBaseHTTPLogInterface;

  // The body for the event, with iBoundary between the parts.
  std::string BuildBody(const TInternalLoggingEvent& iEvent, const std::string& iBoundary);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
};

// Adds no methods; its identity alone lets the dialog for streaming outputs find the objects it
// supports.
class IBaseStreamingLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{0C7DC51D-FC8C-4FC8-AACF-AD269248B2D1}"_guid;
};

// Expands the title once for both server kinds, leaving a derived class to build and send the
// request.
class TBaseStreamingLogInterface : public TBaseLogInterface, public virtual IBaseStreamingLogInterface {
  SKARVEL_CLASS(TBaseStreamingLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseStreamingLogInterface> f(d);
    f.String("URL", &TBaseStreamingLogInterface::fURL);
    f.Password("Password", &TBaseStreamingLogInterface::fPassword);
    f.String("LogFormat", &TBaseStreamingLogInterface::fLogFormat);
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  // The title is passed on as plain text. Encoding is left to SendTitle's implementation, since
  // the two servers' requests use different encodings.
  void DoLog(const TInternalLoggingEvent& iEvent) override { SendTitle(ExpandEventVariables(fLogFormat, iEvent)); }
  std::string DoGetCaption() override { return GetObjectClassDescription() + " - " + ReadField(fURL); }
  virtual void SendTitle(const std::string& iTitle) = 0;

  std::string fURL;
  std::string fPassword;
  // Template of the title, with the same event variables as the parameter values of the endpoint
  // outputs.
  std::string fLogFormat;
};

class IShoutcastLogInterface : public virtual IBaseStreamingLogInterface {
public:
  static constexpr TGUID IID = "{36CAC2E6-5811-4768-A4C9-DD344716F30C}"_guid;
};

// The server's administration interface takes the password only in the
// query of a plain GET: it travels in clear unless URL names https and the
// server (or a proxy before it) speaks it.
class TShoutcastLogInterface : public TBaseStreamingLogInterface, public virtual IShoutcastLogInterface {
  SKARVEL_CLASS(TShoutcastLogInterface, TBaseStreamingLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Shoutcast").Description("Shoutcast"); }
  using TBaseStreamingLogInterface::TBaseStreamingLogInterface;
  // Builds the complete address without sending anything; SendTitle passes the result on.
  std::string TitleURL(const std::string& iTitle);

protected:
  void SendTitle(const std::string& iTitle) override;
};

// A separate identity from the streaming base, so the dialog with the additional settings can be
// chosen for this output.
class IIcecast2LogInterface : public virtual IBaseStreamingLogInterface {
public:
  static constexpr TGUID IID = "{0F6664D9-35D9-4652-840A-34ADE99BBE5E}"_guid;
};

// User and Password go in the Basic authentication header.
class TIcecast2LogInterface : public TBaseStreamingLogInterface, public virtual IIcecast2LogInterface {
  SKARVEL_CLASS(TIcecast2LogInterface, TBaseStreamingLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Icecast2").Description("Icecast2");
    // Mount and User come on top of the URL, Password and LogFormat that the base class declares.
    TFieldDeclarer<TIcecast2LogInterface> f(d);
    f.String("Mount", &TIcecast2LogInterface::fMount);
    f.String("User", &TIcecast2LogInterface::fUser);
  }
  using TBaseStreamingLogInterface::TBaseStreamingLogInterface;
  // Places User and Password in the address as user information, not in the query as Shoutcast
  // needs.
  std::string TitleURL(const std::string& iTitle);

protected:
  void SendTitle(const std::string& iTitle) override;

  // Kept as entered; TitleURL adds a missing leading slash each time it builds the address.
  std::string fMount;
  std::string fUser;
};

}  // namespace skarvel
