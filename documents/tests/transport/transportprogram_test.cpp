// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker makes a declaration
// and opens its transport documents through "Документы" > "Прочие по ДТ"
// (and the policies through "Документы по доставке" > "Формат DBF"), or by
// the window kinds the other windows ask the main window for.
#include "documents/tests/customs_value/dtsprogramfixture.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "documents/transport/cmrwindows.h"
#include "documents/transport/loadwindows.h"
#include "documents/transport/railwindows.h"
#include "documents/transport/raznar.h"
#include "documents/transport/ttnwindows.h"
#include "documents/vehicles/autodecl.h"
#include "documents/vehicles/osago.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/menus/tbitem.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/field.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

namespace {

class TransportProgram : public DtsProgramFixture
{
protected:
    // The rows the table's database holds.
    static int rows(TcdsTable *table)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table->TableName));
        q->Open();
        return q->Fields(0)->AsInteger();
    }
};

// What a menu item (or a window kind) opens on a new declaration, with the
// answers given to the questions it asks.
struct TOpenCase
{
    const char *item; // the main menu's item, or null for the kind
    int kind;
    QList<int> answers;
    const char *windowClass;
    const char *title;   // the document's title
    const char *caption; // the window caption
    const char *table;   // the table of dd (or "ODoc") that holds the new record, or null
};

void PrintTo(const TOpenCase &c, std::ostream *os)
{
    *os << (c.item ? c.item : "kind ") << c.kind << " -> " << c.windowClass;
}

class TransportProgramOpens : public TransportProgram, public ::testing::WithParamInterface<TOpenCase>
{
};

TEST_P(TransportProgramOpens, OpensItsWindowWithItsTitle)
{
    const TOpenCase &c = GetParam();
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        for (const int answer : c.answers)
            m_dialogs.answer(answer);
        if (c.item)
            click(main, c.item);
        else
            main->ShowDocumentWindow(c.kind);
        ProcessPendingEvents();
        QObject *window = current(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_STREQ(window->metaObject()->className(), c.windowClass)
            << m_dialogs.texts().join(u'\n').toStdString();
        auto *frame = dynamic_cast<TfrToolFrame *>(window);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->DocumentName(), QString::fromUtf8(c.title));
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(m_dialogs.pending(), 0) << "every question was asked";
        // the pictures of the windows, for the one who looks at them
        if (const QString shots = qEnvironmentVariable("DECLDESK_SCREENSHOTS"); !shots.isEmpty())
            main->grab().save(
                QStringLiteral("%1/%2-%3.png").arg(shots, QLatin1String(c.windowClass)).arg(c.kind));
        if (c.table) {
            TcdsTable *table =
                QByteArray(c.table) == "ODoc" ? dm->ODoc : dd->FindTable(QLatin1String(c.table));
            ASSERT_NE(table, nullptr);
            if (IsEditState(table->State()))
                table->Post();
            EXPECT_EQ(rows(table), 1) << c.table;
        }
    });
}

const char *const kCmrTitle = "CMR - Международная товарно-транспортная накладная";

