#pragma once
// The exception classes shared by all of Skarvel. Every error is an exception
// with an English message; the names follow the object model's naming.
#include <stdexcept>
#include <string>

namespace skarvel {

// Root of all Skarvel exceptions (the run-time library's base exception).
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& iMessage) : std::runtime_error(iMessage) {}
  std::string Message() const { return what(); }
};

#define SKARVEL_DECLARE_EXCEPTION(Name, Parent)                                  \
  class Name : public Parent {                                                   \
  public:                                                                        \
    explicit Name(const std::string& iMessage) : Parent(iMessage) {}             \
  }

// A text meant for the user as it stands.
SKARVEL_DECLARE_EXCEPTION(EMessage, Exception);
SKARVEL_DECLARE_EXCEPTION(EMaxAge, Exception);
SKARVEL_DECLARE_EXCEPTION(ENotConnected, Exception);
SKARVEL_DECLARE_EXCEPTION(EContainerIsEmpty, Exception);

// Errors of the kinds a run-time library raises: index, cast, range, conversion, files.
SKARVEL_DECLARE_EXCEPTION(EListError, Exception);          // "List index out of bounds (%d)"
SKARVEL_DECLARE_EXCEPTION(EIntfCastError, Exception);      // "Interface not supported"
SKARVEL_DECLARE_EXCEPTION(EArgumentOutOfRange, Exception); // "Argument out of range"
SKARVEL_DECLARE_EXCEPTION(EConvertError, Exception);
SKARVEL_DECLARE_EXCEPTION(ERangeError, Exception);
SKARVEL_DECLARE_EXCEPTION(EIntOverflow, Exception);
SKARVEL_DECLARE_EXCEPTION(EFileError, Exception);
SKARVEL_DECLARE_EXCEPTION(EXMLError, Exception);
SKARVEL_DECLARE_EXCEPTION(EJSONError, Exception);
SKARVEL_DECLARE_EXCEPTION(ELockError, Exception);
SKARVEL_DECLARE_EXCEPTION(EAccessDenied, Exception);  // not allowed: wrong credentials or missing rights
SKARVEL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
SKARVEL_DECLARE_EXCEPTION(EOSError, Exception);
SKARVEL_DECLARE_EXCEPTION(ERegularExpressionError, Exception);
// Sending mail failed: connection, TLS, authentication or an SMTP reply.
SKARVEL_DECLARE_EXCEPTION(ESMTPError, Exception);

// Raises EAssertionFailed naming the source file and line, as consistency checks do.
[[noreturn]] void AssertionFailure(const char* iUnit, int iLine, const std::string& iText = "Assertion failure");

}  // namespace skarvel
