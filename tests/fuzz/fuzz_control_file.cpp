// The update control file (update.inf) as the server sends it: every key the engine reads, the
// file list, and the update conditions, with the directory macros pointing into a scratch
// folder. Local files outside that folder are never looked at.
#include "fuzz_support.h"
#include "netupdate/control_file.h"
#include "netupdate/netupdate.h"
#include "platform/files.h"

#include <string>

using namespace zeph;
using namespace zeph::nu;

namespace {

// Two hooks are replaced. Macro names map into the scratch root: BOTH expands into two more
// macros, and SELF names itself, so expansion ends only by the engine's own limit. Version checks
// are refused for any local file outside the root before the engine's own check runs.
class FuzzedRun : public TNetUpdate {
public:
    explicit FuzzedRun(std::string root) : root_(std::move(root)) {}

    void ConvertPrefix(const std::string& name, std::string& dir) override
    {
        if (name == "APP") dir = root_ + "/app";
        else if (name == "TMP") dir = root_ + "/tmp";
        else if (name == "BOTH") dir = "{APP}\\{TMP}";  // expands further
        else if (name == "SELF") dir = "{SELF}";        // would never end without a limit
        else dir.clear();
    }

    bool IsNewVersion(std::string& newVersion, std::string& localFile, int32_t newCheckSum, int32_t newSize) override
    {
        // The slash after the root keeps a sibling such as "controlX/app" from matching the prefix
        // of "control". A path like "/etc/passwd" returns false without being read.
        if (fs::toNative(localFile).rfind(root_ + "/", 0) != 0) return false;
        return TNetUpdate::IsNewVersion(newVersion, localFile, newCheckSum, newSize);
    }

private:
    std::string root_;
};

// These keys are read with no language suffix. WhatsNewFile and EulaFile are read per language
// further down.
const ControlKey* const kKeys[] = {
    &ck::UpdateSignature, &ck::UpdateDescr, &ck::UpdateDate, &ck::UpdateTime, &ck::UpdateLocalVersion,
    &ck::UpdateUnconditional, &ck::UpdateNewVersion, &ck::UpdateNewSize, &ck::UpdateNewChecksum,
    &ck::CustomValidateMsg, &ck::CustomValidateParam, &ck::CustomProcessMsg, &ck::CustomProcessParam,
    &ck::ActionMsg, &ck::ActionHtmlDlg, &ck::ActionRunBefore, &ck::ActionShowURL, &ck::ActionQuery,
    &ck::ActionUpdateURL, &ck::ActionRunAfter, &ck::WhatsNewCaption, &ck::WhatsNewOkBtn, &ck::WhatsNewCancelBtn,
    &ck::EulaCaption, &ck::EulaOkBtn, &ck::EulaAccept, &ck::EulaNotAccept, &ck::AppUpdate, &ck::AppName,
    &ck::AppParam, &ck::AppComps, &ck::AppSilentRestart, &ck::FilesCount,
};

// Each key goes to the reader for its value type, and the result is dropped; only the reading
// itself must not fault. A Version key's text is also parsed, as the engine would parse it.
void readKey(const FuzzedRun& run, const ControlKey& k, const std::string& suffix)
{
    const ControlFile& cf = run.Control;
    switch (k.type) {
    case ValueType::Integer:
    case ValueType::Checksum:
    case ValueType::Size: cf.integer(k, suffix); break;
    case ValueType::Flag: cf.flag(k, suffix); break;
    case ValueType::Presence: cf.presence(k, suffix); break;
    case ValueType::Message: cf.message(k, suffix); break;
    case ValueType::Version: ParseVersion(cf.text(k, suffix)); break;
    default: cf.text(k, suffix); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Each fresh folder wipes the last run's files. The program file gives the APP macro a real
    // file to find.
    const std::string root = fuzz::freshFolder("control");
    fuzz::freshFolder("control/app");
    fuzz::writeBytes(root + "/app/program", "#!/bin/sh\n", 10);

    FuzzedRun run(root);
    // The parsed file must be in place before any key, condition or file list is read from it.
    run.Control = ControlFile::parse(bytes);
    for (const ControlKey* k : kKeys) readKey(run, *k, "");
    for (const char* language : {"", "CZ", "EN"}) {
        run.Control.text(ck::WhatsNewFile, language);
        run.Control.text(ck::EulaFile, language);
    }
    run.Control.appUpdate();

    run.EvaluateUpdateConditions();
    run.ReadFileList();
    // The file list can hold at most one entry more than the parsed document has entries.
    FUZZ_CHECK(run.FileList.size() <= run.Control.document().all().size() + 1,
               std::to_string(run.FileList.size()) + " entries");
    for (TFileDescription& e : run.FileList) {
        run.ParseControlDateTime(e.NewDate, e.NewTime);
        run.IsNewVersion(e.NewVersion, e.LocalVersion, e.NewCheckSum, e.NewSize);
        // A target folder is empty or ends in a separator, so a file name can be appended to it
        // directly.
        FUZZ_CHECK(e.TargetDir.empty() || e.TargetDir.back() == '\\' || e.TargetDir.back() == '/', e.TargetDir);
    }
    return 0;
}
