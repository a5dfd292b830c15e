// SPDX-License-Identifier: GPL-3.0-or-later
// The card fields' dictionaries, the fee rates' fill, the colour list and
// the commodity codes by characteristics, on the card window of the running
// program with the classifier and rate services answered by the test.
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "data/intf/zrn_record.h"
#include "documents/vehicles/tsreference.h"
#include "documents/vehicles/vinkeyboard.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/db/clientdataset.h"
#include "reference/classifiers/nsiintf.h"
#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTableWidget>

namespace {

// The classifier selection and the fee rates: the answers the test gives.
class TFakeReference : public TInterfacedObject<IZRNNSISelector, IZRNUtilFees>
{
public:
    QHash<int, QString> codes;            // the code chosen from each classifier
    QList<int> asked;                     // the classifiers asked, in order
    std::unique_ptr<TClientDataSet> rate; // the rate row found, none: not found
    HRESULT Select(int kind, const QString &, QString *code, QString *name, const QString &) override
    {
        asked << kind;
        if (!codes.contains(kind))
            return S_FALSE;
        *code = codes.value(kind);
        if (name)
            *name = QStringLiteral("Имя ") + *code;
        return S_OK;
    }
    HRESULT SelectRecord(int, const QString &, IUnknown **, const QString &) override { return E_NOTIMPL; }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT Show(int, const QString &) override { return E_NOTIMPL; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    HRESULT SelectUtilFee(const QString &, const QDate &, IUnknown **record) override
    {
        return FindUtilFee(QString(), QDate(), record);
    }
    HRESULT FindUtilFee(const QString &, const QDate &, IUnknown **record) override
    {
        if (!rate)
            return S_FALSE;
        *record = MakeCom<TZRNDataRecord>(rate.get(), false).As<IZRNDataRecord>().Detach();
        return S_OK;
    }
};

class VehicleReference : public VehiclesProgram
{
protected:
    // The fakes answer first, the program's own services after them.
    void fake()
    {
        m_fake = MakeCom<TFakeReference>();
        m_previous = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (m_fake->QueryInterface(iid, object) == S_OK)
                return S_OK;
            return m_previous ? m_previous(iid, object) : E_NOINTERFACE;
        });
    }
    void TearDown() override
    {
        if (m_fake)
            SetHostServerQuery(std::move(m_previous));
        VehiclesProgram::TearDown();
    }
    void rate(const char *code, double base, double k1, double k2)
    {
        m_fake->rate = std::make_unique<TClientDataSet>();
        for (const char *f : {"CODE", "BASE", "K1", "K2"})
            m_fake->rate->FieldDefs().Add(QLatin1String(f), ftString, 20);
        m_fake->rate->CreateDataSet();
        m_fake->rate->Append();
        m_fake->rate->FieldByName(QStringLiteral("CODE"))->SetAsString(QLatin1String(code));
        m_fake->rate->FieldByName(QStringLiteral("BASE"))->SetAsString(QString::number(base));
        m_fake->rate->FieldByName(QStringLiteral("K1"))->SetAsString(QString::number(k1));
        m_fake->rate->FieldByName(QStringLiteral("K2"))->SetAsString(QString::number(k2));
        m_fake->rate->Post();
    }
    TfmCardTs *open(TfmMain *main, const QList<std::pair<const char *, QVariant>> &card = {})
    {
        if (!newDeclarationWithGoods(main, 2))
            return nullptr;
        addCard(1, 1, "A", card);
        main->ShowDocumentWindow(wkCardTs);
        return deferred<TfmCardTs>(main);
    }
    TField *field(const char *name) { return dd->CardTs->FieldByName(QLatin1String(name)); }

    ComPtr<TFakeReference> m_fake;
    THostServerQuery m_previous;
};

