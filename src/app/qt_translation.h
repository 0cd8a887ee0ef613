// Qt's own texts (standard buttons, file and font dialogs) in the user's language.
#pragma once

class QCoreApplication;

namespace zeph::app {

// Installs Qt's Czech translations, whatever the locale, when the system has them; false otherwise
// (the window's own texts are Czech either way).
bool loadQtTranslations(QCoreApplication& app);

}  // namespace zeph::app
