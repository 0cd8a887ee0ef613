// The page "Nastavení": the panel's behaviour, the update reminder, the two fonts and the
// database folder.
#pragma once

#include "app/window_hooks.h"
#include "config/settings.h"
#include "platform/prompter.h"

#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zeph::app {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // ask: the window's prompter at the time of asking; hooks: the window's, filled by its parts.
    SettingsPage(std::function<Prompter&()> ask, const WindowHooks& hooks, QWidget* parent = nullptr);

    static constexpr int kMinCheckPeriod = 7;  // the reminder's period in days, as its spin box allows
    static constexpr int kMaxCheckPeriod = 360;

    bool isBuilt() const { return ctMinimize != nullptr; }
    // Makes the controls, showing s (emits built); nothing when they are there.
    void ensureBuilt(const ControlSettings& s);
    void showSettings(const ControlSettings& s);
    // s with what the controls hold; s as it is until they are built.
    void collect(ControlSettings& s) const;
    void setLastChecked(const std::string& date);
    // The previews take the fonts of their buttons again.
    void refreshPreviews();

signals:
    void built();

private:
    void build();
    void ctChangeFolderButtonClick();
    void OtevritUmOnClick();
    void ctRunOnStartupClick();

    std::function<Prompter&()> ask_;
    const WindowHooks& hooks_;
    QCheckBox* ctMinimize = nullptr;
    QCheckBox* ctRunOnStartup = nullptr;
    QCheckBox* ctCheckForUpdates = nullptr;
    QSpinBox* ctCheckPeriodNumber = nullptr;
    QLabel* ctLastChecked = nullptr;
    QPushButton* ctSampleCaptionFont = nullptr;
    QPushButton* ctSampleDataFont = nullptr;
    QLabel* lblPopis = nullptr;
    QLineEdit* edData = nullptr;
    QLineEdit* ctDatabaseFolder = nullptr;
};

}  // namespace zeph::app
