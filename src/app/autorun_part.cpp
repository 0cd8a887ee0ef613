#include "app/autorun_part.h"

#include "app/formcontrol.h"

namespace zeph::app {

AutorunPart::AutorunPart(TFormControl& form)
{
    autorun_.setKind(desk::aekUserRun);
    autorun_.setFileName("quelder8");
    autorun_.Loaded();
    form.hooks().setAutorun = [this](bool on, const std::string& fileName) {
        if (!fileName.empty()) autorun_.setFileName(fileName);
        autorun_.setAutoRun(on);
    };
}

}  // namespace zeph::app
