/*
 * Declares two outputs, each as an interface with its own IID and a class that builds on the
 * common log base. DescribeClass ties setting names to string fields, and DoLog reads those fields
 * when an event arrives. For the database output, BindStatement does the template work apart from
 * DoLog and needs no connection, so its result can be examined without a server.
 */
#pragma once
// Now-playing outputs that hand each event to a server and wait for it: one
// SQL statement with every placeholder bound as a parameter, or one e-mail.
#include <vector>

#include "Instance/services/LogInterface.h"

namespace skarvel {

class IDatabaseLogInterface : public virtual ILogInterface {
public:
  // Identifies the interface to callers that ask for it by ID; a changed value would no longer
  // match theirs.
  static constexpr TGUID IID = "{517334A9-1EE2-4B64-B1CA-22CA3A1AC449}"_guid;
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  virtual std::string GetStatement() = 0;
  virtual void SetStatement(const std::string& iValue) = 0;
};

// A statement template turned into SQL with ":p1", ":p2" ... and the values to bind.
struct TBoundLogStatement {
  std::string SQL;
  // Values[0] belongs to ":p1", Values[1] to ":p2", so the order must stay that of the SQL text.
  std::vector<std::string> Values;
};

class TDatabaseLogInterface : public TBaseLogInterface, public virtual IDatabaseLogInterface {
  SKARVEL_CLASS(TDatabaseLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Database").Description("SQL Database");
    TFieldDeclarer<TDatabaseLogInterface> f(d);
    // The configuration form links its edits to these same names, so a renamed setting has to be
    // renamed there too.
    f.String("URL", &TDatabaseLogInterface::fURL);
    f.String("Statement", &TDatabaseLogInterface::fStatement);
  }
  using TBaseLogInterface::TBaseLogInterface;

  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteField(fURL, iValue); }
  std::string GetStatement() override { return ReadField(fStatement); }
  void SetStatement(const std::string& iValue) override { WriteField(fStatement, iValue); }

  // Placeholder values never become SQL text.
  TBoundLogStatement BindStatement(const std::string& iStatement, const TInternalLoggingEvent& iEvent);

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  std::string DoGetCaption() override { return "SQL Database"; }

  // The connection string can contain a password, which is why DoLog masks it before writing it to
  // the system log.
  std::string fURL;
  std::string fStatement;
};

// Adds no methods of its own; it gives the e-mail output an identity apart from other log
// interfaces.
class IEmailLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{5230DCEF-E4D2-4ED8-94C9-9377BD3275A6}"_guid;
};

class TEmailLogInterface : public TBaseLogInterface, public virtual IEmailLogInterface {
  SKARVEL_CLASS(TEmailLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Email").Description("E-Mail");
    TFieldDeclarer<TEmailLogInterface> f(d);
    f.String("Recipient", &TEmailLogInterface::fRecipient);
    f.String("Subject", &TEmailLogInterface::fSubject);
    f.String("Body", &TEmailLogInterface::fBody);
  }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;

  // Used without placeholder expansion, unlike the subject and body.
  std::string fRecipient;
  std::string fSubject;
  std::string fBody;
};

}  // namespace skarvel
