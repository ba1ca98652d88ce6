/*
 * Sends mails through TSSLEmail to a loopback SMTP server and checks what the server recorded as
 * well as the error text the client raised. A test starts a TTestSMTPServer, takes a valid mail
 * from NewMail, changes what it is about, calls SendEmail and then reads Sessions(). TLS settings
 * are installed apart from the mail object, and NewMail replaces them when TLS is asked for, so a
 * test that needs other settings must install them after NewMail. Tests of the message text run
 * with a virtual clock and a set time zone, and their server collects the sessions of all cases in
 * a loop.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TlsSettings.h"
#include "Mail/MailClient.h"
#include "MailTestServer.h"
#include "Classes/TimeZoneScope.h"

using namespace skarvel;
using namespace mailtest;

namespace {

const std::string kSender = "studio@skarvel.example";
const std::string kUser = "studio";
// RejectedCredentialsRaiseWithoutThePassword searches the error text for this, so it must not be a
// word that an ordinary message could contain.
const std::string kPassword = "s3cret!Pa55";

// Certificates made once per run: one for 127.0.0.1/localhost, one for another host.
const TTestPKI& LoopbackPKI() {
  static const TTestPKI pki = MakeTestPKI({"localhost"}, {"127.0.0.1"});
  return pki;
}
const TTestPKI& OtherHostPKI() {
  static const TTestPKI pki = MakeTestPKI({"mail.example.org"}, {});
  return pki;
}

// Leaves AuthMechanisms empty: a server offers AUTH only when the test adds mechanisms. User and
// Password are what the server accepts, not what the client sends.
TServerConfig ServerConfig(TServerTLS iTLS, const TTestPKI& iPKI = LoopbackPKI()) {
  TServerConfig config;
  config.TLS = iTLS;
  config.CertPEM = iPKI.ServerCertPEM;
  config.KeyPEM = iPKI.ServerKeyPEM;
  config.User = kUser;
  config.Password = kPassword;
  return config;
}

bool Contains(const std::vector<std::string>& iList, const std::string& iItem) {
  return std::find(iList.begin(), iList.end(), iItem) != iList.end();
}

// Runs iCall and returns the ESMTPError text it raised; fails the test when none came.
std::string SMTPErrorOf(const std::function<void()>& iCall) {
  // Other exception types pass through and fail the test, so the kind of error is checked along
  // with its text.
  try {
    iCall();
  } catch (const ESMTPError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ESMTPError raised";
  return {};
}

class MailTest : public ::testing::Test {
protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process ID keeps parallel test processes apart, and the counter keeps the tests within
    // one process apart.
    fFolder = std::filesystem::path(::testing::TempDir()) /
              ("skarvel-mail-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }

  std::string WriteFile(const std::string& iName, const std::string& iText) {
    auto target = fFolder / iName;
    auto temporary = fFolder / (iName + ".tmp");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename. The target name therefore never shows a half-written text, and a
    // file already there is replaced.
    std::ofstream(temporary, std::ios::binary) << iText;
    std::filesystem::rename(temporary, target);
    return target.string();
  }

  // Installs TLS settings for the rest of the test; iCAPEM, when given, becomes the extra CA file.
  void SetTls(const std::string& iCAPEM, bool iVerify = true, TTlsVersion iMinVersion = tls12) {
    // Starts from the defaults, so each call replaces all the settings instead of adding to those
    // of an earlier call.
    TTlsSettings settings;
    if (!iCAPEM.empty()) settings.CAFile = WriteFile("trusted-ca.pem", iCAPEM);
    settings.Verify = iVerify;
    settings.MinVersion = iMinVersion;
    SetTlsSettings(settings);
  }

  // A mail to one recipient on the loopback server, TLS as asked, the loopback CA trusted.
  TSSLEmail NewMail(int iPort, bool iSSL = false, bool iRequireTLS = false) {
    // The last two arguments are empty, so the mail has no credentials until a test sets them.
    TSSLEmail mail("127.0.0.1", iPort, "", "");
    // iSSL alone gives TLS from the first byte; together with iRequireTLS the connection starts in
    // plain text and switches with STARTTLS.
    mail.SetedSSLConnection(iSSL);
    mail.SetedRequireTLS(iRequireTLS);
    // Changes the installed settings, not the mail. A test's own SetTls or SetTlsSettings call
    // must come later, or this one overwrites it.
    if (iSSL) SetTls(LoopbackPKI().CACertPEM);
    mail.SetedSenderEmail(kSender);
    mail.SetedSenderName("Skarvel Studio");
    mail.SetedToEmail("anna@example.org");
    mail.SetedSubject("Test");
    mail.SetedBody({"Hello"});
    return mail;
  }

  static TSession OnlySession(TTestSMTPServer& iServer) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no
    // session, the default TSession has Delivered false, so the caller's checks fail instead of
    // reading an empty list.
    auto sessions = iServer.Sessions();
    EXPECT_EQ(sessions.size(), 1u);
    return sessions.empty() ? TSession{} : sessions.front();
  }

  std::filesystem::path fFolder;
  // Gives each test default TLS settings to start from, whatever an earlier test installed.
  TTlsSettingsScope fTls{TTlsSettings{}};
};

// A fixed local clock and time zone, so that the Date field is known.
class MailMessageTest : public MailTest {
protected:
  test::TTimeZoneScope fZone{"CET-1CEST,M3.5.0,M10.5.0/3"};
  // Counts days, with the time as the fraction: 45850 is 12 July 2025 and .25 is 06:00, which is
  // the Date the first test expects.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(45850.25);
  // Must stay below fClock: members are initialised in the order of declaration, and the scope
  // takes the finished clock.
  TClockScope fScope{fClock};
  TTestSMTPServer fServer{ServerConfig(TServerTLS::None)};
};

}  // namespace

// --- What arrives: envelope, header fields, body ---------------------------

TEST_F(MailMessageTest, ArrivesWithEnvelopeHeadersAndBody) {
  TSSLEmail mail = NewMail(fServer.Port());
  mail.SetedToEmail("Anna <anna@example.org>, bob@example.org");
  mail.SetedCCEmail("\"Doe, Carl\" <carl@example.org>");
  // anna is also in To, so that the envelope check can show a repeated address getting a single
  // RCPT.
  mail.SetedBCCEmail("dora@example.org, anna@example.org");
  mail.SetedSubject("Sendeplan für Montag – ÄÖÜ");
  mail.SetedPriority(mpHigh);
  // Each line tries one rule: leading dots need dot-stuffing, umlauts force an encoding, a final
  // space must be encoded, 120 characters need a soft line break, and "=" is itself the escape
  // character of quoted-printable.
  const std::vector<std::string> body = {"Hello Anna,", "", ".", ".hidden dot line", "Grüße aus dem Studio",
                                         "ends with a space ", std::string(120, 'x'), "a=b"};
  mail.SetedBody(body);
  mail.SendEmail();

  TSession session = OnlySession(fServer);
  ASSERT_TRUE(session.Delivered);
  EXPECT_EQ(session.MailFrom, kSender);
  // Recipients come in the order To, CC, BCC, and the second anna is dropped. dora is in the
  // envelope although no Bcc field may appear in the message.
  EXPECT_EQ(session.Recipients,
            (std::vector<std::string>{"anna@example.org", "bob@example.org", "carl@example.org", "dora@example.org"}));

  TParsedMessage message = ParseMessage(session.Data);
  EXPECT_EQ(message.Header("From"), "\"Skarvel Studio\" <studio@skarvel.example>");
  EXPECT_EQ(message.Header("Reply-To"), kSender);
  EXPECT_EQ(message.Header("To"), "\"Anna\" <anna@example.org>, bob@example.org");
  // The comma inside the quotes belongs to the name and must not split the address list.
  EXPECT_EQ(message.Header("Cc"), "\"Doe, Carl\" <carl@example.org>");
  EXPECT_EQ(message.Count("Bcc"), 0u);
  EXPECT_EQ(message.Header("Subject"), "Sendeplan für Montag – ÄÖÜ");
  EXPECT_EQ(message.Header("Date"), "Sat, 12 Jul 2025 06:00:00 +0200");
  EXPECT_EQ(message.Header("MIME-Version"), "1.0");
  EXPECT_EQ(message.Header("Content-Type"), "text/plain; charset=UTF-8");
  // Compares the leading digit only, so text after the number does not matter.
  EXPECT_EQ(message.Header("X-Priority").substr(0, 1), "2");
  EXPECT_EQ(message.Count("Disposition-Notification-To"), 0u);
  std::string expectedBody;
  for (const auto& line : body) expectedBody += line + "\r\n";
  EXPECT_EQ(message.Body, expectedBody);
  // Quoted-printable lines: short, and no white space at the end for a relay to strip.
  std::string rawBody = session.Data.substr(session.Data.find("\r\n\r\n") + 4);
  EXPECT_EQ(message.Header("Content-Transfer-Encoding"), "quoted-printable");
  // Steps through the raw body from one CRLF to the next; end is set in the condition, and pos
  // then skips the two break characters. The encoded text is measured here, since ParseMessage has
  // already undone the encoding in message.Body.
  for (size_t pos = 0, end; (end = rawBody.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    std::string line = rawBody.substr(pos, end - pos);
    EXPECT_LE(line.size(), 76u) << line;
    // The empty check comes first because back() on an empty line is undefined.
    EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
  }
  for (const auto& line : message.RawHeaderLines) {
    EXPECT_LE(line.size(), 78u) << line;
    // Works for signed and unsigned char: a byte above 0x7F is either negative and fails the first
    // comparison, or too large for the second. Umlauts must therefore arrive as encoded words.
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) << line;
  }
}

TEST_F(MailMessageTest, PlainASCIIBodyArrivesAsItIsWithLinesSplitAtBreaks) {
  TSSLEmail mail = NewMail(fServer.Port());
  // One entry may hold several lines: the third becomes "first", "second" and "third", whether the
  // break is LF or CRLF. The dot lines must come through dot-stuffing unchanged.
  mail.SetedBody({".", "..", "first\nsecond\r\nthird", "\tindented"});
  mail.SendEmail();

  TParsedMessage message = ParseMessage(OnlySession(fServer).Data);
  // Short lines of plain ASCII need no encoding, unlike the umlauts in the test above.
  EXPECT_EQ(message.Header("Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(message.Body, ".\r\n..\r\nfirst\r\nsecond\r\nthird\r\n\tindented\r\n");
  EXPECT_EQ(message.Count("X-Priority"), 0u);
}

TEST_F(MailMessageTest, DateCarriesTheLocalOffsetOfThatDay) {
  struct {
    // POSIX zone strings count westwards, so the sign is the reverse of the Date field: IST-5:30
    // gives +0530 and NST3:30 gives -0330 in winter.
    const char* TZ;
    // Ascending from case to case, because the loop only moves the clock forward. Keep that order
    // when adding cases.
    double Local;
    const char* Expected;
  } cases[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", 45850.25, "Sat, 12 Jul 2025 06:00:00 +0200"},
               {"CET-1CEST,M3.5.0,M10.5.0/3", 45850.75 + 1.0 / 86400, "Sat, 12 Jul 2025 18:00:01 +0200"},
               {"EST5EDT,M3.2.0,M11.1.0", 45900.5, "Sun, 31 Aug 2025 12:00:00 -0400"},
               {"IST-5:30", 45999.0, "Mon, 08 Dec 2025 00:00:00 +0530"},
               {"CET-1CEST,M3.5.0,M10.5.0/3", 46000.5, "Tue, 09 Dec 2025 12:00:00 +0100"},
               {"NST3:30NDT,M3.2.0,M11.1.0", 46000.75, "Tue, 09 Dec 2025 18:00:00 -0330"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    fZone.Set(c.TZ);
    // Turns the difference in days into milliseconds; adding 0.5 makes the truncating cast round
    // to nearest. From 45850.25 to the second case it is half a day and one second, 43201000 ms.
    fClock->Advance(static_cast<int64_t>((c.Local - Now()) * 86400000.0 + 0.5));
    ASSERT_DOUBLE_EQ(Now(), c.Local);
    NewMail(fServer.Port()).SendEmail();
    // The fixture's server keeps the sessions of earlier cases, so the last one belongs to this
    // mail.
    EXPECT_EQ(ParseMessage(fServer.Sessions().back().Data).Header("Date"), c.Expected);
  }
}

TEST_F(MailMessageTest, SubjectAndSenderNameNeverBreakOutOfTheirField) {
  // 150 ASCII letters and 150 two-byte letters make 450 bytes. An encoded word holds at most 75
  // characters, so the text needs several, and the parts must join again without a damaged "ü".
  std::string longText(150, 'a');
  for (int i = 0; i < 150; ++i) longText += "ü";
  struct {
    const char* Name;
    std::string Text;
    // Plain ASCII names arrive as a quoted string with inner quotes escaped. The others arrive as
    // encoded words, which ParseMessage decodes, so they show no quotes.
    std::string ExpectedFrom;
  } cases[] = {
      {"ascii", "Weekly schedule", "\"Weekly schedule\" <studio@skarvel.example>"},
      {"quotes", "Say \"hi\"", "\"Say \\\"hi\\\"\" <studio@skarvel.example>"},
      {"utf-8", "Radiö Stüdio", "Radiö Stüdio <studio@skarvel.example>"},
      {"line break", "Hi\r\nBcc: evil@example.org", "Hi\r\nBcc: evil@example.org <studio@skarvel.example>"},
      {"encoded look-alike", "=?UTF-8?B?SGFjaw==?=", "=?UTF-8?B?SGFjaw==?= <studio@skarvel.example>"},
      {"long utf-8", longText, longText + " <studio@skarvel.example>"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSSLEmail mail = NewMail(fServer.Port());
    mail.SetedSubject(c.Text);
    mail.SetedSenderName(c.Text);
    mail.SendEmail();
    TSession session = fServer.Sessions().back();
    TParsedMessage message = ParseMessage(session.Data);
    EXPECT_EQ(message.Header("Subject"), c.Text);
    EXPECT_EQ(message.Header("From"), c.ExpectedFrom);
    EXPECT_EQ(message.Count("Subject"), 1u);
    // The decoded subject does contain a line break followed by "Bcc:", yet it must not have
    // become a field of its own.
    EXPECT_EQ(message.Count("Bcc"), 0u);
    EXPECT_EQ(session.Recipients, std::vector<std::string>{"anna@example.org"});
    // 998 characters is the hard limit for a line in a mail; 78, checked in the first test, is the
    // recommended one.
    for (const auto& line : message.RawHeaderLines) EXPECT_LE(line.size(), 998u);
  }
}

// --- Message ID ----------------------------------------------------------------

TEST_F(MailMessageTest, MessageIDIsANewGUIDAtTheSenderDomain) {
  struct {
    std::string Sender;
    // The part between the first and the second "@", or UNKNOWN when the sender has none.
    std::string Domain;
  } cases[] = {{"studio@skarvel.example", "skarvel.example"},
               {"postmaster", "UNKNOWN"},
               {"studio@first.example@second.example", "first.example"}};
  std::vector<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sender);
    TSSLEmail mail = NewMail(fServer.Port());
    mail.SetedSenderEmail(c.Sender);
    mail.SendEmail();
    TSession session = fServer.Sessions().back();
    EXPECT_EQ(session.MailFrom, c.Sender);
    std::string id = ParseMessage(session.Data).Header("Message-ID");
    std::regex form("<[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}@(.*)>");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(id, match, form)) << id;
    EXPECT_EQ(match[1].str(), c.Domain);
    // The first 37 characters are "<" and the 36 of the GUID. Leaving out the domain matters,
    // since different domains would hide a repeated GUID.
    EXPECT_FALSE(Contains(seen, id.substr(0, 37)));
    seen.push_back(id.substr(0, 37));
  }
}

// --- Settings refused before any connection -------------------------------------

TEST_F(MailTest, UnsafeOrMissingAddressesAreRefusedBeforeConnecting) {
  // Runs only to show that nobody connects: its session list must still be empty at the end.
  TTestSMTPServer server(ServerConfig(TServerTLS::None));
  struct {
    const char* Name;
    // Applied to a mail that is otherwise valid, so the expected error can only come from this one
    // change.
    std::function<void(TSSLEmail&)> Change;
    const char* Fragment;
  } cases[] = {
      {"command in To", [](TSSLEmail& m) { m.SetedToEmail("anna@example.org>\r\nRCPT TO:<evil@example.org"); },
       "Invalid e-mail address in To"},
      {"command in sender", [](TSSLEmail& m) { m.SetedSenderEmail("studio@skarvel.example>\r\nRSET"); },
       "Invalid e-mail address in the sender"},
      {"open angle in CC", [](TSSLEmail& m) { m.SetedCCEmail("Carl <carl@example.org"); },
       "Invalid e-mail address in CC"},
      {"no recipient", [](TSSLEmail& m) { m.SetedToEmail(" , "); }, "No recipient e-mail address given"},
      {"no sender", [](TSSLEmail& m) { m.SetedSenderEmail(""); }, "No sender e-mail address given"},
      {"no server", [](TSSLEmail& m) { m.SetedSMTPServer(""); }, "No SMTP server given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSSLEmail mail = NewMail(server.Port());
    c.Change(mail);
    std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
    EXPECT_NE(text.find(c.Fragment), std::string::npos) << text;
    // The refused addresses contain line breaks themselves; the error text must not carry them on.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  // The values just outside the range of a 16-bit port. They raise ERangeError and not ESMTPError,
  // so SMTPErrorOf cannot be used. NewMail stands outside the check, so the error has to come from
  // SendEmail.
  for (int port : {-1, 65536}) {
    SCOPED_TRACE(port);
    TSSLEmail mail = NewMail(port);
    EXPECT_THROW(mail.SendEmail(), ERangeError);
  }
  EXPECT_TRUE(server.Sessions().empty());
}

// --- Authentication ---------------------------------------------------------------

namespace {

struct TAuthCase {
  const char* Name;
  TServerTLS TLS;
  std::vector<std::string> Offered;
  std::string User;
  std::string Password;
  std::string ExpectedMechanism;  // empty: no AUTH at all
};

// Takes the folder, TLS settings and NewMail from MailTest and adds a TAuthCase as the parameter
// of each run.
class MailAuthTest : public MailTest, public ::testing::WithParamInterface<TAuthCase> {};

}  // namespace

// The client's ranking decides, not the order of the server's list: LOGIN, PLAIN over TLS still
// gives PLAIN, and CRAM-MD5 goes before both.
TEST_P(MailAuthTest, UsesTheFirstSupportedMechanismTheServerOffers) {
  const TAuthCase& c = GetParam();
  TServerConfig config = ServerConfig(c.TLS);
  config.AuthMechanisms = c.Offered;
  TTestSMTPServer server(config);
  // Both kinds of TLS need iSSL; only STARTTLS also sets iRequireTLS.
  TSSLEmail mail = NewMail(server.Port(), c.TLS != TServerTLS::None, c.TLS == TServerTLS::StartTLS);
  mail.SetedUserName(c.User);
  mail.SetedPassword(c.Password);
  mail.SendEmail();

  TSession session = OnlySession(server);
  EXPECT_TRUE(session.Delivered);
  EXPECT_EQ(session.AuthMechanism, c.ExpectedMechanism);
  if (c.ExpectedMechanism.empty()) {
    EXPECT_FALSE(Contains(session.Verbs, "AUTH"));
  } else {
    EXPECT_TRUE(session.AuthOK);
    EXPECT_EQ(session.AuthUser, c.User);
  }
}

// A user name without a password selects EXTERNAL even though PLAIN is offered too, and no
// credentials at all means no AUTH. The name of a case becomes part of the test name, so it must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Mechanisms, MailAuthTest,
    ::testing::Values(
        TAuthCase{"CramMD5OverPlainText", TServerTLS::None, {"PLAIN", "LOGIN", "CRAM-MD5"}, kUser, kPassword, "CRAM-MD5"},
        TAuthCase{"CramMD5BeforeLoginOverTLS", TServerTLS::Implicit, {"PLAIN", "LOGIN", "CRAM-MD5"}, kUser, kPassword,
                  "CRAM-MD5"},
        // libcurl ranks PLAIN above LOGIN; both only ever run inside TLS.
        TAuthCase{"PlainBeforeLoginOverTLS", TServerTLS::Implicit, {"LOGIN", "PLAIN"}, kUser, kPassword, "PLAIN"},
        TAuthCase{"LoginOverTLS", TServerTLS::Implicit, {"LOGIN"}, kUser, kPassword, "LOGIN"},
        TAuthCase{"PlainOverTLS", TServerTLS::Implicit, {"PLAIN"}, kUser, kPassword, "PLAIN"},
        TAuthCase{"PlainAfterSTARTTLS", TServerTLS::StartTLS, {"PLAIN"}, kUser, kPassword, "PLAIN"},
        TAuthCase{"ExternalWithUserNameOnly", TServerTLS::Implicit, {"EXTERNAL", "PLAIN"}, kUser, "", "EXTERNAL"},
        TAuthCase{"NoneWithoutCredentials", TServerTLS::None, {"PLAIN", "CRAM-MD5"}, "", "", ""}),
    [](const ::testing::TestParamInfo<TAuthCase>& i) { return std::string(i.param.Name); });

TEST_F(MailTest, PasswordMechanismsAreRefusedOverPlainText) {
  TServerConfig config = ServerConfig(TServerTLS::None);
  // Neither may run without TLS, and no CRAM-MD5 is offered as a way out.
  config.AuthMechanisms = {"PLAIN", "LOGIN"};
  TTestSMTPServer server(config);
  TSSLEmail mail = NewMail(server.Port());
  mail.SetedUserName(kUser);
  mail.SetedPassword(kPassword);

  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  EXPECT_NE(text.find("PLAIN, LOGIN"), std::string::npos) << text;
  EXPECT_NE(text.find("only over TLS"), std::string::npos) << text;
  TSession session = OnlySession(server);
  // The client has to connect to learn the mechanisms, so there is a session, but it must end
  // before AUTH and MAIL.
  EXPECT_FALSE(Contains(session.Verbs, "AUTH"));
  EXPECT_FALSE(Contains(session.Verbs, "MAIL"));
  EXPECT_FALSE(session.Delivered);
}

TEST_F(MailTest, RejectedCredentialsRaiseWithoutThePassword) {
  TServerConfig config = ServerConfig(TServerTLS::Implicit);
  config.AuthMechanisms = {"PLAIN"};
  config.Password = "another password";
  // A careless server that repeats what it was sent.
  config.AuthFailureReply = "535 5.7.8 Bad password " + kPassword + " for " + kUser;
  TTestSMTPServer server(config);
  TSSLEmail mail = NewMail(server.Port(), true);
  mail.SetedUserName(kUser);
  mail.SetedPassword(kPassword);

  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  EXPECT_NE(text.find("Authentication as \"studio\""), std::string::npos) << text;
  EXPECT_NE(text.find("535 5.7.8"), std::string::npos) << text;
  // The server's reply is passed on in the error, as the 535 code shows, but the password inside
  // it must be gone.
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  TSession session = OnlySession(server);
  EXPECT_EQ(session.AuthMechanism, "PLAIN");
  EXPECT_FALSE(session.AuthOK);
  EXPECT_FALSE(Contains(session.Verbs, "MAIL"));
}

// --- TLS --------------------------------------------------------------------------------

TEST_F(MailTest, ImplicitTLSStartsWithTheHandshake) {
  TTestSMTPServer server(ServerConfig(TServerTLS::Implicit));
  NewMail(server.Port(), true, false).SendEmail();
  TSession session = OnlySession(server);
  EXPECT_EQ(session.FirstByte, 0x16);  // TLS record type "handshake"
  EXPECT_TRUE(session.TLSAtMail);
  EXPECT_TRUE(session.Delivered);
}

TEST_F(MailTest, RequiredTLSSwitchesBeforeTheMailTransaction) {
  TTestSMTPServer server(ServerConfig(TServerTLS::StartTLS));
  NewMail(server.Port(), true, true).SendEmail();
  TSession session = OnlySession(server);
  // Guards the begin() + 4 below, which would run past the end of a shorter list.
  ASSERT_GE(session.Verbs.size(), 4u);
  // The second EHLO is needed because what the server offered before TLS no longer counts after
  // the switch.
  EXPECT_EQ(std::vector<std::string>(session.Verbs.begin(), session.Verbs.begin() + 4),
            (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "MAIL"}));
  EXPECT_TRUE(session.TLSAtMail);
  EXPECT_TRUE(session.Delivered);
}

TEST_F(MailTest, RequiredTLSWithoutServerSupportSendsNothing) {
  // The server speaks plain text only, so the client has to give up and must not fall back to an
  // unencrypted mail.
  TTestSMTPServer server(ServerConfig(TServerTLS::None));
  TSSLEmail mail = NewMail(server.Port(), true, true);
  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  EXPECT_NE(text.find("does not offer STARTTLS"), std::string::npos) << text;
  TSession session = OnlySession(server);
  EXPECT_FALSE(Contains(session.Verbs, "MAIL"));
  EXPECT_FALSE(session.Delivered);
}

TEST_F(MailTest, ServerCertificateIsVerified) {
  struct {
    const char* Name;
    TServerTLS TLS;
    // Points to a static inside LoopbackPKI() or OtherHostPKI(), so it stays valid for the whole
    // run.
    const TTestPKI* ServerPKI;
    const TTestPKI* TrustedCA;  // nullptr: the system's trust store only
    bool Succeeds;
  } cases[] = {
      {"trusted through the extra CA file", TServerTLS::Implicit, &LoopbackPKI(), &LoopbackPKI(), true},
      {"no extra CA file", TServerTLS::Implicit, &LoopbackPKI(), nullptr, false},
      {"no extra CA file with STARTTLS", TServerTLS::StartTLS, &LoopbackPKI(), nullptr, false},
      {"CA of another PKI", TServerTLS::Implicit, &LoopbackPKI(), &OtherHostPKI(), false},
      {"certificate for another host", TServerTLS::Implicit, &OtherHostPKI(), &OtherHostPKI(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestSMTPServer server(ServerConfig(c.TLS, *c.ServerPKI));
    TSSLEmail mail = NewMail(server.Port(), true, c.TLS == TServerTLS::StartTLS);
    // Has to follow NewMail, which has just trusted the loopback CA; without this call the cases
    // with no extra CA would succeed. An empty text means no CA file.
    SetTls(c.TrustedCA ? c.TrustedCA->CACertPEM : "");
    if (c.Succeeds) {
      EXPECT_NO_THROW(mail.SendEmail());
      EXPECT_TRUE(OnlySession(server).Delivered);
    } else {
      std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
      EXPECT_NE(text.find("TLS certificate of the SMTP server 127.0.0.1:" + std::to_string(server.Port()) +
                          " could not be verified"),
                std::string::npos)
          << text;
      // A loop, so that the check does not depend on how many sessions a failed handshake leaves
      // behind.
      for (const auto& session : server.Sessions()) EXPECT_FALSE(session.Delivered);
    }
  }
}

TEST_F(MailTest, UnreadableCAFileIsReported) {
  TTestSMTPServer server(ServerConfig(TServerTLS::Implicit));
  TSSLEmail mail = NewMail(server.Port(), true);
  TTlsSettings settings;
  // Lies in this test's own folder, where nothing has been written under that name.
  settings.CAFile = (fFolder / "missing.pem").string();
  SetTlsSettings(settings);
  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  EXPECT_NE(text.find("Cannot read the CA certificate file"), std::string::npos) << text;
  // The file is checked before connecting, so the server sees no session at all.
  EXPECT_TRUE(server.Sessions().empty());
}

TEST_F(MailTest, TheVerificationSwitchAndTheOldestVersionComeFromTheSettings) {
  struct {
    const char* Name;
    bool Verify;
    TTlsVersion MinVersion;
    // Caps the server at TLS 1.2. With a minimum of 1.3 on the client side the two share no
    // version and the handshake must fail.
    bool ServerTLS12Only;
    bool Succeeds;
  } cases[] = {
      {"unverified: an untrusted certificate passes", false, tls12, false, true},
      {"TLS 1.2 accepted by default", true, tls12, true, true},
      {"TLS 1.3 asked of a server that stops at 1.2", true, tls13, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TServerConfig config = ServerConfig(TServerTLS::Implicit);
    config.MaxTLS12 = c.ServerTLS12Only;
    TTestSMTPServer server(config);
    TSSLEmail mail = NewMail(server.Port(), true);
    // Unverified: not even the loopback CA is trusted.
    SetTls(c.Verify ? LoopbackPKI().CACertPEM : "", c.Verify, c.MinVersion);
    if (c.Succeeds) {
      EXPECT_NO_THROW(mail.SendEmail());
      EXPECT_TRUE(OnlySession(server).Delivered);
    } else {
      std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
      // Broader wording than the certificate error: here the loopback CA is trusted and the
      // version is what does not match.
      EXPECT_NE(text.find("TLS with the SMTP server"), std::string::npos) << text;
      for (const auto& session : server.Sessions()) EXPECT_FALSE(session.Delivered);
    }
  }
}

// --- SMTP and connection failures ---------------------------------------------------

TEST_F(MailTest, RejectedRecipientRaisesAndTheObjectStaysUsable) {
  TServerConfig config = ServerConfig(TServerTLS::None);
  config.RejectedRecipients = {"nobody@example.org"};
  TTestSMTPServer server(config);
  TSSLEmail mail = NewMail(server.Port());
  // The accepted address comes first, and still the mail must not be delivered to it once the
  // second is rejected.
  mail.SetedToEmail("anna@example.org, nobody@example.org");

  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  EXPECT_NE(text.find("rejected the recipient <nobody@example.org>: 550 5.1.1"), std::string::npos) << text;
  ASSERT_EQ(server.Sessions().size(), 1u);
  EXPECT_FALSE(server.Sessions()[0].Delivered);

  // Changes the recipient on the same object; the second send opens a connection of its own, hence
  // two sessions.
  mail.SetedToEmail("anna@example.org");
  mail.SendEmail();
  ASSERT_EQ(server.Sessions().size(), 2u);
  EXPECT_TRUE(server.Sessions()[1].Delivered);
}

TEST_F(MailTest, RefusedConnectionIsReported) {
  // A bound socket that does not listen refuses connections to its port.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  // Zeroed, so the port is 0 and the system picks a free one; getsockname then reads which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int port = ntohs(address.sin_port);

  TSSLEmail mail = NewMail(port);
  // The socket stays open until the mail has been tried, so that no other process can take the
  // port and start listening on it.
  std::string text = SMTPErrorOf([&] { mail.SendEmail(); });
  ::close(blocker);
  EXPECT_NE(text.find("Cannot connect to the SMTP server 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << text;
}
