/*
 * Checks which CA certificates the TLS settings lead to, both as a bundle text and as a file path.
 * Each test gets its own fixture object, which makes a folder holding one extra certificate file
 * and a settings scope with default values. A test then changes the settings through
 * SetTlsSettings where needed and compares TrustedCABundle with what TTrustedCAFile offers under
 * its path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/TlsSettings.h"

using namespace skarvel;

namespace {

std::string TlsReadFile(const std::string& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TlsSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(fFolder);
    std::ofstream(fExtra, std::ios::binary) << kExtraPEM;
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }

  static constexpr const char* kExtraPEM = "-----BEGIN CERTIFICATE-----\nc3R1ZGlv\n-----END CERTIFICATE-----\n";
  // The process ID keeps test programs that run side by side out of each other's folder. fExtra is
  // built from fFolder, so it has to stay declared after it.
  std::filesystem::path fFolder =
      std::filesystem::path(::testing::TempDir()) / ("skarvel-tls-" + std::to_string(::getpid()));
  std::string fExtra = (fFolder / "extra.pem").string();
  TTlsSettingsScope fScope{TTlsSettings{}};
};

}  // namespace

TEST_F(TlsSettingsTest, ByDefaultTheSystemStoreIsTrustedAndEverythingVerifiedFromTLS12On) {
  const TTlsSettings settings = GetTlsSettings();
  EXPECT_TRUE(settings.CAFile.empty());
  EXPECT_TRUE(settings.Verify);
  EXPECT_EQ(settings.MinVersion, tls12);
  TTrustedCAFile file(settings);
  EXPECT_EQ(file.Path(), SYSTEM_CA_BUNDLE);
  EXPECT_EQ(TrustedCABundle(settings), TlsReadFile(SYSTEM_CA_BUNDLE));
}

TEST_F(TlsSettingsTest, ExtraCertificatesAreAddedToTheSystemStoreNotPutInItsPlace) {
  TTlsSettings settings;
  settings.CAFile = fExtra;
  SetTlsSettings(settings);
  const std::string system = TlsReadFile(SYSTEM_CA_BUNDLE);
  const std::string bundle = TrustedCABundle(GetTlsSettings());
  // The system store comes first and the extra certificate last, so both ends of the bundle are
  // compared.
  EXPECT_EQ(bundle.substr(0, system.size()), system);
  ASSERT_GE(bundle.size(), std::string(kExtraPEM).size());
  EXPECT_EQ(bundle.substr(bundle.size() - std::string(kExtraPEM).size()), kExtraPEM);

  std::string path;
  {
    // Libraries that read only a file name get the same certificates.
    TTrustedCAFile file(GetTlsSettings());
    path = file.Path();
    EXPECT_NE(path, SYSTEM_CA_BUNDLE);
    EXPECT_EQ(TlsReadFile(path), bundle);
    EXPECT_EQ(TlsReadFile(path), bundle);  // each open reads it from the start
  }
  EXPECT_FALSE(std::ifstream(path).is_open());  // gone with its owner, nothing left behind
}

TEST_F(TlsSettingsTest, AnUnreadableExtraFileRaisesNamingIt) {
  TTlsSettings settings;
  settings.CAFile = (fFolder / "missing.pem").string();
  // The first pass asks for the bundle text, the second for the file; both have to raise the same
  // message.
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) TrustedCABundle(settings);
      else TTrustedCAFile file(settings);
      ADD_FAILURE() << "no ETlsError";
    } catch (const ETlsError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read the CA certificate file \"" + settings.CAFile + "\"");
    }
  }
}
