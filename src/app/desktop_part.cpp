/*
 * Attaches the font settings, the help system and the About box to the main window's hooks. The
 * stored fonts are applied at once and again each time the settings page is built. Help calls go
 * through a help application object and a bridge to a viewer, which is either the one passed in or
 * one owned here.
 */
#include "app/desktop_part.h"

#include "app/about_box.h"
#include "app/formcontrol.h"
#include "platform/folders.h"

#include <QCursor>

namespace zeph::app {

DesktopPart::DesktopPart(TFormControl& form, desk::HelpViewer* viewer) : fonts_(&form, form.prompter())
{
    fonts_.LoadProperties();
    // FontBinding::apply finds its sample widgets by object name, so it has to run again once the
    // settings page that holds them exists.
    QObject::connect(&form, &TFormControl::settingsPageBuilt, &form, [this] { fonts_.apply(); });

    // The help file lies beside the program; the current directory may move to the database folder.
    helpApp_.HelpFile = folders::programFolder() + "zeph8.chm";
    helpApp_.cursorPos = [] {
        QPoint p = QCursor::pos();
        return desk::HelpPoint{p.x(), p.y()};
    };
    // With no viewer given, one is made and owned here; ownViewer_ is declared before bridge_, so
    // the bridge, which refers to it, is destroyed first.
    if (!viewer) {
        ownViewer_ = std::make_unique<ChmHelpViewer>(&form.prompter());
        viewer = ownViewer_.get();
    }
    bridge_ = std::make_unique<desk::THelpBridge>(helpApp_, *viewer);
    bridge_->HelpType = desk::htHTMLhelp;

    WindowHooks& hooks = form.hooks();
    hooks.showHelp = [this](int context) { helpApp_.HelpContext(context); };
    // The position has to be sent first, because the context pop-up that follows is the command
    // that shows it there.
    hooks.showPopupHelp = [this](int context, int x, int y) {
        helpApp_.HelpCommand(desk::HELP_SETPOPUP_POS, desk::HelpData{0, {}, {x, y}});
        helpApp_.HelpCommand(desk::HELP_CONTEXTPOPUP, desk::HelpData{context, {}, {}});
    };
    // The form is captured by reference, so this hook must not outlive it.
    hooks.showAbout = [&form] { showAboutBox(&form); };
    hooks.chooseFont = [this](bool captionFont) { fonts_.chooseFont(captionFont); };
}

DesktopPart::~DesktopPart() = default;

}  // namespace zeph::app
