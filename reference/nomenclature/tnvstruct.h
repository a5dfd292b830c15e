// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "reference/reference_global.h"

#include <QtCore/QList>

class TcdsTable;
class TDataSource;
class TField;
class TSchema;
class TZRNAlias;

// The tables of the nomenclature database "ТН ВЭД" (read-only for the
// program) on the alias `tnved_conn`, built from the table structure, and
// the units of measure of "Справочники". Holds no behaviour beyond three
// field events; `Tdm_tnved` adds the rest. Owns its components; main thread.
class REFERENCE_EXPORT TTnvStruct : public Tzrndm
{
    Q_OBJECT
public:
    // `schema`: where the table structure comes from (the embedded one when null).
    explicit TTnvStruct(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~TTnvStruct() override;

    TZRNAlias *tnved_conn = nullptr;
    TDataSource *dsTnved4 = nullptr; // Tnved4, the master of Tnved, TnvedCC and TnvedCU
    TcdsTable *tnved_version = nullptr;
    TcdsTable *tnved_versions = nullptr;
    TcdsTable *TnvTree = nullptr;
    TcdsTable *TnvedAll = nullptr;
    TcdsTable *Tnved = nullptr;
    TcdsTable *Tnved4 = nullptr;
    TcdsTable *TnvedCC = nullptr;
    TcdsTable *TnvedCU = nullptr;
    TcdsTable *Tnvlook = nullptr;
    TcdsTable *tp_prim = nullptr;
    TcdsTable *tnAddInf = nullptr;
    TcdsTable *Edizm = nullptr;

    // While true the calculated rate text of TnvedAll stays empty.
    bool CalcSuppressed = true;

    // The table of that component name (letter case ignored), or null.
    TcdsTable *Table(const QString &name) const;
    // Every table, Edizm last.
    const QList<TcdsTable *> &Tables() const { return m_tables; }

    // Field events: the memo on one line; a typed memo stored only when it
    // differs; "0" typed while editing becomes empty.
    static void SimpleMemoGetText(TField *field, QString &text, bool displayText);
    static void MemoSetText(TField *field, const QString &text);
    static void Zero2EmptyChange(TField *field);

private:
    QList<TcdsTable *> m_tables;
};
