// The two fonts of the settings page between the window's Qt widgets and the property saver's
// stored form.
#pragma once

#include "desktop/font_settings.h"
#include "platform/prompter.h"

#include <QFont>

class QWidget;

namespace zeph::app {

// The face when the system has it; else the desktop's own sans-serif, or its monospace for a
// fixed-pitch face, rather than the stand-in fontconfig would pick for the missing name.
QFont availableFont(const QString& family, bool fixedPitch = false);
QFont toQFont(const FontSpec& stored);
// The dialog's choice over the stored font: face, size and styles from the QFont; colour,
// character set and pitch stay as they were.
FontSpec fromQFont(const QFont& font, const FontSpec& before);
// The colour of a stored font; the system colours map to the palette's text colour.
QColor fontColor(const FontSpec& stored, const QWidget* w);

class FontBinding {
public:
    // window: the main window holding ctSampleCaptionFont, ctSampleDataFont, lblPopis, edData;
    // prompter: the font dialog and the error report.
    FontBinding(QWidget* window, Prompter& prompter);

    // Before FormCreate: load the stored fonts and give them to the buttons and previews.
    // A bad value reaches the error report; the rest still applies.
    void LoadProperties();
    // The font buttons: dialog, apply, SaveProperties and SaveStorage at once.
    void chooseFont(bool captionFont);
    // Gives the fonts to the buttons, the previews and (caption font) the whole window.
    void apply();

    desk::FontSettings& settings() { return settings_; }

private:
    QWidget* window_;
    Prompter& prompter_;
    desk::FontSettings settings_;
};

}  // namespace zeph::app
