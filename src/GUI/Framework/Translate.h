#pragma once
// The user interface's texts through GNU gettext (domain "skarvel"). The
// catalogues lie in the start option "LocaleFolder" (default: the program's
// "locale" folder); without a catalogue every text stays English.
#include <string>
#include <vector>

namespace skarvel {

// Binds the domain to the folder and selects the language ("de", "fr_FR";
// empty: the environment's). Also makes the message dialogs translate.
void InitTranslations(const std::string& iLocaleFolder, const std::string& iLanguage);
// The folder the start option "LocaleFolder" names.
std::string DefaultLocaleFolder();
// The translated text, or the text itself.
std::string Translate(const std::string& iText);
// The translated text with each "%s" or "%d" replaced by the next argument
// and "%%" by "%"; placeholders without an argument stay as they are.
std::string TranslateFmt(const std::string& iText, const std::vector<std::string>& iArgs);

}  // namespace skarvel
