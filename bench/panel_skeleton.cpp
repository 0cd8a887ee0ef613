// The floor of the start-up benchmark's memory: the panel's first page as bare widgets (tabs,
// list, buttons, label; no logic) shown after one value has been read from the user's hive.
// Anything that shows this window with settings from the hive needs at least this much.
#include "config/product.h"
#include "platform/registry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    zeph::configurePlatform();
    QApplication app(argc, argv);
    QWidget w;
    auto key = zeph::reg::Key::open(zeph::reg::Root::CurrentUser, "Software\\Varnholt\\Zephlon8\\Control", true);
    w.setWindowTitle(QString::fromStdString(key->getText("FirstStart").value_or("Zephlon 8")));
    auto* root = new QVBoxLayout(&w);
    auto* tabs = new QTabWidget;
    auto* first = new QWidget;
    auto* grid = new QHBoxLayout(first);
    auto* list = new QVBoxLayout;
    list->addWidget(new QListWidget);
    list->addWidget(new QLabel(QString::fromUtf8("Databáze:")));
    grid->addLayout(list);
    auto* side = new QVBoxLayout;
    for (const char* b : {"Obnovit", "Spustit!", "Přidat", "Odebrat", "Vlastnosti...", "Zástupce na plochu"})
        side->addWidget(new QPushButton(QString::fromUtf8(b)));
    side->addStretch();
    grid->addLayout(side);
    tabs->addTab(first, QString::fromUtf8("Slovníky"));
    tabs->addTab(new QWidget, QString::fromUtf8("Aktualizace"));
    tabs->addTab(new QWidget, QString::fromUtf8("Nastavení"));
    root->addWidget(tabs);
    auto* bottom = new QHBoxLayout;
    for (const char* b : {"Nápověda", "O aplikaci...", "Zavřít"}) bottom->addWidget(new QPushButton(QString::fromUtf8(b)));
    root->addLayout(bottom);
    w.setFixedSize(592, 389);
    w.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