// A category chosen without a fee date raises its message and keeps the
// category; with a date and a rate row the base and code are filled, while
// a vehicle of no known release keeps its coefficient after the warning.
TEST_F(VehicleReference, TheCategoryFillsTheRatesOfTheFeeDate)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main, {{"FEESCOEF", 1.5}});
        ASSERT_NE(window, nullptr);
        fake();
        m_fake->codes.insert(5027, QStringLiteral("M1"));
        rate("M1", 20000, 0.17, 0.26);
        EXPECT_THROW_TEXT(
            window->SelectDictValue(window->Control(QStringLiteral("FEESCATEG")), field("FEESCATEG")),
            EZRNError, QStringLiteral("Чтобы заполнить ставки утилизационного сбора укажите дату расчета!"));
        EXPECT_EQ(text(dd->CardTs, "FEESCATEG"), QStringLiteral("M1"));
        EXPECT_THROW_TEXT(
            window->SelectDictValue(window->Control(QStringLiteral("FEESBASE")), field("FEESBASE")),
            EZRNError, QStringLiteral("Не указана дата расчета утилизационного сбора!"));
        feeHeader();
        m_dialogs.answer(idYes); // "Заполнить ставки утилизационного сбора?"
        window->SelectDictValue(window->Control(QStringLiteral("FEESCATEG")), field("FEESCATEG"));
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Не указана дата выпуска ТС")));
        EXPECT_EQ(field("FEESBASE")->AsFloat(), 20000);
        EXPECT_EQ(text(dd->CardTs, "FEESCODE"), QStringLiteral("M1"));
        EXPECT_EQ(field("FEESCOEF")->AsFloat(), 1.5);
        EXPECT_FALSE(IsEditState(dd->CardTs->State())) << "the card is posted";
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// The classifier picks write the chosen code into their field; the engine
// types are told apart by their exact names; the colour list opens only
// for the colour "905".
TEST_F(VehicleReference, FieldsPickTheirClassifiers)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main);
        ASSERT_NE(window, nullptr);
        fake();
        const struct
        {
            const char *field;
            int classifier;
        } picks[] = {{"TIPTS", 5033}, {"TIPTS_S", 2024}, {"KATEGTS", 2032}, {"TIPDV2", 5029},
                     {"ZVET", 5015},  {"SOATO", 5039},   {"COD_DOC", 2053}, {"VIDDVIG", 5032}};
        for (const auto &p : picks) {
            m_fake->codes = {{p.classifier, QStringLiteral("7")}};
            window->SelectDictValue(window->Control(QLatin1String(p.field)), field(p.field));
            EXPECT_EQ(m_fake->asked.value(m_fake->asked.size() - 1), p.classifier) << p.field;
            EXPECT_EQ(text(dd->CardTs, p.field), QStringLiteral("7")) << p.field;
        }
        m_fake->codes = {{2025, QStringLiteral("123")}};
        window->SelectDictValue(window->Control(QStringLiteral("NAMEMRKCAR")), field("NAMEMRKCAR"));
        EXPECT_EQ(text(dd->CardTs, "KODMRK"), QStringLiteral("123"));
        EXPECT_EQ(text(dd->CardTs, "NAMEMRKCAR"), QStringLiteral("Имя 123"));
        // ZVET is "7" now: the colour list stays shut
        const int before = int(m_fake->asked.size());
        window->SelectDictValue(window->Control(QStringLiteral("LISTCOL")), field("LISTCOL"));
        EXPECT_EQ(m_fake->asked.size(), before);
        EXPECT_TRUE(text(dd->CardTs, "LISTCOL").isEmpty());
    });
}

// The colour list: a colour already listed is selected, not added again; a
// code the classifier lacks is kept with "???"; the result comes sorted.
TEST_F(VehicleReference, TheColourListKeepsEachColourOnce)
{
    run([&](TfmMain *main) {
        ASSERT_NE(open(main), nullptr);
        fake();
        TfmColors colors(nullptr, QStringLiteral("Выбор списка цветов кузова"),
                         {QStringLiteral("ZZ9"), QString(), QStringLiteral("101")});
        EXPECT_EQ(colors.Codes(), QStringList({QStringLiteral("ZZ9"), QStringLiteral("101")}));
        EXPECT_EQ(colors.List()->item(0, 1)->text(), QStringLiteral("???"));
        m_fake->codes = {{5015, QStringLiteral("101")}};
        colors.AddColor();
        EXPECT_EQ(colors.Codes().size(), 2) << "already listed";
        EXPECT_EQ(colors.List()->currentRow(), 1);
        m_fake->codes = {{5015, QStringLiteral("205")}};
        colors.AddColor();
        EXPECT_EQ(colors.Codes().size(), 3);
        colors.List()->setCurrentCell(0, 0);
        colors.DeleteColor();
        colors.DeleteColor();
        colors.DeleteColor();
        EXPECT_FALSE(colors.Action(QStringLiteral("acDelete"))->isEnabled());
        EXPECT_FALSE(colors.Action(QStringLiteral("acEdit"))->isEnabled());
    });
}

// The commodity codes by characteristics: a card without a mass finds
// nothing and adds nothing; two cards of one unknown set add one row with
// an empty code and find no code.
TEST_F(VehicleReference, UnknownCharacteristicsAreAddedOnce)
{
    run([&](TfmMain *main) {
        const QList<std::pair<const char *, QVariant>> set{{"OBDVIG", 1598.0},
                                                           {"TIPDV", QStringLiteral("1")},
                                                           {"TIPTS", QStringLiteral("30")},
                                                           {"KATEGTS", QStringLiteral("B")}};
        ASSERT_NE(open(main, set), nullptr);
        addCard(2, 1, "B", set);
        addCard(2, 2, "C", set);
        TcdsTable *codes = dd->TSCODES;
        const int before = rows(codes);
        QString code;
        EXPECT_FALSE(FindTsCode(code)) << "no mass";
        EXPECT_EQ(rows(codes), before);
        ShowAllDeclCards();
        for (int npp : {1, 2}) {
            ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{2, npp}));
            dd->CardTs->Edit();
            field("MAXMASS")->SetAsFloat(1800);
            dd->CardTs->Post();
            EXPECT_FALSE(FindTsCode(code)) << npp;
            EXPECT_TRUE(code.isEmpty());
        }
        EXPECT_EQ(rows(codes), before + 1);
        // a vehicle of type 20 of goods item 2 without its power
        dd->CardTs->Edit();
        field("TIPTS")->SetAsString(QStringLiteral("20"));
        field("POWERLS")->Clear();
        dd->CardTs->Post();
        QString described;
        DescribeCardGoods(described);
        EXPECT_TRUE(described.startsWith(QStringLiteral("Товар № 2 ("))) << described.toStdString();
        EXPECT_TRUE(described.endsWith(QStringLiteral("/Не выбрана)"))) << described.toStdString();
        // an empty code leaves the goods item as it is
        const QString g33 = text(dm->Doblist, "G33");
        SetGoodsCodeQuiet(QString(), true);
        EXPECT_EQ(text(dm->Doblist, "G33"), g33);
        EXPECT_FALSE(IsEditState(dm->Doblist->State()));
    });
}

