// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/data_global.h"
#include "data/schema/schema.h"
#include "data/schema/zrn_structs.h"
#include "platform/db/datasource.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <memory>

// The client tables of the structure module, in the module's order.
#define DMSTRUCT_TABLES(X)                                                                                   \
    X(Decl)                                                                                                  \
    X(decl_reg)                                                                                              \
    X(Decl_dkd)                                                                                              \
    X(Decl_avt)                                                                                              \
    X(Decl_G44)                                                                                              \
    X(Decl_g40)                                                                                              \
    X(decl_G47)                                                                                              \
    X(decl_GB)                                                                                               \
    X(DECL_G50)                                                                                              \
    X(Decl_PP)                                                                                               \
    X(DCLLabels)                                                                                             \
    X(DeclAddr)                                                                                              \
    X(OUTSIDE)                                                                                               \
    X(D47)                                                                                                   \
    X(DCL_CID)                                                                                               \
    X(DCL_CIM)                                                                                               \
    X(DECL_G52)                                                                                              \
    X(DCLMarks)                                                                                              \
    X(Doblist)                                                                                               \
    X(DCLDINFO)                                                                                              \
    X(Peni)                                                                                                  \
    X(DoblistCC)                                                                                             \
    X(ODoc)                                                                                                  \
    X(ODoc_d)                                                                                                \
    X(opis_h)                                                                                                \
    X(Opis)                                                                                                  \
    X(IPODT)                                                                                                 \
    X(PK)                                                                                                    \
    X(TOVG)                                                                                                  \
    X(tovg_sn)                                                                                               \
    X(TOVG_G44)                                                                                              \
    X(dts)                                                                                                   \
    X(dts_dob)                                                                                               \
    X(DTSGDets)                                                                                              \
    X(DTS_GG)                                                                                                \
    X(DtsAddr)                                                                                               \
    X(DtsDInfo)                                                                                              \
    X(DtsGInfo)                                                                                              \
    X(Archive)                                                                                               \
    X(Ptypes)                                                                                                \
    X(kdt)                                                                                                   \
    X(kdt_reg)                                                                                               \
    X(kdt_dkd)                                                                                               \
    X(kdt_avt)                                                                                               \
    X(kdt_g44)                                                                                               \
    X(kdt_g40)                                                                                               \
    X(kdt_g47)                                                                                               \
    X(kdt_gb)                                                                                                \
    X(KDTLabels)                                                                                             \
    X(KdtAddr)                                                                                               \
    X(correct)                                                                                               \
    X(KDTMarks)                                                                                              \
    X(kdt_dob)                                                                                               \
    X(kdtdinfo)                                                                                              \
    X(kdt_pk)                                                                                                \
    X(IPOKDT)                                                                                                \
    X(kdt_tovg)                                                                                              \
    X(kdt_tovg_sn)                                                                                           \
    X(KDT_TOVG_G44)                                                                                          \
    X(DFields)                                                                                               \
    X(Fields)

// The data sources of the module and the tables they show (dsDecl_reg shows none).
#define DMSTRUCT_SOURCES(X)                                                                                  \
    X(dsDecl, Decl)                                                                                          \
    X(dsDecl_reg, )                                                                                          \
    X(dsDoblist, Doblist)                                                                                    \
    X(dsDts, dts)                                                                                            \
    X(dsODoc, ODoc)                                                                                          \
    X(dsOpis_h, opis_h)                                                                                      \
    X(dsTOVG, TOVG)                                                                                          \
    X(dsKdt, kdt)                                                                                            \
    X(dsKdt_reg, kdt_reg)                                                                                    \
    X(dsKdt_dob, kdt_dob)                                                                                    \
    X(dsKdt_tovg, kdt_tovg)                                                                                  \
    X(dsDCL_CID, DCL_CID)

// A client table of a data module made from its schema entry: fields,
// indexes, sort order, title and options; the master link is the caller's.
// Owned by `owner`; `fields` receives the fields made, in column order.
DATA_EXPORT TcdsTable *CreateSchemaClientTable(QObject *owner, const TSchemaTable &st, TZRNAlias *alias,
                                               QList<TField *> *fields = nullptr);
// A data module's alias of `database`, read from the configuration file;
// owned by `owner`.
DATA_EXPORT TZRNAlias *CreateSchemaAlias(QObject *owner, const char *name, const QString &database);

// The data module of one declaration family: the declaration with its goods
// items and back-side boxes, the customs value and the adjustment
// declarations. It owns three aliases, 61 client tables built from the
// declaration schema with their indexes, sort orders and master links, 12
// data sources and the fields' text handlers. The declaration model derives
// from it and overrides the hooks. Main thread only.
class DATA_EXPORT TdmStruct : public QObject
{
    Q_OBJECT
public:
    // Builds the module from the schema (borrowed; it must outlive the module).
    explicit TdmStruct(QObject *owner = nullptr, const TSchema &schema = TSchema::Declaration());
    ~TdmStruct() override;