INSTANTIATE_TEST_SUITE_P(
    Documents, TransportProgramOpens,
    ::testing::Values(
        // the creation's answer decides the layout
        TOpenCase{"CMR1", 0, {idYes, idYes}, "TfmCMR", kCmrTitle, kCmrTitle, "CMR"},
        TOpenCase{"CMR1", 0, {idYes, idNo}, "TfmCMR2", kCmrTitle, kCmrTitle, "CMR"},
        TOpenCase{nullptr, 67, {idYes, idYes}, "TfmCMR", kCmrTitle, kCmrTitle, "CMR"},
        TOpenCase{"N84",
                  0,
                  {idYes},
                  "TfmRWNakl",
                  "Железнодорожная накладная",
                  "Железнодорожная накладная",
                  "RWNakl"},
        TOpenCase{"SMGSItem2",
                  0,
                  {idYes},
                  "TfmSMGS",
                  "Ж/д накладная малой скорости",
                  "Ж/д накладная малой скорости",
                  "SMGS"},
        // the reverse side of a declaration without a bill makes the bill's first sheet
        TOpenCase{"SMGSItem3",
                  0,
                  {idYes},
                  "TfmSMGSadd",
                  "Оборотная сторона ж/д накладной малой скорости",
                  "Оборотная сторона ж/д накладной малой скорости",
                  "SMGS"},
        TOpenCase{"N95", 0, {idYes}, "TfmAktZagr", "Акт загрузки", "Акт загрузки", "ODoc"},
        TOpenCase{"N85",
                  0,
                  {idYes},
                  "TfmTovSopr",
                  "Товаротранспортная накладная",
                  "Товаротранспортная накладная",
                  "TOVSOPR"},
        TOpenCase{"TTNItem",
                  0,
                  {idYes},
                  "TfmTTN",
                  "Товарно-транспортная накладная",
                  "Товарно-транспортная накладная",
                  "TTN"},
        TOpenCase{"mTTN_272",
                  0,
                  {idYes},
                  "TfmTTN2",
                  "Товарно-транспортная накладная  ПП №272 от 15.04.11",
                  "Товарно-транспортная накладная  ПП №272 от 15.04.11",
                  "TTN_272"},
        TOpenCase{"N83",
                  0,
                  {},
                  "TfmRaznarList",
                  "Список разнарядок на выдачу груза",
                  "Список разнарядок на выдачу груза",
                  nullptr},
        TOpenCase{
            nullptr, 54, {}, "TfmRaznar", "Неизвестный документ", "Разнарядка на выдачу груза", nullptr},
        TOpenCase{
            "TBItem24", 0, {idYes}, "TfrAutoDecl", "Въездная декларация", "Въездная декларация", "autodecl"},
        TOpenCase{"TBItem30", 0, {}, "TfmLstOsago", "Список полисов ОСАГО", "Список полисов ОСАГО", nullptr},
        TOpenCase{nullptr, 15, {}, "TfmOSAGO", "Полис ОСАГО", "Полис ОСАГО", nullptr}));

