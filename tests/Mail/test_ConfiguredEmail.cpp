// Mail sent with the instance's SMTP settings, against the loopback SMTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Exceptions.h"
#include "support/MemoryConfiguration.h"
#include "Mail/ConfiguredEmail.h"
#include "Mail/MailClient.h"
#include "Mail/MailTestServer.h"

using namespace skarvel;

namespace {

using test::TMemoryConfiguration;

// Catches Exception and the types derived from it; another type leaves the helper and fails the
// test in gtest. When nothing is raised, the failure is recorded and an empty text returned, so
// the caller's comparison still runs.
std::string ErrorOf(const std::function<void()>& iCall) {
  try {
    iCall();
  } catch (const Exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception raised";
  return {};
}

// A test instance with a configuration.
class TMailInstance : public test::TTestInstance {
public:
  // Null until a fixture assigns it, so a bare TMailInstance stands for an instance without
  // settings.
  std::shared_ptr<TMemoryConfiguration> Config;
};

class ConfiguredMailTest : public ::testing::Test {
protected:
  ConfiguredMailTest() {
    // Registered under IConfiguration for the mail code, and kept under its concrete type so that
    // tests can write settings into it.
    fInstance.Config = fInstance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  }

  // Writes host and port only. The other keys stay unset until a test sets them, and a second call
  // overwrites the port.
  void Configure(int iPort) {
    Set("Host", "127.0.0.1");
    fInstance.Config->WriteInteger("Skarvel", "SMTP", "Port", iPort);
  }
  void Set(const std::string& iKey, const std::string& iValue) {
    fInstance.Config->WriteString("Skarvel", "SMTP", iKey, iValue);
  }

  static mailtest::TServerConfig ServerConfig(mailtest::TServerTLS iTLS) {
    // Made on the first call and shared by the servers of later tests, so the certificate is
    // generated once per run.
    static const mailtest::TTestPKI pki = mailtest::MakeTestPKI({"localhost"}, {"127.0.0.1"});
    mailtest::TServerConfig config;
    config.TLS = iTLS;
    config.CertPEM = pki.ServerCertPEM;
    config.KeyPEM = pki.ServerKeyPEM;
    // CRAM-MD5 works without TLS, where the mail client refuses PLAIN and LOGIN.
    config.AuthMechanisms = {"CRAM-MD5"};
    config.User = "studio";
    config.Password = "s3cret!Pa55";
    return config;
  }

  static bool Contains(const std::vector<std::string>& iList, const std::string& iItem) {
    return std::find(iList.begin(), iList.end(), iItem) != iList.end();
  }

  TMailInstance fInstance;
};

}  // namespace

TEST_F(ConfiguredMailTest, SendsWithTheConfiguredAccountToTheDefaultRecipient) {
  mailtest::TTestSMTPServer server(ServerConfig(mailtest::TServerTLS::None));
  Configure(server.Port());
  Set("User", "studio");
  fInstance.Config->WritePassword("Skarvel", "SMTP", "Password", "s3cret!Pa55");
  // Were the password stored as typed, AuthOK below would say nothing about decoding.
  ASSERT_NE(fInstance.Config->Section("Skarvel", "SMTP")->GetValue("Password"), "s3cret!Pa55");  // stored encoded
  Set("SenderAddress", "studio@skarvel.example");
  Set("DefaultRecipient", "news@example.org");

  // The empty recipient makes DefaultRecipient apply.
  SendConfiguredEmail(fInstance, "", "Playout report", "Line one\nLine two\r\nLine three");

  auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& session = sessions[0];
  EXPECT_TRUE(session.Delivered);
  EXPECT_FALSE(session.StartTLS);
  EXPECT_EQ(session.AuthMechanism, "CRAM-MD5");
  EXPECT_EQ(session.AuthUser, "studio");
  EXPECT_TRUE(session.AuthOK);  // the decoded password
  EXPECT_EQ(session.MailFrom, "studio@skarvel.example");
  EXPECT_EQ(session.Recipients, std::vector<std::string>{"news@example.org"});
  auto message = mailtest::ParseMessage(session.Data);
  EXPECT_EQ(message.Header("Subject"), "Playout report");
  // The body mixes LF and CRLF. Both arrive as CRLF, and the last line, passed without a break,
  // gets one too.
  EXPECT_EQ(message.Body, "Line one\r\nLine two\r\nLine three\r\n");
}

TEST_F(ConfiguredMailTest, GivenRecipientWinsAndTheSenderDefaultsToTheComputerName) {
  mailtest::TServerConfig config = ServerConfig(mailtest::TServerTLS::None);
  // With no mechanism offered and no User set, the mail has to go out without AUTH.
  config.AuthMechanisms.clear();
  mailtest::TTestSMTPServer server(config);
  Configure(server.Port());
  Set("DefaultRecipient", "news@example.org");

  SendConfiguredEmail(fInstance, "anna@example.org", "Hello", "Hi");

  auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].Delivered);
  // SenderAddress is unset here, so the sender is built from the computer name.
  EXPECT_EQ(sessions[0].MailFrom, "Skarvel@" + GetLocalComputerName());
  EXPECT_EQ(sessions[0].Recipients, std::vector<std::string>{"anna@example.org"});
  EXPECT_FALSE(Contains(sessions[0].Verbs, "AUTH"));
}

