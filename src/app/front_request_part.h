// The running copy's side of the single-instance guard: a later copy's request to come to the
// front brings the window forward.
#pragma once

namespace zeph::desk {
class TOneInstance;
}

namespace zeph::app {

class TFormControl;

class FrontRequestPart {
public:
    // guard: the check that let this copy run (made before the window); it must outlive the part.
    FrontRequestPart(TFormControl& form, desk::TOneInstance& guard);
};

}  // namespace zeph::app
