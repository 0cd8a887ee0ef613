#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zeph::app {

bool loadQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // The panel speaks Czech whatever the locale (C.UTF-8 included), and so do Qt's own dialogs.
    // "qt_cs" bundles qtbase and the other modules' catalogues.
    if (translator->load(QLocale(QLocale::Czech, QLocale::Czechia), "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

}  // namespace zeph::app
