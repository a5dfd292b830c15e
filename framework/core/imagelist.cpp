// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/imagelist.h"

#include "framework/util/imageread.h"
#include "framework/core/windowhandles.h"

#include <QtGui/QIconEngine>
#include <QtGui/QPainter>

#include <memory>

namespace {

// Makes its pictures on the first call that needs them and then answers as
// an icon of those pictures would. The pictures are shared by the clones, so
// that every action showing one entry reads its files once.
class TLazyIconEngine : public QIconEngine
{
public:
    struct TSource
    {
        TImageList::TReader read;
        QList<int> sizes;
        QIcon icon;
        bool made = false;
    };

    explicit TLazyIconEngine(std::shared_ptr<TSource> source) : m_source(std::move(source)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // avoid: reading the files to answer, which every action asks when it gets the icon
    bool isNull() override { return m_source->sizes.isEmpty(); }
    QIconEngine *clone() const override { return new TLazyIconEngine(m_source); }
    QString key() const override { return QStringLiteral("TLazyIconEngine"); }

private:
    const QIcon &icon()
    {
        TSource &s = *m_source;
        if (!s.made) {
            s.made = true;
            for (int size : s.sizes) {
                const QImage image = s.read(size);
                if (!image.isNull())
                    s.icon.addPixmap(QPixmap::fromImage(image));
            }
        }
        return s.icon;
    }

    std::shared_ptr<TSource> m_source;
};

} // namespace

QIcon LazyIcon(TImageList::TReader read, const QList<int> &sizes)
{
    auto source = std::make_shared<TLazyIconEngine::TSource>();
    source->read = std::move(read);
    source->sizes = sizes;
    return QIcon(new TLazyIconEngine(std::move(source)));
}

TImageList::TReader PngFilesReader(const QString &pattern)
{
    return [pattern](int size) { return ReadImageOfFormat(pattern.arg(size), "png"); };
}

TImageList::TImageList(int width, int height, QObject *owner)
    : QObject(owner), m_width(width), m_height(height)
{}

int TImageList::Add(const QPixmap &image)
{
    TEntry entry;
    entry.image = image;
    m_entries.append(std::move(entry));
    Q_EMIT Changed();
    return Count() - 1;
}

int TImageList::AddLazy(const QString &name, TReader read, const QList<int> &sizes)
{
    if (const int known = IndexOf(name); known >= 0)
        return known;
    TEntry entry;
    entry.name = name;
    entry.read = std::move(read);
    entry.sizes = sizes;
    m_entries.append(std::move(entry));
    m_names.insert(name, Count() - 1);
    Q_EMIT Changed();
    return Count() - 1;
}

int TImageList::AddPng(const QString &name, const QString &pattern, const QList<int> &sizes)
{
    return AddLazy(name, PngFilesReader(pattern), sizes);
}

void TImageList::Clear()
{
    m_entries.clear();
    m_names.clear();
    Q_EMIT Changed();
}

QString TImageList::Name(int index) const
{
    return index >= 0 && index < Count() ? m_entries[index].name : QString();
}

QPixmap TImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return QPixmap();
    const TEntry &e = m_entries[index];
    if (e.image.isNull() && e.read)
        e.image = QPixmap::fromImage(e.read(m_width));
    return e.image;
}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return QIcon();
    const TEntry &e = m_entries[index];
    if (e.icon.isNull()) {
        if (e.read)
            e.icon = LazyIcon(e.read, e.sizes);
        else if (!e.image.isNull())
            e.icon = QIcon(e.image);
    }
    return e.icon;
}

quintptr TImageList::Handle()
{
    return HandleOf(this);
}

void TImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    const QPixmap image = Image(index);
    if (image.isNull())
        return;
    if (enabled) {
        painter.drawPixmap(x, y, image);
        return;
    }
    painter.drawPixmap(x, y, QIcon(image).pixmap(image.size(), QIcon::Disabled));
}
