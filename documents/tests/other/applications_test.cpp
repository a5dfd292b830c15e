// SPDX-License-Identifier: GPL-3.0-or-later
// The three applications of "Документы" > "Прочие по ДТ" as a broker reaches
// them: the closing of an incomplete declaration (printed, unloaded into
// "DKD.KNT" of a chosen folder, read back with python3-dbf), the conditional
// release (printed, its goods into Excel) and the packing (printed, the goods
// name edited in its dialog, deleted).
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/windows/windowservices.h"
#include "calc/decl/declcalc.h"
#include "calc/odoc/fmodoc.h"
#include "documents/documentsinstall.h"
#include "documents/other/applications.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "services/dialogs/textdialog.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class TAppPrints : public TDeclWindowServices
{
public:
    QStringList *calls = nullptr;
    void PrintReport(const QString &reportType, const QString &) override { calls->append(reportType); }
};

class ApplicationsRun : public ProgramRunTest
{
protected:
    QStringList notBuilt() const { return m_dialogs.texts().filter(u"пока не входит в программу"_s); }
    QString said() const { return m_dialogs.texts().join(u'\n'); }
    QStringList since(int before) const { return m_dialogs.texts().mid(before); }

    template <typename W> static W *open(TfmMain *main, const char *item)
    {
        main->Item(QLatin1String(item))->Click();
        QTest::qWait(150);
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<W *>(main->CurrentWindow()) : nullptr;
    }
    void recordPrints()
    {
        auto prints = std::make_unique<TAppPrints>();
        prints->calls = &m_prints;
        SetDeclWindowServices(std::move(prints));
    }
    static void append(TDataSet *t, const QVariantMap &values)
    {
        t->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }
    // What python3-dbf reads of "DKD.KNT" (through a copy named ".dbf": the
    // module takes any other ending for a name without one).
    static QStringList readKnt(const QString &file, const QStringList &fields)
    {
        const QString copy = file + u".dbf"_s;
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(file, copy));
        const QStringList rows = ReadDbfWithPython(copy, fields);
        QFile::remove(copy);
        return rows;
    }
    // A python3-dbf script on the file; its output lines.
    static QStringList python(const QString &script, const QString &file)
    {
        QProcess p;
        p.start(u"/usr/bin/python3"_s, {u"-c"_s, script, file});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A picture of the main window, kept in $DECLDESK_SCREENSHOT_DIR when it is set.
    void shoot(QWidget *main, const QString &name)
    {
        EXPECT_TRUE(
            SaveWidgetScreenshot(main, ScreenshotFolder(m_wp.path(u"shots"_s)) + u'/' + name + u".png"_s));
    }
    QStringList m_prints;
};

