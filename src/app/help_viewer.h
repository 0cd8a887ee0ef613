// The help window of this platform: shows the topics of a compiled help file (read with
// libmspack) in a Qt window with its contents and keyword index beside them, and its text
// pop-ups beside the control that asked. It is the viewer behind the help bridge.
#pragma once

#include "desktop/chm_file.h"
#include "desktop/help_bridge.h"
#include "platform/prompter.h"

#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;
class QUrl;
class QWidget;

namespace zeph::app {

class ChmHelpViewer : public desk::HelpViewer {
public:
    explicit ChmHelpViewer(Prompter* errors) : errors_(errors) {}
    ~ChmHelpViewer() override;

    bool htmlHelp(const std::string& file, unsigned command, const desk::HelpData& data,
                  const desk::HHPopup* popup) override;
    // The older help format has no viewer here.
    bool winHelp(const std::string& file, unsigned command, const desk::HelpData& data) override;

    // What shows now, for tests.
    QWidget* window() const;
    QTextBrowser* browser() const;
    QTreeWidget* contents() const;
    QListWidget* index() const;
    QWidget* popup() const;
    std::string currentTopic() const { return topic_; }
    std::string currentFile() const { return chmPath_; }

private:
    void ensureWindow();
    void fillNavigation();
    void showTopic(const std::string& topic);
    void linkClicked(const QUrl& url);

    Prompter* errors_;
    QPointer<QWidget> window_;
    QTextBrowser* browser_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    QLineEdit* indexFilter_ = nullptr;
    QListWidget* index_ = nullptr;
    QPointer<QLabel> popup_;
    std::unique_ptr<desk::ChmFile> chm_;
    std::string chmPath_;
    std::string topic_;
};

}  // namespace zeph::app
