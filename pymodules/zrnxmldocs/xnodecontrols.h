// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

#include <climits>
#include <functional>

class QMenu;

// The editing controls of the XML tree grid's node editors.

// Text clean-up: line breaks become CR LF; then every maximal run of the
// chosen characters becomes one space: control characters other than Tab,
// LF and CR (controls), LF and CR (breaks), Tab (tabs).
XMLDOCS_EXPORT QString XTreeCleanText(const QString &text, bool controls, bool breaks, bool tabs);

// The clipboard as the controls use it: an attempt that cannot reach it
// raises. The pause between attempts is replaceable (tests).
struct XMLDOCS_EXPORT TXClipboard
{
    static std::function<void(const QString &text)> Put;
    static std::function<QString()> Take;
    static std::function<void(int ms)> Pause;
    static void Reset();
};
XMLDOCS_EXPORT extern const QString XClipboardCopyError;
XMLDOCS_EXPORT extern const QString XClipboardPasteError;
// Up to 10 attempts with 200 ms pauses; after the last the error is shown. False on failure.
XMLDOCS_EXPORT bool XClipboardPut(const QString &text);
XMLDOCS_EXPORT bool XClipboardTake(QString &text);

// The library's edit box: copy, cut and paste of its own (a pasted text
// cleaned of line breaks, Tabs and control characters); swallows Enter.
class XMLDOCS_EXPORT TXEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TXEdit(QWidget *parent = nullptr);
    // 0: no limit.
    int MaxLength() const { return maxLength() >= 32767 ? 0 : maxLength(); }
    void SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }
    void Copy();
    void Cut();
    void Paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // the character filter of the number and date controls (true: taken)
    virtual bool AcceptsChar(QChar) { return true; }
};

class XMLDOCS_EXPORT TXNumericEdit : public TXEdit
{
    Q_OBJECT
public:
    using TXEdit::TXEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class XMLDOCS_EXPORT TXIntegerEdit : public TXEdit
{
    Q_OBJECT
public:
    using TXEdit::TXEdit;

protected:
    bool AcceptsChar(QChar c) override;
};

// A date typed as "dd.MM.yyyy"; empty text is no date.
class XMLDOCS_EXPORT TXJvDateEdit : public TXEdit
{
    Q_OBJECT
public:
    explicit TXJvDateEdit(QWidget *parent = nullptr);
    // Null when the text is empty; *valid is false for text that is no date.
    QDate Date(bool *valid = nullptr) const;
    void SetDate(const QDate &date);

protected:
    bool AcceptsChar(QChar c) override;
};

// The JVCL memo: the same clipboard (line breaks kept), its text with CR LF
// line breaks, a length limit counted on that text, the wheel by lines.
class XMLDOCS_EXPORT TXMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TXMemo(QWidget *parent = nullptr);
    QString Text() const;
    void SetText(const QString &text);
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length) { m_maxLength = qMax(0, length); }
    void SelectAll() { selectAll(); }
    void Copy();
    void Cut();
    void Paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    int m_maxLength = 0;
};

// The library's date-time picker with a blank state (the "gg" format): the
// value is kept while blank and shown again when the blank state ends.
class XMLDOCS_EXPORT TXDateTimePicker : public QDateTimeEdit
{
    Q_OBJECT
public:
    explicit TXDateTimePicker(QWidget *parent = nullptr);
    static const QString BlankFormat; // "gg"
    QString Format() const { return m_blank ? BlankFormat : m_format; }
    // "gg" blanks the picker; any other text is a display format.
    void SetFormat(const QString &format);
    QDateTime Value() const { return m_blank ? m_kept : dateTime(); }
    void SetValue(const QDateTime &value);

private:
    QString m_format;
    bool m_blank = false;
    QDateTime m_kept;
};

// The JVCL image list box: one row of choices inside a cell (horizontal) or
// a drop-down list, by the width available.
class XMLDOCS_EXPORT TXJvImageListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TXJvImageListBox(QWidget *parent = nullptr);
    bool Horizontal = false;
    int MaxItemTextLength = INT_MAX;
    int ItemHeight() const;
    int ItemWidth() const;
    // Lays the list out for an available width; sets Horizontal.
    void LayoutFor(int available);
};