TEST_F(ConfiguredMailTest, EncryptionSettingChoosesHowTheConnectionStarts) {
  // The loopback certificate is not in the system's trust store, so TLS
  // connections fail verification: that failure must reach the caller.
  struct {
    const char* Encryption;
    mailtest::TServerTLS ServerTLS;
    // StartTLS is true in the third case although delivery fails, because the command is sent
    // before the handshake that fails.
    bool ImplicitTLS, StartTLS, Delivered;
  } cases[] = {
      {"None", mailtest::TServerTLS::StartTLS, false, false, true},
      {"SSL", mailtest::TServerTLS::Implicit, true, false, false},
      {"STARTTLS", mailtest::TServerTLS::StartTLS, false, true, false},
  };
  // fInstance lives through all the cases, so each one has to overwrite the port and the
  // Encryption value of the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Encryption);
    mailtest::TServerConfig config = ServerConfig(c.ServerTLS);
    config.AuthMechanisms.clear();
    mailtest::TTestSMTPServer server(config);
    Configure(server.Port());
    Set("Encryption", c.Encryption);
    Set("SenderAddress", "studio@skarvel.example");
    if (c.Delivered) {
      SendConfiguredEmail(fInstance, "anna@example.org", "Hello", "Hi");
    } else {
      EXPECT_THROW(SendConfiguredEmail(fInstance, "anna@example.org", "Hello", "Hi"), ESMTPError);
    }
    auto sessions = server.Sessions();
    // A failed verification still leaves one session, as the TCP connection comes before TLS.
    ASSERT_EQ(sessions.size(), 1u);
    // 0x16 opens a TLS handshake record. Without implicit TLS, FirstByte stays -1 and the
    // comparison gives false.
    EXPECT_EQ(sessions[0].FirstByte == 0x16, c.ImplicitTLS);
    EXPECT_EQ(Contains(sessions[0].Verbs, "STARTTLS"), c.StartTLS);
    EXPECT_EQ(sessions[0].Delivered, c.Delivered);
  }
}

TEST_F(ConfiguredMailTest, MissingSettingsAreReportedByTheMailClient) {
  TMailInstance unconfigured;
  EXPECT_EQ(ErrorOf([&] { SendConfiguredEmail(unconfigured, "anna@example.org", "Hello", "Hi"); }),
            "No SMTP server given");
  // The test starts no server on port 25: the missing recipient is reported before a connection is
  // tried.
  Configure(25);
  Set("SenderAddress", "studio@skarvel.example");
  EXPECT_EQ(ErrorOf([&] { SendConfiguredEmail(fInstance, "", "Hello", "Hi"); }), "No recipient e-mail address given");
}