// No to the question writes nothing and opens nothing; a locked declaration
// is refused with the document's message before anything is written.
TEST_F(TransportProgram, NoAndALockedDeclarationWriteNothing)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        QObject *before = current(main);
        const struct
        {
            const char *item;
            const char *table;
            const char *refusal;
        } cases[] = {
            {"N84", "RWNakl", "Невозможно создать Ж/Д накладную: декларация заблокирована."},
            {"SMGSItem2", "SMGS", "Невозможно создать Накладную малой скорости: декларация заблокирована."},
            {"TTNItem", "TTN", "Невозможно создать ТТН: декларация заблокирована."},
            {"mTTN_272", "TTN_272", "Невозможно создать Транспортную накладную: декларация заблокирована."}};
        for (const auto &c : cases) {
            m_dialogs.answer(idNo);
            click(main, c.item);
            EXPECT_EQ(current(main), before) << c.item;
            EXPECT_EQ(rows(dd->FindTable(QLatin1String(c.table))), 0) << c.item;
        }
        ASSERT_TRUE(dm->LockDecl(QString()));
        for (const auto &c : cases) {
            click(main, c.item);
            EXPECT_TRUE(m_dialogs.texts().contains(QString::fromUtf8(c.refusal)))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(rows(dd->FindTable(QLatin1String(c.table))), 0) << c.item;
        }
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// Sheets of the rail note: the counter, a copy that keeps its own number, a
// new sheet filled as the first one was, and the window closing with the
// last sheet deleted.
TEST_F(TransportProgram, RailNoteSheetsAreAddedCopiedAndDeleted)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        m_dialogs.answer(idYes);
        click(main, "N84");
        auto *note = dynamic_cast<TfmRWNakl *>(current(main));
        ASSERT_NE(note, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        TcdsTable *sheets = dd->RWNakl;
        EXPECT_EQ(note->SheetCounterText(), QStringLiteral(" Лист  1 из 1"));
        // a pair of boxes on one logical field: a click writes at once and unticks the partner
        TDocChoiceGroup *kind = note->Choice(QStringLiteral("G22"));
        ASSERT_NE(kind, nullptr);
        kind->Box(0)->click(); // "Мелкая"
        EXPECT_TRUE(sheets->FieldByName(QStringLiteral("G22"))->AsBoolean());
        kind->Box(1)->click(); // "Повагонная"
        EXPECT_FALSE(sheets->FieldByName(QStringLiteral("G22"))->AsBoolean());
        EXPECT_FALSE(kind->Box(0)->isChecked());
        EXPECT_TRUE(kind->Box(1)->isChecked());
        EXPECT_FALSE(IsEditState(sheets->State()));
        note->Write(QStringLiteral("G26"), QStringLiteral("A-17"));
        note->PostChanges();

        m_dialogs.answer(idYes); // copy the current sheet
        note->InsertSheet();
        EXPECT_EQ(rows(sheets), 2);
        EXPECT_EQ(note->Text(QStringLiteral("NPP")), QStringLiteral("2")) << "the copy keeps its own number";
        EXPECT_EQ(note->Text(QStringLiteral("G26")), QStringLiteral("A-17")) << "an empty field is copied";

        m_dialogs.answer(idNo); // a new sheet
        note->InsertSheet();
        EXPECT_EQ(rows(sheets), 3);
        EXPECT_EQ(note->Text(QStringLiteral("NPP")), QStringLiteral("3"));
        EXPECT_TRUE(note->Text(QStringLiteral("G26")).isEmpty());
        EXPECT_EQ(note->SheetCounterText(), QStringLiteral(" Лист  3 из 3"));

        // while a sheet is being inserted it counts
        sheets->Append();
        EXPECT_TRUE(note->SheetCounterText().endsWith(QStringLiteral(" из 4")))
            << note->SheetCounterText().toStdString();
        sheets->Cancel();
        note->RefreshSheetCounter();

        m_dialogs.answer(idYes);
        note->DeleteSheet();
        EXPECT_EQ(rows(sheets), 2);
        EXPECT_EQ(current(main), note) << "another sheet is left";
        for (int i = 0; i < 2; ++i) {
            m_dialogs.answer(idYes);
            note->DeleteSheet();
        }
        ProcessPendingEvents();
        EXPECT_EQ(rows(sheets), 0);
        EXPECT_NE(current(main), note) << "the last sheet's deletion closes the window";
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// The reverse side counts its rows and closes with the last one; the bill stays.
TEST_F(TransportProgram, ReverseSideRowsCloseWithTheLastOne)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        m_dialogs.answer(idYes);
        click(main, "SMGSItem3");
        auto *reverse = dynamic_cast<TfmSMGSadd *>(current(main));
        ASSERT_NE(reverse, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        reverse->InsertSheet(); // no copy question
        reverse->InsertSheet();
        EXPECT_EQ(rows(dd->SMGSAdd), 2);
        EXPECT_TRUE(reverse->SheetCounterText().startsWith(QStringLiteral(" Лист  2 из 2 по накладной 1")))
            << reverse->SheetCounterText().toStdString();
        for (int i = 0; i < 2; ++i) {
            m_dialogs.answer(idYes);
            reverse->DeleteSheet();
        }
        ProcessPendingEvents();
        EXPECT_NE(current(main), reverse);
        EXPECT_EQ(rows(dd->SMGS), 1) << "the bill stays";
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// A release order saves only with a number; a new one left untouched goes.
TEST_F(TransportProgram, ReleaseOrderSavesOnlyWithANumber)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        click(main, "N83");
        auto *list = dynamic_cast<TfmRaznarList *>(current(main));
        ASSERT_NE(list, nullptr);
        TcdsTable *orders = dd->Raznar;

        list->NewOrder();
        auto *order = deferred<TfmRaznar>(main);
        ASSERT_NE(order, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(order->Text(QStringLiteral("ND")).isEmpty()) << "not tied to the declaration";
        order->close();
        ProcessPendingEvents();
        EXPECT_EQ(rows(orders), 0) << "nothing typed: the new record is dropped";

        main->ShowDocumentWindow(69);
        ProcessPendingEvents();
        list = dynamic_cast<TfmRaznarList *>(current(main));
        ASSERT_NE(list, nullptr);
        list->ByDeclaration()->setChecked(true);
        list->NewOrder();
        order = deferred<TfmRaznar>(main);
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(order->Text(QStringLiteral("ND")), TransportText(dm->Decl, QStringLiteral("ND")));
        order->Write(QStringLiteral("Sudno"), QStringLiteral("Капитан Белоусов"));
        order->close();
        ProcessPendingEvents();
        EXPECT_TRUE(
            m_dialogs.texts().contains(QStringLiteral("Не введен номер разнарядки! Данные не записаны!")));
        EXPECT_EQ(current(main), order) << "the window stays";
        order->Write(QStringLiteral("Num"), QStringLiteral("R-1"));
        order->close();
        ProcessPendingEvents();
        EXPECT_EQ(rows(orders), 1);

        // a second order under the same number: the change is cancelled
        main->ShowDocumentWindow(69);
        ProcessPendingEvents();
        list = dynamic_cast<TfmRaznarList *>(current(main));
        ASSERT_NE(list, nullptr);
        list->NewOrder();
        order = deferred<TfmRaznar>(main);
        ASSERT_NE(order, nullptr);
        order->Write(QStringLiteral("Num"), QStringLiteral("R-1"));
        order->close();
        ProcessPendingEvents();
        EXPECT_EQ(rows(orders), 1);
        EXPECT_FALSE(IsEditState(orders->State()));
    });
}

