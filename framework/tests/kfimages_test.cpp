// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/dm_kfimages.h"
#include "framework/core/imagelist.h"

#include <QtGui/QAction>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// A reader that counts its calls and paints a square of the size asked.
struct TCountingReader
{
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    TImageList::TReader reader()
    {
        return [calls = calls](int size) {
            ++*calls;
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::darkBlue);
            return image;
        };
    }
};

int opaquePixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0;
    return count;
}

} // namespace

TEST(TImageListLazy, ReadsNothingUntilAPictureIsDrawnAndThenOnlyOnce)
{
    TImageList list(16, 16);
    TCountingReader counter;
    const int index = list.AddLazy(QStringLiteral("blue"), counter.reader(), {16, 24});
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.IndexOf(QStringLiteral("blue")), 0);
    EXPECT_EQ(list.Name(0), QStringLiteral("blue"));

    // handing the icon to actions, as a menu view does, reads nothing
    QAction first, second;
    const QIcon icon = list.Icon(index);
    ASSERT_FALSE(icon.isNull());
    first.setIcon(icon);
    second.setIcon(list.Icon(index));
    EXPECT_FALSE(first.icon().isNull());
    EXPECT_EQ(*counter.calls, 0);

    // a drawing reads the size drawn; every copy then shares what was read
    EXPECT_EQ(first.icon().pixmap(24, 24).size(), QSize(24, 24));
    EXPECT_EQ(*counter.calls, 1);
    EXPECT_EQ(second.icon().pixmap(24, 24).size(), QSize(24, 24));
    EXPECT_EQ(*counter.calls, 1);
    EXPECT_EQ(second.icon().pixmap(16, 16).size(), QSize(16, 16));
    EXPECT_EQ(*counter.calls, 2);
    EXPECT_EQ(second.icon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(24, 24)}));
    EXPECT_EQ(*counter.calls, 2);

    EXPECT_EQ(list.Image(index).size(), QSize(16, 16));
    list.Image(index);
    EXPECT_EQ(*counter.calls, 3);
}

// A lazy icon asked once at one size reads one picture and answers as the
// icon of all its pictures; a picture missing or not of its size makes it read
// them all.
TEST(TImageListLazy, OneSizeAskedReadsThePictureTheWholeIconWouldTake)
{
    const auto square = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        return image;
    };
    const struct
    {
        const char *name;
        std::function<QImage(int)> picture; // what the reader gives for a size
        QSize asked;
        int reads;
    } cases[] = {
        {"exact small", square, {16, 16}, 1},
        {"smaller than all", square, {8, 8}, 1},
        {"between", square, {20, 20}, 1},
        {"exact large", square, {24, 24}, 1},
        {"larger than all", square, {40, 40}, 1},
        {"not square", square, {30, 10}, 1},
        {"missing", [&](int side) { return side == 16 ? square(16) : QImage(); }, {24, 24}, 3},
        {"mis-sized", [&](int side) { return square(side == 24 ? 12 : side); }, {20, 20}, 3},
    };
    const QList<int> sizes{16, 24, 32};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QIcon whole;
        for (int n : sizes)
            if (const QImage image = c.picture(n); !image.isNull())
                whole.addPixmap(QPixmap::fromImage(image));
        for (const bool pixmapFirst : {true, false}) {
            int reads = 0;
            const QIcon lazy = LazyIcon(
                [&](int n) {
                    ++reads;
                    return c.picture(n);
                },
                sizes);
            if (pixmapFirst) {
                EXPECT_EQ(lazy.pixmap(c.asked).size(), whole.pixmap(c.asked).size());
                EXPECT_EQ(lazy.actualSize(c.asked), whole.actualSize(c.asked));
            } else {
                EXPECT_EQ(lazy.actualSize(c.asked), whole.actualSize(c.asked));
                EXPECT_EQ(lazy.pixmap(c.asked).size(), whole.pixmap(c.asked).size());
            }
            EXPECT_EQ(reads, c.reads);
            EXPECT_EQ(lazy.availableSizes(), whole.availableSizes());
            EXPECT_EQ(reads, 3);
        }
    }
}

