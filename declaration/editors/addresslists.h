// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "reference/classifiers/formklass.h"

#include <QtCore/QString>

#include <memory>

class TcdsTable;
class TDataSet;
class TfmGEditor;

// The list of a participant's additional addresses ("Список дополнительных
// адресов") over an address table; "Полная информация" edits the current row
// in the address dialog. The table is posted when the list goes. Main thread.
class DECLARATION_EXPORT TfmAddressList : public TFormKlass
{
    Q_OBJECT

public:
    explicit TfmAddressList(QWidget *owner);
    ~TfmAddressList() override;

    // Prepares the shown table from the source (OpenAddressTable), binds the grid and opens it.
    void Init(TcdsTable *sourceTable);
    TcdsTable *AddressTable() const { return m_table; }

    // --- virtual operations, in this order ---
    virtual void OpenAddressTable(TcdsTable *sourceTable);
    virtual void InitNewAddress(TDataSet *dataset) { (void)dataset; }

    void SetFullInfo(bool on) override;
    // The address dialog over the current row: OK posts it, anything else cancels.
    bool EditCurrentAddress();
    // Closing posts the shown table.
    void done(int result) override;

protected:
    TcdsTable *m_table = nullptr;

private:
    void buildColumns();
    bool m_editing = false;
    bool m_finished = false;
};

// The additional addresses of one box (NGR) of the current declaration.
class DECLARATION_EXPORT TfmNGRAddrList : public TfmAddressList
{
    Q_OBJECT

public:
    TfmNGRAddrList(QWidget *owner, const QString &ngr, TcdsTable *sourceTable);
    ~TfmNGRAddrList() override;

    QString NGR() const { return m_ngr; }
    void OpenAddressTable(TcdsTable *sourceTable) override;
    void InitNewAddress(TDataSet *dataset) override;

protected:
    TfmNGRAddrList(QWidget *owner, const QString &ngr);
    std::unique_ptr<TcdsTable> m_subset;
    QString m_ngr;
};

// The same for the current adjustment declaration (ND, NPP); a change of the
// list is recorded as the correction "ADDR_LIST_<NGR>".
class DECLARATION_EXPORT TfmKDTAddrList : public TfmNGRAddrList
{
    Q_OBJECT

public:
    TfmKDTAddrList(QWidget *owner, const QString &ngr, TcdsTable *sourceTable);
    ~TfmKDTAddrList() override;

    void OpenAddressTable(TcdsTable *sourceTable) override;
    void InitNewAddress(TDataSet *dataset) override;
    QString FirstDigest() const { return m_firstDigest; }
    // Compares the list with its first content and records the correction.
    void RegisterCorrection();
    void done(int result) override;

private:
    QString m_nd;
    int m_npp = 0;
    QString m_firstDigest;
    bool m_registered = false;
};

// The digest of the rows over the sixteen address parts, each row's values
// joined with "|"; an empty table gives the empty text.
DECLARATION_EXPORT QString AddressListDigest(TDataSet *table);

// The box's additional addresses: the adjustment's in the adjustment mode,
// else the declaration's. True when the list closed with OK.
DECLARATION_EXPORT bool EditAddressList(TfmGEditor *editor, const QString &prefix);
// The customs value declaration's additional addresses of the box.
DECLARATION_EXPORT bool EditNGRAddressList(TfmGEditor *editor, const QString &prefix);
