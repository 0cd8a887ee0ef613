#include "app/app_identity.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace zeph::app {

namespace {

// Decoding every size of the icon cost a tenth of the start-up, for images that an offscreen
// or tray-less session never shows: a file is read when a pixmap of its size is first asked for.
// The files are read as PNG by name: a reader left to guess the format would first load every
// image format plugin to ask it.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::vector<std::pair<QString, int>> files) : files_(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (!plain(mode, state)) return loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
        const QPixmap p = plainPixmap(rect.size());
        QRect target(QPoint(), p.size());
        target.moveCenter(rect.center());
        painter->drawPixmap(target, p);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (!plain(mode, state)) return loaded().actualSize(size, mode, state);
        if (files_.empty() || size.isEmpty()) return {};
        const int side = fileFor(size).second;
        return QSize(side, side).boundedTo(size);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (!plain(mode, state)) return loaded().pixmap(size, mode, state);
        return plainPixmap(size);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        if (!plain(mode, state)) return loaded().pixmap(size, scale, mode, state);
        QPixmap p = plainPixmap(size * scale);
        p.setDevicePixelRatio(scale);
        return p;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (!plain(mode, state)) return loaded().availableSizes(mode, state);
        // The window system copies every size offered here into the window's icon property at
        // the first show: the large pictures (half a megabyte decoded) would lie there unused,
        // as docks and switchers take them from the installed theme icon of the desktop entry.
        // A larger pixmap asked for by size still comes from its own file.
        QList<QSize> sizes;
        for (const auto& file : files_)
            if (file.second <= kLargestOfferedSize) sizes.append(QSize(file.second, file.second));
        return sizes;
    }
    bool isNull() override { return files_.empty(); }
    QString key() const override { return QStringLiteral("zeph-deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(files_); }

private:
    static constexpr int kLargestOfferedSize = 64;

    static bool plain(QIcon::Mode mode, QIcon::State state) { return mode == QIcon::Normal && state == QIcon::Off; }
    static QPixmap readPng(const QString& path)
    {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    }

    // The smallest file at least as large as asked for, else the largest (files_ is ascending).
    const std::pair<QString, int>& fileFor(const QSize& size) const
    {
        const int wanted = std::max(size.width(), size.height());
        for (const auto& file : files_)
            if (file.second >= wanted) return file;
        return files_.back();
    }

    // Never larger than asked for, as a pixmap of an icon.
    QPixmap plainPixmap(const QSize& size)
    {
        if (files_.empty() || size.isEmpty()) return {};
        const auto& file = fileFor(size);
        QPixmap& p = read_[file.first];
        if (p.isNull()) p = readPng(file.first);
        if (p.isNull() || (p.width() <= size.width() && p.height() <= size.height())) return p;
        return p.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    // The other modes and states (a disabled look, say) as Qt derives them from every size.
    const QIcon& loaded()
    {
        if (icon_.isNull())
            for (const auto& file : files_) icon_.addPixmap(readPng(file.first));
        return icon_;
    }

    std::vector<std::pair<QString, int>> files_;
    std::map<QString, QPixmap> read_;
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
