/*
 * Attaches the font settings, the help system and the About box to the main window's hooks. Errors
 * go to the given prompter, or to the form's own when none is given. The help bridge drives either
 * the viewer passed in or one owned here.
 */
#include "app/desktop_parts.h"

#include "app/about_box.h"
#include "app/formcontrol.h"
#include "platform/folders.h"

#include <QCursor>

namespace zeph::app {

// The font binding is built in the initializer list, before the body runs, so the null check is
// written here as well as in the body.
DesktopParts::DesktopParts(TFormControl& form, Prompter* errors, desk::HelpViewer* viewer)
    : fonts_(&form, errors ? errors : &form.prompter())
{
    Prompter* messages = errors ? errors : &form.prompter();
    fonts_.LoadProperties();

    // The help file lies beside the program; the current directory may move to the database folder.
    helpApp_.HelpFile = folders::programFolder() + "zeph8.chm";
    helpApp_.cursorPos = [] {
        QPoint p = QCursor::pos();
        return desk::HelpPoint{p.x(), p.y()};
    };
    // A viewer is made and owned only when none is passed in; bridge_ follows ownViewer_ in
    // declaration order, so it is destroyed before the viewer it uses.
    if (!viewer) {
        ownViewer_ = std::make_unique<ChmHelpViewer>(messages);
        viewer = ownViewer_.get();
    }
    bridge_ = std::make_unique<desk::THelpBridge>(helpApp_, *viewer);
    bridge_->HelpType = desk::htHTMLhelp;

    WindowHooks& hooks = form.hooks();
    hooks.showHelp = [this](int context) { helpApp_.HelpContext(context); };
    hooks.showAbout = [&form] { showAboutBox(&form); };
    // The chooser receives the button that was pressed together with the choice between caption
    // and data font.
    hooks.chooseFont = [this](QWidget* button, bool captionFont) { fonts_.chooseFont(button, captionFont); };
}

DesktopParts::~DesktopParts() = default;

}  // namespace zeph::app
