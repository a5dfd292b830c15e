// SPDX-License-Identifier: GPL-3.0-or-later
// The contracts module on an SQLite file of the test ("Прочее" made by the
// structure update), a nomenclature of the test's own and classifier answers
// from small tables, all put back afterwards.
#pragma once

#include "calc/contracts/dm_con.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_record.h"
#include "data/tests/dbmanager_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/tnvedintf.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QHash>
#include <QtCore/QVariantMap>

// Sets up a contracts module that works on real tables while its reference lookups are answered
// from hash maps. SetUp saves the global ContractRefs, points its functions at the fixture's maps,
// has the structure update make the tables, gives the module the fake nomenclature and opens the
// tables; TearDown takes this down again. The maps are read at call time, so a test may change
// rates or codes after SetUp and the next lookup sees it. The helpers work on the module's current
// rows: contract() leaves its new contract current, and goods() adds to whichever contract is
// current then.
class TConTestAliases final : public TInterfacedObject<IAliasRegistry>
{
public:
    HRESULT RegisterAlias(IZRNAlias *) override { return S_OK; }
    int GetAliasCount() override { return 0; }
    HRESULT GetAlias(int, IUnknown **) override { return E_NOTIMPL; }
};

// Records per code (TNVED), per code and union country (TNVEDCU) and per code
// and country (TNVEDCC); a code without a record is unknown.
class TConFakeTnved final : public TInterfacedObject<IZRNTnvedManager3>
{
public:
    // The key is the code as the caller passes it and the map holds the record's fields, so a test
    // must insert a code before the step that looks it up.
    QHash<QString, QVariantMap> codes;
    QHash<QString, QString> names;
    QHash<QString, QVariantMap> unionRecords;   // "code:country"
    QHash<QString, QVariantMap> countryRecords; // "code:country"
    QStringList checked;                        // the codes checked, in order

