// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvstruct.h"

#include <QtCore/QVariant>

#include <memory>

class TcdsQuery;
class TDataSet;
class TField;
class TTnvedKeptRows;

// The legal basis of one Tnvedall row.
struct TRateInfo
{
    QString DocNumber;
    TDateTime DocDate = 0;
    TDateTime DateBegin = 0;
    TDateTime DateEnd = 0;
    QString CodeMin;
    QString Pref;
    QString Note;
    QVariant Key;
};

// Code-check results (a status, not an error).
inline constexpr int TnvedCodeEmpty = int(0x80000001u);
inline constexpr int TnvedCodeSpecialShipment = int(0x80000002u);
inline constexpr int TnvedCodeMissing = int(0x80000003u);

// The nomenclature data module: the tables of `TTnvStruct`, the calculated
// rate text of TnvedAll, the binding to the host's database manager, the
// version list loaded into the host's version manager, the tree and the
// questions every part of the program asks of the nomenclature. One
// instance, `dm_tnved`, made by the nomenclature module. Main thread.
class REFERENCE_EXPORT Tdm_tnved : public TTnvStruct
{
    Q_OBJECT
public:
    explicit Tdm_tnved(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdm_tnved() override;

    bool VersionsLoaded = false;
    ComPtr<ITnvedTree> Tree;

    // Registers "ТН ВЭД" and "Настройки", binds the alias, registers the
    // tables (Edizm is not) and follows CLOSETABLES and STOPSERVER.
    void Connect(IUnknown *server);
    // Once per run: the versions begun by today (all with
    // ZRN_ALL_TNVED_VERSIONS = "1"), newest first, into the host's version
    // manager, and the current one set; a warning when none is valid today.
    void LoadVersions();
    void OpenTables();
    // Closes the tables (tnved_versions stays) and disconnects the alias.
    void CloseTables() override;
    void Disconnect();
    void TnvedAllCalcFields(TDataSet *dataSet);

    // --- Tzrndm ---
    void InitTables(IUnknown *server) override;
    void ListTables(QList<QPair<QString, TcdsTable *>> &list) const override;
    void StopServer() override { Disconnect(); }

    // --- queries and code checks ---
    int CheckTnvedCode(int version, const QString &code, TDateTime date, bool showMessage);
    int CheckTnvedCodeName(int version, const QString &code, TDateTime date, QString &name, bool showMessage);
    QString GetRateInfo(int version, int sign, const QString &code, TRateInfo &info);
    QString GetRateDocText(int version, int sign, const QString &code);
    bool HasRateRows(int version, int sign, const QString &code);
    bool NoFeatureRow(int version, const QString &featureCode, const QString &code);
    bool HasFeatureRow(int version, const QString &code, const QString &featureCode);
    bool HasRateVariants(int version, int sign, const QString &code, TDateTime date, const QString &country);
    bool HasSpecialDutyRows(int version, const QString &code, const QString &country, TDateTime date);
    // The base rows (no variant) of the special, additional, anti-dumping and
    // compensatory duties (signs 16, 17, 19, 20) of the code for the origin
    // (numeric country code) in force on the date, each as its fields by
    // upper-case name: what the payment calculation charges.
    QList<QVariantMap> OtherDutyRows(int version, const QString &code, const QString &country,
                                     TDateTime date);
    // Opened queries; the caller owns them.
    std::unique_ptr<TcdsQuery> OpenTnvedRow(int version, const QString &code);
    // The same row in a dataset the module keeps for the rate texts of one
    // code after another: borrowed, valid until the next call or until the
    // tables close.
    TDataSet *TnvedRateRow(int version, const QString &code);
    std::unique_ptr<TcdsQuery> OpenTnvedCURow(int version, const QString &code, const QString &country);
    // "???": every other country.
    std::unique_ptr<TcdsQuery> OpenTnvedCCRow(int version, const QString &code, const QString &country);
    bool FindTreeId(const QString &code, int version, int &id);
    // The first of 10, 9, 6, 4 and 2 leading characters found in the tree;
    // two characters also find the row of their group, which has no code.
    bool FindTreeIdByPrefix(const QString &code, int version, int &id);
    // The tree row of the group whose codes begin with the two characters.
    bool FindGroupTreeId(const QString &group, int version, int &id);
    // The tree search (IZRNTnvedTreeSearch).
    HRESULT FindNext(int version, const QString &text, IZRNTnvedSearchRec **hit);

private:
    int CheckCode(int version, const QString &code, TDateTime date, QString *name, bool showMessage);
    void ResetKeptRows();

    std::unique_ptr<TTnvedKeptRows> m_checkRows;
    std::unique_ptr<TTnvedKeptRows> m_rateRows;
};

// The one nomenclature data module (null until made). Borrowed: the module owns it.
REFERENCE_EXPORT extern Tdm_tnved *dm_tnved;

// The date of a field of a table or a query (whose dates may come as their
// text); 0 for a null or empty one.
REFERENCE_EXPORT TDateTime TnvedFieldDate(TField *field);
// The same of a value as the driver hands it over (a date, or its text).
REFERENCE_EXPORT TDateTime TnvedValueDate(const QVariant &value);

// --- plain functions of the code checks ---

// The rate-row query of one sign for one code: the range rule of Tnvedall,
// the country (other than Russia), "PRIM is NULL" for primMode -1, an extra
// condition and an order. Sets the query's text and parameters when given.
REFERENCE_EXPORT void BuildTnvedAllQuery(TcdsQuery *query, int version, int sign, const QString &code,
                                         int primMode, const QString &country, const QString &extraCondition,
                                         const QString &orderBy, QString *sqlText);
// The mask "ОТГР*СПЕЦ", letter case ignored.
REFERENCE_EXPORT bool IsSpecialShipmentCode(const QString &code);
REFERENCE_EXPORT bool TnvedCheckMessage(int status, const QString &code, QString &message);
// 0 in force (or no date), 1 before a lone DBEGIN, 2 after a lone DEND,
// 3 inside the gap of DBEGIN after DEND, 4 outside a range; 0 is "not set".
REFERENCE_EXPORT int CodeValidityStatus(TDateTime date, TDateTime dateBegin, TDateTime dateEnd);
// The number of the version valid on the date; 5 when there is none.
REFERENCE_EXPORT int VersionForDate(TDateTime date);