// Locked, the declaration gets no application; then the application is
// made, printed and unloaded twice into one folder: the second time (the
// file kept) its records replace its own and another declaration's stay.
// Cancel at the question about the file stops silently; a folder that
// cannot take the file is said and nothing is reported done.
TEST_F(ApplicationsRun, TheClosingApplicationPrintsAndUnloadsIntoDkdKnt)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            recordPrints();
            ASSERT_TRUE(dm->LockDecl());
            EXPECT_EQ(open<TfmZayv>(main, "ZayvItem"), nullptr);
            EXPECT_TRUE(said().contains(u"заблокирована"_s)) << said().toStdString();
            dm->UnlockDecl();

            m_dialogs.answer(idYes);
            auto *window = open<TfmZayv>(main, "ZayvItem");
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), 57);
            EXPECT_EQ(window->GetDocumentType(), 2078);
            EXPECT_TRUE(window->CanOutput());
            dd->Zayv->Edit();
            dd->Zayv->FieldByName(u"G39"_s)->SetAsString(u"123456"_s);
            dd->Zayv->Post();
            append(dd->Zayv_D, {{u"NTRANS"_s, u"51234567"_s}, {u"G442"_s, u"НК-1"_s}});
            append(dd->Zayv_D, {{u"NTRANS"_s, u"51234568"_s}, {u"NTRANSK"_s, u"TCLU1"_s}});
            window->Print(nullptr);
            EXPECT_EQ(m_prints, QStringList{u"{0FD6D28C-3E98-4441-B9C1-1E8C5B0AE6D1}"_s});
            shoot(main, u"closing"_s);

            const QString folder = m_wp.path(u"out"_s);
            QDir().mkpath(folder);
            const QString file = folder + u"/DKD.KNT"_s;
            // a workplace without the program's unload layouts: said, nothing written
            m_dialogs.answerFile(folder);
            window->Output(nullptr);
            EXPECT_EQ(
                m_dialogs.texts().last(),
                u"Не могу создать файл для выгрузки!\r\nВнимание! Не найдена версия 1 выгрузки файла DKD.KNT"_s);
            EXPECT_FALSE(QFile::exists(file));
            LoadShippedUnloadLayouts(); // as the program does for a new workplace

            m_dialogs.answerFile(folder);
            window->Output(nullptr);
            EXPECT_EQ(m_dialogs.texts().last(), u"Выгрузка завершена"_s) << said().toStdString();
            EXPECT_EQ(readKnt(file, {u"NTRANS"_s, u"G442"_s, u"NTRANSK"_s, u"G39"_s}),
                      (QStringList{u"51234567|НК-1||123456"_s, u"51234568||TCLU1|123456"_s}));
            const QStringList number = readKnt(file, {u"G071"_s, u"G072"_s, u"G073"_s});

            // another declaration's record in the file
            python(u"import sys, dbf, datetime, shutil\n"
                   "shutil.copy(sys.argv[1], sys.argv[1] + '.dbf')\n"
                   "t = dbf.Table(sys.argv[1] + '.dbf', codepage='cp1251')\n"
                   "t.open(dbf.READ_WRITE)\n"
                   "t.append({'g071': '99999999', 'g072': datetime.date(2020, 1, 2), 'g073': '7777777', "
                   "'ntrans': 'OTHER'})\n"
                   "t.close()\n"
                   "shutil.move(sys.argv[1] + '.dbf', sys.argv[1])\n"_s,
                   file);
            dd->Zayv_D->First();
            dd->Zayv_D->Delete();
            int before = int(m_dialogs.texts().size());
            m_dialogs.answerFile(folder);
            m_dialogs.answer(idNo); // the file is kept
            window->Output(nullptr);
            EXPECT_TRUE(
                since(before).contains(u"Файл %1 уже существует. Очистить старый файл?"_s.arg(file)) ||
                !since(before).filter(u"уже существует"_s).isEmpty())
                << said().toStdString();
            EXPECT_EQ(m_dialogs.texts().last(), u"Выгрузка завершена"_s);
            EXPECT_EQ(readKnt(file, {u"NTRANS"_s}), (QStringList{u"OTHER"_s, u"51234568"_s}));
            EXPECT_EQ(readKnt(file, {u"G071"_s, u"G072"_s, u"G073"_s}).last(), number.last());

            before = int(m_dialogs.texts().size());
            m_dialogs.answerFile(folder);
            m_dialogs.answer(idCancel);
            window->Output(nullptr);
            EXPECT_EQ(since(before).filter(u"Выгрузка завершена"_s).size(), 0) << said().toStdString();
            EXPECT_EQ(readKnt(file, {u"NTRANS"_s}).size(), 2);

            QFile blocker(m_wp.path(u"plain"_s));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            before = int(m_dialogs.texts().size());
            m_dialogs.answerFile(blocker.fileName()); // a file, not a folder
            window->Output(nullptr);
            EXPECT_EQ(since(before).filter(u"Не могу создать файл для выгрузки!"_s).size(), 1)
                << since(before).join(u'|').toStdString();
            EXPECT_EQ(since(before).filter(u"Выгрузка завершена"_s).size(), 0);

            // No keeps the application and its window
            m_dialogs.answer(idNo);
            window->Command(u"tbDelete"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().last(), u"Вы действительно хотите удалить заявление?"_s);
            EXPECT_EQ(dd->Zayv->RecordCount(), 1);
            EXPECT_EQ(main->CurrentWindow(), window);
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        });
}