// The policy list adds a policy with the post's next number, copies it under
// the following one, and exports the current policy into AIP.DBF (twice into
// one folder: the last one only); without its layout the export says so.
TEST_F(TransportProgram, PolicyListAddsCopiesAndExports)
{
    QTemporaryDir out;
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallUnloadExport();
            InstallDeclarationCalc();
            InstallDeclarationPrints();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            click(main, "TBItem30");
            auto *list = dynamic_cast<TfmLstOsago *>(current(main));
            ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            TcdsTable *policies = dd->OSAGO;
            list->AddPolicy();
            auto *form = deferred<TfmOSAGO>(main);
            ASSERT_NE(form, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_FALSE(form->Blank().isNull()) << "the blank's picture is in the program";
            const QString first = form->Text(QStringLiteral("ID"));
            EXPECT_TRUE(first.endsWith(QStringLiteral("00001"))) << first.toStdString();
            form->Write(QStringLiteral("SINSURE"), QStringLiteral("ХХХ"));
            form->Write(QStringLiteral("NINSURE"), QStringLiteral("0123456789"));
            form->Write(QStringLiteral("SUMMBONUS"), QStringLiteral("1250.5"));
            form->close();
            ProcessPendingEvents();

            main->ShowDocumentWindow(16);
            ProcessPendingEvents();
            list = dynamic_cast<TfmLstOsago *>(current(main));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(policies->Locate(QStringLiteral("ID"), first));
            list->CopyPolicy();
            form = deferred<TfmOSAGO>(main);
            ASSERT_NE(form, nullptr);
            const QString second = form->Text(QStringLiteral("ID"));
            EXPECT_TRUE(second.endsWith(QStringLiteral("00002"))) << second.toStdString();
            EXPECT_EQ(form->Text(QStringLiteral("NINSURE")), QStringLiteral("0123456789"));
            form->Write(QStringLiteral("NINSURE"), QStringLiteral("0000000002"));
            EXPECT_EQ(rows(policies), 2);

            for (const QString &id : {first, second}) {
                ASSERT_TRUE(policies->Locate(QStringLiteral("ID"), id));
                m_dialogs.answer(idYes);
                m_dialogs.answerFile(out.path());
                form->Output(nullptr);
            }
            EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена успешно!")))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(ReadDbfWithPython(out.filePath(QStringLiteral("AIP.DBF")),
                                        {QStringLiteral("ID"), QStringLiteral("SINSURE"),
                                         QStringLiteral("NINSURE"), QStringLiteral("SUMMBONUS")}),
                      (QStringList{second + QStringLiteral("|ХХХ|0000000002|1250.5")}));
            EXPECT_TRUE(QFile::exists(out.filePath(QStringLiteral("AIP.DOP"))));

            // a workplace whose layouts lack the policy's file
            TcdsTable *layouts = dd->Struct;
            for (layouts->First(); !layouts->Eof();)
                if (layouts->FieldByName(QStringLiteral("ARMTYPE"))->AsInteger() == 8)
                    layouts->Delete();
                else
                    layouts->Next();
            m_dialogs.answer(idYes);
            m_dialogs.answerFile(out.path());
            form->Output(nullptr);
            EXPECT_TRUE(m_dialogs.texts().contains(
                QStringLiteral("Внимание! Не найдена версия 1 выгрузки файла AIP.DBF")))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

