#include "app/app_identity.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>

namespace zeph::app {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QString path = QString(":/icons/%1/%2.png").arg(kAppId).arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

void setAppIdentity()
{
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(kAppId);
}

}  // namespace zeph::app
