// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The inventories of documents of the current declaration (dm.opis_h, one
// header per inventory, and dm.Opis, its rows in three sections): made and
// filled from an inventory template, each template line copied or expanded
// by its keyword into one row per document found in the declaration. Main
// thread (the data module's and the interpreter's).

#include "documents/documents_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

class TcdsQuery;
class TcdsTable;
class TDataSet;

// One document found while a keyword is expanded.
struct TDocInfo
{
    QString Number;
    QDate Date; // null: none
    QString Kind;
    int Sheets = 0;
    QString DocId;
    QString DocIdType;
    QString Name; // empty: the template line's name
};

// The documents of one expansion: a second equal document (number, date,
// kind, identifier type and identifier) is dropped; an empty kind becomes
// "10023".
class DOCUMENTS_EXPORT TDocInfoList
{
public:
    void Add(TDocInfo doc);
    const QList<TDocInfo> &Items() const { return m_items; }
    bool IsEmpty() const { return m_items.isEmpty(); }

private:
    QList<TDocInfo> m_items;
    QSet<QString> m_keys; // number, date, kind, identifier type and identifier
};

// Makes sure the current declaration has an inventory and, when asked, fills
// it from a template (see the window's callers for the four patterns):
// silent asks nothing; addNew appends another inventory (answers false: it
// has no rows yet); regenerate fills the current inventory again;
// chooseTemplate lets the user choose the template. Raises
// "Невозможно создать Опись: декларация заблокирована." for a locked
// declaration and "Внимание! Не найден шаблон описи!" for a missing template.
DOCUMENTS_EXPORT bool EnsureInventory(bool silent, bool addNew, bool regenerate, bool chooseTemplate);

// Expands the keyword of the row being inserted into `rows` (the inventory
// rows, inserting): one posted row per document found, numbered from
// `counter` (advanced per row); true when at least one row was written (the
// inserted row is then gone), false when none (the caller cancels it).
DOCUMENTS_EXPORT bool ExpandTemplateLine(TcdsTable *rows, const QString &keyword, int &counter, int copies,
                                         int sheets);

// Rows of the declaration without TLIST get 1, without InvLineId a new
// identifier; true when a changed row was posted from edit state (dm.Opis is
// then refreshed).
DOCUMENTS_EXPORT bool RepairInventoryRows();

// The current declaration has no inventory rows (or no inventory at all).
DOCUMENTS_EXPORT bool InventoryIsEmpty();

// The substitution object of the scripts (gtd.templsubst.subst(kind)).
class DOCUMENTS_EXPORT TPySubst
{
public:
    explicit TPySubst(int kind);
    QString MakePy(const QString &text) const;

private:
    TPyObject m_subst;
};

// The text with its substitutions filled from the current row of `table`;
// unchanged without a working interpreter.
DOCUMENTS_EXPORT QString SubstituteTemplateText(const QString &text, TDataSet *table);

// Deletes every inventory header and row of the declaration by statements
// (the caller holds the transaction and refreshes the tables).
DOCUMENTS_EXPORT void DeleteInventoryRecords(const QString &nd);

// Renumbers the rows of the current inventory 1, 2, ... in key order, from
// 1 again in every section (one batch of posts).
DOCUMENTS_EXPORT void RenumberInventoryBySection(TcdsTable *rows);

// A statement on the declaration's database for an SQL text with %0 the
// table and %1 ... the columns, quoted as the schema spells them, and
// ":NAME" parameters bound from the values; not run yet.
DOCUMENTS_EXPORT std::unique_ptr<TcdsQuery> InventoryStatement(TcdsTable *table, const QString &text,
                                                               const QStringList &columns,
                                                               const QList<QPair<QString, QVariant>> &values);
// Its rows, opened for reading.
DOCUMENTS_EXPORT std::unique_ptr<TcdsQuery> InventoryQuery(TcdsTable *table, const QString &text,
                                                           const QStringList &columns,
                                                           const QList<QPair<QString, QVariant>> &values);
