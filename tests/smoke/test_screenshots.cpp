// Pictures of the control panel under a real X server with a window manager and a tray host, in
// the build tree (build/screenshots) for a person to look at: the message box, the three pages,
// the help topic of each page and a text pop-up, the About box and the font dialog, at 96 dpi, with QT_FONT_DPI=120 and with a 14 pt
// caption font. Not compared by pixels; what is checked
// is that each picture is there and shows a window, not an empty screen.
#include "config/product.h"
#include "desktop/font_settings.h"
#include "support/test_env.h"
#include "support/x_display.h"

#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace zeph;
using namespace zeph::test;

namespace {

const char* const kPictures[] = {"message-box",  "question",     "page-dictionaries", "page-updates",
                                 "page-settings", "help-dictionaries", "help-updates", "help-settings",
                                 "help-popup",   "screen",       "about",             "font-dialog"};

// More than a handful of colours: something was drawn there.
size_t coloursIn(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace

TEST(Screenshots, FirstStartPagesAboutBoxAndMessageBox)
{
    if (!XDisplay::available()) GTEST_SKIP() << "Xvfb, xdotool, openbox or trayer missing";
    XDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string out = binDir() + "/../screenshots";
    std::filesystem::create_directories(out);

    // The third run with a 14 pt "Popisky" font: the window grows, nothing is cut.
    for (auto [dpi, captionPt, suffixText] : {std::tuple{"96", 0, "-96dpi"}, {"120", 0, "-120dpi"}, {"96", 14, "-14pt"}}) {
        SCOPED_TRACE(suffixText);
        IsolatedHome home;  // a first start each time: the list is empty
        ScopedEnv fontDpi("QT_FONT_DPI", dpi);
        if (captionPt) {
            desk::FontSettings fonts;
            fonts.Load();
            fonts.captionFont.sizePt = captionPt;
            fonts.Save();
        }
        const std::string folder = commonDocuments() + "ZephDict/";
        for (auto [file, name, lang] : {std::tuple{"angl.di8", "Anglicko-český", "0"}, {"nem.di8", "Německo-český", "1"},
                                        {"rus.di8", "Rusko-český technický", "3"}}) {
            std::filesystem::create_directories(folder);
            auto r = run({binDir() + "/make-di8", folder + file, std::string("Name=") + name,
                          std::string("LangCombination=") + lang});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const std::string suffix = suffixText;
        for (const char* name : kPictures)
            std::filesystem::remove(out + "/" + name + suffix + ".png");
        auto r = run({binDir() + "/screenshot-panel", out, suffix}, "", 120000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const char* name : kPictures) {
            const std::string file = out + "/" + name + suffix + ".png";
            QImage image(QString::fromStdString(file));
            ASSERT_FALSE(image.isNull()) << file;
            EXPECT_GE(image.width(), 200) << file;
            EXPECT_GE(image.height(), 60) << file;
            EXPECT_GT(coloursIn(image), 8u) << file;
        }
    }
}
