// SPDX-License-Identifier: GPL-3.0-or-later
// The text dialog: the field's size limits the text, a memo has no limit,
// each field keeps its own section, Cancel changes nothing.
#include "services/dialogs/textdialog.h"

#include "platform/db/clientdataset.h"
#include "platform/db/field.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the modal text dialog against a one-row in-memory table with a 40-character string field
// and a memo. Since EditFieldText does not return until its dialog closes, a test calls answer()
// first, which queues the typing and the button press. The test then calls EditFieldText and
// checks its result and the field. A queued answer serves one dialog, so each EditFieldText call
// that opens one needs its own.
class TextDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.AddField<TStringField>(QStringLiteral("NAME"), 40);
        table.AddField<TMemoField>(QStringLiteral("NOTE"));
        table.CreateDataSet();
        table.Append();
        table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("было"));
        table.Post();
    }
    // Types `text` into the next dialog's memo and presses the button.
    static void answer(const QString &text, bool ok, QString *section = nullptr)
    {
        // The zero timer fires once the dialog's own event loop runs, when the dialog is the
        // active modal widget. Capturing by value matters because answer() has returned by then;
        // `section` is a copied pointer, so its target must live until the dialog closes.
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<TfmTextDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (section)
                *section = dialog->GetSectionName();
            dialog->Memo->selectAll();
            dialog->Memo->insertPlainText(text);
            (ok ? dialog->btnOK : dialog->btnCancel)->click();
        });
    }

    TTestWorkplace workplace;
    TClientDataSet table;
};

} // namespace

TEST_F(TextDialog, AStringFieldTakesNoMoreThanItsSize)
{
    QString section;
    // 60 characters go in and the field's size cuts them to 40.
    answer(QString(60, u'я'), true, &section);
    EXPECT_TRUE(EditFieldText(QStringLiteral("Комментарий"), table.FieldByName(QStringLiteral("NAME"))));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QString(40, u'я'));
    EXPECT_EQ(section, QStringLiteral("TextForm_NAME"));
}

TEST_F(TextDialog, AMemoHasNoLimitAndCancelKeepsTheText)
{
    answer(QString(3000, u'x'), true);
    EXPECT_TRUE(EditFieldText(QStringLiteral("Заметки"), table.FieldByName(QStringLiteral("NOTE"))));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NOTE"))->AsString().size(), 3000);
    // Posting stores the 3000 characters, so the cancelled edit below starts from a saved record.
    table.Post();
    answer(QStringLiteral("другое"), false);
    EXPECT_FALSE(EditFieldText(QStringLiteral("Заметки"), table.FieldByName(QStringLiteral("NOTE"))));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NOTE"))->AsString().size(), 3000);
    EXPECT_FALSE(EditFieldText(QStringLiteral("Нет поля"), nullptr));
}
