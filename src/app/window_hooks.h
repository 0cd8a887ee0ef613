// The hooks through which the parts of the other subsystems plug into the control panel's window.
#pragma once

#include <functional>
#include <string>

namespace zeph::app {

// Where the parts of the other subsystems plug into the window (the *_part.h files: each part
// fills in its hooks when it is made). Each hook is optional: an empty one leaves that part out,
// and the window works without it.
struct WindowHooks {
    // The dictionary list of the page "Slovníky".
    std::function<int()> dictionaryCount;
    std::function<void(bool silent)> restoreDictionaryList;
    std::function<void()> focusDictionaryList;
    // The database update with the memo's line sink and the database folder of the start-up.
    std::function<void(const std::function<void(const std::string&)>& memo, const std::string& folder)> runDatabaseUpdate;
    // Starts the threaded application update run with the control file URL; it reports back
    // through the window's NetUpdate* handlers.
    std::function<void(const std::string& url)> startApplicationUpdate;
    // The start-up entry on or off; fileName empty keeps the program name the entry holds.
    std::function<void(bool on, const std::string& fileName)> setAutorun;
    std::function<void(int context)> showHelp;
    // The text pop-up of a control's context, at that point of the screen.
    std::function<void(int context, int x, int y)> showPopupHelp;
    std::function<void()> showAbout;
    std::function<void(bool captionFont)> chooseFont;
};

}  // namespace zeph::app
