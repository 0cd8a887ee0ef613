/*
 * Installs THelpBridge as the application's help hook and sends each help command to the HTML help
 * viewer or to the older engine, both reached through the HelpViewer adapter. The constructor
 * saves the previous hook and registers the only instance in g_bridge; the destructor restores
 * both. HandleHelp first lets the bridge's own OnHelp and then the previous hook act, picks the
 * help file, remaps pop-up commands for stMain, and calls html or older. popupPos_ carries the
 * point of a HELP_SETPOPUP_POS command to the next pop-up.
 */
#include "desktop/help_bridge.h"

#include "platform/textcodec.h"

namespace zeph::desk {

namespace {
// Set by the constructor and cleared by the destructor, so at most one bridge exists at a time.
THelpBridge* g_bridge = nullptr;

// A name with '/', '\\' or ':' already carries a folder or drive and is used as it stands rather
// than joined to another path.
bool hasFolder(const std::string& path) { return path.find_first_of("/\\:") != std::string::npos; }

// "C:\\help\\x.hlp" gives "C:\\help\\"; a bare name gives "".
std::string folderOf(const std::string& path)
{
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

bool endsWithNoCase(const std::string& s, const std::string& tail)
{
    return text::lowerAscii(s).ends_with(text::lowerAscii(tail));
}
}  // namespace

std::string changeFileExt(const std::string& path, const std::string& ext)
{
    // Searching for separators too keeps a dot in a folder name from counting: "dir.v2/zeph8"
    // gives "dir.v2/zeph8.chm".
    size_t dot = path.find_last_of("./\\:");
    if (dot != std::string::npos && path[dot] == '.') return path.substr(0, dot) + ext;
    return path + ext;
}

bool HelpApplication::HelpCommand(unsigned command, const HelpData& data)
{
    bool callHelp = true;
    // Without a hook, nothing is shown and the result is false.
    bool shown = OnHelp ? OnHelp(command, data, callHelp) : false;
    // No older engine stands behind the hook on this platform: a request it left is not shown.
    return shown;
}

THelpBridge::THelpBridge(HelpApplication& app, HelpViewer& viewer) : app_(app), viewer_(viewer)
{
    // Throwing before anything is touched leaves the existing bridge's hook in place.
    if (g_bridge) throw std::runtime_error("Multiple instances of THelpBridge are not allowed");
    previous_ = app_.OnHelp;
    app_.OnHelp = [this](unsigned command, const HelpData& data, bool& callHelp) { return HandleHelp(command, data, callHelp); };
    g_bridge = this;
}

THelpBridge::~THelpBridge()
{
    // Puts back the hook saved at construction, whatever OnHelp holds now.
    app_.OnHelp = previous_;
    g_bridge = nullptr;
}

THelpBridge* THelpBridge::instance() { return g_bridge; }

std::string THelpBridge::chooseHelpFile() const
{
    // Helpfile overrides everything; otherwise the application's file is used unless the active
    // window names its own.
    if (!Helpfile.empty()) return Helpfile;
    std::string file = app_.HelpFile;
    if (app_.activeWindowHelpFile)
        if (std::string own = app_.activeWindowHelpFile(); !own.empty()) file = own;
    return file;
}

bool THelpBridge::HandleHelp(unsigned command, const HelpData& data, bool& callHelp)
{
    bool result = false;
    if (OnHelp) result = OnHelp(command, data, callHelp);
    // The previous hook runs only while callHelp is still true, and it can clear callHelp itself.
    // If either hook clears it, that hook's result is returned and the bridge shows nothing.
    if (callHelp && previous_) result = previous_(command, data, callHelp);
    if (!callHelp) return result;

    std::string file = chooseHelpFile();
    if (ShowType == stMain) {
        // With stMain a pop-up opens as a full topic, and a position command becomes 0, which html
        // rejects and older reports as handled.
        if (command == HELP_CONTEXTPOPUP) command = HELP_CONTEXT;
        else if (command == HELP_SETPOPUP_POS) command = 0;
    }
    bool popupCommand = command == HELP_CONTEXTPOPUP || command == HELP_SETPOPUP_POS;
    // Mixed mode sends only the two pop-up commands to the older engine.
    if (HelpType == htHTMLhelp || (HelpType == htMixedMode && !popupCommand)) {
        callHelp = false;
        if (command == HELP_CONTEXTPOPUP) {
            // The viewer's answer for a pop-up is ignored.
            html(command, data, file);
            return true;  // the pop-up counts as shown at once
        }
        return html(command, data, file);
    }
    callHelp = false;
    return older(command, data, file);
}

bool THelpBridge::html(unsigned command, const HelpData& data, const std::string& helpFile)
{
    std::string file = changeFileExt(helpFile, ".chm");
    switch (command) {
    case HELP_CONTEXT: return viewer_.htmlHelp(file, HH_HELP_CONTEXT, data, nullptr);
    case HELP_QUIT: return viewer_.htmlHelp("", HH_CLOSE_ALL, data, nullptr);
    case HELP_INDEX:
    case HELP_FINDER: return viewer_.htmlHelp(file, HH_DISPLAY_TOC, data, nullptr);
    case HELP_COMMAND_INDEX:
        return viewer_.htmlHelp(file, data.number != 0 ? HH_DISPLAY_INDEX : HH_DISPLAY_TOC, data, nullptr);
    case HELP_KEY:
    case HELP_PARTIALKEY: return viewer_.htmlHelp(file, HH_DISPLAY_INDEX, data, nullptr);
    case HELP_SETPOPUP_POS: popupPos_ = data.point; return false;
    case HELP_CONTEXTPOPUP: {
        HHPopup popup;
        popup.idString = uint32_t(data.number);
        // A stored point of exactly (0,0) counts as unset, and the cursor position is used when
        // the application supplies one.
        popup.pt = popupPos_ == HelpPoint{} && app_.cursorPos ? app_.cursorPos() : popupPos_;
        if (CHMPopupTopics.empty()) CHMPopupTopics = "CSHelp.txt";
        // E.g. "help/zeph8.chm::/CSHelp.txt"; a name with a folder or drive is taken as it stands.
        std::string topics = hasFolder(CHMPopupTopics) ? CHMPopupTopics : file + "::/" + CHMPopupTopics;
        bool shown = viewer_.htmlHelp(topics, HH_DISPLAY_TEXT_POPUP, data, &popup);
        // Clearing the point makes each HELP_SETPOPUP_POS apply to one pop-up only.
        popupPos_ = {};
        return shown;
    }
    default: return false;
    }
}

bool THelpBridge::older(unsigned command, const HelpData& data, const std::string& helpFile)
{
    // Command 0 comes only from the stMain remapping and is reported as shown without a call to
    // the engine.
    if (command == 0) return true;
    std::string file = changeFileExt(helpFile, ".hlp");
    // In mixed mode a pop-up file ending in ".hlp" is shown instead of the help file; a bare name
    // is taken beside it: "C:\\h\\zeph8.hlp" with "pop.hlp" gives "C:\\h\\pop.hlp".
    if (command == HELP_CONTEXTPOPUP && HelpType == htMixedMode && endsWithNoCase(CHMPopupTopics, ".hlp"))
        file = hasFolder(CHMPopupTopics) ? CHMPopupTopics : folderOf(helpFile) + CHMPopupTopics;
    return viewer_.winHelp(file, command, data);
}

}  // namespace zeph::desk