// The conditional release opens on its document, prints, and exports its
// goods to Excel under "Экспорт инвойса" while it has no number.
TEST_F(ApplicationsRun, TheConditionalReleasePrintsAndExportsItsGoods)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            recordPrints();
            m_dialogs.answer(idYes);
            auto *window = open<TfmPreGTD>(main, "preGTDItem");
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), 58);
            EXPECT_EQ(window->GetDocumentType(), 1504);
            EXPECT_EQ(dm->ODoc->FieldByName(u"Type"_s)->AsInteger(), 4);
            window->Print(nullptr);
            EXPECT_EQ(m_prints, QStringList{u"{5D804653-7967-48AC-9E2B-0029BAE409A8}"_s});
            shoot(main, u"release"_s);

            append(dm->ODoc_d, {{u"G33"_s, u"8471300000"_s}, {u"G312"_s, u"НОУТБУК"_s}});
            const QString file = m_wp.path(u"goods.xlsx"_s);
            m_dialogs.answerFile(file);
            window->Item(u"TBItem14"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().last(), u"Операция завершена."_s) << said().toStdString();
            const QStringList sheets = python(u"import sys, zipfile\n"
                                              "z = zipfile.ZipFile(sys.argv[1])\n"
                                              "w = z.read('xl/workbook.xml').decode('utf-8')\n"
                                              "print('Экспорт_инвойса' in w)\n"_s,
                                              file);
            EXPECT_EQ(sheets, QStringList{u"True"_s});
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        });
}

// The packing application: printed; the goods name is edited in its dialog
// while the window's caption shows it, the caption coming back after; No
// keeps it, Yes deletes it and closes the window.
TEST_F(ApplicationsRun, ThePackingApplicationEditsItsGoodsNamesAndIsDeleted)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_NE(OpenNewImportDeclaration(main), nullptr);
            recordPrints();
            m_dialogs.answer(idYes);
            auto *window = open<TfmUpZayv>(main, "N80");
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), 53);
            EXPECT_EQ(window->GetDocumentType(), 2060);
            window->Print(nullptr);
            EXPECT_EQ(m_prints, QStringList{u"{0CDFD2E1-9B64-43E6-9836-B3BC03EAA29C}"_s});
            shoot(main, u"packing"_s);

            if (dd->UpDobl->IsEmpty())
                append(dd->UpDobl, {{u"G32"_s, 1}, {u"G312"_s, u"СТАРОЕ"_s}});
            dd->UpDobl->First();
            const QString caption = window->windowTitle();
            const QString name = dd->UpDobl->FieldByName(u"G312"_s)->AsString();
            QString shownCaption;
            WhenModal([&](QWidget *w) {
                shownCaption = window->windowTitle();
                if (auto *dialog = qobject_cast<TfmTextDialog *>(w)) {
                    dialog->Memo->setPlainText(u"НОВОЕ НАИМЕНОВАНИЕ"_s);
                    dialog->btnOK->click();
                } else {
                    w->close();
                }
            });
            window->EditGoodsNameClick();
            EXPECT_EQ(shownCaption, name);
            EXPECT_EQ(window->windowTitle(), caption);
            EXPECT_EQ(dd->UpDobl->State(), dsBrowse);
            EXPECT_EQ(dd->UpDobl->FieldByName(u"G312"_s)->AsString(), u"НОВОЕ НАИМЕНОВАНИЕ"_s);

            m_dialogs.answer(idNo);
            window->Command(u"tbDelete"_s)->Click();
            EXPECT_EQ(m_dialogs.texts().last(), u"Удалить заявление?"_s);
            EXPECT_EQ(dd->UpMain->RecordCount(), 1);
            m_dialogs.answer(idYes);
            window->Command(u"tbDelete"_s)->Click();
            ProcessPendingEvents();
            EXPECT_EQ(dd->UpMain->RecordCount(), 0);
            EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        });
}

} // namespace