// A picture read ahead is read once, on a worker, and is the one the icon
// takes when drawn at the size it was read for; a reader not marked for any
// thread, a size already read or another size asked stay the drawing's.
TEST(TImageListLazy, PicturesReadAheadAreTakenByTheFirstDrawing)
{
    struct TThreadReader
    {
        QList<std::pair<int, bool>> reads; // size, read on the main thread
        std::mutex lock;
        TImageList::TReader reader()
        {
            return [this](int size) {
                const std::lock_guard locked(lock);
                reads.append({size, QThread::currentThread() == qApp->thread()});
                QImage image(size, size, QImage::Format_ARGB32);
                image.fill(Qt::darkBlue);
                return image;
            };
        }
    };
    TThreadReader ahead, mainOnly, other;
    const QList<int> sizes{16, 24};
    const QIcon read = LazyIcon(ahead.reader(), sizes, true);
    const QIcon notForWorkers = LazyIcon(mainOnly.reader(), sizes);
    const QIcon elsewhere = LazyIcon(other.reader(), sizes, true);
    QIcon plain(QPixmap(16, 16));
    ReadIconsAhead({{read, QSize(24, 24)},
                    {notForWorkers, QSize(24, 24)},
                    {plain, QSize(16, 16)},
                    {elsewhere, QSize(24, 24)},
                    {read, QSize(24, 24)}});

    EXPECT_EQ(read.pixmap(24, 24).toImage(), QIcon(QPixmap::fromImage([] {
                                                 QImage image(24, 24, QImage::Format_ARGB32);
                                                 image.fill(Qt::darkBlue);
                                                 return image;
                                             }()))
                                                 .pixmap(24, 24)
                                                 .toImage());
    EXPECT_EQ(notForWorkers.pixmap(24, 24).size(), QSize(24, 24));
    EXPECT_EQ(elsewhere.pixmap(16, 16).size(), QSize(16, 16));
    WaitForIconsReadAhead();
    EXPECT_EQ(read.pixmap(16, 16).size(), QSize(16, 16));
    {
        const std::lock_guard locked(ahead.lock);
        // the 24 read once, by the worker unless the drawing found it still queued
        ASSERT_EQ(ahead.reads.size(), 2);
        EXPECT_EQ(ahead.reads.at(0).first, 24);
        EXPECT_EQ(ahead.reads.at(1), (std::pair<int, bool>{16, true}));
    }
    EXPECT_EQ(mainOnly.reads, (QList<std::pair<int, bool>>{{24, true}}));
    // read ahead at 24, drawn at 16: the drawing reads its own, the worker's may come too
    EXPECT_TRUE(other.reads.contains(std::pair<int, bool>{16, true}));
    EXPECT_FALSE(other.reads.contains(std::pair<int, bool>{24, true}));
}

// The read-ahead keeps off Qt's global pool, which the program keeps to one
// thread for the raster engine's fills: a fill asked while a picture is being
// read goes on at once.
TEST(TImageListLazy, AFillDoesNotWaitBehindThePicturesReadAhead)
{
    QThreadPool *global = QThreadPool::globalInstance();
    const int before = global->maxThreadCount();
    global->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] { global->setMaxThreadCount(before); });
    QSemaphore reading, readMayEnd;
    const QIcon slow = LazyIcon(
        [&](int size) {
            reading.release();
            readMayEnd.acquire();
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::darkBlue);
            return image;
        },
        {16}, true);
    ReadIconsAhead({{slow, QSize(16, 16)}});
    ASSERT_TRUE(reading.tryAcquire(1, 5000));
    const auto piece = std::make_shared<QSemaphore>();
    global->start([piece] { piece->release(); });
    EXPECT_TRUE(piece->tryAcquire(1, 5000));
    readMayEnd.release();
    WaitForIconsReadAhead();
    global->waitForDone();
    EXPECT_EQ(slow.pixmap(16, 16).size(), QSize(16, 16));
}

