// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xnodecontrols.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QMimeData>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

// Provides line edits, a memo, a date-time picker and a list box with their own keyboard and
// clipboard handling. Copy, cut and paste, from keys or the context menu, go through XClipboardPut
// and XClipboardTake, which retry the replaceable TXClipboard functions and show a message when
// every attempt fails. Pasted text passes through XTreeCleanText, which brings line breaks to CR
// LF and folds each run of chosen control characters into one space. The memo holds LF inside but
// gives out and measures its text with CR LF.
QString XTreeCleanText(const QString &text, bool controls, bool breaks, bool tabs)
{
    QString normal = text;
    // Pairs are reduced first; otherwise the CR and the LF of one break would each become a break.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normal.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString result;
    result.reserve(normal.size());
    bool inRun = false;
    for (const QChar c : normal) {
        const ushort u = c.unicode();
        const bool isBreak = u == '\r' || u == '\n';
        // With breaks and tabs chosen, a CR LF followed by a tab becomes a single space. With
        // breaks off, as in the memo, the CR LF stays and only the tab turns into a space.
        const bool chosen =
            (u == '\t' && tabs) || (isBreak && breaks) || (controls && u < 32 && u != '\t' && !isBreak);
        if (chosen) {
            if (!inRun)
                result += QLatin1Char(' ');
            inRun = true;
        } else {
            result += c;
            inRun = false;
        }
    }
    return result;
}

// ---- the clipboard ----

const QString XClipboardCopyError =
    QStringLiteral("При попытке вставить текст в буфер произошла ошибка.\r\nПопробуйте повторить операцию.");
const QString XClipboardPasteError = QStringLiteral(
    "При попытке вставить текст из буфера произошла ошибка.\r\nПопробуйте повторить операцию.");

// These three can be replaced by the caller; Reset puts the system clipboard and the real delay
// back.
std::function<void(const QString &)> TXClipboard::Put;
std::function<QString()> TXClipboard::Take;
std::function<void(int)> TXClipboard::Pause;

void TXClipboard::Reset()
{
    // Reads the text back after writing; a mismatch raises, which XClipboardTry takes as a failed
    // attempt.
    Put = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(text);
        // another program holding the clipboard leaves it unchanged
        if (clipboard->text() != text)
            throw EZRNError(QStringLiteral("Буфер обмена занят"));
    };
    Take = [] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // Only missing data is a failure. Content without text gives an empty string, and the
        // paste goes on with it.
        if (!data)
            throw EZRNError(QStringLiteral("Буфер обмена занят"));
        return data->text();
    };
    Pause = [](int ms) { QThread::msleep(ulong(ms)); };
}

namespace {
// Defined below the three function objects in the same source, so they are already constructed
// when Reset assigns them.
struct XClipboardInit
{
    XClipboardInit() { TXClipboard::Reset(); }
} xClipboardInit;

// Makes up to ten attempts with a 200 ms pause after each failure, so the calling thread can be
// held for about two seconds before the message appears. Exceptions not derived from
// std::exception pass through.
template <typename F> bool XClipboardTry(F attempt, const QString &error)
{
    for (int i = 0; i < 10; ++i) {
        try {
            attempt();
            return true;
        } catch (const std::exception &) {
            TXClipboard::Pause(200);
        }
    }
    TaskMessageDlg(error, mtError, tdbOk);
    return false;
}

// The context menu's clipboard entries run the control's own copy, cut and paste.
void XControlsMenu(QMenu *menu, const std::function<void()> &copy, const std::function<void()> &cut,
                   const std::function<void()> &paste)
{
    for (QAction *action : menu->actions()) {
        // Qt gives its standard edit actions these object names; entries with other names keep
        // their own behaviour.
        const QString name = action->objectName();
        const std::function<void()> *own = name == QLatin1String("edit-copy")    ? &copy
                                           : name == QLatin1String("edit-cut")   ? &cut
                                           : name == QLatin1String("edit-paste") ? &paste
                                                                                 : nullptr;
        if (!own)
            continue;
        // Without this Qt's own slot would run as well, and a paste would insert twice.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        // Copied, because the menu is executed after this function has returned and the caller's
        // temporary functions are gone.
        const std::function<void()> run = *own;
        QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
    }
}
} // namespace

bool XClipboardPut(const QString &text)
{
    return XClipboardTry([&] { TXClipboard::Put(text); }, XClipboardCopyError);
}

bool XClipboardTake(QString &text)
{
    // The caller's string is assigned only after a successful read, so a failure leaves it as it
    // was.
    return XClipboardTry([&] { text = TXClipboard::Take(); }, XClipboardPasteError);
}

// ---- TXEdit ----

TXEdit::TXEdit(QWidget *parent) : QLineEdit(parent) {}

void TXEdit::Copy()
{
    if (hasSelectedText())
        XClipboardPut(selectedText());
}

void TXEdit::Cut()
{
    // The selection is deleted only once the clipboard has the text. In a read-only edit this
    // works as a copy.
    if (hasSelectedText() && XClipboardPut(selectedText()) && !isReadOnly())
        del();
}

