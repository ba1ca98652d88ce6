// TLS to the suite's PostgreSQL and MariaDB, with a certificate authority
// this test makes: a definition that asks for TLS ("UseSSL") gets it checked
// (the right authority is accepted, another one refused) and never falls back
// to a plain connection.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sql/SQLTestServers.h"
#include "Sql/SimpleSQL.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// A command line written by the test; its output, and its exit status in oStatus.
std::string SQLTlsRun(const std::string& iCommandLine, int* oStatus = nullptr) {
  std::string output;
  FILE* pipe = ::popen((iCommandLine + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (oStatus) *oStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string SQLTlsServersDir() {
  const char* dir = std::getenv("SKARVEL_TEST_SERVERS_DIR");
  return dir ? dir : "/tmp/skarvel-test-servers";
}

// One word for the shell, whatever quotes it holds.
std::string SQLTlsQuote(const std::string& iText) {
  std::string quoted = "'";
  for (char c : iText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// An authority of the test's own and a certificate for 127.0.0.1 signed by
// it, a second, unrelated authority, and a certificate the right authority
// signed for another host only (localhost by name, not 127.0.0.1).
class SQLTlsCertificates {
public:
  explicit SQLTlsCertificates(const fs::path& iFolder) : fFolder(iFolder) {
    fs::create_directories(fFolder);
    std::ofstream(fFolder / "san.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    std::ofstream(fFolder / "elsewhere.ext") << "subjectAltName=DNS:localhost\n";
    const std::vector<std::string> steps = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=SkarvelTestCA -keyout " + Q("ca.key") +
            " -out " + Q("ca.pem"),
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=SomeoneElsesCA -keyout " + Q("other.key") +
            " -out " + Q("other.pem"),
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + Q("server.key") + " -out " +
            Q("server.csr"),
        "openssl x509 -req -in " + Q("server.csr") + " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
            " -CAcreateserial -days 2 -extfile " + Q("san.ext") + " -out " + Q("server.pem"),
        "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + Q("elsewhere.key") + " -out " +
            Q("elsewhere.csr"),
        "openssl x509 -req -in " + Q("elsewhere.csr") + " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
            " -CAcreateserial -days 2 -extfile " + Q("elsewhere.ext") + " -out " + Q("elsewhere.pem"),
    };
    for (const auto& step : steps) {
      int status = 0;
      const std::string output = SQLTlsRun(step, &status);
      if (status != 0) fError += step + ": " + output;
    }
    ::chmod(Path("server.key").c_str(), 0600);
    ::chmod(Path("elsewhere.key").c_str(), 0600);
  }
  const std::string& Error() const { return fError; }
  std::string Path(const std::string& iName) const { return (fFolder / iName).string(); }
  // The server's files for a server running as iOwner of iGroup.
  // (Run as another user than root the test owns them already.)
  void GiveServerFilesTo(uid_t iOwner, gid_t iGroup) const {
    for (const std::string& file :
         {Path("server.pem"), Path("server.key"), Path("elsewhere.pem"), Path("elsewhere.key"), fFolder.string()}) {
      [[maybe_unused]] const int changed = ::chown(file.c_str(), iOwner, iGroup);
    }
  }

private:
  std::string Q(const std::string& iName) const { return SQLTlsQuote(Path(iName)); }
  fs::path fFolder;
  std::string fError;
};

// Opens iDefinition; empty when it connected, else the error.
std::string SQLTlsConnectError(const std::string& iDefinition, bool* oEncrypted = nullptr,
                               const std::string& iEncryptedQuery = "") {
  try {
    ISQLConnectionPtr connection = CreateSQLConnection(iDefinition);
    if (oEncrypted && !iEncryptedQuery.empty()) {
      auto rows = connection->PrepareStatement(iEncryptedQuery)->ExecuteQueryPrepared();
      *oEncrypted = rows->Next() && !rows->GetString(1).empty() && rows->GetString(1) != "f" &&
                    rows->GetString(1) != "0" && rows->GetString(1) != "false";
    }
    return std::string();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return message.empty() ? "failed" : message;
  }
}

// Waits (a bound for a broken server, not a pace) until iDone holds.
bool SQLTlsWaitFor(const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (iDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return iDone();
}

struct TSQLTlsCase {
  const char* Name;
  std::string Extra;  // appended to the server's definition
  bool Connects;
};

// The cases once the server speaks TLS with the test's certificate.
std::vector<TSQLTlsCase> SQLTlsCases(const SQLTlsCertificates& iCertificates) {
  return {
      {"the right authority", ";UseSSL=True;SSL_ca=\"" + iCertificates.Path("ca.pem") + "\"", true},
      {"another authority", ";UseSSL=True;SSL_ca=\"" + iCertificates.Path("other.pem") + "\"", false},
      {"the system's authorities, which know neither", ";UseSSL=True", false},
      {"no TLS asked for", "", true},
  };
}

TEST(SQLTls, PostgreSQLChecksTheServerWhenTLSIsAskedFor) {
  const std::string definition = SQLTestServerDefinition(SQLTestPG);
  if (definition.empty()) GTEST_SKIP() << SQLTestSkipReason(SQLTestPG);
  const std::string dir = SQLTlsServersDir();
  const char* port = std::getenv("SKARVEL_TEST_PG_PORT");
  struct stat data {};
  if (::stat((dir + "/pg/data").c_str(), &data) != 0) GTEST_SKIP() << "the PostgreSQL server's folder is not here";
  // The server's superuser through its socket, where the suite's servers trust local users.
  const std::string psql = "/usr/lib/postgresql/15/bin/psql -X -q -v ON_ERROR_STOP=1 -h " + SQLTlsQuote(dir + "/pg") +
                           " -p " + (port ? port : "55432") + " -U postgres -d postgres";
  auto admin = [&](const std::vector<std::string>& iStatements) {
    std::string line = psql;
    for (const auto& statement : iStatements) line += " -c " + SQLTlsQuote(statement);
    int status = 0;
    const std::string output = SQLTlsRun(line, &status);
    EXPECT_EQ(status, 0) << output;
    return status == 0;
  };
  const std::string sslNow = SQLTlsRun(psql + " -t -A -c 'SHOW ssl'");
  if (sslNow.rfind("off", 0) == 0) {
    // A server without TLS: asked for, it is refused, not used in plain.
    EXPECT_NE(SQLTlsConnectError(definition + ";UseSSL=True"), "");
  }

  SQLTlsCertificates certificates(dir + "/pg/tls-" + std::to_string(::getpid()));
  ASSERT_EQ(certificates.Error(), "");
  certificates.GiveServerFilesTo(data.st_uid, data.st_gid);
  struct TRestore {
    std::function<void()> Undo;
    ~TRestore() { Undo(); }
  } restore{[&] {
    admin({"ALTER SYSTEM RESET ssl", "ALTER SYSTEM RESET ssl_cert_file", "ALTER SYSTEM RESET ssl_key_file",
           "SELECT pg_reload_conf()"});
    fs::remove_all(certificates.Path(""));
  }};
  ASSERT_TRUE(admin({"ALTER SYSTEM SET ssl_cert_file = '" + certificates.Path("server.pem") + "'",
                     "ALTER SYSTEM SET ssl_key_file = '" + certificates.Path("server.key") + "'",
                     "ALTER SYSTEM SET ssl = on", "SELECT pg_reload_conf()"}));
  const std::string right = definition + SQLTlsCases(certificates)[0].Extra;
  ASSERT_TRUE(SQLTlsWaitFor([&] { return SQLTlsConnectError(right).empty(); })) << SQLTlsConnectError(right);

  for (const auto& c : SQLTlsCases(certificates)) {
    SCOPED_TRACE(c.Name);
    bool encrypted = false;
    const std::string error = SQLTlsConnectError(definition + c.Extra, &encrypted,
                                                 "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    EXPECT_EQ(error.empty(), c.Connects) << error;
    if (c.Connects && !c.Extra.empty()) {
      EXPECT_TRUE(encrypted);
    }
  }

  // The right authority's signature on a certificate for another host is
  // not enough: the name is checked too (once the server serves it, which
  // its reload does in a moment). By its name the host is accepted.
  ASSERT_TRUE(admin({"ALTER SYSTEM SET ssl_cert_file = '" + certificates.Path("elsewhere.pem") + "'",
                     "ALTER SYSTEM SET ssl_key_file = '" + certificates.Path("elsewhere.key") + "'",
                     "SELECT pg_reload_conf()"}));
  std::string byName = right;
  const size_t server = byName.find("Server=127.0.0.1");
  ASSERT_NE(server, std::string::npos) << byName;
  byName.replace(server, 16, "Server=localhost");
  EXPECT_TRUE(SQLTlsWaitFor([&] { return !SQLTlsConnectError(right).empty(); }));
  EXPECT_EQ(SQLTlsConnectError(byName), "");
}

TEST(SQLTls, MariaDBChecksTheServerWhenTLSIsAskedFor) {
  const std::string definition = SQLTestServerDefinition(SQLTestMariaDB);
  if (definition.empty()) GTEST_SKIP() << SQLTestSkipReason(SQLTestMariaDB);
  const std::string dir = SQLTlsServersDir();
  const passwd* self = ::getpwuid(::geteuid());
  const std::string adminUser = ::geteuid() == 0 ? "root" : (self ? self->pw_name : "");
  const std::string client = "mariadb --no-defaults -N -B --socket=" + SQLTlsQuote(dir + "/mariadb/mysqld.sock") +
                             " -u " + SQLTlsQuote(adminUser) + " -e ";
  int status = 0;
  const std::string variables = SQLTlsRun(client + SQLTlsQuote("SELECT @@have_ssl, @@ssl_cert, @@ssl_key"), &status);
  if (status != 0) GTEST_SKIP() << "no administrator login on the MariaDB server's socket: " << variables;
  std::istringstream fields(variables);
  std::string haveSSL, certFile, keyFile;
  std::getline(fields, haveSSL, '\t');
  std::getline(fields, certFile, '\t');
  std::getline(fields, keyFile);
  if (haveSSL != "YES") {
    // A server without TLS: asked for, it is refused, not used in plain.
    EXPECT_NE(SQLTlsConnectError(definition + ";UseSSL=True"), "");
    GTEST_SKIP() << "the MariaDB server was started without a certificate (have_ssl " << haveSSL
                 << "); scripts/test-servers.sh starts it with one";
  }

  // The test's certificate takes the place of the server's own files, which
  // FLUSH SSL reads again; the server's own come back at the end.
  SQLTlsCertificates certificates(dir + "/mariadb/tls-test-" + std::to_string(::getpid()));
  ASSERT_EQ(certificates.Error(), "");
  struct stat owner {};
  ASSERT_EQ(::stat(certFile.c_str(), &owner), 0) << certFile;
  const std::string savedCert = certificates.Path("saved-cert.pem"), savedKey = certificates.Path("saved-key.pem");
  fs::copy_file(certFile, savedCert);
  fs::copy_file(keyFile, savedKey);
  auto install = [&](const std::string& iCert, const std::string& iKey) {
    fs::copy_file(iCert, certFile, fs::copy_options::overwrite_existing);
    fs::copy_file(iKey, keyFile, fs::copy_options::overwrite_existing);
    for (const std::string& file : {certFile, keyFile}) {
      [[maybe_unused]] const int changed = ::chown(file.c_str(), owner.st_uid, owner.st_gid);
    }
    int flushed = 0;
    const std::string output = SQLTlsRun(client + SQLTlsQuote("FLUSH SSL"), &flushed);
    EXPECT_EQ(flushed, 0) << output;
  };
  struct TRestore {
    std::function<void()> Undo;
    ~TRestore() { Undo(); }
  } restore{[&] {
    install(savedCert, savedKey);
    fs::remove_all(certificates.Path(""));
  }};
  install(certificates.Path("server.pem"), certificates.Path("server.key"));

  for (const auto& c : SQLTlsCases(certificates)) {
    SCOPED_TRACE(c.Name);
    const std::string error = SQLTlsConnectError(definition + c.Extra);
    EXPECT_EQ(error.empty(), c.Connects) << error;
  }
  // The right authority's signature on a certificate for another host is
  // not enough: the name is checked too.
  install(certificates.Path("elsewhere.pem"), certificates.Path("elsewhere.key"));
  const std::string elsewhere = SQLTlsConnectError(definition + SQLTlsCases(certificates)[0].Extra);
  EXPECT_NE(elsewhere, "");
  install(certificates.Path("server.pem"), certificates.Path("server.key"));
  EXPECT_EQ(SQLTlsConnectError(definition + SQLTlsCases(certificates)[0].Extra), "");
  // What the session says of its cipher: TLS, not a plain connection.
  try {
    ISQLConnectionPtr connection = CreateSQLConnection(definition + SQLTlsCases(certificates)[0].Extra);
    auto rows = connection->PrepareStatement("SHOW SESSION STATUS LIKE 'Ssl_cipher'")->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->Next());
    EXPECT_NE(rows->GetString(2), "");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

}  // namespace
}  // namespace skarvel
