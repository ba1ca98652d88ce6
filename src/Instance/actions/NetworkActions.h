#pragma once
// Actions that reach outside the playout: fetch a file over HTTP(S) or FTP
// (or the newest enclosure of an RSS feed) into a local file, and send an
// e-mail with the instance's SMTP settings.
#include <string>

#include "Playlist/Actions.h"

namespace skarvel {

class TModuleDescription;

enum TDownloadType { dtDirect, dtAtom };
SKARVEL_DESCRIBE_ENUM(TDownloadType, "dt", (dtDirect, "Direct download"), (dtAtom, "RSS/Atom feed, most recent item"))

class IDownloadFileAction : public virtual IAction {
public:
  virtual TDownloadType GetDownloadType() = 0;
  virtual void SetDownloadType(TDownloadType iValue) = 0;
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  virtual std::string GetLocalFilename() = 0;
  virtual void SetLocalFilename(const std::string& iValue) = 0;
  virtual std::string GetUser() = 0;
  virtual void SetUser(const std::string& iValue) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& iValue) = 0;
};

class ISendEmailAction : public virtual IAction {};

// Downloads run on the caller's thread and block it for the transfer. The
// local file is replaced only by a complete download, in one rename.
class TDownloadFileAction : public TBaseAction, public virtual IDownloadFileAction {
  SKARVEL_CLASS(TDownloadFileAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  std::string GetCaption() override;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

  TDownloadType GetDownloadType() override { return ReadField(fDownloadType); }
  void SetDownloadType(TDownloadType iValue) override { WriteField(fDownloadType, iValue); }
  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteField(fURL, iValue); }
  std::string GetLocalFilename() override { return ReadField(fLocalFilename); }
  void SetLocalFilename(const std::string& iValue) override { WriteField(fLocalFilename, iValue); }
  std::string GetUser() override { return ReadField(fUser); }
  void SetUser(const std::string& iValue) override { WriteField(fUser, iValue); }
  std::string GetPassword() override { return ReadField(fPassword); }
  void SetPassword(const std::string& iValue) override { WriteField(fPassword, iValue); }

private:
  TDownloadType fDownloadType = dtDirect;
  std::string fURL;
  std::string fLocalFilename;
  std::string fUser;
  std::string fPassword;
};

class TSendEmailAction : public TBaseAction, public virtual ISendEmailAction {
  SKARVEL_CLASS(TSendEmailAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

  std::string GetRecipient() { return ReadField(fRecipient); }
  void SetRecipient(const std::string& iValue) { WriteField(fRecipient, iValue); }
  std::string GetSubject() { return ReadField(fSubject); }
  void SetSubject(const std::string& iValue) { WriteField(fSubject, iValue); }
  std::string GetBody() { return ReadField(fBody); }
  void SetBody(const std::string& iValue) { WriteField(fBody, iValue); }

private:
  std::string fRecipient;
  std::string fSubject;
  std::string fBody;
};

// Enters "DownloadFile", "SendEmail", "MuteMixer" and "UnmuteMixer" under
// IAction in this order; they follow the database actions.
void DescribeNetworkActions(TModuleDescription& d);
void RegisterNetworkActions(TFactoryRegistry& iFactory);

// Moves a finished temporary file onto iTarget in one step; across file
// systems through a copy beside the target. The target stays as it was on failure.
void MoveFileIntoPlace(const std::string& iSource, const std::string& iTarget);

}  // namespace skarvel