void TXEdit::Paste()
{
    QString text;
    if (isReadOnly() || !XClipboardTake(text))
        return;
    // A single line holds no breaks or tabs, so they become spaces too. The insertion replaces the
    // selection.
    insert(XTreeCleanText(text, true, true, true));
}

void TXEdit::keyPressEvent(QKeyEvent *event)
{
    // The shortcuts are caught before the base class, which would use Qt's clipboard code
    // directly.
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::Cut)) {
        Cut();
    } else if (event->matches(QKeySequence::Paste)) {
        Paste();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is consumed here: the base class does not see it, so returnPressed is not emitted,
        // and it does not travel on to the parent.
        event->accept();
    } else {
        const QString text = event->text();
        // Only printable characters are tested; arrows, Backspace and Ctrl combinations go
        // straight to the base class.
        if (!text.isEmpty() && text[0].unicode() >= 32 && !(event->modifiers() & Qt::ControlModifier) &&
            !AcceptsChar(text[0])) {
            QApplication::beep();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
}

void TXEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    XControlsMenu(
        menu, [this] { Copy(); }, [this] { Cut(); }, [this] { Paste(); });
    menu->exec(event->globalPos());
    delete menu;
}

// Screens a typed character before TXEdit does: digits and signs pass, a comma counts as a dot,
// and only one dot is let in. Typing a comma after 12 gives 12. with a dot, and a second comma
// beeps.
void TXNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() >= 32 && !(event->modifiers() & Qt::ControlModifier)) {
        QChar c = text[0];
        if (c == QLatin1Char(','))
            c = QLatin1Char('.');
        const bool allowed = c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                             (c == QLatin1Char('.') && !this->text().contains(QLatin1Char('.')));
        // isDigit also accepts the digits of other scripts, so anything beyond ASCII is refused
        // here.
        if (!allowed || c.unicode() > 127) {
            QApplication::beep();
            return;
        }
        // The event still carries the comma, so the dot is inserted directly and the event goes no
        // further.
        if (c != text[0]) {
            insert(QString(c));
            return;
        }
    }
    TXEdit::keyPressEvent(event);
}

bool TXIntegerEdit::AcceptsChar(QChar c)
{
    // Each character is judged alone; a sign is accepted at any place in the text.
    return (c.unicode() < 128 && c.isDigit()) || c == QLatin1Char('+') || c == QLatin1Char('-');
}

TXJvDateEdit::TXJvDateEdit(QWidget *parent) : TXEdit(parent)
{
    // Ten characters are exactly one date in the form dd.MM.yyyy.
    SetMaxLength(10);
}

// An empty field gives a null date with valid left true; only text that cannot be read as a date
// sets valid to false. Callers need the flag to tell the two apart.
QDate TXJvDateEdit::Date(bool *valid) const
{
    const QString shown = text().trimmed();
    if (valid)
        *valid = true;
    // This is what a mask with only its dots filled in looks like after trimming.
    if (shown.isEmpty() || shown == QLatin1String(".  ."))
        return {};
    QDate date = QDate::fromString(shown, QStringLiteral("dd.MM.yyyy"));
    // The second format takes days and months without a leading zero, such as 5.3.2024.
    if (!date.isValid())
        date = QDate::fromString(shown, QStringLiteral("d.M.yyyy"));
    if (!date.isValid() && valid)
        *valid = false;
    return date;
}

