// The desktop components on the main window: the stored fonts, the help bridge with its help
// window, and the About box, plugged into the window's hooks.
#pragma once

#include "app/font_binding.h"
#include "app/help_viewer.h"
#include "desktop/help_bridge.h"

#include <memory>

namespace zeph::app {

class TFormControl;

class DesktopPart {
public:
    // Loads the stored fonts into the window at once. viewer: the help viewer (our help window
    // when null).
    explicit DesktopPart(TFormControl& form, desk::HelpViewer* viewer = nullptr);
    ~DesktopPart();

private:
    FontBinding fonts_;
    desk::HelpApplication helpApp_;
    std::unique_ptr<ChmHelpViewer> ownViewer_;
    std::unique_ptr<desk::THelpBridge> bridge_;
};

}  // namespace zeph::app
