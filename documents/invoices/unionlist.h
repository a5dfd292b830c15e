// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which invoice rows (dm.ODoc_d) become one goods item: a key built from
// chosen fields of the current row, reduced to its MD5 digest, and a table
// of the keys seen so far with their group numbers. Main thread only.

#include "data/client/cdstable.h"
#include "documents/documents_global.h"
#include "platform/com/comptr.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class TField;
struct IZRNTnvedManager3;

// The keys seen (HASH, 32 characters) with their group numbers (G32), in
// memory, indexed on HASH.
class DOCUMENTS_EXPORT TG32HashTable : public TcdsTable
{
public:
    explicit TG32HashTable(QObject *owner = nullptr);
    void AddHash(const QString &hash, int number);
    // 0 when the key is not there.
    int FindHash(const QString &hash);
};

// Fields of a dataset in order; refers to them, owns none.
using TFieldList = QList<TField *>;

class DOCUMENTS_EXPORT TCustomUnionList
{
public:
    // `rateDate`: the declaration's nomenclature version (the rate date);
    // `service` may be null.
    TCustomUnionList(const QString &rateDate, IZRNTnvedManager3 *service);
    virtual ~TCustomUnionList();
    TCustomUnionList(const TCustomUnionList &) = delete;
    TCustomUnionList &operator=(const TCustomUnionList &) = delete;

    // The key fields of the current row of ODoc_d.
    virtual void GetKeyFields(TFieldList &list);
    // Each field's text closed by "|", as its MD5 digest (32 hexadecimal
    // characters); empty for no fields.
    QString BuildKey(const TFieldList &fields) const;
    // The key of the current row of ODoc_d.
    QString CurrentKey();
    // 0 for an empty key or one not seen.
    int FindGroup(const QString &key);
    // Nothing for an empty key.
    void AddGroup(const QString &key, int number);

    TG32HashTable *HashTable() const { return m_hash.get(); }

protected:
    // Appends the manufacturer, trademark, mark, model and article when the
    // row's code is not in the nomenclature's list "83" for the declaration
    // types that tell goods apart by them.
    void AddDetailFields(TFieldList &list);

    QString m_rateDate;
    ComPtr<IZRNTnvedManager3> m_service;

private:
    std::unique_ptr<TG32HashTable> m_hash;
};

// The default key: code, additional code, sign, delivery terms (and the
// country unless the setting "НеОбъединятьтовары" says "Нет").
class DOCUMENTS_EXPORT TDefaultUnionList : public TCustomUnionList
{
public:
    TDefaultUnionList(const QString &rateDate, IZRNTnvedManager3 *service);
    void GetKeyFields(TFieldList &list) override;
    // Numbers the groups of every row of ODoc_d into GroupID, 1, 2, 3 ... in
    // the order of each group's first row (the caller brackets the posts).
    void FillGroupIDs();

private:
    bool m_byCountry;
};

// The key of the fields named (those ODoc_d lacks left out).
class DOCUMENTS_EXPORT TExportUnionList : public TCustomUnionList
{
public:
    TExportUnionList(const QString &rateDate, const QStringList &fieldNames, IZRNTnvedManager3 *service);
    void GetKeyFields(TFieldList &list) override;

private:
    TFieldList m_fields;
};

// The key of the group index the user gave (GroupID).
class DOCUMENTS_EXPORT TGroupIDUnionList : public TCustomUnionList
{
public:
    TGroupIDUnionList(const QString &declType, IZRNTnvedManager3 *service);
    void GetKeyFields(TFieldList &list) override;
};