void TXJvDateEdit::SetDate(const QDate &date)
{
    setText(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
}

bool TXJvDateEdit::AcceptsChar(QChar c)
{
    return (c.unicode() < 128 && c.isDigit()) || c == QLatin1Char('.');
}

// ---- TXMemo ----

TXMemo::TXMemo(QWidget *parent) : QPlainTextEdit(parent) {}

// Each break counts as two characters in the result, and the length limit is measured on this
// text.
QString TXMemo::Text() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void TXMemo::SetText(const QString &text)
{
    QString plain = text;
    // The pair goes first, or each CR LF would show up as two breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(plain);
}

void TXMemo::Copy()
{
    QString selected = textCursor().selectedText();
    // Qt returns the breaks of a selection as paragraph separators, which other programs would not
    // read as line ends.
    selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    if (!selected.isEmpty())
        XClipboardPut(selected);
}

void TXMemo::Cut()
{
    // Unlike the line edit, a read-only memo does not even copy on a cut.
    if (textCursor().hasSelection() && !isReadOnly()) {
        QString selected = textCursor().selectedText();
        selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
        if (XClipboardPut(selected))
            textCursor().removeSelectedText();
    }
}

void TXMemo::Paste()
{
    QString text;
    if (isReadOnly() || !XClipboardTake(text))
        return;
    text = XTreeCleanText(text, true, false, true);
    if (m_maxLength > 0) {
        // The selection is about to be replaced, so its length is given back: with a limit of 10,
        // 8 characters held and 3 of them selected, 5 may come in and the rest is cut off.
        const int room = m_maxLength - int(Text().size()) + int(textCursor().selectedText().size());
        text = text.left(qMax(0, room));
    }
    // Done after the cut, so that breaks were measured as CR LF, the same way as in Text().
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(text);
}

void TXMemo::insertFromMimeData(const QMimeData *source)
{
    // a drop takes the same way as a paste
    QString text = XTreeCleanText(source->text(), true, false, true);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    textCursor().insertText(text);
}

void TXMemo::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        Cut();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    const QString text = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl combinations and keys without printable text, such as Backspace, skip the limit, so a
    // full memo can still be edited.
    if (m_maxLength > 0 && !(event->modifiers() & Qt::ControlModifier) &&
        (enter || (!text.isEmpty() && text[0].unicode() >= 32))) {
        // Enter adds a CR LF to Text(). With a limit of 10 and 9 characters held, a letter still
        // fits but Enter is dropped.
        const int added = enter ? 2 : int(text.size());
        if (int(Text().size()) - int(textCursor().selectedText().size()) + added > m_maxLength)
            return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TXMemo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    XControlsMenu(
        menu, [this] { Copy(); }, [this] { Cut(); }, [this] { Paste(); });
    menu->exec(event->globalPos());
    delete menu;
}

void TXMemo::wheelEvent(QWheelEvent *event)
{
    // one line for every 40 units of the wheel's turn
    const int delta = event->angleDelta().y();
    // A turn of 120 units scrolls three lines; a remainder under 40 is not carried over to the
    // next event.
    const int steps = qAbs(delta) / 40;
    for (int i = 0; i < steps; ++i)
        verticalScrollBar()->triggerAction(delta > 0 ? QAbstractSlider::SliderSingleStepSub
                                                     : QAbstractSlider::SliderSingleStepAdd);
    // Accepted even at the end of the range, so the parent does not start scrolling instead.
    event->accept();
}

// ---- TXDateTimePicker ----

const QString TXDateTimePicker::BlankFormat = QStringLiteral("gg");

TXDateTimePicker::TXDateTimePicker(QWidget *parent) : QDateTimeEdit(QDateTime::currentDateTime(), parent)
{
    // Qt shows the special text in place of the date when the value equals the minimum, so this
    // minimum doubles as the blank state.
    setMinimumDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // A space, because an empty special text switches the feature off in Qt.
    setSpecialValueText(QStringLiteral(" "));
    m_format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    setDisplayFormat(m_format);
}

void TXDateTimePicker::SetFormat(const QString &format)
{
    // BlankFormat is only a marker for hiding the value; it is never given to setDisplayFormat.
    if (format == BlankFormat) {
        // A repeated blank request must not save again, as it would overwrite the kept value with
        // the minimum.
        if (!m_blank) {
            m_kept = dateTime();
            m_blank = true;
            // the special value's text is blank
            setDateTime(minimumDateTime());
        }
        return;
    }
    m_format = format;
    if (m_blank) {
        m_blank = false;
        setDisplayFormat(m_format);
        // Brings back the value from before the blanking, or the one SetValue stored meanwhile.
        setDateTime(m_kept);
        return;
    }
    setDisplayFormat(m_format);
}

void TXDateTimePicker::SetValue(const QDateTime &value)
{
    // While blank the value is only remembered; showing it would end the blank display.
    if (m_blank)
        m_kept = value;
    else
        setDateTime(value);
}

// ---- TXJvImageListBox ----

TXJvImageListBox::TXJvImageListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

int TXJvImageListBox::ItemHeight() const
{
    return fontMetrics().height() + 2;
}

int TXJvImageListBox::ItemWidth() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem *it = item(i);
        const int image = it->icon().isNull() ? 0 : iconSize().width();
        widest = qMax(widest, fontMetrics().horizontalAdvance(it->text()) + 2 * image);
    }
    return widest + fontMetrics().averageCharWidth();
}

// Chooses between one frameless row and a boxed column. Three items 90 wide need 270: with 300
// available they form a row, with 250 a column.
void TXJvImageListBox::LayoutFor(int available)
{
    const int itemWidth = ItemWidth();
    bool shortTexts = true;
    for (int i = 0; i < count(); ++i)
        shortTexts = shortTexts && item(i)->text().size() < MaxItemTextLength;
    // An empty list is measured as one item, so it too becomes a column when the space is narrower
    // than that.
    Horizontal = shortTexts && available >= qMax(1, count()) * itemWidth;
    const int height = ItemHeight();
    if (Horizontal) {
        setFrameShape(QFrame::NoFrame);
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setGridSize(QSize(itemWidth, height - 3));
        for (int i = 0; i < count(); ++i)
            item(i)->setSizeHint(QSize(itemWidth, height - 3));
        resize(itemWidth * count(), height - 3);
    } else {
        setFrameShape(QFrame::Box);
        setLineWidth(1);
        setFlow(QListView::TopToBottom);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // An invalid size removes the grid left by an earlier row layout; the size hints then set
        // the item height.
        setGridSize(QSize());
        for (int i = 0; i < count(); ++i)
            item(i)->setSizeHint(QSize(itemWidth, height));
        // Read after the frame shape and line width are set, since both determine it. Four items
        // 18 high in a frame of 1 give a height of 74.
        const int frame = frameWidth();
        resize(itemWidth + 2 * frame, height * count() + 2 * frame);
    }
}
