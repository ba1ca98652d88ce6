/*
 * Looks up interface texts through gettext, whose language and catalogue folder are process-wide
 * state. InitTranslations has to run before the first lookup that should find a catalogue in the
 * given folder; a text without a translation comes back unchanged.
 */
#include "GUI/Framework/Translate.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "Classes/core/StartOptions.h"
#include "Classes/interfaces/DialogTexts.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {
constexpr const char* TRANSLATE_DOMAIN = "skarvel";
}

void InitTranslations(const std::string& iLocaleFolder, const std::string& iLanguage) {
  if (!iLanguage.empty()) {
    // LANGUAGE outranks the locale's messages category in gettext.
    ::setenv("LANGUAGE", iLanguage.c_str(), 1);
  }
  // Null when the environment names a locale the system lacks; with a language requested, that is
  // treated like the plain C locale below.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  // gettext ignores LANGUAGE under the plain C locale.
  if (!iLanguage.empty() && (!messages || std::string(messages) == "C" || std::string(messages) == "POSIX"))
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  ::bindtextdomain(TRANSLATE_DOMAIN, iLocaleFolder.c_str());
  ::bind_textdomain_codeset(TRANSLATE_DOMAIN, "UTF-8");
  SetMessageDialogTranslation([](const std::string& iText) { return Translate(iText); });
}

std::string DefaultLocaleFolder() { return ReadLocalSettingFolder("LocaleFolder", GetProgramFolder() + "locale"); }

std::string Translate(const std::string& iText) {
  if (iText.empty()) return iText;  // gettext answers the catalogue header for ""
  return ::dgettext(TRANSLATE_DOMAIN, iText.c_str());
}

std::string TranslateFmt(const std::string& iText, const std::vector<std::string>& iArgs) {
  // Translation comes before filling, since the catalogue's key is the text with its placeholders.
  return FillTextFormat(Translate(iText), iArgs);
}

}  // namespace skarvel
