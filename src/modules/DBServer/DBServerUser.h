#pragma once
// A configurable account of the database server: login, a password kept
// only as a salted slow hash, a description and database permissions.
// Settings files from older versions hold an unsalted MD5 digest; such a
// password still signs in once and is stored anew in the slow form.
#include <memory>
#include <string>

#include "Classes/objects/ConfigObject.h"
#include "DB/DBPermissions.h"

namespace skarvel {

// A server account as the factory hands it out.
class IDBServerUser : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{5E0B7A93-2C61-4F8D-9B14-C3A6D08E27F5}"_guid;
  virtual std::string GetLogin() = 0;
  virtual void SetLogin(const std::string& iValue) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& iPassword) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
  virtual TDBPermissionsPtr GetPermissions() = 0;
  virtual bool Authenticate(const std::string& iUser, const std::string& iPassword) = 0;
};

class TDBServerUser : public TConfigObject, public virtual IDBServerUser {
  SKARVEL_CLASS(TDBServerUser, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBServerUser(IInstanceData& iInstance);

  std::string GetLogin() override { return ReadField(fLogin); }
  void SetLogin(const std::string& iValue) override { WriteField(fLogin, iValue); }
  // The stored hash, never the password.
  std::string GetPassword() override { return ReadField(fPassword); }
  // Takes the clear password and stores its salted slow hash.
  void SetPassword(const std::string& iPassword) override;
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override { WriteField(fDescription, iValue); }
  // The user's own object, not a copy.
  TDBPermissionsPtr GetPermissions() override { return fPermissions; }
  // Exact, case-sensitive login and the password checked against the
  // stored hash; an old unsalted digest that matches is replaced.
  bool Authenticate(const std::string& iUser, const std::string& iPassword) override;
  // Iterations of hashes written from now on (stored hashes carry their own).
  void SetPasswordIterations(int iValue) { fPasswordIterations = iValue; }

protected:
  std::string DoGetCaption() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  std::string fLogin;
  std::string fPassword;
  std::string fDescription;
  TDBPermissionsPtr fPermissions = std::make_shared<TDBPermissions>();
  int fPasswordIterations;
};

// A new password for a user: eight decimal digits (10000000 to 99999999)
// drawn from the system's cryptographic random source.
std::string GenerateDBServerUserPassword();

}  // namespace skarvel