TEST(TImageListLazy, NamesAreUniqueAndUnknownNamesAndIndexesAnswerNothing)
{
    TImageList list(16, 16);
    TCountingReader counter;
    QPixmap plain(16, 16);
    plain.fill(Qt::red);
    EXPECT_EQ(list.Add(plain), 0);
    EXPECT_EQ(list.AddLazy(QStringLiteral("a"), counter.reader(), {16}), 1);
    EXPECT_EQ(list.AddLazy(QStringLiteral("a"), counter.reader(), {16}), 1); // already there
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(QStringLiteral("b")), -1);
    EXPECT_TRUE(list.Name(0).isEmpty());
    EXPECT_TRUE(list.Image(5).isNull());
    EXPECT_TRUE(list.Icon(-1).isNull());
    EXPECT_FALSE(list.Icon(0).isNull());
    list.Clear();
    EXPECT_EQ(list.IndexOf(QStringLiteral("a")), -1);
}

TEST(TImageListLazy, DrawsALazyPictureWhereAsked)
{
    TImageList list(16, 16);
    TCountingReader counter;
    list.AddLazy(QStringLiteral("blue"), counter.reader(), {16});
    QImage canvas(20, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        list.Draw(painter, 2, 2, 0);
    }
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::darkBlue));
    EXPECT_EQ(canvas.pixelColor(17, 17), QColor(Qt::darkBlue));
}

// Every picture of every list is in the program's resources, at every size it
// claims: a name missing from the bundled set would show as a blank button.
TEST(Tdm_kfImages, EveryPictureOfEveryListReadsAtItsSizes)
{
    Tdm_kfImages *images = Tdm_kfImages::Instance();
    ASSERT_EQ(images, Tdm_kfImages::Instance());
    for (TImageList *list : {images->KlassFormImages(), images->KlassPNGImages(), images->MenuImages(),
                             images->CheckBoxImages(), images->MailImages()}) {
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_GT(list->Count(), 0);
        for (int i = 0; i < list->Count(); ++i) {
            SCOPED_TRACE(list->Name(i).toStdString());
            const QPixmap image = list->Image(i);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(list->Width(), list->Height()));
            EXPECT_GT(opaquePixels(image.toImage()), 0);
            for (const QSize &size : list->Icon(i).availableSizes())
                EXPECT_EQ(list->Icon(i).pixmap(size).size(), size);
        }
    }
    EXPECT_EQ(images->MenuImages()->Icon(0).availableSizes(), (QList<QSize>{QSize(16, 16), QSize(24, 24)}));
}

TEST(Tdm_kfImages, KeepsTheNumberedMenuPicturesAndTheNamedEntries)
{
    EXPECT_EQ(Tdm_kfImages::MenuImageIndex(QStringLiteral("print")), Tdm_kfImages::miPrint);
    EXPECT_EQ(Tdm_kfImages::MenuImageIndex(QStringLiteral("output")), Tdm_kfImages::miOutput);
    EXPECT_EQ(Tdm_kfImages::MenuImageIndex(QStringLiteral("exists")), Tdm_kfImages::miExists);
    EXPECT_EQ(Tdm_kfImages::MenuImageIndex(QStringLiteral("inventory_exists")),
              Tdm_kfImages::miInventoryExists);
    EXPECT_EQ(Tdm_kfImages::MenuImageIndex(QStringLiteral("no such picture")), -1);
    const TImageList *named = Tdm_kfImages::Instance()->KlassPNGImages();
    for (const char *name : {"yellow_star", "Filter2", "Calculator", "split", "lock", "unblock", "menu",
                             "copy", "cut", "paste", "report", "gear", "car"})
        EXPECT_GE(named->IndexOf(QString::fromLatin1(name)), 0) << name;
    EXPECT_EQ(Tdm_kfImages::Instance()->CheckBoxImages()->Count(), 3);
}
