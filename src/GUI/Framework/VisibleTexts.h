#pragma once
// What users read in a window: every caption a window shows (labels, buttons,
// group and tab titles, combo items, column headers, menus, hints), and the
// check that none of them is a raw format code, a class or internal name, a
// library's file name or a Windows term.
#include <string>
#include <vector>

class QWidget;

namespace skarvel {

// Marks a combo box whose items are commands of the text command language
// ("PLAYER 1-1 OPTION AutoFadeOut ON"): the user types them as they are, as
// the text of an edit, so they are not captions and are not collected.
inline constexpr const char* COMMAND_TEXTS_PROPERTY = "skarvelCommandTexts";

// The captions below iRoot (iRoot's title first), each once, in the order met.
std::vector<std::string> VisibleTexts(const QWidget& iRoot);
// Why a caption should not be shown ("raw format code", "class name",
// "library file name", "Windows term"), or empty when it may.
std::string UnfitCaptionReason(const std::string& iText);
// "<caption>: <reason>" for each unfit caption below iRoot.
std::vector<std::string> UnfitVisibleTexts(const QWidget& iRoot);

}  // namespace skarvel
