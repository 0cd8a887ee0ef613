// A Prompter for tests: records every prompt and answers from a queue.
#pragma once

#include "platform/prompter.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace zeph::test {

struct RecordedPrompt {
    // "message", "error", "openFiles", "folder", "font", "login", "html", "text", "busy" (shown) and
    // "busy ended" (the notice went)
    std::string kind;
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

class ScriptedPrompter : public Prompter {
public:
    // Answers for message(), in order; when empty, the first button of the box (Ok / Yes...).
    std::deque<Answer> answers;
    std::deque<std::vector<std::string>> files;   // for openFiles
    std::deque<std::string> folders;               // for chooseFolder ("" = cancelled)
    std::deque<std::optional<FontSpec>> fonts;     // for chooseFont
    // For chooseFont ahead of the queue: the choice made over the font offered.
    std::function<std::optional<FontSpec>(const FontSpec& offered)> fontChoice;
    std::deque<std::optional<LoginRequest>> logins;  // for login: nullopt = cancelled
    std::deque<bool> htmlResults;                  // for showHtml (default true)
    std::deque<bool> textResults;                  // for showText (default true)
    std::vector<RecordedPrompt> prompts;

    Answer message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons) override;
    void showError(const std::string& text) override;
    // Recorded as "action" with the action's text appended to the caption after " | "; the
    // action is taken when the next answer is Yes.
    bool messageWithAction(const std::string& caption, const std::string& text, Icon icon, const std::string& action) override;
    std::vector<std::string> openFiles(const FileDialogRequest& r) override;
    std::string chooseFolder(const std::string& title, const std::string& folder) override;
    std::optional<FontSpec> chooseFont(const FontSpec& current) override;
    bool login(LoginRequest& r) override;
    bool showHtml(const std::string& url, const std::string& options) override;
    bool showText(const TextDialogRequest& r) override;
    std::unique_ptr<BusyNotice> showBusy(const std::string& caption, const std::string& message) override;
    // Runs when a busy notice is shown and when it goes (before it is recorded as gone).
    std::function<void(bool shown)> onBusy;

    // Texts of the recorded prompts of one kind, in order.
    std::vector<std::string> texts(const std::string& kind = "message") const;
};

}  // namespace zeph::test