    TZRNAlias *data_conn = nullptr;
    TZRNAlias *nsi_conn = nullptr;
    TZRNAlias *config_conn = nullptr;
#define DMSTRUCT_TABLE_MEMBER(name) TcdsTable *name = nullptr;
    DMSTRUCT_TABLES(DMSTRUCT_TABLE_MEMBER)
#undef DMSTRUCT_TABLE_MEMBER
#define DMSTRUCT_SOURCE_MEMBER(name, table) TDataSource *name = nullptr;
    DMSTRUCT_SOURCES(DMSTRUCT_SOURCE_MEMBER)
#undef DMSTRUCT_SOURCE_MEMBER

    // The tables in the module's order; a table by component name (letter
    // case ignored) or null.
    const QList<TcdsTable *> &Tables() const
    {
        return m_tables;
    }
    TcdsTable *FindTable(const QString &name) const;
    QList<TZRNAlias *> Aliases() const
    {
        return {data_conn, nsi_conn, config_conn};
    }
    TDataSource *FindDataSource(const QString &name) const;
    // A field by component name (table component name + field name, e.g.
    // "DeclND", "kdt_gbSUMDIFF"), or null.
    TField *FindFieldComponent(const QString &componentName) const;
    int FieldComponentCount() const;

    // --- module state ---
    void PushChangeLock(bool value);
    bool PopChangeLock();
    bool ChangeLock() const
    {
        return m_changeLock;
    }
    // Sets this module's and the program-wide copying flag (GlobalCopying).
    void SetCopying(bool value);
    bool Copying() const
    {
        return m_copying;
    }

    bool IsDoblistExpNull() const;
    bool HasGoodsPercentPayments(const QString &nd, int npp, int g32);
    bool HasDeclPercentPayments(const QString &nd, int npp);

    // --- hooks the declaration model overrides ---
    virtual bool GetG315ADecimals(int &decimals);
    virtual int GetAmountDecimals();
    virtual bool UseG08TextHook();
    virtual bool UseG02TextHook();
    virtual QString G14TextHook(const QString &ownText, const QString &g14Text);
    virtual QString DtsG2bTextHook(const QString &ownText, const QString &d14Text);
    // The box-B rows of the declaration, opened; the caller owns the query.
    virtual std::unique_ptr<TcdsQuery> CreateGBQuery(const QString &nd, bool withPaymentSums);

    // --- field handlers (bound to the fields when the module is built) ---
    void MemoSetText(TField *sender, const QString &text);
    void MemoGetText(TField *sender, QString &text, bool displayText);
    void SimpleMemoGetText(TField *sender, QString &text, bool displayText);
    void StatusGetText(TField *sender, QString &text, bool displayText);
    void TOVGKOLVOGetText(TField *sender, QString &text, bool displayText);
    // Shows a bad date in an error message and abandons the edit silently (EAbort).
    void DateFieldSetText(TField *sender, const QString &text);
    void WeightGetText(TField *sender, QString &text, bool displayText);
    void RateGetText(TField *sender, QString &text, bool displayText);
    void G45GetText(TField *sender, QString &text, bool displayText);
    void G45PositiveGetText(TField *sender, QString &text, bool displayText);
    void kdt_gbCalcFields(TDataSet *dataSet);
    void G02GetText(TField *sender, QString &text, bool displayText);
    void G08GetText(TField *sender, QString &text, bool displayText);
    void G09GetText(TField *sender, QString &text, bool displayText);
    void DoblistG315AGetText(TField *sender, QString &text, bool displayText);
    void DoblistIsDtsGetText(TField *sender, QString &text, bool displayText);
    void DTSD02GetText(TField *sender, QString &text, bool displayText);
    void decl_regG28230GetText(TField *sender, QString &text, bool displayText);

    // A query over the alias of the table (its lines as given: double quotes
    // stay the quotes of names), its ":NAME" parameters set from the
    // name/value pairs, opened; the caller owns it. Raises the database's error.
    std::unique_ptr<TcdsQuery> OpenQuery(TcdsTable *onTable, const QStringList &sql,
                                         const QList<QPair<QString, QVariant>> &params);

private:
    void BuildTables(const TSchema &schema);
    void BindHandlers();
    void BindGetText(const QStringList &components, void (TdmStruct::*handler)(TField *, QString &, bool));
    TField *FieldComponent(const QString &componentName) const; // raises for an unknown one
    // The count of a query whose text names the table as %0 and the columns as
    // %1, %2 ... (quoted as the schema spells them).
    int CountQuery(TcdsTable *onTable, const QString &sql, const QStringList &columns,
                   const QList<QPair<QString, QVariant>> &params);

    const TSchema *m_schema; // borrowed
    QList<TcdsTable *> m_tables;
    QList<QList<TField *>> m_schemaFields; // the fields the schema gave each table, in its order
    TBooleanStack m_lockStack;
    bool m_changeLock = false;
    bool m_copying = false;
};
