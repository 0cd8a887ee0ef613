/*
 * Registers a per-user autorun entry for the program when the window is built, and gives the
 * window a hook that turns it on or off, optionally under another file name.
 */
#include "app/autorun_part.h"

#include "app/formcontrol.h"
#include "config/product.h"

namespace zeph::app {

AutorunPart::AutorunPart(TFormControl& form)
{
    autorun_.setKind(desk::aekUserRun);
    autorun_.setLooks("Zephlon 8 - ovládací panel", "Slovníky Zephlon 8 v systémové liště", kAppId);
    autorun_.setFileName("quelder8");
    autorun_.Loaded();
    form.hooks().setAutorun = [this](bool on, const std::string& fileName) {
        // An empty file name keeps the one set above, so only the on or off state changes.
        if (!fileName.empty()) autorun_.setFileName(fileName);
        autorun_.setAutoRun(on);
    };
}

}  // namespace zeph::app
