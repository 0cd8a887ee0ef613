/*
 * Refills the tray menu with one action per item, each starting its dictionary through the start
 * callback.
 */
#include "app/tray_menu.h"

#include "app/qt_strings.h"

#include <QAction>
#include <QMenu>

namespace zeph::app {

void RebuildTrayMenu(QMenu* menu, const std::vector<TrayItem>& items, const StartDictionary& start)
{
    if (!menu) return;
    menu->clear();
    menu->setToolTipsVisible(true);
    for (const TrayItem& item : items) {
        // "&" in a name is shown as written, not taken for an accelerator.
        QString shown = item.caption;
        shown.replace("&", "&&");
        QAction* a = menu->addAction(item.icon, shown);
        a->setToolTip(item.path);
        a->setStatusTip(item.path);
        a->setData(item.caption);
        // Path comes from the tooltip and the unescaped caption from data; start is captured by
        // value, so it outlives the caller's copy.
        QObject::connect(a, &QAction::triggered, menu, [a, start] {
            if (start) start(toStd(a->toolTip()), toStd(a->data().toString()));
        });
    }
}

}  // namespace zeph::app
