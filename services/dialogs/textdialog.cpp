// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/dialogs/textdialog.h"

#include "data/intf/dbtools.h"
#include "platform/db/field.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// Shows one text in a resizable memo window and hands it back only when the user presses OK.
// EditFieldText reads a field's text and picks the limit, ShowTextDialog fills and runs the
// window, and the result goes back to the field through UpdateFieldString. The limit in
// m_maxLength is kept at two points: SetMaxLength cuts text already in the memo, and the
// textChanged handler cuts what is typed or pasted later.
TfmTextDialog::TfmTextDialog(QWidget *owner, const QString &sectionName)
    : TDForm(owner), m_section(sectionName)
{
    setObjectName(QStringLiteral("fmTextDialog"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(300, 200);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);
    resize(540, 221 + btnOK->sizeHint().height());
    connect(btnOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // the limit holds for typing and pasting alike
    connect(Memo, &QPlainTextEdit::textChanged, this, [this] {
        if (m_maxLength <= 0 || Memo->toPlainText().size() <= m_maxLength)
            return;
        // setPlainText would emit textChanged and enter this handler again from inside itself.
        const QSignalBlocker quiet(Memo);
        QTextCursor cursor = Memo->textCursor();
        // Replacing the text moves the cursor to the start, so its place is saved, clamped to the
        // new length. With limit 10 and the cursor at 13 after a paste, it ends at 10; a cursor at
        // 8 stays at 8.
        const int position = qMin(cursor.position(), m_maxLength);
        Memo->setPlainText(Memo->toPlainText().left(m_maxLength));
        cursor = Memo->textCursor();
        cursor.setPosition(position);
        Memo->setTextCursor(cursor);
    });
}

TfmTextDialog::~TfmTextDialog()
{
    // Runs while m_section and the GetSectionName override still exist; in the base destructor a
    // virtual call would no longer reach this class.
    storeState();
}

void TfmTextDialog::SetMaxLength(int length)
{
    m_maxLength = qMax(length, 0);
    if (m_maxLength > 0 && Memo->toPlainText().size() > m_maxLength)
        Memo->setPlainText(Memo->toPlainText().left(m_maxLength));
}

QString TfmTextDialog::GetSectionName() const
{
    return QStringLiteral("TextForm_%1").arg(m_section);
}

bool ShowTextDialog(const QString &caption, const QString &sectionName, QString &text, int maxLength)
{
    TfmTextDialog dialog(QApplication::activeWindow(), sectionName);
    dialog.setWindowTitle(caption);
    dialog.Memo->setPlainText(text);
    // Set after the text is loaded, so an overlong initial text is cut as well: limit 5 turns
    // "abcdefg" into "abcde".
    dialog.SetMaxLength(maxLength);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = dialog.Memo->toPlainText();
    return true;
}

bool EditFieldText(const QString &caption, TField *field)
{
    if (!field)
        return false;
    QString text = field->AsString();
    const bool memo = field->DataType() == ftMemo || field->DataType() == ftWideMemo;
    if (!ShowTextDialog(caption, field->FieldName(), text, memo ? 0 : field->Size()))
        return false;
    UpdateFieldString(field, text);
    return true;
}
