// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "reference/reference_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

struct IZRNDataRecord;
class TcdsQuery;
class TcdsTable;
class TDataSet;
class TDataSource;
class TField;
class TZRNAlias;
class TSchema;

// The reference-data module: the classifier tables of the reference database
// "Справочники" (the read-only file db3/nsi.db3 beside the program), all on
// the alias `nsi_conn`, and four small classifiers kept in memory. One
// instance, `dm_nsi`, made while the declaration data module is made; owns
// its tables, queries and memory tables. Main thread.
class REFERENCE_EXPORT Tdm_nsi : public Tzrndm
{
    Q_OBJECT
public:
    // `schema`: where the table structure comes from (the embedded one when null).
    explicit Tdm_nsi(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~Tdm_nsi() override;

    // Points "Справочники" at db3/nsi.db3 beside the program, SQLite, read-only,
    // on every registration (whatever was stored before), when the registrar
    // offers the configuration and the database list.
    void InitTables(IUnknown *server) override;
    // STOPSERVER: the alias lets the server go.
    void StopServer() override;

    TZRNAlias *nsi_conn = nullptr;
    TDataSource *dsEdizm = nullptr;
    TcdsTable *Ktam = nullptr;
    TcdsTable *Valname = nullptr;
    TcdsTable *Oksmt = nullptr;
    TcdsTable *Edizm = nullptr;
    TcdsTable *utilfees = nullptr;

    // The classifier table of that component name (letter case ignored), or null.
    TcdsTable *Table(const QString &name) const;
    const QList<TcdsTable *> &Tables() const { return m_tables; }

    // The memory classifiers; made and filled on first request, owned here.
    TDataSet *GetDocumentKindsTable() const { return m_documentKinds.get(); }
    TDataSet *GetOnceAdmissionTable();
    TDataSet *GetLettersTable();
    TDataSet *GetG52CodeTable();

    // Opens the table and looks the code up on its current index (one key
    // value). 0 and a record over the table when found; 1 and `record`
    // untouched otherwise. Errors of opening propagate.
    int FindRecord(TcdsTable *table, const QVariant &code, IZRNDataRecord **record);
    // The same search: S_OK when found, S_FALSE otherwise.
    long KeyExists(TcdsTable *table, const QVariant &code);
    // The utilization-fee rates valid on the date (all of them for a null
    // date), by CODE and STARTDATE. Owned by the module; the same query while
    // the date stays the same.
    TcdsQuery *GetUtilFeesQuery(const QDate &date);

    // Event handlers bound to the tables.
    void utilfeesCalcFields(TDataSet *dataSet);
    void ValnameAfterOpen(TDataSet *dataSet);
    static void SimpleMemoGetText(TField *field, QString &text, bool displayText);

    // "Сервис" > "Справочники": the item manager that merges the menu `Menu`
    // into the main window's menu, made once when the server offers the
    // window manager and the main menu (nsimenu.cpp).
    void CreateMenuManager(IUnknown *server);
    // Takes the reference items out of the main menu again; at the server's
    // stop, while the main window that holds the menu is still there.
    void FreeMenuManager();
    // Opens the classifier of the kind for viewing through the selection
    // service; nothing without the service.
    void ShowNsi(int kind, const QString &caption);

    // Tells whether the declaration data module is loading a declaration
    // (then Valname keeps its position); not set: never loading.
    std::function<bool()> DeclLoading;

private:
    void BuildTables(const TSchema &schema);

    QList<TcdsTable *> m_tables;
    std::unique_ptr<TcdsQuery> m_utilFees;
    bool m_utilFeesMade = false;
    QDate m_utilFeesDate;
    std::unique_ptr<TDataSet> m_documentKinds;
    std::unique_ptr<TDataSet> m_onceAdmission;
    std::unique_ptr<TDataSet> m_letters;
    std::unique_ptr<TDataSet> m_g52Codes;
};

// The one reference-data module (null until made). Borrowed: its maker owns it.
REFERENCE_EXPORT extern Tdm_nsi *dm_nsi;
