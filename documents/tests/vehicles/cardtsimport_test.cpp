// SPDX-License-Identifier: GPL-3.0-or-later
// "Загрузка из Excel" of the card window with an import module that the test
// plays: it maps the columns, asks the customisation for each value and
// posts each row as the module does.
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "data/intf/zrn_recordintf.h"
#include "documents/vehicles/cardtsimport.h"
#include "tests/support/windowwatch.h"

#include <QtTest/QTest>

namespace {

// The import module: each row of `rows` becomes a record, the columns
// mapped to the fields of `fields`.
class TFakeXlsImport : public TInterfacedObject<IZRNXLSImport>
{
public:
    QStringList fields;
    QList<QStringList> rows;
    QString failure; // the text the import stopped with
    // Plays the call order the customisation relies on: clear the target, announce the import,
    // fill and post row by row, then finish. An EZRNError ends the rows but not the sequence, and
    // its text is kept in `failure` because the return value is the same either way.
    int Import(const QString &, QString *, QString *, IZRNDataRecord *target, IZRNXLSCustomize *customize,
               int) override
    {
        ComPtr<IZRNXLSImportEvents> events;
        // The events come from the same customisation object through a second interface, so both
        // see the state of one import.
        customize->QueryInterface(IID_IZRNXLSImportEvents, events.putVoid());
        // "Перезаписать": the target is emptied first
        customize->ClearTarget(target);
        events->PrepareImport(target, fields, int(rows.size()), xlsImportOverwrite);
        try {
            for (const QStringList &row : rows) {
                target->Append();
                for (int i = 0; i < fields.size(); ++i) {
                    ComPtr<IZRNDataField> field;
                    target->FieldByName(fields[i], field.put());
                    // S_OK means the customisation has dealt with the value itself; any other
                    // result leaves the module to store the raw text. A row shorter than `fields`
                    // yields empty strings, as {"V4"} does for its last four columns.
                    if (customize->SetFieldValue(field.get(), row.value(i)) != S_OK)
                        field->SetAsString(row.value(i));
                }
                // Called before Post, while the record is still being edited, so the customisation
                // can still change it or refuse it by throwing.
                customize->PostRecord(target);
                target->Post();
            }
        } catch (const EZRNError &e) {
            failure = e.message();
            ComPtr<IZRNDataRecordCancel> cancel;
            // The record appended for the failing row is still unposted; cancelling drops it, and
            // the rows posted earlier stay.
            if (target->QueryInterface(IID_IZRNDataRecordCancel, cancel.putVoid()) == S_OK)
                cancel->Cancel();
        }
        // Runs after a failure too, so the customisation can close the import it was told of in
        // PrepareImport.
        events->FinishImport(target, xlsImportOverwrite);
        return 1;
    }
};

// Fixture whose module() puts the fake in front of the host's own servers. A test that does not
// call it works with whatever import module the host provides.
class CardTsImport : public VehiclesProgram
{
protected:
    void TearDown() override
    {
        // m_fake doubles as the sign that module() replaced the query. The installed lambda
        // captures this fixture, so it has to go before the fixture does.
        if (m_fake)
            SetHostServerQuery(std::move(m_previous));
        VehiclesProgram::TearDown();
    }
    // Call it before the command is clicked and once per test: a second call would store the first
    // lambda in m_previous, and that lambda would then forward to itself without end.
    void module(const QStringList &fields, const QList<QStringList> &rows)
    {
        m_fake = MakeCom<TFakeXlsImport>();
        m_fake->fields = fields;
        m_fake->rows = rows;
        m_previous = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            // The fake answers for the interfaces it supports; other requests go on to the
            // previous query, or fail with E_NOINTERFACE when there was none.
            if (m_fake->QueryInterface(iid, object) == S_OK)
                return S_OK;
            return m_previous ? m_previous(iid, object) : E_NOINTERFACE;
        });
    }
    TfmCardTs *open(TfmMain *main, int goods)
    {
        if (!newDeclarationWithGoods(main, goods))
            return nullptr;
        // The import overwrites, so this card must be gone from the lists expected after it, while
        // a cancelled import must leave it.
        addCard(1, 1, "OLD");
        main->ShowDocumentWindow(wkCardTs);
        return deferred<TfmCardTs>(main);
    }
    // The imported cards as "G32/NPP/VIN", in order.
    QStringList cards()
    {
        QStringList out;
        // The walk needs the cards of all goods items; the view is set back to one item's cards
        // before returning.
        ShowAllDeclCards();
        for (dd->CardTs->First(); !dd->CardTs->Eof(); dd->CardTs->Next())
            out << QStringLiteral("%1/%2/%3")
                       .arg(text(dd->CardTs, "G32"), text(dd->CardTs, "NPP"), text(dd->CardTs, "VIN"));
        ShowGoodsCards();
        return out;
    }
    // This reference keeps the fake alive after the import, so a test can still read `failure`.
    ComPtr<TFakeXlsImport> m_fake;
    THostServerQuery m_previous;
};

// Without the import module the command says so and changes nothing.
TEST_F(CardTsImport, TheCommandOpensTheImportModulesWindowAndEscapeChangesNothing)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main, 1);
        ASSERT_NE(window, nullptr);
        bool colours = false;
        // Set up before the click, since the import window may hold the program until it is
        // closed. The menu entry is looked up first and Escape sent last, because closing ends the
        // window's use.
        const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&colours](QWidget *import) {
            // the customisation's command in the window's "Справочники"
            colours = import->findChild<QObject *>(QStringLiteral("miManufacturerColors")) != nullptr;
            QTest::keyClick(import, Qt::Key_Escape);
        });
        window->Item(QStringLiteral("miLoadXls"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(*shown);
        EXPECT_TRUE(colours);
        EXPECT_FALSE(m_dialogs.texts().contains(QStringLiteral("Не загружен модуль импорта данных из Excel")))
            << m_dialogs.texts().join(u'\n').toStdString();
        // The one card is "OLD" from open(), so the target was not emptied.
        EXPECT_EQ(rows(dd->CardTs), 1);
    });
}

