// TLS to the suite's PostgreSQL and MariaDB, with a certificate authority
// this test makes: a definition that asks for TLS ("UseSSL") gets it checked
// (the right authority is accepted, another one refused) and never falls back
// to a plain connection.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "Classes/core/TlsSettings.h"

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
// it, a second, unrelated authority, a certificate the right authority
// signed for another host only (localhost by name, not 127.0.0.1), and a
// certificate for 127.0.0.1 that signed itself.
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
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
            Q("self.key") + " -out " + Q("self.pem"),
    };
    for (const auto& step : steps) {
      int status = 0;
      const std::string output = SQLTlsRun(step, &status);
      if (status != 0) fError += step + ": " + output;
    }
    ::chmod(Path("server.key").c_str(), 0600);
    ::chmod(Path("elsewhere.key").c_str(), 0600);
    ::chmod(Path("self.key").c_str(), 0600);
  }
  const std::string& Error() const { return fError; }
  std::string Path(const std::string& iName) const { return (fFolder / iName).string(); }
  // The server's files for a server running as iOwner of iGroup.
  // (Run as another user than root the test owns them already.)
  void GiveServerFilesTo(uid_t iOwner, gid_t iGroup) const {
    for (const std::string& file :
         {Path("server.pem"), Path("server.key"), Path("elsewhere.pem"), Path("elsewhere.key"), Path("self.pem"),
          Path("self.key"), fFolder.string()}) {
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
bool SQLTlsWaitFor(const std::function<bool()>& iDone, int iSeconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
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
  SQLTlsCertificates certificates(dir + "/pg/tls-" + std::to_string(::getpid()));
  ASSERT_EQ(certificates.Error(), "");
  const std::string sslNow = SQLTlsRun(psql + " -t -A -c 'SHOW ssl'");
  if (sslNow.rfind("off", 0) == 0) {
    // A server without TLS: asked for, it is refused, not used in plain,
    // also where server checks are turned off; the refusal says why.
    struct TPlainServerCase {
      const char* Name;
      std::string Extra;
      bool CheckServer;
      bool Connects;
    };
    const TPlainServerCase plainCases[] = {
        {"TLS asked with the right authority", SQLTlsCases(certificates)[0].Extra, true, false},
        {"TLS asked with server checks turned off", ";UseSSL=True", false, false},
        {"none asked", "", true, true},
    };
    for (const auto& c : plainCases) {
      SCOPED_TRACE(c.Name);
      TTlsSettings settings = GetTlsSettings();
      settings.Verify = c.CheckServer;
      TTlsSettingsScope scope(settings);
      const std::string error = SQLTlsConnectError(definition + c.Extra);
      EXPECT_EQ(error.empty(), c.Connects) << error;
      if (!c.Connects) {
        EXPECT_NE(error.find("does not support SSL"), std::string::npos) << error;
      }
    }
  }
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

// A MariaDB server of the test's own on a free loopback port, on an empty
// data folder without privilege tables (every login is let in), with the
// given certificate or without TLS at all. The suite's server always has
// TLS; this one shows what a client meets at a server that has none.
class SQLTlsOwnMariaDB {
public:
  SQLTlsOwnMariaDB(const fs::path& iFolder, const std::string& iCertFile, const std::string& iKeyFile)
      : fFolder(iFolder) {
    fs::remove_all(fFolder);
    fs::create_directories(fFolder / "data");
    fPort = FreePort();
    if (fPort <= 0) {
      fError = "no free port";
      return;
    }
    std::vector<std::string> arguments = {"mariadbd",
                                          "--no-defaults",
                                          "--datadir=" + (fFolder / "data").string(),
                                          "--bind-address=127.0.0.1",
                                          "--port=" + std::to_string(fPort),
                                          "--socket=" + (fFolder / "mysqld.sock").string(),
                                          "--pid-file=" + (fFolder / "mariadbd.pid").string(),
                                          "--log-error=" + (fFolder / "server.log").string(),
                                          "--skip-grant-tables",
                                          "--skip-log-bin",
                                          "--skip-name-resolve",
                                          "--innodb-buffer-pool-size=16M"};
    if (!iCertFile.empty()) {
      arguments.push_back("--ssl-cert=" + iCertFile);
      arguments.push_back("--ssl-key=" + iKeyFile);
    }
    // The server refuses to run as root; it takes the user of its packages then.
    if (::geteuid() == 0) {
      const passwd* mysql = ::getpwnam("mysql");
      if (!mysql) {
        fError = "no user mysql to run the server as";
        return;
      }
      arguments.push_back("--user=mysql");
      for (const auto& entry : fs::recursive_directory_iterator(fFolder)) {
        [[maybe_unused]] const int changed = ::chown(entry.path().c_str(), mysql->pw_uid, mysql->pw_gid);
      }
      [[maybe_unused]] const int changed = ::chown(fFolder.c_str(), mysql->pw_uid, mysql->pw_gid);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    fChild = ::fork();
    if (fChild == 0) {
      ::setsid();
      // What it says before its log file is open stays off the test's output.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
      }
      ::execvp("mariadbd", argv.data());
      ::_exit(127);
    }
    if (fChild < 0) {
      fError = "fork failed";
      return;
    }
    // Ready once it takes connections (a bound for a broken server, not a pace).
    bool ended = false;
    SQLTlsWaitFor(
        [&] {
          ended = ::waitpid(fChild, nullptr, WNOHANG) == fChild;
          return ended || Accepts();
        },
        60);
    if (ended) fChild = -1;
    if (ended || !Accepts())
      fError = "the server did not start: " + SQLTlsRun("cat " + SQLTlsQuote((fFolder / "server.log").string()));
  }
  ~SQLTlsOwnMariaDB() {
    if (fChild > 0) {
      ::kill(fChild, SIGTERM);
      ::waitpid(fChild, nullptr, 0);
    }
    fs::remove_all(fFolder);
  }
  SQLTlsOwnMariaDB(const SQLTlsOwnMariaDB&) = delete;
  SQLTlsOwnMariaDB& operator=(const SQLTlsOwnMariaDB&) = delete;

  const std::string& Error() const { return fError; }
  std::string Definition() const {
    return "DriverID=MySQL;Server=127.0.0.1;Port=" + std::to_string(fPort) + ";User_name=skarvel;Password=any";
  }

private:
  static int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    if (s >= 0) ::close(s);
    return port;
  }
  bool Accepts() const {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(fPort));
    const bool connected = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (s >= 0) ::close(s);
    return connected;
  }

  fs::path fFolder;
  int fPort = -1;
  pid_t fChild = -1;
  std::string fError;
};

struct TSQLTlsOwnServerCase {
  const char* Name;
  bool ServerHasTLS;  // with a certificate for 127.0.0.1 that signed itself
  std::string Extra;  // appended to the definition
  bool CheckServer;   // the process's TLS settings check servers
  bool Connects;
};

TEST(SQLTls, MariaDBNeverFallsBackToPlainAndChecksASelfSignedServer) {
  // Run beside the suite's server: a machine that has that one can start another.
  if (SQLTestServerDefinition(SQLTestMariaDB).empty()) GTEST_SKIP() << SQLTestSkipReason(SQLTestMariaDB);
  const fs::path folder = fs::temp_directory_path() / ("skarvel-tls-mariadb-" + std::to_string(::getpid()));
  SQLTlsCertificates certificates(folder / "tls");
  ASSERT_EQ(certificates.Error(), "");
  const std::string self = ";UseSSL=True;SSL_ca=\"" + certificates.Path("self.pem") + "\"";
  const std::string other = ";UseSSL=True;SSL_ca=\"" + certificates.Path("other.pem") + "\"";
  const std::vector<TSQLTlsOwnServerCase> cases = {
      {"no TLS at the server, TLS asked with its authority", false, self, true, false},
      {"no TLS at the server, TLS asked with server checks turned off", false, ";UseSSL=True", false, false},
      {"no TLS at the server, none asked", false, "", true, true},
      {"a self-signed server, its certificate as the authority", true, self, true, true},
      {"a self-signed server, another authority", true, other, true, false},
      {"a self-signed server, the system's authorities", true, ";UseSSL=True", true, false},
      {"a self-signed server, server checks turned off", true, ";UseSSL=True", false, true},
      {"a self-signed server, no TLS asked", true, "", true, true},
  };
  for (const bool withTLS : {false, true}) {
    if (withTLS && ::geteuid() == 0) {
      const passwd* mysql = ::getpwnam("mysql");
      ASSERT_NE(mysql, nullptr);
      certificates.GiveServerFilesTo(mysql->pw_uid, mysql->pw_gid);
    }
    SQLTlsOwnMariaDB server(folder / (withTLS ? "with-tls" : "without-tls"),
                            withTLS ? certificates.Path("self.pem") : "", withTLS ? certificates.Path("self.key") : "");
    ASSERT_EQ(server.Error(), "");
    for (const auto& c : cases) {
      if (c.ServerHasTLS != withTLS) continue;
      SCOPED_TRACE(c.Name);
      TTlsSettings settings = GetTlsSettings();
      settings.Verify = c.CheckServer;
      TTlsSettingsScope scope(settings);
      std::string cipher;
      std::string error;
      try {
        ISQLConnectionPtr connection = CreateSQLConnection(server.Definition() + c.Extra);
        auto rows = connection->PrepareStatement("SHOW SESSION STATUS LIKE 'Ssl_cipher'")->ExecuteQueryPrepared();
        if (rows->Next()) cipher = rows->GetString(2);
      } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "failed";
      }
      EXPECT_EQ(error.empty(), c.Connects) << error;
      if (c.Connects) {
        // Asked for, TLS is what the session runs on; not asked for, none.
        EXPECT_EQ(cipher.empty(), c.Extra.empty()) << cipher;
      } else if (!withTLS) {
        // The refusal says why: TLS was required and the server has none.
        EXPECT_NE(error.find("SSL is required"), std::string::npos) << error;
      }
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace skarvel
