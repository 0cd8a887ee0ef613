// The start-with-the-session entry (AutoRun) behind the option "Spouštět automaticky po startu
// Windows", configured as the window configures it: per user, the bare program name.
#pragma once

#include "desktop/autorun.h"

namespace zeph::app {

class TFormControl;

class AutorunPart {
public:
    explicit AutorunPart(TFormControl& form);

private:
    desk::TAutoRun autorun_;
};

}  // namespace zeph::app