// A sheet without a G32 column: one goods item per row, made when missing,
// the cards numbered over the whole import; the values converted.
TEST_F(CardTsImport, RowsWithoutGoodsNumbersMakeTheirGoodsItems)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main, 2);
        ASSERT_NE(window, nullptr);
        // Five rows meet two goods items, so three are missing. The shorter rows also cover
        // columns without a value.
        module({QStringLiteral("VIN"), QStringLiteral("TIPDV"), QStringLiteral("NUMDVIG"),
                QStringLiteral("AC"), QStringLiteral("KUZOVTYPE")},
               {{QStringLiteral("V1"), QStringLiteral("дизельный"), QStringLiteral("G4FC 123456"),
                 QStringLiteral("климат-контроль"), QStringLiteral("СЕДАН/4 ДВЕРИ")},
                {QStringLiteral("V2"), QStringLiteral("Гибрид"), QStringLiteral("777")},
                {QStringLiteral("V3"), QStringLiteral("Э")},
                {QStringLiteral("V4")},
                {QStringLiteral("V5")}});
        m_dialogs.answer(idNo); // "... Загрузить данные в дополнения к ДТ"
        window->Item(QStringLiteral("miLoadXls"))->Click();
        EXPECT_TRUE(m_fake->failure.isEmpty()) << m_fake->failure.toStdString();
        // Row 3 becomes "3/3/V3": the card number follows the row and does not restart at 1 with
        // each goods item.
        EXPECT_EQ(cards(),
                  QStringList({QStringLiteral("1/1/V1"), QStringLiteral("2/2/V2"), QStringLiteral("3/3/V3"),
                               QStringLiteral("4/4/V4"), QStringLiteral("5/5/V5")}));
        EXPECT_EQ(dm->Doblist->RecordCount(), 5) << "goods items 3 to 5 were made";
        // cards() has narrowed the view to one goods item again, so all cards must be shown before
        // locating them by VIN.
        ShowAllDeclCards();
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("VIN"), QStringLiteral("V1")));
        // Engine types become codes: "дизельный" gives 2 here and "Гибрид" gives 5 below.
        EXPECT_EQ(text(dd->CardTs, "TIPDV"), QStringLiteral("2"));
        // "G4FC 123456" is split at the blank into model and number; "777" in the second row has
        // no blank and goes whole into the number.
        EXPECT_EQ(text(dd->CardTs, "MODDVIG"), QStringLiteral("G4FC"));
        EXPECT_EQ(text(dd->CardTs, "NUMDVIG"), QStringLiteral("123456"));
        // The text from the slash on is dropped: "СЕДАН/4 ДВЕРИ" leaves "СЕДАН".
        EXPECT_EQ(text(dd->CardTs, "KUZOVTYPE"), QStringLiteral("СЕДАН"));
        // Climate control given in the AC column sets CLCONT instead, and AC itself stays false.
        EXPECT_EQ(dd->CardTs->FieldByName(QStringLiteral("CLCONT"))->AsBoolean(), true);
        EXPECT_EQ(dd->CardTs->FieldByName(QStringLiteral("AC"))->AsBoolean(), false);
        // The sheet has no such column, so the import supplies this value itself.
        EXPECT_EQ(text(dd->CardTs, "P_TS"), QStringLiteral("А"));
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("VIN"), QStringLiteral("V2")));
        EXPECT_EQ(text(dd->CardTs, "TIPDV"), QStringLiteral("5"));
        EXPECT_EQ(text(dd->CardTs, "NUMDVIG"), QStringLiteral("777"));
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("VIN"), QStringLiteral("V3")));
        EXPECT_EQ(text(dd->CardTs, "TIPDV"), QStringLiteral("Э")) << "one letter stays";
        ShowGoodsCards();
        EXPECT_FALSE(window->Importing());
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// A G32 column numbers the cards into its goods items; a number the
// declaration lacks stops the import, the cards before it kept.
TEST_F(CardTsImport, AGoodsNumberTheDeclarationLacksStopsTheImport)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main, 2);
        ASSERT_NE(window, nullptr);
        // The declaration has items 1 and 2, so the fourth row names one that does not exist,
        // after three good rows.
        module({QStringLiteral("G32"), QStringLiteral("VIN")}, {{QStringLiteral("1"), QStringLiteral("A1")},
                                                                {QStringLiteral("1"), QStringLiteral("A2")},
                                                                {QStringLiteral("2"), QStringLiteral("A3")},
                                                                {QStringLiteral("9"), QStringLiteral("A4")}});
        m_dialogs.answer(idNo);
        window->Item(QStringLiteral("miLoadXls"))->Click();
        EXPECT_EQ(m_fake->failure, QStringLiteral("Товар с заданным номером отсутствует в ДТ"));
        // A3 is the first card of item 2 yet has number 3, since the count runs through the
        // import. A4 is missing because its record was cancelled, and "OLD" because the target was
        // emptied first.
        EXPECT_EQ(cards(), QStringList({QStringLiteral("1/1/A1"), QStringLiteral("1/2/A2"),
                                        QStringLiteral("2/3/A3")}));
        // Missing goods items are made only when the sheet has no G32 column, as in the test
        // above.
        EXPECT_EQ(dm->Doblist->RecordCount(), 2) << "no goods item made for 9";
    });
}

} // namespace
