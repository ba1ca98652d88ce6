/*
 * Loads script text from disk and finds the files that scripts include. Read takes the raw bytes,
 * passes them through Decrypt when the extension marks an encrypted script, then decodes them and
 * evens out the line ends. ResolveInclude turns an include name into a path and loads it through
 * Read, so included files may be encrypted too. Read and Decrypt report failure by throwing, while
 * ResolveInclude answers false.
 */
#include "platform/script/ScriptFile.h"

#include "Classes/text/Tools.h"
#include "platform/script/ScriptValue.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace skarvel::script {

namespace {
namespace fs = std::filesystem;

std::string ReadBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) throw std::runtime_error("Cannot open file \"" + name + "\"");
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Every line followed by CR LF.
std::string Lines(const std::string& text) {
  // CR LF, a lone LF and a lone CR each end one line: "a\n\rb" becomes "a", an empty line and "b".
  // A last line without an end gains one, and empty text stays empty.
  std::string r;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) {
      r += text.substr(i) + "\r\n";
      break;
    }
    r += text.substr(i, j - i) + "\r\n";
    i = j + (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n' ? 2 : 1);
  }
  return r;
}

std::string UpperExt(const std::string& name) { return UpperCaseASCII(fs::path(name).extension().string()); }

std::string OpenSslError() {
  // Takes the oldest queued error, then empties the queue so that a later failure can't report a
  // leftover; 0 means nothing was queued.
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return e ? buf : "unknown error";
}

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Free<CMS_ContentInfo, CMS_ContentInfo_free>>;
}  // namespace

std::string TScriptFileReader::Decrypt(const std::string& iFileName, const std::string& iBytes) const {
  auto fail = [&](const std::string& why) -> std::runtime_error {
    return std::runtime_error("Cannot decrypt script file \"" + iFileName + "\": " + why);
  };
  if (fKeyPairPem.empty()) throw fail("no key pair is configured");
  // The memory BIOs read from this string without copying it, so it must outlive them.
  std::string pem = ReadBytes(fKeyPairPem);
  BioPtr certBio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!cert) throw fail("no certificate in the key pair file: " + OpenSslError());
  // A second BIO starts again at the top, so certificate and key may stand in either order in the
  // file.
  BioPtr keyBio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!key) throw fail("no private key in the key pair file: " + OpenSslError());
  BioPtr in(BIO_new_mem_buf(iBytes.data(), static_cast<int>(iBytes.size())));
  CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
  if (!cms) throw fail("not a CMS message: " + OpenSslError());
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) throw fail("not an enveloped-data message");
  BioPtr out(BIO_new(BIO_s_mem()));
  // Without CMS_DEBUG_DECRYPT a key that fails to open the message is replaced by a random one (a guard
  // against padding oracles on servers), and about one file in 256 then "decrypts" to garbage that would
  // be run as a script. A file on disk gives no oracle, so the failure is reported as it is.
  if (CMS_decrypt(cms.get(), key.get(), cert.get(), nullptr, out.get(), CMS_DEBUG_DECRYPT) != 1)
    throw fail("the file was not encrypted for this key pair: " + OpenSslError());
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
  // freed on return.
  long n = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string TScriptFileReader::Read(const std::string& iFileName) const {
  std::string bytes = ReadBytes(iFileName);
  // The extension alone decides, in any letter case; the content isn't probed.
  if (UpperExt(iFileName) == ".SKSX") bytes = Decrypt(iFileName, bytes);
  return Lines(DecodeFileBytes(bytes));
}

bool TScriptFileReader::ResolveInclude(const std::string& iName, const std::string& iMainFile,
                                       const std::string& iRootFolder, std::string& oFile, std::string& oText) const {
  static const std::string kRoot = "$rootfolder\\";
  std::string name = iName;
  fs::path path;
  // Tested before backslashes are turned, so the prefix matches only in lower case and with its
  // backslash.
  bool rooted = name.compare(0, kRoot.size(), kRoot) == 0;
  if (rooted) name = name.substr(kRoot.size());
  for (auto& c : name)
    if (c == '\\') c = '/';
  if (rooted) {
    path = fs::path(iRootFolder) / name;
  } else {
    // against the main script's folder, without touching the process's current directory
    path = fs::path(name);
    if (path.is_relative()) path = fs::absolute(fs::path(iMainFile)).parent_path() / path;
  }
  path = path.lexically_normal();
  fs::path sks = path, sksx = path;
  // The extension is replaced, not appended: "util.inc" is tried as util.inc, util.sks and
  // util.sksx, and the first regular file wins.
  sks.replace_extension(".sks");
  sksx.replace_extension(".sksx");
  for (const auto& candidate : {path, sks, sksx}) {
    try {
      std::error_code ec;
      if (!fs::is_regular_file(candidate, ec)) continue;
      oText = Read(candidate.string());
      oFile = candidate.string();
      return true;
    } catch (...) {
      // A candidate that exists but can't be read or decrypted ends the search; later ones aren't
      // tried.
      return false;
    }
  }
  return false;
}

}  // namespace skarvel::script
