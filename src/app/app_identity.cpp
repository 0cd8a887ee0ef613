#include "app/app_identity.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>

#include <utility>
#include <vector>

namespace zeph::app {

namespace {

// Decoding every size of the icon cost a tenth of the start-up, for images that an offscreen
// or tray-less session never shows: the files are read when a pixmap is first asked for.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::vector<std::pair<QString, int>> files) : files_(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return loaded().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (mode != QIcon::Normal || state != QIcon::Off) return loaded().availableSizes(mode, state);
        QList<QSize> sizes;
        for (const auto& file : files_) sizes.append(QSize(file.second, file.second));
        return sizes;
    }
    bool isNull() override { return files_.empty(); }
    QString key() const override { return QStringLiteral("zeph-deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(files_); }

private:
    const QIcon& loaded()
    {
        if (icon_.isNull())
            for (const auto& [path, size] : files_) icon_.addFile(path, QSize(size, size));
        return icon_;
    }

    std::vector<std::pair<QString, int>> files_;
    QIcon icon_;
};

}  // namespace

QIcon applicationIcon()
{
    std::vector<std::pair<QString, int>> files;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QString path = QString(":/icons/%1/%2.png").arg(kAppId).arg(size);
        if (QFile::exists(path)) files.emplace_back(path, size);
    }
    if (files.empty()) return QIcon();
    return QIcon(new DeferredIconEngine(std::move(files)));
}

void setAppIdentity()
{
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(kAppId);
}

}  // namespace zeph::app
