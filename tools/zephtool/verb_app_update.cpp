// zephtool app-update [--url URL] [--yes|--no] [--log FILE]: one run of the application update
// engine, configured as the control panel configures it, without a window. Every status goes to
// stdout as "[number] text (StatusCode, ErrCode)", and so does every prompt; questions are
// answered by the flag (yes when none is given). When components were fetched, the hand-off
// follows as in the window: the updater helper waits for zephtool to end, installs them into the
// current folder and starts the application that the control file names.
#include "console_prompter.h"
#include "options.h"
#include "verb.h"

#include "config/product.h"
#include "config/updatesite.h"
#include "netupdate/netupdate.h"
#include "netupdate/updater_image.h"

#include <cstdio>

namespace {

using namespace zeph;

// Statuses by number: ReportStatus knows it, OnStatus only sees the text.
class ConsoleNetUpdate : public nu::TNetUpdate {
public:
    void ReportStatus(int32_t resId, const std::string& param, int32_t statusCode, int32_t errCode) override
    {
        if (isFailure(resId)) failed_ = true;
        currentId_ = resId;
        TNetUpdate::ReportStatus(resId, param, statusCode, errCode);
        currentId_ = 0;
    }
    void print(const std::string& text, int32_t statusCode, int32_t errCode)
    {
        // Internet errors bypass ReportStatus and carry no number.
        std::string id = currentId_ ? std::to_string(currentId_) : "-";
        std::printf("[%s] %s (%d, %d)\n", id.c_str(), text.c_str(), statusCode, errCode);
        std::fflush(stdout);
    }

    // A run that could not reach the server, found or trusted no control file, or could not fetch,
    // unpack or hand over what it needed: scripts get the tool's failure code.
    bool failed() const { return failed_; }

private:
    static bool isFailure(int32_t resId)
    {
        switch (resId) {
        case 922: case 924: case 925: case 927: case 946: case 947: case 950: case 953: case 957:
        case 972: case 973: case 974: case 975:  // refused by the trusted key
            return true;
        default:
            return false;
        }
    }
    int32_t currentId_ = 0;
    bool failed_ = false;
};

struct Args {
    std::string url, log;
    bool yes = true;
};

std::vector<zephtool::Option> options(Args& a)
{
    return {zephtool::value("--url", "URL", a.url), zephtool::flag("--yes", [&a] { a.yes = true; }),
            zephtool::orFlag("--no", [&a] { a.yes = false; }), zephtool::value("--log", "FILE", a.log)};
}

std::string usage()
{
    Args none;
    return zephtool::synopsis("app-update", options(none));
}

int runAppUpdate(const std::vector<std::string>& args)
{
    Args a;
    if (zephtool::parseOptions(args, options(a))) return zephtool::fail("usage: zephtool " + usage());
    zephtool::ConsolePrompter prompter(stdout, {.goOn = a.yes});
    ConsoleNetUpdate nu;
    nu::ApplyControlPanelSettings(nu);
    nu.URL = a.url.empty() ? site::controlFileUrl(updateServer()) : a.url;
    if (!a.log.empty()) {
        nu.Logging = true;
        nu.SetLogFileName(a.log);
    }
    nu.prompter = &prompter;
    nu.OnStatus = [&nu](nu::TNetUpdate&, const std::string& text, int32_t code, int32_t err) { nu.print(text, code, err); };
    nu.OnFileDownloaded = [](nu::TNetUpdate&, const std::string& file) { std::printf("<downloaded> %s\n", file.c_str()); };
    nu.UpdaterHelperResource = nu::UpdaterImage();
    bool handedOver = false;
    nu.OnAppDoClose = [&handedOver](nu::TNetUpdate&) { handedOver = true; };
    nu.RunUpdate(false);
    if (handedOver) std::printf("<restart> the updater helper installs the components once zephtool has ended\n");
    return nu.failed() ? zephtool::ExitIo : zephtool::ExitOk;
}

zephtool::ZephtoolVerb verb("app-update", usage(), runAppUpdate,
                            "Runs the application update once without a window; statuses and prompts go to stdout,\n"
                            "questions are answered yes, or no with --no. When program files were fetched, the\n"
                            "updater helper waits until zephtool has ended, installs them into the current folder\n"
                            "and starts the application that the update control file names.");

}  // namespace
