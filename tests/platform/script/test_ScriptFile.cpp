// Plain and encrypted script files and include resolution.
#include "ScriptFixture.h"
#include "platform/script/ScriptFile.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>

namespace skarvel::script::test {
namespace {
namespace fs = std::filesystem;

// A self-signed certificate with its RSA key, written as one PEM file.
struct KeyPair {
  // Both pointers belong to this object. The certificate holds its own reference to the key, so
  // the destructor releases each separately.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  KeyPair() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    // Serial and name are the same for every pair on purpose: EveryFileForAnotherKeyIsRefused
    // needs two certificates that a message's recipient entry can't tell apart.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    // This points into the certificate, so adding an entry edits the subject in place and name
    // must not be freed. Using it as issuer as well makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("script test"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, key, EVP_sha256());
  }
  ~KeyPair() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  void WritePem(const fs::path& p) const {
    BIO* b = BIO_new_file(p.c_str(), "w");
    PEM_write_bio_X509(b, cert);
    // No cipher and no passphrase: the key is written in the clear, so the reader can load it from
    // the path alone.
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(b);
  }
  // One DER enveloped-data message for this certificate.
  void Encrypt(const std::string& content, const fs::path& p) const {
    // The stack only borrows the certificate. sk_X509_free releases the stack and leaves its
    // elements alone, so the certificate stays with this object.
    STACK_OF(X509)* certs = sk_X509_new_null();
    sk_X509_push(certs, cert);
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // CMS_BINARY keeps the content byte for byte instead of converting line ends, so a line end
    // the tests see added comes from the reader.
    CMS_ContentInfo* cms = CMS_encrypt(certs, in, EVP_aes_256_cbc(), CMS_BINARY);
    BIO* out = BIO_new_file(p.c_str(), "wb");
    i2d_CMS_bio(out, cms);
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    sk_X509_free(certs);
  }
};

class ScriptFiles : public ::testing::Test {
protected:
  // Generating RSA keys is slow, so both pairs are made once for the suite and the tests only read
  // them.
  static void SetUpTestSuite() {
    pair = new KeyPair();
    other = new KeyPair();
  }
  static void TearDownTestSuite() {
    delete pair;
    delete other;
  }
  void SetUp() override {
    // Process id and test name keep the folders of tests running at the same time apart.
    dir = fs::temp_directory_path() /
          ("skarvel-sks-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "root" / "lib");
    fs::create_directories(dir / "scripts");
    // Only this pair reaches the key file; the other one stays unknown to the reader, which makes
    // its files foreign.
    pair->WritePem(dir / "keys.pem");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the file is complete before a test
  // reads it.
  void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  TScriptFileReader Reader() { return TScriptFileReader((dir / "keys.pem").string()); }
  static inline KeyPair* pair = nullptr;
  static inline KeyPair* other = nullptr;
  fs::path dir;
};

TEST_F(ScriptFiles, PlainFilesByByteOrderMark) {
  // The literal is split because a hex escape would otherwise swallow the following "a" as another
  // digit.
  Write(dir / "utf8.sks", "\xEF\xBB\xBF" "a\xC3\xA9\nb");
  // The length is given because the text contains NUL bytes: two for the mark and eight for four
  // UTF-16 units.
  Write(dir / "utf16le.txt", std::string("\xFF\xFE" "a\0\xE9\0\r\0\n\0", 10));
  Write(dir / "utf16be", std::string("\xFE\xFF\0a\0\xE9", 6));
  Write(dir / "ansi.sks", "caf\xE9\r\nx\r\n");
  auto r = Reader();
  // Reading yields UTF-8 without the mark, turns each line end into CR LF and ends the last line
  // with one even where the file had none.
  EXPECT_EQ(r.Read((dir / "utf8.sks").string()), "a\xC3\xA9\r\nb\r\n");
  EXPECT_EQ(r.Read((dir / "utf16le.txt").string()), "a\xC3\xA9\r\n");
  EXPECT_EQ(r.Read((dir / "utf16be").string()), "a\xC3\xA9\r\n");
  // Without a mark, byte E9 is read as a single-byte character and becomes C3 A9. A file already
  // ending in CR LF gains no second one.
  EXPECT_EQ(r.Read((dir / "ansi.sks").string()), "caf\xC3\xA9\r\nx\r\n");
  EXPECT_THROW(r.Read((dir / "missing.sks").string()), std::runtime_error);
}

TEST_F(ScriptFiles, EncryptedFilesWhateverTheExtensionsCase) {
  pair->Encrypt("begin Print('secret'); end.", dir / "x.Sksx");
  pair->Encrypt("begin end.", dir / "Y.SKSX");
  auto r = Reader();
  std::string text = r.Read((dir / "x.Sksx").string());
  EXPECT_EQ(text, "begin Print('secret'); end.\r\n");
  EXPECT_EQ(r.Read((dir / "Y.SKSX").string()), "begin end.\r\n");
  EXPECT_EQ(RunSource(text).output, "secret");
}

TEST_F(ScriptFiles, EncryptedFileForAnotherKeyOrGarbageIsRefused) {
  other->Encrypt("begin end.", dir / "foreign.sksx");
  // Plain source under the encrypted extension: the reader must throw rather than fall back to
  // reading it as text.
  Write(dir / "garbage.sksx", "begin end.");
  auto r = Reader();
  EXPECT_THROW(r.Read((dir / "foreign.sksx").string()), std::runtime_error);
  EXPECT_THROW(r.Read((dir / "garbage.sksx").string()), std::runtime_error);
  // A reader built without a key file must refuse as well.
  EXPECT_THROW(TScriptFileReader().Read((dir / "foreign.sksx").string()), std::runtime_error);
}

// The other certificate has the same issuer and serial, so each message names our key as its recipient
// and only the key itself can tell. A wrong key must never yield text, however its random padding falls.
TEST_F(ScriptFiles, EveryFileForAnotherKeyIsRefused) {
  auto r = Reader();
  int accepted = 0;
  // Random bytes pass the CBC padding check about once in 256 files, so 400 rounds meet such a
  // case roughly four times in five.
  for (int i = 0; i < 400; ++i) {
    other->Encrypt("begin Print('" + std::to_string(i) + "'); end.", dir / "foreign.sksx");
    try {
      r.Read((dir / "foreign.sksx").string());
      ++accepted;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("not encrypted for this key pair"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(accepted, 0);
}

TEST_F(ScriptFiles, IncludeCandidates) {
  auto main = (dir / "scripts" / "main.sks").string();
  Write(dir / "scripts" / "common.sks", "// plain");
  pair->Encrypt("// encrypted", dir / "scripts" / "common.sksx");
  pair->Encrypt("// only encrypted", dir / "scripts" / "secret.sksx");
  Write(dir / "scripts" / "lib.sks", "// lib");
  Write(dir / "root" / "lib" / "shared.sks", "// shared");
  auto r = Reader();
  std::string file, text;
  // Both common.sks and common.sksx exist here, and the plain one wins; the next lookup finds only
  // the encrypted form.
  ASSERT_TRUE(r.ResolveInclude("common", main, (dir / "root").string(), file, text));
  EXPECT_EQ(file, (dir / "scripts" / "common.sks").string());
  ASSERT_TRUE(r.ResolveInclude("secret", main, (dir / "root").string(), file, text));
  EXPECT_EQ(text, "// only encrypted\r\n");
  ASSERT_TRUE(r.ResolveInclude("lib.txt", main, (dir / "root").string(), file, text));  // extension replaced
  EXPECT_EQ(file, (dir / "scripts" / "lib.sks").string());
  // The $rootfolder prefix stands for the root argument, and backslashes work as separators on
  // this platform too.
  ASSERT_TRUE(r.ResolveInclude("$rootfolder\\lib\\shared", main, (dir / "root").string(), file, text));
  EXPECT_EQ(text, "// shared\r\n");
  // The prefix is matched by case, so in capitals it isn't replaced and nothing is found.
  EXPECT_FALSE(r.ResolveInclude("$ROOTFOLDER\\lib\\shared", main, (dir / "root").string(), file, text));
  EXPECT_FALSE(r.ResolveInclude("nothing", main, (dir / "root").string(), file, text));
  auto cwd = fs::current_path();
  // The path is taken relative to the main script's folder: up from scripts and back into it,
  // reaching lib.sks.
  ASSERT_TRUE(r.ResolveInclude("..\\scripts\\lib", main, (dir / "root").string(), file, text));
  EXPECT_EQ(fs::current_path(), cwd);  // resolution never moves the process's directory
}

TEST_F(ScriptFiles, EncryptedIncludesThroughTheEngine) {
  auto main = (dir / "scripts" / "main.sks").string();
  pair->Encrypt("function Hidden: string; begin Result := 'from inside'; end;", dir / "scripts" / "hidden.sksx");
  Write(main, "{$I hidden}\nbegin Print(Hidden); end.");
  auto reader = Reader();
  // The lambda holds reader and main by reference, which suffices because the script is compiled
  // and run within this call. It resolves against main, ignoring the including file it is handed.
  auto o = RunSource(reader.Read(main), StandardImports(), [&](const std::string& name, const std::string&, std::string& file, std::string& text) {
    return reader.ResolveInclude(name, main, (dir / "root").string(), file, text);
  });
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "from inside");
}

}  // namespace
}  // namespace skarvel::script::test
