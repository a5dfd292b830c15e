// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrnautoload.h"
#include "platform/modulekit/zrnevent.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QVariantMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TcdsQuery;
class TcdsTable;
class TDataSet;
class TDataSource;
class TField;
class TSchema;
class TTBCustomItem;
class TTBItem;
class TTBSubmenuItem;
class TZRNAlias;
class TZRNItemManager;

namespace envfee {

// One rate row of the nomenclature's sign 29.
struct TPrz29Info
{
    QString CODEMIN;
    QString NOTE;
    QString PUNKT;
    double MAX = 0;  // the recycling standard N, per cent
    double MIN2 = 0; // the packaging coefficient
    double MIN = 0;  // the fee per 1000 kg of waste
};

// The rate documents the loaders and the calculation pass.
const QStringList &EnvFeeDocuments();

// Answers of the host that the fee rules read; the program's are installed
// by default, tests put their own in place.
struct TEnvFeeHost
{
    // The ND of the main window's current declaration (empty when none).
    std::function<QString()> CurrentDeclaration;
    // The record fields of classifier `kind` (2013, 5031) with the code; empty when none.
    std::function<QVariantMap(int kind, const QString &code)> ClassifierRecord;
    // The number of the nomenclature version valid on the date (0 when none).
    std::function<int(const QDate &date)> VersionForDate;
    // Whether the nomenclature has a version of that number (empty: its
    // table of versions is asked).
    std::function<bool(int version)> VersionExists;
};
TEnvFeeHost &EnvFeeHost();

// The fee data module: the five fee tables on "Данные", the nomenclature's
// alias "ТН ВЭД", the report number the window works on, the rate lookup,
// the calculation and the loads from declarations. One instance per module
// file (`Instance()`), made at the module's connection. Main thread.
class Tdm : public Tzrndm
{
    Q_OBJECT
public:
    explicit Tdm(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdm() override;

    static Tdm *Instance();

    TZRNAlias *data_conn = nullptr;
    TZRNAlias *tnved_conn = nullptr;
    TcdsTable *ENVFEES = nullptr;
    TcdsTable *ENVFEEH = nullptr;
    TcdsTable *ENVFEEL = nullptr;
    TcdsTable *ENVFEE1 = nullptr;
    TcdsTable *ENVFEE2 = nullptr;
    TDataSource *dsENVFEEH = nullptr;
    TDataSource *dsENVFEEL = nullptr;
    TDataSource *dsENVFEE1 = nullptr;
    TDataSource *dsENVFEE2 = nullptr;

    // Binds both aliases to the server, registers the tables, subscribes
    // CLOSETABLES and "BEFORE_DECLDELETE" and builds the menu items.
    void RegisterTables(IUnknown *server) override;
    void CloseTables() override;
    void StopServer() override;

    // The four working tables (ENVFEEH, ENVFEEL, ENVFEE1, ENVFEE2).
    QList<TcdsTable *> WorkTables() const;

    // --- report number ---
    void SetReportNumber(int number);
    // The chosen number's text while the fee window is the newest history
    // entry, else "0".
    QString GetReportNumber() const;
    bool IsDeclarationMode() const { return GetReportNumber() == QStringLiteral("0"); }
    int ChosenReportNumber() const { return m_number; }

    // Opens the table on the rows whose key fields hold the values.
    void OpenForKeys(TcdsTable *table, const QStringList &fields, const QStringList &values);
    // ENVFEEH and ENVFEE1/2 by (NPP, ND), ENVFEEL by (NPP, INN of ENVFEEH)
    // (no rows without a declaration); in report mode every table by NPP alone.
    void OpenTables(const QString &nd, bool byDeclaration = true);
    void PostAll();
    // Deletes the rows of the current report number; `table` is one of the four.
    void DeleteReportRows(const QString &table);
    void EnsureDeclarationDate();
    // False after a warning (or raises without the task dialogs) when a table is missing.
    bool CheckTables(const QStringList &tables);
    void CheckPayerTable();
    void CheckImportDeclaration(const QString &nd);
    // The date of the open ENVFEEH row (invalid when none).
    QDate DeclarationDate() const;

    // --- rates and calculation ---
    bool LookupRate(int version, const QString &code, const QStringList &documents, const QString &group,
                    TPrz29Info &info);
    QString GetNomenclatureName(int version, const QString &code);
    void CalcGoodsRow(int version, const QStringList &documents);
    void CalcPackagingRow(int version, const QStringList &documents);
    bool RecalcRow(int version, TcdsTable *table);
    void Calculate();
    // The version the loaders pass for a date: its year's number, else the
    // version valid on the date (logged once).
    int LoadVersion(const QDate &date);
    // The version valid on ENVFEEH.G542, for the window's picks.
    int PickVersion();
    int VersionOnDate(const QDate &date);
    bool VersionExists(int version);

    // --- loads ---
    bool LoadGoods(int version, const QString &nd, const QStringList &documents);
    bool LoadPackaging(int version, const QString &nd, const QStringList &documents);
    void LoadPayer(const QString &nd, TDataSet *declaration);
    bool LoadDeclaration(const QString &nd, TDataSet *declaration);
    // Raises EAbort when the user keeps the rows already loaded.
    bool LoadCurrentDeclaration(const QString &nd);
    int LoadAllDeclarations();
    double DefaultPackagingWeight(const QString &nd, int g32);

    // A query on "Данные" (owned by the caller); its text is the program's own,
    // every name written as the table structure spells it (EnvFeeQuotedSql).
    std::unique_ptr<TcdsQuery> DataQuery(const QString &sql);
    std::unique_ptr<TcdsQuery> DeclarationQuery(const QString &nd);

    // The menu items the module placed (tests and the popup handler use them).
    TTBCustomItem *MenuRoot() const { return m_menuRoot; }
    TTBCustomItem *ToolbarRoot() const { return m_toolbarRoot; }
    TTBSubmenuItem *FeeSubmenu() const { return m_feeMenu; }
    // Built by the module object: the item's click handlers.
    struct TMenuActions
    {
        std::function<void()> Open, CurrentReport, PeriodReport, YearReport, ExcelExport, XmlExport, BulkLoad,
            ClearTables;
    };
    void BuildMenus(IUnknown *server, const TMenuActions &actions);

private:
    void bindRules();
    void beforePost(TDataSet *ds);
    HRESULT beforeDeclDelete(IUnknown *data);
    void setGoodsRate(const TPrz29Info &info, int version);
    void freeMenus();

    int m_number = 0;
    QHash<const TDataSet *, int> m_openedNumbers; // NPP of each table's OpenForKeys
    QString m_numberText = QStringLiteral("0");
    ComPtr<IUnknown> m_server;
    ComPtr<TZRNEvent> m_closeTables;
    ComPtr<TZRNDataEvent> m_beforeDelete;
    TTBCustomItem *m_menuRoot = nullptr;
    TTBCustomItem *m_toolbarRoot = nullptr;
    TTBSubmenuItem *m_feeMenu = nullptr;
    std::unique_ptr<TZRNItemManager> m_menuManager;
    std::unique_ptr<TZRNItemManager> m_toolbarManager;
    QHash<int, int> m_versionsByYear;
    // The rate rows and names found during one load or calculation (the
    // nomenclature is read only): the goods of a declaration repeat their codes.
    struct TRateEntry
    {
        bool found = false;
        TPrz29Info info;
    };
    QHash<QString, TRateEntry> m_rates;
    QHash<QString, QString> m_names;
    int m_cacheDepth = 0;
    friend class TEnvFeeRateCache; // the year's version, found (and logged) once
};

// Runs a command of the menu or the window: its error is shown, an abort is quiet.
void EnvFeeGuarded(const std::function<void()> &work);

// The text of a field, trimmed ("" for a missing field).
QString EnvFeeText(const TDataSet *ds, const char *field);
// The goods row's formulas: waste mass and the fee rounded to kopecks.
double EnvFeeGoodsRecMass(double recstd, double mass);
double EnvFeeGoodsSum(double rate, double recmass);
// The packaging row's fee, not rounded.
double EnvFeePackagingSum(double rate, double recweight, double koef);
// Every name of the statement (not a keyword, a parameter or inside a text
// literal) in double quotes, so that the engines that keep the names' case
// find the tables and columns as the structure spells them.
QString EnvFeeQuotedSql(const QString &sql);
// The group name: the part of the rate row's note between its first two double quotes.
QString EnvFeeGroupName(const QString &note);

} // namespace envfee
