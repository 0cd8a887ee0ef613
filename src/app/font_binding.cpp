#include "app/font_binding.h"

#include "app/qt_strings.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <utility>

namespace zeph::app {

namespace {

// The face to use for a family: its own name, or the desktop's face with a style hint.
struct Face {
    QString family;
    bool hinted = false;
    QFont::StyleHint hint = QFont::AnyStyle;
};

Face resolveFace(const QString& family, bool fixedPitch)
{
    if (QFontDatabase::hasFamily(family)) return {family};
    static const char* const monospaced[] = {"Courier", "Console", "Mono", "Fixedsys", "Terminal"};
    for (const char* m : monospaced) fixedPitch = fixedPitch || family.contains(QLatin1String(m), Qt::CaseInsensitive);
    QFont f = QFontDatabase::systemFont(fixedPitch ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // Only the face is taken, by the name of the face really used (a bare desktop names only
    // "Sans Serif", which the font dialog cannot offer in bold): size and styles are the caller's.
    return {QFontInfo(f).family(), true, fixedPitch ? QFont::TypeWriter : QFont::SansSerif};
}

}  // namespace

// Each answer takes fontconfig a substitution pass and a font match; the window asks for the
// same few faces several times while it is built, and Qt's font list stays as it was loaded
// for the program's life, so the answers do too. Names are kept, not fonts: a QFont must not
// outlive the application.
QFont availableFont(const QString& family, bool fixedPitch)
{
    static std::map<std::pair<QString, bool>, Face> known;
    auto key = std::make_pair(family, fixedPitch);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, resolveFace(family, fixedPitch)).first;
    QFont font(it->second.family);
    if (it->second.hinted) font.setStyleHint(it->second.hint);
    return font;
}

QFont toQFont(const FontSpec& stored)
{
    QFont f = availableFont(toQ(stored.name), stored.pitch == 2);
    f.setPointSize(stored.sizePt > 0 ? stored.sizePt : 8);
    f.setBold(stored.bold);
    f.setItalic(stored.italic);
    f.setUnderline(stored.underline);
    f.setStrikeOut(stored.strikeOut);
    if (stored.pitch == 2) f.setFixedPitch(true);
    return f;
}

FontSpec fromQFont(const QFont& font, const FontSpec& before)
{
    FontSpec s = before;
    s.name = toStd(font.family());
    int pt = font.pointSize();
    if (pt <= 0 && font.pixelSize() > 0) pt = desk::fontSizeOf(font.pixelSize());
    if (pt > 0) s.sizePt = pt;
    s.bold = font.bold();
    s.italic = font.italic();
    s.underline = font.underline();
    s.strikeOut = font.strikeOut();
    return s;
}

QColor fontColor(const FontSpec& stored, const QWidget* w)
{
    if (stored.color & 0x80000000u) return w ? w->palette().color(QPalette::WindowText) : QColor(Qt::black);
    return QColor(int(stored.color & 0xFF), int((stored.color >> 8) & 0xFF), int((stored.color >> 16) & 0xFF));
}

FontBinding::FontBinding(QWidget* window, Prompter& prompter) : window_(window), prompter_(prompter) {}

void FontBinding::LoadProperties()
{
    try {
        settings_.Load();
    } catch (const std::exception& e) {
        prompter_.showError(e.what());
    }
    apply();
}

void FontBinding::apply()
{
    auto* caption = window_->findChild<QPushButton*>("ctSampleCaptionFont");
    auto* data = window_->findChild<QPushButton*>("ctSampleDataFont");
    auto* popis = window_->findChild<QLabel*>("lblPopis");
    auto* edData = window_->findChild<QLineEdit*>("edData");
    QFont cf = toQFont(settings_.captionFont), df = toQFont(settings_.dataFont);
    window_->setFont(cf);
    if (caption) caption->setFont(cf);
    if (popis) {
        popis->setFont(cf);
        QPalette p = popis->palette();
        p.setColor(QPalette::WindowText, fontColor(settings_.captionFont, window_));
        popis->setPalette(p);
    }
    if (data) data->setFont(df);
    if (edData) {
        edData->setFont(df);
        // The preview's colour is the data font's colour; its background follows the list.
        edData->setStyleSheet(QStringLiteral("color: %1;").arg(fontColor(settings_.dataFont, window_).name()));
    }
}

void FontBinding::chooseFont(bool captionFont)
{
    FontSpec& font = captionFont ? settings_.captionFont : settings_.dataFont;
    auto chosen = prompter_.chooseFont(font);
    if (!chosen) return;
    font = *chosen;
    apply();
    try {
        settings_.Save();
    } catch (const std::exception& e) {
        prompter_.showError(e.what());
    }
}

}  // namespace zeph::app