// "Соответствие характеристик кодам ТН ВЭД" of the card window's menu opens
// the table for browsing and editing (no choice offered); an edit made
// there is posted even when the window is cancelled.
TEST_F(VehicleReference, TheCodesTableOpensFromTheCardWindow)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main);
        ASSERT_NE(window, nullptr);
        QString shown;
        bool select = true;
        WhenModal([&](QWidget *w) {
            shown = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->windowTitle();
            auto *codes = qobject_cast<TfmTSCodes *>(w);
            if (codes) {
                select = codes->SelectEnabled();
                TDataSet *table = codes->DataSet();
                table->Append();
                table->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8703239012"));
                table->FieldByName(QStringLiteral("OBEM"))->SetAsInteger(1998);
            }
            static_cast<QDialog *>(w)->reject();
        });
        const int before = rows(dd->TSCODES);
        window->Item(QStringLiteral("miTsCodes"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(shown, QStringLiteral("TfmTSCodes Соответствие характеристик ТС кодам ТН ВЭД"));
        EXPECT_FALSE(select);
        EXPECT_EQ(rows(dd->TSCODES), before + 1);
    });
}

// The VIN box locks the "us" group of the X keyboard by its place in the layout list.
TEST(VehicleVinKeyboard, FindsTheUsGroupInTheLayoutList)
{
    EXPECT_EQ(VinUsGroup(QStringLiteral("us,ru")), 0);
    EXPECT_EQ(VinUsGroup(QStringLiteral("ru,us")), 1);
    EXPECT_EQ(VinUsGroup(QStringLiteral("ru, us ,de")), 1);
    EXPECT_EQ(VinUsGroup(QStringLiteral("ru")), -1);
    EXPECT_EQ(VinUsGroup(QString()), -1);
}

// "Импорт данных" of the table editor reads the sheet of an .xls through the
// workbook reader, every cell as text, the first row naming the columns;
// the old rows go after the question.
TEST(VehicleKlassEdit, ImportsTheFirstSheetOfAWorkbook)
{
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("colors.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("sheet Цвета\nНаименование\tКод\tКод НСИ\nБелый\tW1\t101\nЧерный\t0042\t202\n");
    source.close();
    const QString xls = dir.filePath(QStringLiteral("colors.xls"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/tools/xls/make_xls.py"),
                  QStringLiteral("--out"), xls, source.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    TClientDataSet table;
    for (const char *f : {"NAME", "CODE", "CODE2"})
        table.FieldDefs().Add(QLatin1String(f), ftString, 30);
    table.CreateDataSet();
    table.Append();
    table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("старый"));
    table.Post();
    TfmKlassEdit editor(nullptr, &table);
    TDialogAnswers dialogs;
    dialogs.answerFile(xls);
    dialogs.answer(idYes); // "Удалить имеющиеся записи"
    editor.ImportData();
    ASSERT_EQ(table.RecordCount(), 2);
    table.Last();
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("42"))
        << "a number cell comes as the number's text";
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE2"))->AsString(), QStringLiteral("202"));
}

// The table editor's rows of a sheet: extra columns are left out, missing
// ones stay empty.
TEST(VehicleKlassEdit, SheetRowsFillTheGridColumnsInOrder)
{
    TClientDataSet table;
    for (const char *f : {"NAME", "CODE", "CODE2"})
        table.FieldDefs().Add(QLatin1String(f), ftString, 30);
    table.CreateDataSet();
    TfmKlassEdit editor(nullptr, &table);
    editor.ImportRows(
        {{QStringLiteral("Белый"), QStringLiteral("W1"), QStringLiteral("101"), QStringLiteral("лишнее")},
         {QStringLiteral("Черный")}});
    ASSERT_EQ(table.RecordCount(), 2);
    table.First();
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE2"))->AsString(), QStringLiteral("101"));
    table.Next();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Черный"));
    EXPECT_TRUE(table.FieldByName(QStringLiteral("CODE"))->IsNull());
}

} // namespace
