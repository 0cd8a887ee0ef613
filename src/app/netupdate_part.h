// The window's web update engine (NetUpdate): configured as the control panel configures it,
// its events wired to the window's handlers, its dialogs shown by the window's prompter, and the
// update button's run started through the window's hook.
#pragma once

#include "netupdate/netupdate.h"

namespace zeph::app {

class TFormControl;

class NetUpdatePart {
public:
    explicit NetUpdatePart(TFormControl& form);

private:
    nu::TNetUpdate engine_;
};

}  // namespace zeph::app