// The vehicle entry declaration: a yes/no pair shows one value, the kind of
// movement is posted, deleting the only one closes the window (No keeps it).
TEST_F(TransportProgram, VehicleEntryDeclarationPairsAndDeletion)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        m_dialogs.answer(idYes);
        click(main, "TBItem24");
        auto *entry = dynamic_cast<TfrAutoDecl *>(current(main));
        ASSERT_NE(entry, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        TDocChoiceGroup *supplies = entry->Choice(QStringLiteral("G08"));
        ASSERT_NE(supplies, nullptr);
        supplies->Box(1)->click(); // "НЕТ"
        EXPECT_EQ(entry->Text(QStringLiteral("G08")), QStringLiteral("0"));
        EXPECT_FALSE(supplies->Box(0)->isChecked());
        EXPECT_TRUE(supplies->Box(1)->isChecked());
        supplies->Box(0)->click();
        EXPECT_EQ(entry->Text(QStringLiteral("G08")), QStringLiteral("1"));
        EXPECT_FALSE(supplies->Box(1)->isChecked());
        EXPECT_EQ(entry->Text(QStringLiteral("VVTyp")), QStringLiteral("1"));
        entry->MovementKind()->setCurrentIndex(2);
        Q_EMIT entry->MovementKind()->activated(2);
        EXPECT_EQ(entry->Text(QStringLiteral("VVTyp")), QStringLiteral("3"));
        EXPECT_FALSE(IsEditState(dd->autodecl->State())) << "the kind of movement is posted";

        m_dialogs.answer(idNo);
        entry->DeleteEntryDeclaration();
        EXPECT_EQ(current(main), entry);
        m_dialogs.answer(idYes);
        entry->DeleteEntryDeclaration();
        ProcessPendingEvents();
        EXPECT_NE(current(main), entry);
        EXPECT_EQ(rows(dd->autodecl), 0);
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// The CMR sender copied from a declaration whose type has neither condition:
// name and address, the country left alone; No does nothing. Layout 2 has no
// country pick; the carrier boxes open no dictionary of their own.
TEST_F(TransportProgram, CmrSenderCopyAndCountryPicksByLayout)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        TcdsTable *decl = dm->Decl;
        decl->Edit();
        decl->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО Альфа"));
        decl->FieldByName(QStringLiteral("G023"))->SetAsString(QStringLiteral("Москва"));
        decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(999); // no type has conditions 1 or 2
        decl->Post();
        m_dialogs.answer(idYes);
        m_dialogs.answer(idNo); // layout 2
        click(main, "CMR1");
        auto *note = dynamic_cast<TfmCMR2 *>(current(main));
        ASSERT_NE(note, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        note->Write(QStringLiteral("G011"), QString());
        note->Write(QStringLiteral("G012"), QString());
        note->Write(QStringLiteral("G013"), QStringLiteral("ГЕРМАНИЯ"));
        m_dialogs.answer(idNo);
        note->MDISelDictClick(note->Box(QStringLiteral("G011")));
        EXPECT_TRUE(note->Text(QStringLiteral("G011")).isEmpty());
        m_dialogs.answer(idYes);
        note->MDISelDictClick(note->Box(QStringLiteral("G012")));
        EXPECT_EQ(note->Text(QStringLiteral("G011")), QStringLiteral("ООО Альфа"));
        EXPECT_EQ(note->Text(QStringLiteral("G012")), QStringLiteral("Москва"));
        EXPECT_EQ(note->Text(QStringLiteral("G013")), QStringLiteral("ГЕРМАНИЯ"));
        const QString opened =
            ModalWindowOf([&] { note->MDISelDictClick(note->Box(QStringLiteral("G013"))); });
        EXPECT_FALSE(opened.contains(QStringLiteral("стран"))) << opened.toStdString();
        EXPECT_TRUE(
            ModalWindowOf([&] { note->MDISelDictClick(note->Box(QStringLiteral("G161"))); }).isEmpty());
        // a new sheet of this layout is filled from the declaration under its own type
        m_dialogs.answer(idNo);
        note->InsertSheet();
        EXPECT_EQ(rows(dd->CMR), 2);
        EXPECT_EQ(note->Text(QStringLiteral("FORM")), QStringLiteral("2"));
        EXPECT_EQ(note->Text(QStringLiteral("NPP")), QStringLiteral("2"));
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// Deleting the goods-accompanying note takes every record of the declaration;
// the menu item then asks to make a new one.
TEST_F(TransportProgram, DeletedAccompanyingNoteIsOfferedAgain)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        m_dialogs.answer(idYes);
        click(main, "N85");
        auto *note = dynamic_cast<TfmTovSopr *>(current(main));
        ASSERT_NE(note, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        note->DeleteDocument();
        ProcessPendingEvents();
        EXPECT_EQ(rows(dd->TOVSOPR), 0);
        EXPECT_NE(current(main), note);
        m_dialogs.answer(idNo);
        click(main, "N85");
        EXPECT_EQ(m_dialogs.texts()
                      .filter(QStringLiteral(
                          "Товаросопроводительный документ по данной ДТ не найден! Сделать новый"))
                      .size(),
                  2);
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

} // namespace
