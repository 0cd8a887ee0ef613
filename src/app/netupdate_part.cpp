#include "app/netupdate_part.h"

#include "app/formcontrol.h"
#include "netupdate/updater_image.h"

#include <QCoreApplication>

namespace zeph::app {

NetUpdatePart::NetUpdatePart(TFormControl& form)
{
    nu::TNetUpdate& nu = engine_;
    nu::ApplyControlPanelSettings(nu);
    nu.prompter = &form.prompter();
    nu.UpdaterHelperResource = nu::UpdaterImage();
    nu.pump = [] { QCoreApplication::processEvents(); };
    // The worker of a threaded run hands each call to the window's thread and waits for it.
    // Calls still queued when the application ends are dropped, which also releases the worker.
    nu.runOnMainThread = [](const std::function<void()>& call) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
    };
    nu.OnStatus = [&form](nu::TNetUpdate&, const std::string& text, int32_t code, int32_t err) { form.NetUpdateStatus(text, code, err); };
    nu.OnFileProgress = [&form](nu::TNetUpdate&, const std::string& f, int64_t pos, int64_t size) { form.NetUpdateFileProgress(f, pos, size); };
    nu.OnThreadUpdateDone = [&form](nu::TNetUpdate&) { form.NetUpdateThreadUpdateDone(); };
    nu.OnAppRestart = [&form](nu::TNetUpdate&, bool& allow) { form.NetUpdateAppRestart(allow); };
    nu.OnAppDoClose = [&form](nu::TNetUpdate&) { form.NetUpdateAppDoClose(); };
    form.hooks().startApplicationUpdate = [this](const std::string& url) {
        engine_.URL = url;
        engine_.StartThreadedUpdate();
    };
}

}  // namespace zeph::app
