// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <functional>
#include <utility>

// A list of equally sized pictures that menu and tool-bar items refer to by
// index, handed across interfaces by its handle (windowhandles.h). An entry is
// a picture given as it is, or a named PNG picture of the program's resources
// read when it is first drawn, so that a list of many costs nothing until its
// menus open. Qt parent-child ownership; main thread.
class FRAMEWORK_EXPORT TImageList : public QObject
{
    Q_OBJECT

public:
    explicit TImageList(int width = 16, int height = 16, QObject *owner = nullptr);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_entries.size()); }
    // Answers the new index.
    int Add(const QPixmap &image);
    // The picture of an entry at one of its sizes (a null image when it has none).
    using TReader = std::function<QImage(int size)>;
    // Adds the picture `name` at every size of `sizes` (the list's own size
    // among them), made by `read` when it is first drawn; nothing is read
    // here. Answers the new index; a name already in the list answers its
    // index and adds nothing.
    int AddLazy(const QString &name, TReader read, const QList<int> &sizes);
    // AddLazy of the PNG files that `pattern` names once its "%1" is the size
    // (":/theme/%1/lock.png").
    int AddPng(const QString &name, const QString &pattern, const QList<int> &sizes);
    void Clear();
    // The index of a named entry; -1 when the list has none of that name.
    int IndexOf(const QString &name) const { return m_names.value(name, -1); }
    // The name of an entry; empty for a picture added as it is or a bad index.
    QString Name(int index) const;
    // The picture of an index at the list's size; null for an index out of range.
    QPixmap Image(int index) const;
    // The picture at every size it has; null for an index out of range.
    QIcon Icon(int index) const;
    quintptr Handle();

    // Draws the entry with its top-left corner at (x, y); nothing for a bad index.
    virtual void Draw(class QPainter &painter, int x, int y, int index, bool enabled = true) const;

Q_SIGNALS:
    void Changed();

private:
    struct TEntry
    {
        QString name;
        TReader read; // empty: `image` was given
        QList<int> sizes;
        bool readsOnAnyThread = false; // AddPng's: may be read ahead (ReadIconsAhead)
        // read on first use
        mutable QPixmap image;
        mutable QIcon icon;
    };

    int m_width;
    int m_height;
    QList<TEntry> m_entries;
    QHash<QString, int> m_names;
};

// The icon of a picture at several sizes made by `read` (see
// TImageList::AddLazy) when the icon is first drawn or measured, not when it
// is made or handed to an action.
// `readsOnAnyThread`: `read` may run on a worker thread (ReadIconsAhead).
FRAMEWORK_EXPORT QIcon LazyIcon(TImageList::TReader read, const QList<int> &sizes,
                                bool readsOnAnyThread = false);
// Has a worker thread read the picture that each lazy icon whose reader may
// run there (LazyIcon, the PNG pictures of an image list) will take when it
// is first drawn at the size paired with it, so that the first paint of a
// window finds it read; the icon waits for a picture being read and reads one
// still queued itself. Icons of another kind, made or already holding that
// picture are left alone. Main thread.
FRAMEWORK_EXPORT void ReadIconsAhead(const QList<std::pair<QIcon, QSize>> &icons);
// Returns once every picture ReadIconsAhead queued is read (tests).
FRAMEWORK_EXPORT void WaitForIconsReadAhead();
// The reader of the PNG files that `pattern` names once its "%1" is the size.
FRAMEWORK_EXPORT TImageList::TReader PngFilesReader(const QString &pattern);
