// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/imagelist.h"

#include "framework/util/imageread.h"
#include "framework/core/windowhandles.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>

#include <memory>
#include <utility>

namespace {

// Makes its pictures when a call first needs them and then answers as an
// icon of all those pictures would. A pixmap or a size asked at one size
// reads only the picture that such an icon would take for it (the smallest
// not smaller than asked, else the largest: a reader's picture of size n is
// n by n); what else is asked (painting, the sizes, a screen scaled) reads
// them all, as does a picture that is missing or not of its size. The
// pictures are shared by the clones, so that every action showing one entry
// reads each of its files at most once.
class TLazyIconEngine : public QIconEngine
{
public:
    struct TSource
    {
        TImageList::TReader reader;
        QList<int> sizes;
        QList<std::pair<int, QPixmap>> read; // the pictures read so far, by size
        QIcon icon;
        bool made = false; // every size read
    };

    explicit TLazyIconEngine(std::shared_ptr<TSource> source) : m_source(std::move(source)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // what QIcon::pixmap asks below: the size at the application's scale
        return iconFor(size, qApp->devicePixelRatio()).pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return iconFor(size, scale).pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return iconFor(size, 1).actualSize(size, mode, state);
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
    // Reads the picture of one size into the icon; false when it is missing
    // or not of that size.
    bool readSize(int size)
    {
        TSource &s = *m_source;
        for (const auto &[known, picture] : std::as_const(s.read))
            if (known == size)
                return true;
        const QImage image = s.reader(size);
        const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        s.read.append({size, picture});
        if (!picture.isNull())
            s.icon.addPixmap(picture);
        return !image.isNull() && image.size() == QSize(size, size);
    }

    // The icon of every picture, in the order of the sizes.
    const QIcon &icon()
    {
        TSource &s = *m_source;
        if (!s.made) {
            s.made = true;
            QIcon whole;
            for (int size : std::as_const(s.sizes)) {
                readSize(size);
                for (const auto &[known, picture] : std::as_const(s.read))
                    if (known == size && !picture.isNull())
                        whole.addPixmap(picture);
            }
            s.icon = whole;
            s.read.clear();
        }
        return s.icon;
    }

    // The icon with at least the picture that the whole icon would take for
    // `size` at `scale`.
    const QIcon &iconFor(const QSize &size, qreal scale)
    {
        TSource &s = *m_source;
        if (s.made || scale != 1 || !size.isValid() || s.sizes.isEmpty())
            return icon();
        const qint64 asked = qint64(size.width()) * size.height();
        int best = -1;
        for (int n : std::as_const(s.sizes)) {
            const qint64 area = qint64(n) * n;
            if (best < 0)
                best = n;
            else if (const qint64 bestArea = qint64(best) * best;
                     area >= asked && (bestArea < asked || area < bestArea))
                best = n;
            else if (area < asked && bestArea < asked && area > bestArea)
                best = n;
        }
        return readSize(best) ? s.icon : icon();
    }

    std::shared_ptr<TSource> m_source;
};

} // namespace

QIcon LazyIcon(TImageList::TReader read, const QList<int> &sizes)
{
    auto source = std::make_shared<TLazyIconEngine::TSource>();
    source->reader = std::move(read);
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
