// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration windows' commands that the goods exchange serves, in the
// program itself: the goods list's copy from other declarations and the
// documents of section 11 of box 44 after the declarant of box 54.
#include "calc/decl/declcalc.h"
#include "declaration/model/dd.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/windows/lstgoods.h"
#include "exchange/goods/goodsinstall.h"
#include "exchange/scripts/scripthost.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "printing/texts/printsinstall.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace {

// Both tests work on the real main window and then read the result from the shared data module,
// not from the screen. Dialogs are answered through `m_dialogs`, whose collected texts are also
// printed when a check fails, to show what the program asked or complained about.
class SheetsExchangeProgramRun : public ProgramRunTest
{
protected:
    // The program with what it installs at start up to the goods exchange.
    void run(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallDeclarationCalc();
                InstallDeclarationPrints();
                InstallGoodsMaintenance();
                RegisterScriptHostFunctions();
            },
            running);
    }
};

TEST_F(SheetsExchangeProgramRun, TheGoodsListCopiesAnItemOfAnotherDeclaration)
{
    // An ASSERT inside this body leaves only the lambda, so nothing after run() may rely on what
    // was set up in it.
    run([&](TfmMain *main) {
        ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
        // Read now, because after the next declaration is opened the same table shows that one
        // instead.
        const QString first = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        dm->Doblist->Edit();
        dm->Doblist->FieldByName(QStringLiteral("G312C"))->SetAsString(QStringLiteral("ВИНТЫ СТАЛЬНЫЕ"));
        // A mark that must not travel: the copy is made without documents, so this text has to be
        // missing from the new item.
        dm->Doblist->FieldByName(QStringLiteral("G44Print"))->SetAsString(QStringLiteral("ДОКУМЕНТЫ ПЕРВОЙ"));
        dm->Doblist->Post();
        ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
        const QString second = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        ASSERT_NE(first, second);

        // The fake module takes the place of the script dialog in which the user picks goods. Its
        // answer names item 1 of the first declaration and, with 'docs' at 0, asks for no
        // documents.
        TXmlScripts scripts;
        scripts.fake(QStringLiteral("gtd.dialogs.g32_copy"),
                     QStringLiteral("def select(*args):\n"
                                    "    return {'docs': 0, 'data': [{'ND': '%1', 'G32': 1}]}\n")
                         .arg(first)
                         .toUtf8());
        main->OpenDocumentWindow(wkGoodsList);
        // Pending events are handled so that the window exists before it is searched for.
        ProcessPendingEvents();
        auto *goods = main->findChild<TfmListGoods *>();
        ASSERT_NE(goods, nullptr);
        goods->Item(QStringLiteral("miCopyFromOtherDT"))->Click();
        ProcessPendingEvents();
        // The second declaration has one item of its own, and the copy makes two.
        EXPECT_EQ(dm->Doblist->RecordCount(), 2) << m_dialogs.texts().join(u'\n').toStdString();
        // The copy is added at the end. It must carry the number of the second declaration
        // although its text came from the first.
        dm->Doblist->Last();
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("ND"))->AsString(), second);
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G312C"))->AsString(),
                  QStringLiteral("ВИНТЫ СТАЛЬНЫЕ"));
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G44Print"))->AsString(), QString())
            << "no box 44 documents came along: their text is made again";
    });
}

TEST_F(SheetsExchangeProgramRun, TheDeclarantOfBox54ReplacesTheDocumentsOfSection11OfBox44)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = OpenNewImportDeclaration(main);
        ASSERT_NE(sheet, nullptr);
        // a person of the declarant directory with the representative's contract
        TcdsTable *kl = dd->KL54;
        if (!kl->Active())
            kl->Open();
        kl->Append();
        // The new directory entry gets its own identifier. The contract's number and name set
        // below are the values that must turn up in box 44 at the end.
        kl->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
        kl->FieldByName(QStringLiteral("G5441"))->SetAsString(QStringLiteral("Петров"));
        kl->FieldByName(QStringLiteral("G5441NM"))->SetAsString(QStringLiteral("Пётр"));
        kl->FieldByName(QStringLiteral("G5411"))->SetAsString(QStringLiteral("Д-15"));
        kl->FieldByName(QStringLiteral("G5411DOCNAME"))->SetAsString(QStringLiteral("Договор"));
        kl->Post();

        QWidget *person = sheet->findChild<QWidget *>(QStringLiteral("ctG541FIO"));
        ASSERT_NE(person, nullptr);
        person->setFocus();
        // F4 opens a modal directory, and keyClick does not return until it is closed. The timer
        // is therefore started first: it fires inside the directory's own event loop, moves the
        // shared table to the wanted person and accepts.
        QTimer::singleShot(0, [] {
            auto *directory = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(directory, nullptr);
            ASSERT_TRUE(dd->KL54->Locate(QStringLiteral("G5441"), QStringLiteral("Петров")));
            directory->done(QDialog::Accepted);
        });
        // Answers are used up in the order in which the questions come, so both must be laid down
        // before the key is pressed.
        m_dialogs.answer(idYes); // "Заменить договор таможенного представителя?"
        m_dialogs.answer(idYes); // "Заменить документы в 11 разделе 44 графы?"
        QTest::keyClick(person, Qt::Key_F4);
        ProcessPendingEvents();
        // Shows that the second question was really asked; the records alone would not tell.
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Заменить документы в 11 разделе 44 графы?")))
            << m_dialogs.texts().join(u'\n').toStdString();
        TcdsTable *g44 = dm->Decl_G44;
        if (!g44->Active())
            g44->Open();
        // The two field names in the key match the two values by position: section 11 and document
        // code 11002.
        ASSERT_TRUE(g44->Locate(QStringLiteral("GR_DOC;G441"),
                                QVariantList{QStringLiteral("11"), QStringLiteral("11002")}))
            << "the contract of the customs representative";
        // The number and the name come from G5411 and G5411DOCNAME of the directory entry made
        // above.
        EXPECT_EQ(g44->FieldByName(QStringLiteral("G442"))->AsString(), QStringLiteral("Д-15"));
        EXPECT_EQ(g44->FieldByName(QStringLiteral("G444"))->AsString(), QStringLiteral("Договор"));
    });
}

} // namespace
