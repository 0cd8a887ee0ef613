/*
 * A Prompter that records each call as a RecordedPrompt and then answers from the queue kept for
 * that kind of call. When that queue is empty it falls back to a fixed default. Tests fill the
 * public queues before acting and read prompts, or texts of one kind, afterwards. A busy notice is
 * recorded twice: once when shown and once when the returned object is destroyed. onBusy runs each
 * time.
 */
#include "support/scripted_prompter.h"

namespace zeph::test {

// Shares the answers queue with message(), so the two kinds of call take answers in the order they
// happen.
bool ScriptedPrompter::messageWithAction(const std::string& caption, const std::string& text, Icon icon,
                                         const std::string& action)
{
    prompts.push_back({"action", caption + " | " + action, text, icon, Buttons::Ok});
    // An empty queue means the action is not taken, unlike message(), which then answers with the
    // box's first button.
    if (answers.empty()) return false;
    Answer a = answers.front();
    answers.pop_front();
    return a == Answer::Yes;
}

Answer ScriptedPrompter::message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons)
{
    prompts.push_back({"message", caption, text, icon, buttons});
    if (!answers.empty()) {
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // The default is the first button of the box; for example, YesNoCancel gives Yes and
    // AbortRetryIgnore gives Abort.
    switch (buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel: return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return Answer::Yes;
    case Buttons::RetryCancel: return Answer::Retry;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
    }
    // Reached only for a Buttons value outside the cases listed.
    return Answer::Ok;
}

void ScriptedPrompter::showError(const std::string& text)
{
    // Errors take no answer from any queue.
    prompts.push_back({"error", "", text, Icon::Error, Buttons::Ok});
}

std::vector<std::string> ScriptedPrompter::openFiles(const FileDialogRequest& r)
{
    // The folder and filter are joined into text with "|" so a test can check both in one string;
    // an empty queue answers like a cancel, with no files.
    prompts.push_back({"openFiles", r.title, r.folder + "|" + r.filter, Icon::None, Buttons::OkCancel});
    if (files.empty()) return {};
    auto f = files.front();
    files.pop_front();
    return f;
}

std::string ScriptedPrompter::chooseFolder(const std::string& title, const std::string& folder)
{
    prompts.push_back({"folder", title, folder, Icon::None, Buttons::OkCancel});
    if (folders.empty()) return "";
    std::string f = folders.front();
    folders.pop_front();
    return f;
}

std::optional<FontSpec> ScriptedPrompter::chooseFont(const FontSpec& current)
{
    // Only the offered font's name is recorded, as the text.
    prompts.push_back({"font", "", current.name, Icon::None, Buttons::OkCancel});
    // When fontChoice is set, it decides and the fonts queue is left untouched.
    if (fontChoice) return fontChoice(current);
    if (fonts.empty()) return std::nullopt;
    auto f = fonts.front();
    fonts.pop_front();
    return f;
}

bool ScriptedPrompter::login(LoginRequest& r)
{
    // The user name offered is recorded before the scripted answer overwrites it.
    prompts.push_back({"login", r.caption, r.user, Icon::None, Buttons::OkCancel});
    if (logins.empty()) return false;
    auto l = logins.front();
    logins.pop_front();
    // A queued nullopt cancels and leaves r unchanged; otherwise only user and password are copied
    // from the queued request.
    if (!l) return false;
    r.user = l->user;
    r.password = l->password;
    return true;
}

bool ScriptedPrompter::showHtml(const std::string& url, const std::string& options)
{
    prompts.push_back({"html", options, url, Icon::None, Buttons::Ok});
    if (htmlResults.empty()) return true;
    bool b = htmlResults.front();
    htmlResults.pop_front();
    return b;
}

bool ScriptedPrompter::showText(const TextDialogRequest& r)
{
    // A licence text is recorded with YesNo, so tests can tell it from a plain text box.
    prompts.push_back({"text", r.caption, r.text, Icon::None, r.licence ? Buttons::YesNo : Buttons::Ok});
    if (textResults.empty()) return true;
    bool b = textResults.front();
    textResults.pop_front();
    return b;
}

namespace {

// Holds a reference to its prompter, so the notice must be destroyed before the ScriptedPrompter
// it came from.
struct RecordedBusy : BusyNotice {
    ScriptedPrompter& owner;
    std::string caption, message;
    RecordedBusy(ScriptedPrompter& o, std::string c, std::string m) : owner(o), caption(std::move(c)), message(std::move(m)) {}
    ~RecordedBusy() override
    {
        // onBusy(false) runs before the "busy ended" record is added, so the callback still sees
        // the notice as shown in prompts.
        if (owner.onBusy) owner.onBusy(false);
        owner.prompts.push_back({"busy ended", caption, message, Icon::None, Buttons::Ok});
    }
};

}  // namespace

std::unique_ptr<BusyNotice> ScriptedPrompter::showBusy(const std::string& caption, const std::string& message)
{
    prompts.push_back({"busy", caption, message, Icon::None, Buttons::Ok});
    if (onBusy) onBusy(true);
    // The notice ends only when the caller drops this object.
    return std::make_unique<RecordedBusy>(*this, caption, message);
}

std::vector<std::string> ScriptedPrompter::texts(const std::string& kind) const
{
    std::vector<std::string> out;
    // For example, texts("error") gives the text of each showError call in order.
    for (auto& p : prompts)
        if (p.kind == kind) out.push_back(p.text);
    return out;
}

}  // namespace zeph::test
