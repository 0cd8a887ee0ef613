// zephtool's one prompter: prints every prompt on the verb's stream and answers by the kind of
// question, as the verb's flags say, never by reading its text.
#pragma once

#include "platform/prompter.h"

#include <cstdio>

namespace zephtool {

class ConsolePrompter : public zeph::Prompter {
public:
    struct Answers {
        // Questions whose Yes (or OK) lets the operation go on; also whether a licence is accepted.
        bool goOn = true;
        // Questions whose Yes stops the operation.
        bool stop = false;
    };
    ConsolePrompter(std::FILE* out, Answers answers) : out_(out), answers_(answers) {}

    // Message boxes shown so far.
    int shown() const { return shown_; }

    zeph::Answer message(const std::string& caption, const std::string& text, zeph::Icon icon,
                         zeph::Buttons buttons) override;
    zeph::Answer stopQuestion(const std::string& caption, const std::string& text, zeph::Icon icon) override;
    void showError(const std::string& text) override;  // "zephtool: text" on stderr
    bool login(zeph::LoginRequest& r) override;         // nothing can be entered: refused
    bool showHtml(const std::string& url, const std::string& options) override;
    bool showText(const zeph::TextDialogRequest& r) override;
    // "<busy> caption: message" while a program runs.
    std::unique_ptr<zeph::BusyNotice> showBusy(const std::string& caption, const std::string& message) override;

private:
    zeph::Answer box(const std::string& text, zeph::Buttons buttons, zeph::Answer answer);
    void print(const std::string& text);

    std::FILE* out_;
    Answers answers_;
    int shown_ = 0;
};

}  // namespace zephtool
