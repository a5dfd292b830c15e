// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QList>
#include <QtCore/QMimeData>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

class QDropEvent;
class QFrame;
class QMouseEvent;
class TfmFreeDoc;
class TNvCustomEdit;

// Dragging text out of a field and dropping text into the fields of the
// head and sign blocks: the drag source (the data offered and the end of the
// drag), the drop mark in a field and the drop handlers. Main thread.

// Drop results of a drag.
enum : int {
    fddrCopied = 0,
    fddrMoved = 1,
    fddrLinked = 2,
    fddrCancelled = 3,
    fddrOutOfMemory = 4,
    fddrFailed = 5
};
// Drop effects a target hands back.
enum : int { fddeNone = 0, fddeCopy = 1, fddeMove = 2, fddeLink = 4 };

class TNVDropSource;

// The data a drag offers: each format rendered by its source when a target asks.
class FREEDOC_EXPORT TNVDropData : public QMimeData
{
    Q_OBJECT

public:
    explicit TNVDropData(TNVDropSource *source) : m_source(source) {}
    TNVDropSource *Source() const { return m_source; }
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QPointer<TNVDropSource> m_source;
};

class FREEDOC_EXPORT TNVDropSource : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxFormats = 20;
    explicit TNVDropSource(QObject *owner);

    // Copy, move and link as the drop effects allowed.
    int Dragtypes = fddeCopy;
    int PerformedDropEffect = fddeNone;
    QPointer<QWidget> SourceControl;
    // (source, effect, in-out default cursors); (source, drag type, in-out accept); (source, result,
    // optimized move)
    std::function<void(TNVDropSource *, int, bool &)> OnFeedback;
    std::function<void(TNVDropSource *, int, bool &)> OnDrop;
    std::function<void(TNVDropSource *, int, bool)> OnAfterDrop;

    // A format offered (ignored once there are MaxFormats).
    void AddFormat(const QString &mimeType);
    const QStringList &Formats() const { return m_formats; }
    // The data of a format; empty when it is not served.
    virtual QByteArray RenderData(const QString &mimeType)
    {
        (void)mimeType;
        return QByteArray();
    }
    // Whether a format is served.
    virtual bool Serves(const QString &mimeType) const { return m_formats.contains(mimeType); }
    // The drag from `from` (modal); its result, after OnAfterDrop.
    int Execute(QWidget *from);
    // The result of a drag that ended with `action` (Qt's answer), OnAfterDrop called.
    int Finish(Qt::DropAction action);
    // The drag type a release gives for the last effect; none (-1) outside Dragtypes or refused.
    int ContinueDrag(int lastEffect);

private:
    QStringList m_formats;
};

// Text as plain text and as a file "Text Scrap File.txt" (a text/uri-list to a private folder).
class FREEDOC_EXPORT TNVDropTextSource : public TNVDropSource
{
    Q_OBJECT

public:
    explicit TNVDropTextSource(QObject *owner);
    QString Text;
    // The source field's selection when the drag began (the focus leaves it on the way).
    int SelStart = -1;
    int SelLength = 0;
    QByteArray RenderData(const QString &mimeType) override;
    // The scrap file of the last request (empty before one).
    QString ScrapFile() const { return m_scrapFile; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_scrapFile;
};

// The window's side: the drop handlers of the fields, the drop mark and the
// field's drag.
class FREEDOC_EXPORT TFreeDocDrag : public QObject
{
    Q_OBJECT

public:
    explicit TFreeDocDrag(TfmFreeDoc *window);

    void BindEditor();
    void BindField(TNvCustomEdit *field);
    void Forget();
    TNVDropTextSource *DropSource() const { return m_source; }

    // Set when a drag enters: the data offers files.
    static bool &FileDrag();
    // The mark: nil field removes it.
    void SetDropMark(TNvCustomEdit *field, int x, int y);
    TNvCustomEdit *DropMarkField() const { return m_markField; }
    int DropMarkX() const { return m_markX; }

    // The handlers (true: the event is handled here).
    bool FieldDragEvent(TNvCustomEdit *field, QEvent *event);
    // The drop of `data` at `pos` of `field`: the effect (0 none, 2 move).
    int DropOnField(TNvCustomEdit *field, const QMimeData *data, const QPoint &pos);
    bool nvEditMouseEvent(TNvCustomEdit *field, QMouseEvent *event);
    void DropSourceAfterDrop(TNVDropSource *source, int result, bool optimized);
    // The drag of the field's selection (what the mouse starts).
    int StartFieldDrag(TNvCustomEdit *field);
    // Whether a drop at `pos` of the editor's viewport lands on a table's border: the editor's drop
    // place is right before or after the table, the mouse on the table's height and no further
    // from its edge than its border and spacings. No drop is taken there.
    bool DropAtTableBorder(const QPoint &pos) const;

protected:
    // The drags over the body (the editor's viewport).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TfmFreeDoc *m_window;
    TNVDropTextSource *m_source;
    QPointer<TNvCustomEdit> m_markField;
    QPointer<QFrame> m_mark;
    int m_markX = -1;
    int m_markY = -1;
    QPoint m_pressAt;
    QPointer<TNvCustomEdit> m_pressed;
};
