#pragma once
// The texts that code without windows shows (questions it asks through the
// message dialogs, failures a window tells), translated as the dialogs'
// own texts are (SetMessageDialogTranslation). A text with values is looked
// up by its English format, so that a translation can place them; without
// a translation every text stays English.
#include <string>
#include <vector>

namespace skarvel {

// The translated iText.
std::string DialogText(const std::string& iText);
// The translated format iText with each "%s" or "%d" replaced by the next
// argument and "%%" by "%"; placeholders without an argument stay as they are.
std::string DialogTextFmt(const std::string& iText, const std::vector<std::string>& iArgs);
// iFormat with each "%s" or "%d" replaced by the next argument and "%%" by
// "%"; placeholders without an argument stay as they are. Not translated.
std::string FillTextFormat(const std::string& iFormat, const std::vector<std::string>& iArgs);

}  // namespace skarvel
