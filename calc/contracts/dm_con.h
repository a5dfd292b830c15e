// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "data/modules/zrn_datamodule.h"
#include "platform/com/comptr.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>

class TcdsTable;
class TDataSource;
class TDataSet;
class TField;
class TSchema;
class TZRNAlias;
struct IZRNTnvedManager3;

// What the contract rules read of the classifiers and the rates. The
// program's answers are installed by default (the country and currency
// classifiers, the rate archive, the coefficient rows of the nomenclature,
// the preference codes); tests put their own in place.
struct CALC_EXPORT TContractRefs
{
    // A field of the country (numeric or two-letter code); empty when unknown.
    std::function<QString(const QString &country, const QString &field)> CountryField;
    // A field of the currency classifier ("KRNAIM", "BUK") by the code; empty when unknown.
    std::function<QString(const QString &currency, const QString &field)> CurrencyField;
    // The rate of the currency on the date; 1 when the rate routine reports an error.
    std::function<double(const QString &currency, const QDate &date)> Rate;
    // Units of `to` per unit of `from` on the date (1 when either rate is missing).
    std::function<double(const QString &from, const QString &to, const QDate &date)> CrossRate;
    // Whether the coefficient table holds a row for the code and key valid on the date.
    std::function<bool(const QString &code, const QString &key, const QDate &date)> HasKoeff;
    // SIGN of a preference code of the kind (0 when absent).
    std::function<int(int kind, const QString &code)> PrefCodeSign;
};
CALC_EXPORT TContractRefs &ContractRefs();

// The nomenclature's special codes: "ОТГР*СПЕЦ", letter case ignored.
CALC_EXPORT bool IsSpecialTnvedCode(const QString &code);

// The union countries besides the home one whose rates each goods item carries.
CALC_EXPORT const QStringList &ContractUnionCountries();

// The contracts data module: the database "Прочее" with the contracts, their
// goods, the union rates, the payments the scripts write and the country
// limits, and the field rules that load rates and preferences from the
// nomenclature. One instance, `dm_con`; owns its alias and tables. Main thread.
class CALC_EXPORT Tdm_con : public Tzrndm
{
    Q_OBJECT
public:
    // `schema`: where the table structure comes from (the embedded one when null).
    explicit Tdm_con(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdm_con() override;

    TZRNAlias *other_conn = nullptr;
    TcdsTable *Kon = nullptr;
    TcdsTable *KonDop = nullptr;
    TcdsTable *koncu = nullptr;
    TcdsTable *kont47 = nullptr;
    TcdsTable *KonDopCC = nullptr;
    TDataSource *dsKon = nullptr;
    TDataSource *dsKonDop = nullptr;

    // The nomenclature manager, asked from the host once (tests set it).
    ComPtr<IZRNTnvedManager3> TnvedManager;
    QString NewGoodsCurrency;
    bool Importing = false;

    // The database "Прочее" gets the file "other.db3" of the program's db3
    // folder unless it is configured already.
    void InitTables(IUnknown *server) override;
    void RegisterTables(IUnknown *server) override;
    // The server stops: the tables close and the alias lets go of the
    // database manager while every registered table still exists.
    void StopServer() override;

    // The five tables in their order (contracts first).
    QList<TcdsTable *> ContractTables() const;
    void OpenContractTables();
    void CloseContractTables();
    // Each open table refreshed, each closed one opened.
    void RefreshContractTables();

    IZRNTnvedManager3 *Manager();
    // The nomenclature version valid on the contract's G542; 3 without the
    // version service or its answer.
    int GetTnvedVersion();
    QDate CalcDate() const;

    void LoadRates(int version, const QString &code);
    void LoadUnionRates(int version, const QString &code);
    void LoadCountryRates(int version, const QString &code, const QString &country);
    void SetPreferences(const QString &country);
    // The base rates of every goods row from the current one on.
    void RefreshAllGoodsRates();

    // The goods row's rules as the field changes run them.
    void GoodsCodeChanged();
    void GoodsCountryChanged();
    void GoodsCurrencyChanged();

    // Deletes the contract's rows of the tables in one transaction on the
    // database (key field "NUM"), then reloads the open ones.
    void DeleteContractRows(int num, const QList<TcdsTable *> &tables);

private:
    void BindRules();
    void KonCalcFields(TDataSet *ds);
    void KonDopCalcFields(TDataSet *ds);
    void FillCountryNames();
    void RenumberGoods();
    bool NomenclatureRecord(int version, const QString &code, QVariantMap &record);

    ComPtr<IUnknown> m_server;
    bool m_managerAsked = false;
    bool m_inCode = false;
    bool m_inCountry = false;
    bool m_inCurrency = false;
    bool m_renumbering = false;
};

// The one contracts module (null until made). Borrowed: its maker owns it.
CALC_EXPORT extern Tdm_con *dm_con;