    // The code goes into checked before the lookup, so unknown codes are recorded as well. The
    // answer is 0 for a known code and -1 for an unknown one.
    int CheckCode(int, const QString &code, TDateTime, bool) override
    {
        checked << code;
        return codes.contains(code) ? 0 : -1;
    }
    // Whether a code is known depends on codes, not on names: a known code without a name gives 0
    // and an empty name, and an unknown one leaves *name untouched.
    int CheckCodeName(int, const QString &code, TDateTime, QString *name, bool) override
    {
        checked << code;
        if (!codes.contains(code))
            return -1;
        *name = names.value(code);
        return 0;
    }
    int CheckFeature(int, const QString &, const QString &) override { return 1; }
    QList<int> rateWindows; // the options of each rate window shown
    // Opens no window, so a test is not blocked; the length of rateWindows tells how often one was
    // asked for.
    HRESULT ShowRatesWindow(IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *,
                            const QString &, const QString &, int options) override
    {
        rateWindows << options;
        return S_OK;
    }
    HRESULT ShowItemRates(int, int, const QString &, const QString &, IZRNDataRecord *, IZRNDataRecord *, int,
                          const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT SelectPaymentType(int, int, const QString &, QString *) override { return S_FALSE; }
    HRESULT GetTnvedRecord(int, const QString &code, IZRNDataRecord **record) override
    {
        return answer(codes, code, record);
    }
    // The country is part of the key, so code 8471300000 with country 398 is looked up as
    // "8471300000:398".
    HRESULT GetTnvedCURecord(int, const QString &code, const QString &country,
                             IZRNDataRecord **record) override
    {
        return answer(unionRecords, code + u':' + country, record);
    }
    HRESULT GetTnvedCCRecord(int, const QString &code, const QString &country,
                             IZRNDataRecord **record) override
    {
        return answer(countryRecords, code + u':' + country, record);
    }
    HRESULT HasSpecialDuty(int, const QString &, const QString &, TDateTime) override { return S_FALSE; }
    HRESULT HasFeature(int, const QString &, const QString &) override { return S_FALSE; }

private:
    // The result pointer is nulled first, so a caller never sees a stale record. A missing key
    // gives S_FALSE, which is still a success code: FAILED() does not catch it, and the caller has
    // to look at S_OK or at the pointer.
    static HRESULT answer(const QHash<QString, QVariantMap> &map, const QString &key, IZRNDataRecord **record)
    {
        *record = nullptr;
        if (!map.contains(key))
            return S_FALSE;
        *record = TFakeTnvedManager::makeRecord(map.value(key));
        return S_OK;
    }
};

// The ContractRefs functions installed here capture this fixture, so they must not outlive it.
// Member order matters too: con is declared after aliases and tnved and is therefore destroyed
// before them.
class TContractHost : public DbmSqliteHost
{
protected:
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        // ContractRefs is global, so the copy has to be taken before the first function is
        // replaced.
        m_savedRefs = ContractRefs();
        // An unknown country or field falls through the two value() calls to an empty string and
        // is not an error.
        ContractRefs().CountryField = [this](const QString &country, const QString &field) {
            return countries.value(country).value(field).toString();
        };
        ContractRefs().CurrencyField = [this](const QString &currency, const QString &field) {
            return currencies.value(currency).value(field).toString();
        };
        // A currency without an entry has the rate 1.0, which is why tests need no entry for the
        // rouble. The date is ignored, so a rate holds for any day.
        ContractRefs().Rate = [this](const QString &currency, const QDate &) {
            return rates.value(currency, 1.0);
        };
        // With 978 at 100 and 840 at 80, going from 978 to 840 gives 100 / 80 = 1.25. A currency
        // missing from rates counts as 1.0 on either side.
        ContractRefs().CrossRate = [this](const QString &from, const QString &to, const QDate &) {
            return rates.value(from, 1.0) / rates.value(to, 1.0);
        };
        ContractRefs().HasKoeff = [this](const QString &code, const QString &key, const QDate &) {
            return koeff.contains(code + u':' + key);
        };
        // The key joins kind and code, as in "2:ОО"; a pair not in the map gives 0.
        ContractRefs().PrefCodeSign = [this](int kind, const QString &code) {
            return prefSigns.value(QString::number(kind) + u':' + code);
        };
        countries = {
            {QStringLiteral("643"), {{"KRNAIM", "Российская Федерация"}, {"ABC3", "RUS"}, {"KOD_AR", "01"}}},
            {QStringLiteral("156"), {{"KRNAIM", "Китай"}, {"ABC3", "CHN"}, {"KOD_AR", "90"}}},
            {QStringLiteral("276"), {{"KRNAIM", "Германия"}, {"ABC3", "DEU"}, {"KOD_AR", "02"}}},
        };
        currencies = {
            {QStringLiteral("978"), {{"KRNAIM", "Евро"}, {"BUK", "EUR"}}},
            {QStringLiteral("840"), {{"KRNAIM", "Доллар США"}, {"BUK", "USD"}}},
            {QStringLiteral("643"), {{"KRNAIM", "Российский рубль"}, {"BUK", "RUB"}}},
        };
        // The file path is configured before the update and the opening below, which refer to the
        // database by its name alone.
        server->config->set(QStringLiteral("Databases\\Прочее"), QStringLiteral("sqlite.file"),
                            dir.filePath(QStringLiteral("other.db3")));
        server->AddInterfaceProvider(static_cast<IAliasRegistry *>(aliases.get()));
        con.other_conn->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
        con.RegisterTables(static_cast<IZRNServer *>(server.get()));
        // The order counts: the update makes the tables, then the database is opened and the
        // tables are published, and the module opens its own last. A failed assertion leaves SetUp
        // at once, so the later steps do not run on a half-made database; TearDown still runs.
        ASSERT_EQ(manager->Update(QStringLiteral("Прочее"), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Прочее"), false), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(sqlite->PublishTables(QStringLiteral("Прочее"), manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
        con.TnvedManager = tnved;
        con.OpenContractTables();
    }
    // The tables are closed and the connection is let go before the base class takes its part
    // down. The saved functions must go back, since the installed ones hold a pointer to this
    // fixture and would dangle after the test.
    void TearDown() override
    {
        con.CloseContractTables();
        con.other_conn->SetDatabase(nullptr);
        ContractRefs() = m_savedRefs;
        DbmSqliteHost::TearDown();
    }

    // A new contract of the number, posted.
    void contract(int num, const QVariantMap &values = {})
    {
        // NUM goes in first, then the other values in the sorted key order of QVariantMap, not in
        // the order the test wrote them: Type after G221, for example. A test that depends on the
        // order of field rules cannot use this map for it.
        con.Kon->Append();
        con.Kon->FieldByName(QStringLiteral("NUM"))->SetAsInteger(num);
        for (auto it = values.begin(); it != values.end(); ++it)
            con.Kon->FieldByName(it.key())->SetAsVariant(it.value());
        con.Kon->Post();
    }
    // A goods row of the current contract; the values go in one by one, so
    // that their rules run as a user's typing would run them.
    void goods(const QVariantList &values)
    {
        // The row takes its number from the contract that is current in Kon, so a test adding to
        // another contract must move Kon there first.
        con.KonDop->Append();
        con.KonDop->FieldByName(QStringLiteral("Num"))
            ->SetAsVariant(con.Kon->FieldByName(QStringLiteral("NUM"))->AsVariant());
        // The list holds name and value in turn, so {G38, 2, G45, 10} sets G38 and then G45. A
        // last name without a value is passed over, and an empty list gives a row with just its
        // contract number set here.
        for (qsizetype i = 0; i + 1 < values.size(); i += 2)
            con.KonDop->FieldByName(values[i].toString())->SetAsVariant(values[i + 1]);
        con.KonDop->Post();
    }
    QString text(TDataSet *ds, const char *field)
    {
        return ds->FieldByName(QLatin1String(field))->AsString();
    }
    bool flag(TDataSet *ds, const char *field) { return ds->FieldByName(QLatin1String(field))->AsBoolean(); }
    // The walk moves the cursor and leaves it at the end, so a test must position KonDop again
    // before it reads a particular row.
    QList<int> goodsNumbers()
    {
        QList<int> numbers;
        for (con.KonDop->First(); !con.KonDop->Eof(); con.KonDop->Next())
            numbers << con.KonDop->FieldByName(QStringLiteral("G32"))->AsInteger();
        return numbers;
    }
    // The rows of a table in the database for the contract.
    int rowsInDatabase(TcdsTable *t, int num)
    {
        // A query of its own counts what has been posted to the database, whatever row, range or
        // filter the table component itself is on.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        // The statement puts its table and column names in double quotes, which have to reach
        // SQLite unchanged.
        q->ConvertQuotes = false;
        // The table's first field is taken to be the contract number, so the helper suits just the
        // tables built that way.
        q->SetSQLText(QStringLiteral("select count(*) from \"%1\" where \"%2\" = :NUM")
                          .arg(t->TableName, t->Fields(0)->FieldName()));
        q->Params().CreateParam(ftInteger, QStringLiteral("NUM"), ptInput)->SetAsInteger(num);
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    ComPtr<TConTestAliases> aliases = MakeCom<TConTestAliases>();
    ComPtr<TConFakeTnved> tnved = MakeCom<TConFakeTnved>();
    Tdm_con con;
    TDialogAnswers answers;
    QHash<QString, QVariantMap> countries;
    QHash<QString, QVariantMap> currencies;
    // Roubles for one unit of the currency, by currency code; Rate and CrossRate both read it.
    QHash<QString, double> rates;
    QSet<QString> koeff;
    QHash<QString, int> prefSigns;

private:
    TContractRefs m_savedRefs;
};
