// The pages behind the first tab get their controls when first needed.
#pragma once

#include <QWidget>

namespace zeph::app {

// Controls added to a page already on screen would show one pass of the event loop later, after
// the page was painted empty; built while the page is hidden, they show with it.
template <typename Build>
void buildOutOfSight(QWidget* page, Build build)
{
    const bool seen = page->isVisible();
    if (seen) page->hide();
    build();
    if (seen) page->show();
}

}  // namespace zeph::app
