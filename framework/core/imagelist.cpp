// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/imagelist.h"

#include "framework/util/imageread.h"
#include "framework/core/windowhandles.h"

#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>

#include <condition_variable>
#include <memory>
#include <mutex>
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
// The picture of one size of a lazy icon, read on a worker thread before the
// icon is first drawn (ReadIconsAhead). The icon takes it when it is read,
// waits while it is being read and reads it itself while it is still queued.
struct TIconReadAhead
{
    enum TState { Queued, Reading, Done, Taken };

    std::mutex lock;
    std::condition_variable done;
    TState state = Queued;
    int size = 0;
    QImage image;
};

class TLazyIconEngine : public QIconEngine
{
public:
    struct TSource
    {
        TImageList::TReader reader;
        QList<int> sizes;
        QList<std::pair<int, QPixmap>> read; // the pictures read so far, by size
        QIcon icon;
        bool made = false;             // every size read
        bool readsOnAnyThread = false; // the reader may run on a worker (ReadIconsAhead)
        std::shared_ptr<TIconReadAhead> ahead;
    };

    // The size whose picture the whole icon would take for `size` at scale 1:
    // the smallest not smaller than asked, else the largest.
    static int PictureSizeFor(const QList<int> &sizes, const QSize &size)
    {
        const qint64 asked = qint64(size.width()) * size.height();
        int best = -1;
        for (int n : sizes) {
            const qint64 area = qint64(n) * n;
            if (best < 0)
                best = n;
            else if (const qint64 bestArea = qint64(best) * best;
                     area >= asked && (bestArea < asked || area < bestArea))
                best = n;
            else if (area < asked && bestArea < asked && area > bestArea)
                best = n;
        }
        return best;
    }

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
        const QImage image = readPicture(size);
        const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        s.read.append({size, picture});
        if (!picture.isNull())
            s.icon.addPixmap(picture);
        return !image.isNull() && image.size() == QSize(size, size);
    }

    // The picture of `size`: the one read ahead for it, else read now.
    QImage readPicture(int size)
    {
        TSource &s = *m_source;
        if (!s.ahead || s.ahead->size != size)
            return s.reader(size);
        const std::shared_ptr<TIconReadAhead> ahead = std::exchange(s.ahead, {});
        std::unique_lock locked(ahead->lock);
        if (ahead->state == TIconReadAhead::Queued) {
            ahead->state = TIconReadAhead::Taken;
            locked.unlock();
            return s.reader(size);
        }
        ahead->done.wait(locked, [&ahead] { return ahead->state == TIconReadAhead::Done; });
        ahead->state = TIconReadAhead::Taken;
        return std::exchange(ahead->image, QImage());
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
        return readSize(PictureSizeFor(s.sizes, size)) ? s.icon : icon();
    }

    std::shared_ptr<TSource> m_source;
};

// The lazy icons made, by the cache key their copies share.
struct TLazyIconSources
{
    std::mutex lock;
    QHash<qint64, std::weak_ptr<TLazyIconEngine::TSource>> byKey;
};

TLazyIconSources &lazyIconSources()
{
    static TLazyIconSources s_sources;
    return s_sources;
}

// The read-ahead's own threads: Qt's global pool is the raster engine's, and
// a fill of a paint queued there behind the pictures would keep the main
// thread from taking the pictures still queued itself.
QThreadPool &iconReadAheadPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

void ReadIconsAhead(const QList<std::pair<QIcon, QSize>> &icons)
{
    if (!qApp || qApp->devicePixelRatio() != 1)
        return; // a scaled screen reads every picture of an icon
    struct TIconQueued
    {
        TImageList::TReader reader;
        std::shared_ptr<TIconReadAhead> ahead;
    };
    QList<TIconQueued> queue;
    for (const auto &[icon, size] : icons) {
        std::shared_ptr<TLazyIconEngine::TSource> source;
        {
            const std::lock_guard locked(lazyIconSources().lock);
            source = lazyIconSources().byKey.value(icon.cacheKey()).lock();
        }
        if (!source || !source->readsOnAnyThread || source->made || source->ahead ||
            source->sizes.isEmpty() || !size.isValid())
            continue;
        const int picture = TLazyIconEngine::PictureSizeFor(source->sizes, size);
        bool known = false;
        for (const auto &[read, pixmap] : std::as_const(source->read))
            known = known || read == picture;
        if (known)
            continue;
        source->ahead = std::make_shared<TIconReadAhead>();
        source->ahead->size = picture;
        queue.append(TIconQueued{source->reader, source->ahead});
    }
    if (queue.isEmpty())
        return;
    iconReadAheadPool().start([queue = std::move(queue)] {
        for (const TIconQueued &q : queue) {
            {
                const std::lock_guard locked(q.ahead->lock);
                if (q.ahead->state != TIconReadAhead::Queued)
                    continue; // taken meanwhile
                q.ahead->state = TIconReadAhead::Reading;
            }
            QImage image = q.reader(q.ahead->size);
            {
                const std::lock_guard locked(q.ahead->lock);
                q.ahead->image = std::move(image);
                q.ahead->state = TIconReadAhead::Done;
            }
            q.ahead->done.notify_all();
        }
    });
}

void WaitForIconsReadAhead()
{
    iconReadAheadPool().waitForDone();
}

QIcon LazyIcon(TImageList::TReader read, const QList<int> &sizes, bool readsOnAnyThread)
{
    auto source = std::make_shared<TLazyIconEngine::TSource>();
    source->reader = std::move(read);
    source->sizes = sizes;
    source->readsOnAnyThread = readsOnAnyThread;
    std::weak_ptr<TLazyIconEngine::TSource> known = source;
    QIcon icon(new TLazyIconEngine(std::move(source)));
    const std::lock_guard locked(lazyIconSources().lock);
    lazyIconSources().byKey.insert(icon.cacheKey(), std::move(known));
    return icon;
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
    const int known = IndexOf(name);
    const int index = AddLazy(name, PngFilesReader(pattern), sizes);
    if (known < 0)
        m_entries[index].readsOnAnyThread = true; // a file or resource is read alike on any thread
    return index;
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
            e.icon = LazyIcon(e.read, e.sizes, e.readsOnAnyThread);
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
