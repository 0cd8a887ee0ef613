/*
 * Watches the guard's request descriptor with a notifier owned by the form; each time it turns
 * readable and TakeFrontRequests confirms a request, the window comes forward.
 */
#include "app/front_request_part.h"

#include "app/formcontrol.h"
#include "desktop/one_instance.h"

#include <QSocketNotifier>

namespace zeph::app {

FrontRequestPart::FrontRequestPart(TFormControl& form, desk::TOneInstance& guard)
{
    int requests = guard.ListenForFrontRequests();
    // Negative: nothing to watch.
    if (requests < 0) return;
    auto* notifier = new QSocketNotifier(requests, QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, &guard] {
        if (guard.TakeFrontRequests()) form.comeToFront();
    });
}

}  // namespace zeph::app
