// The window's Prompter: every message box and dialog of the window and of the subsystems it
// hosts (the update engine's login, page and text dialogs included), with Qt.
#pragma once

#include "platform/prompter.h"

class QWidget;

namespace zeph::app {

class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* owner) : owner_(owner) {}
    Answer message(const std::string& caption, const std::string& text, Icon icon, Buttons buttons) override;
    bool messageWithAction(const std::string& caption, const std::string& text, Icon icon, const std::string& action) override;
    void showError(const std::string& text) override;
    std::vector<std::string> openFiles(const FileDialogRequest& r) override;
    std::string chooseFolder(const std::string& title, const std::string& folder) override;
    std::optional<FontSpec> chooseFont(const FontSpec& current) override;
    bool login(LoginRequest& r) override;
    bool showHtml(const std::string& url, const std::string& options) override;
    bool showText(const TextDialogRequest& r) override;
    // 300 by 170, not modal, the caption as its title, a busy bar and below it the message.
    std::unique_ptr<BusyNotice> showBusy(const std::string& caption, const std::string& message) override;

private:
    QWidget* owner_;
};

// "Soubory slovníků (*.di8)|*.di8" -> "Soubory slovníků (*.di8)" for Qt's file dialogs.
std::string qtFilter(const std::string& windowsFilter);

}  // namespace zeph::app
