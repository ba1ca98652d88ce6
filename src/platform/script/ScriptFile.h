#pragma once
// Script files: plain ".sks" text and ".sksx" files, which are one CMS
// enveloped-data message for a certificate whose key pair the installation
// keeps in a PEM file (never built into the program).
#include <string>

namespace skarvel::script {

class TScriptFileReader {
public:
  // iKeyPairPem: PEM file with the recipient certificate and its private key;
  // empty when the installation reads no encrypted scripts.
  explicit TScriptFileReader(std::string iKeyPairPem = {}) : fKeyPairPem(std::move(iKeyPairPem)) {}

  // The file's text as UTF-8 (decoded as every text file is, DecodeFileBytes),
  // every line followed by CR LF. Throws std::runtime_error when the file
  // cannot be read or decrypted.
  std::string Read(const std::string& iFileName) const;

  // Include resolution: "$rootfolder\" names resolve under iRootFolder, other
  // relative names against the main script's folder; the name as given, then
  // with the extension ".sks", then ".sksx". False when none exists or reading fails.
  bool ResolveInclude(const std::string& iName, const std::string& iMainFile, const std::string& iRootFolder,
                      std::string& oFile, std::string& oText) const;

private:
  std::string Decrypt(const std::string& iFileName, const std::string& iBytes) const;
  std::string fKeyPairPem;
};

}  // namespace skarvel::script
