#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zeph::app {

bool loadQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // "qt_<lang>" bundles qtbase and the other modules' catalogues.
    if (translator->load(QLocale(), "qt", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

}  // namespace zeph::app
