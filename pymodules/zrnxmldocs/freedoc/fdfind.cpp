// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdfind.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Dynamic property on the dialog that holds whether it counts as open. FdFindOpen sets it, the
// Closed signal clears it, and FdFindNext reads it to decide whether the dialog may need moving
// off the match.
const char *const s_findShownProperty = "fdFindShown";

// The first and the last caret place of the text (the head and sign blocks aside).
int fdFindTextStart(QTextDocument *document)
{
    // Items are walked in document order, so the first one that is not a control block gives the
    // start. A document holding only control blocks, or no items, yields 0.
    for (const TRVItem &item : RVItems(document))
        if (item.Kind != TRVItemKind::Control)
            return item.Start;
    return 0;
}

int fdFindTextEnd(QTextDocument *document)
{
    const QList<TRVItem> items = RVItems(document);
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items.at(i).Kind != TRVItemKind::Control)
            return items.at(i).End;
    // characterCount() includes the final paragraph separator, so the last valid caret position is
    // one less.
    return document->characterCount() - 1;
}

// The screen rectangle of the selection: the text, or the lines it covers.
QRect fdFoundRect(TRichViewEdit *editor, const QTextCursor &found)
{
    QTextCursor start(found);
    start.setPosition(found.selectionStart());
    QTextCursor end(found);
    end.setPosition(found.selectionEnd());
    const QRect a = editor->cursorRect(start);
    const QRect b = editor->cursorRect(end);
    QRect rect;
    // Equal tops mean both ends lie on one visual line, and the rectangle spans just the text.
    // Otherwise it takes the full viewport width from the first line's top to the last line's
    // bottom.
    if (a.top() == b.top())
        rect =
            QRect(QPoint(qMin(a.left(), b.left()), a.top()), QPoint(qMax(a.right(), b.right()), a.bottom()));
    else
        rect = QRect(QPoint(0, a.top()), QPoint(editor->viewport()->width(), b.bottom()));
    // cursorRect works in viewport coordinates, while the dialog is placed in screen coordinates,
    // so the corner is mapped to global.
    return QRect(editor->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

} // namespace

// ---- the dialog ----

TFdFindDialog::TFdFindDialog(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // FdFindDialogOf looks the dialog up by this name, so the two strings must stay equal;
    // otherwise each opening would create another dialog.
    setObjectName(QStringLiteral("FFindDialog"));
    setWindowTitle(QStringLiteral("Найти"));
    // Non-modal, so the document can be edited and the caret moved between searches.
    setModal(false);
    auto *layout = new QGridLayout(this);
    auto *label = new QLabel(QStringLiteral("&Образец:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edFindText"));
    label->setBuddy(m_text);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_text, 0, 1, 1, 2);
    m_wholeWord = new QCheckBox(QStringLiteral("Только слово &целиком"), this);
    m_wholeWord->setObjectName(QStringLiteral("cbWholeWord"));
    m_matchCase = new QCheckBox(QStringLiteral("С учётом &регистра"), this);
    m_matchCase->setObjectName(QStringLiteral("cbMatchCase"));
    auto *options = new QVBoxLayout;
    options->addWidget(m_wholeWord);
    options->addWidget(m_matchCase);
    layout->addLayout(options, 1, 0, 1, 2);
    auto *direction = new QGroupBox(QStringLiteral("Направление"), this);
    auto *directionLayout = new QHBoxLayout(direction);
    m_up = new QRadioButton(QStringLiteral("&Вверх"), direction);
    m_up->setObjectName(QStringLiteral("rbUp"));
    m_down = new QRadioButton(QStringLiteral("Вн&из"), direction);
    m_down->setObjectName(QStringLiteral("rbDown"));
    m_down->setChecked(true);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);
    layout->addWidget(direction, 1, 2);
    m_find = new QPushButton(QStringLiteral("Найти &далее"), this);
    m_find->setObjectName(QStringLiteral("btnFindNext"));
    m_find->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(m_find, 0, 3);
    layout->addWidget(cancel, 1, 3, Qt::AlignTop);
    // An empty sample emits nothing, so the slot that runs the search is not reached from the
    // button.
    connect(m_find, &QPushButton::clicked, this, [this] {
        if (!FindText().isEmpty())
            Q_EMIT FindRequested();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFdFindDialog::FindText() const
{
    return m_text->text();
}

void TFdFindDialog::SetFindText(const QString &text)
{
    m_text->setText(text);
}

bool TFdFindDialog::MatchCase() const
{
    return m_matchCase->isChecked();
}

void TFdFindDialog::SetMatchCase(bool on)
{
    m_matchCase->setChecked(on);
}

bool TFdFindDialog::WholeWord() const
{
    return m_wholeWord->isChecked();
}

void TFdFindDialog::SetWholeWord(bool on)
{
    m_wholeWord->setChecked(on);
}

bool TFdFindDialog::Down() const
{
    return m_down->isChecked();
}

// The two radio buttons share a parent and are auto-exclusive, so checking one clears the other.
// Unchecking the current one directly would not work, hence the choice of which button to check.
void TFdFindDialog::SetDown(bool down)
{
    (down ? m_down : m_up)->setChecked(true);
}

// Closing by button, Escape or the window frame ends up here through reject(). Closed is emitted
// after the base class has hidden the dialog, and it resets the shown flag set in FdFindOpen.
void TFdFindDialog::done(int result)
{
    QDialog::done(result);
    Q_EMIT Closed();
}

// ---- the search ----

bool FdFindEnabled(TfmFreeDoc &window)
{
    return window.Editor()->isEnabled() && window.Editor()->ItemCount() > 0;
}

// Null until FdFindOpen has first created the dialog. Only direct children of the window are
// searched.
TFdFindDialog *FdFindDialogOf(TfmFreeDoc &window)
{
    return window.findChild<TFdFindDialog *>(QStringLiteral("FFindDialog"), Qt::FindDirectChildrenOnly);
}

bool FdFindDialogShown(TfmFreeDoc &window)
{
    TFdFindDialog *dialog = FdFindDialogOf(window);
    return dialog && dialog->property(s_findShownProperty).toBool();
}

// Creates the dialog once as a child of the window, which owns it. Closing only hides it, so the
// sample and options survive until the next opening.
TFdFindDialog *FdFindOpen(TfmFreeDoc &window)
{
    TFdFindDialog *dialog = FdFindDialogOf(window);
    if (!dialog) {
        dialog = new TFdFindDialog(&window);
        QPointer<TfmFreeDoc> owner(&window);
        QObject::connect(dialog, &TFdFindDialog::FindRequested, &window, [owner] {
            if (owner)
                FdFindNext(*owner);
        });
        QObject::connect(dialog, &TFdFindDialog::Closed, dialog,
                         [dialog] { dialog->setProperty(s_findShownProperty, false); });
    }
    // The selection is taken over only when the dialog goes from closed to open; calling this
    // while it is open keeps the sample already typed. With no usable selection the previous
    // sample stays too.
    if (!FdFindDialogShown(window)) {
        // a selection within one line is the text to look for
        const QString selected = window.Editor()->textCursor().selectedText();
        // selectedText() returns paragraph breaks as U+2029 and line breaks as U+2028, not as
        // newline characters, so those are what reveal a multi-line selection.
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) &&
            !selected.contains(u'\r') && !selected.contains(QChar::LineSeparator))
            dialog->SetFindText(selected);
    }
    dialog->setProperty(s_findShownProperty, true);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Returns the dialog's new top-left corner, moving it only vertically. For a dialog at top 100
// with height 200, a match at top 150 with height 20 and a screen height of 1080, the raised
// height is 208: above fails (150 - 4 - 208 is negative), below fits (382 < 1080), and the new top
// is 182.
QPoint FdFindDialogPlace(const QRect &dialog, const QRect &found, int screenHeight)
{
    // The 8 extra pixels on top plus the 4 in the formulas give a gap of 12 between dialog and
    // match on either side.
    const QRect raised = dialog.adjusted(0, -8, 0, 0);
    if (!raised.intersects(found))
        return dialog.topLeft();
    const int height = raised.height();
    const int text = found.height();
    const bool below = found.top() + text + 4 + height < screenHeight;
    const bool above = found.top() - 4 - height > 0;
    const bool preferBelow = raised.top() > found.top();
    // the preferred side when there is room, else the other, else it stays
    const bool goBelow = preferBelow ? below : !above;
    if (goBelow ? !below : !above)
        return dialog.topLeft();
    return QPoint(dialog.left(), goBelow ? found.top() + text + 12 : found.top() - 4 - height);
}

// Searches once from the editor's caret without wrapping. With a selection, QTextDocument::find
// starts at its end going down and at its start going up, so repeated calls step on from the last
// match. A match becomes the selection; a miss leaves the caret alone.
bool FdFindText(TfmFreeDoc &window, const QString &text, bool matchCase, bool down, bool wholeWord)
{
    TRichViewEdit *editor = window.Editor();
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    if (!down)
        flags |= QTextDocument::FindBackward;
    const QTextCursor found = editor->document()->find(text, editor->textCursor(), flags);
    if (found.isNull())
        return false;
    editor->setTextCursor(found);
    return true;
}

// Works from the dialog's current settings even when it is closed, but does nothing if it was
// never created or its sample is empty.
bool FdFindNext(TfmFreeDoc &window)
{
    TFdFindDialog *dialog = FdFindDialogOf(window);
    if (!dialog || dialog->FindText().isEmpty())
        return false;
    TRichViewEdit *editor = window.Editor();
    QTextDocument *document = editor->document();
    const QString text = dialog->FindText();
    const bool down = dialog->Down();
    const auto search = [&] {
        return FdFindText(window, text, dialog->MatchCase(), down, dialog->WholeWord());
    };
    bool found = search();
    if (!found) {
        const QTextCursor caret = editor->textCursor();
        const int position = down ? caret.selectionEnd() : caret.selectionStart();
        const bool inCell = caret.currentTable() != nullptr;
        // A downward search that began at the very start, or an upward one from the very end, has
        // already covered the text, so wrapping is not offered. It is not offered from inside a
        // table cell either.
        const bool atEdge =
            down ? position <= fdFindTextStart(document) : position >= fdFindTextEnd(document);
        if (!inCell && !atEdge &&
            TaskMessageDlg(down ? QStringLiteral("Достигнут конец документа. Продолжить поиск с начала?")
                                : QStringLiteral("Достигнуто начало документа. Продолжить поиск с конца?"),
                           mtConfirmation, tdbYes | tdbNo, QStringLiteral("Поиск окончен")) == idYes) {
            // FdFindText starts from the editor's caret, so the caret itself must be moved to the
            // far end before the second search. The saved cursor restores the old position and
            // selection if that search fails too.
            QTextCursor from(document);
            from.setPosition(down ? 0 : document->characterCount() - 1);
            editor->setTextCursor(from);
            found = search();
            if (!found)
                editor->setTextCursor(caret);
        }
    }
    // Also reached when the user declines to continue from the other end.
    if (!found) {
        TaskMessageDlg(QStringLiteral("Строка '%1' не найдена.").arg(text), mtInformation, tdbOk,
                       QStringLiteral("Поиск окончен"));
        return false;
    }
    if (FdFindDialogShown(window)) {
        const QRect rect = fdFoundRect(editor, editor->textCursor());
        const QScreen *screen = dialog->screen();
        // Without a screen the height is 0, so the room check below the match fails and only a
        // place above it can be chosen.
        const int screenHeight = screen ? screen->geometry().height() : 0;
        const QPoint place = FdFindDialogPlace(dialog->frameGeometry(), rect, screenHeight);
        if (place != dialog->frameGeometry().topLeft())
            dialog->move(place);
    }
    return true;
}

// Moves the caret to just before the next table. There is no wrap-around: after the last table the
// caret stays put.
void FdNextTable(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    const QList<TRVItem> items = editor->Items();
    const int position = editor->textCursor().position();
    int current = -1;
    // Neighbouring items may both contain a boundary position. A table wins and ends the scan;
    // otherwise the last matching item is kept.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).Start <= position && position <= items.at(i).End) {
            current = static_cast<int>(i);
            if (items.at(i).Kind == TRVItemKind::Table)
                break;
        }
    // A table directly after the current item is passed over. The jump below leaves the caret at
    // the end of the item before its table, so a repeated call would otherwise stop at the same
    // table again.
    int from = current + 1;
    if (from < items.size() && items.at(from).Kind == TRVItemKind::Table)
        ++from;
    for (qsizetype i = from; i < items.size(); ++i) {
        if (items.at(i).Kind != TRVItemKind::Table)
            continue;
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(i == 0 ? items.at(i).Start : items.at(i - 1).End);
        editor->setTextCursor(cursor);
        editor->viewport()->update();
        if (editor->focusPolicy() != Qt::NoFocus)
            editor->setFocus(Qt::OtherFocusReason);
        return;
    }
}
