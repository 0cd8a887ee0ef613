/*
 * Puts a DictionaryPage into the window's dictionary page widget and connects the window's hooks
 * for the dictionary count, restoring the default list and focusing the list to it.
 */
#include "app/dictionary_part.h"

#include "app/dictionary_page.h"
#include "app/formcontrol.h"

#include <QVBoxLayout>

namespace zeph::app {

DictionaryPart::DictionaryPart(TFormControl& form)
    : page_(new DictionaryPage(form.prompter(), form.trayMenu(), [&form] { return form.databaseFolderText(); }, form.dictPage()))
{
    auto* lay = new QVBoxLayout(form.dictPage());
    // Zero margins let the page fill its host widget.
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page_);

    WindowHooks& hooks = form.hooks();
    hooks.dictionaryCount = [this] { return int(page_->list().items().size()); };
    hooks.restoreDictionaryList = [this](bool silent) { page_->RestoreDictionaryList(silent); };
    hooks.focusDictionaryList = [this] { page_->focusList(); };
}

}  // namespace zeph::app
