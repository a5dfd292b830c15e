// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stand-ins for the database manager and a driver's data module: every
// method answers E_NOTIMPL (a method that gives a value answers false or an
// empty text). A test double derives from one and overrides only what its
// test needs. Header only.

#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/com/comptr.h"

// The database manager: a reference-counted object answering IDBManager2
// after the interfaces listed in `Before` (the first of all answers IUnknown).
template <typename... Before> class TStubDBManager : public TInterfacedObject<Before..., IDBManager2>
{
public:
    // E_NOTIMPL is a failure code, so a caller testing with FAILED or SUCCEEDED takes its error
    // path unless the test double overrides the method. The parameters stay unnamed because
    // nothing reads them.
    HRESULT Update(const QString &, int, ITableList *) override { return E_NOTIMPL; }
    HRESULT CheckUpdate(bool) override { return E_NOTIMPL; }
    // The out pointer is left as the caller set it, not cleared to null, so a caller may use it
    // only after checking the result; the same holds for the out parameters of the methods below.
    HRESULT CreateTableList(bool, ITableList **) override { return E_NOTIMPL; }
    HRESULT LookupValue(const QString &, const QString &, const QString &, const QVariant &,
                        QVariant *) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryTableObject(const QString &, const QVariant &, const QVariant &, IUnknown **) override
    {
        return E_NOTIMPL;
    }
    HRESULT OpenQuery(const QString &, const QString &, IZRNParams *, bool, bool, IZRNDataset **,
                      IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT ExecSQL(const QString &, const QString &, IZRNParams *, bool, int *) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetTableInfo(const QString &, IZRNTableinfo **) override { return E_NOTIMPL; }
    // A bool has no room for an error code, so false here looks the same as a table that is
    // absent; a double for code that asks about tables needs its own version.
    bool TableExists(const QString &, const QString &) override { return false; }
    HRESULT CreateExchangeDataset(const QString &, IZRNDataset *, bool, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT ReleaseTable(const QString &) override { return E_NOTIMPL; }
    HRESULT OpenExchangeDatabase(IUnknown *, QString *, QString *) override { return E_NOTIMPL; }
    HRESULT CloseExchangeDatabase(const QString &) override { return E_NOTIMPL; }
    HRESULT EmptyTable(const QString &) override { return E_NOTIMPL; }
    HRESULT RebindTable(const QString &, IZRNDataset *, IZRNTableinfo **) override { return E_NOTIMPL; }
    HRESULT CloseTables() override { return E_NOTIMPL; }
    HRESULT CloneTable(const QString &, const QString &, const QVariant &, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT RefreshProvider(const QString &, const QString &) override { return E_NOTIMPL; }
};

// A driver's data module: `Base` (a reference-counted object, such as an
// in-memory provider server) that also answers IDBDriver2.
template <typename Base> class TStubDBDriver : public Base, public IDBDriver2
{
public:
    // Adds one interface to those Base answers. Every other id, IUnknown included, goes on to
    // Base, so asking for IUnknown through either side gives whatever Base gives and the object
    // keeps a single COM identity.
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        // A null out pointer skips this branch, which would write through it, and is left to Base.
        if (object && iid == IID_IDBDriver2) {
            *object = static_cast<IDBDriver2 *>(this);
            // The cast above moves the pointer to the IDBDriver2 part, whose address differs from
            // the Base part. The caller owns the reference counted here and must give it back with
            // Release.
            AddRef();
            return S_OK;
        }
        return Base::QueryInterface(iid, object);
    }
    // Base and IDBDriver2 each bring their own AddRef and Release slots. These overrides fill both
    // sets and forward to Base's one counter, so a reference taken through an IDBDriver2 pointer
    // and released through a Base pointer still balances.
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // The three text getters return their value directly and so can't report failure: a caller
    // sees an empty text, not an error code.
    QString GetDriverType() override { return QString(); }
    QString GetDriverDescription() override { return QString(); }
    QString GetServerId() override { return QString(); }
    HRESULT OpenDatabase(const QString &, bool) override { return E_NOTIMPL; }
    HRESULT OpenDatabaseWithConfig(const QString &, IZRNConfig *, bool) override { return E_NOTIMPL; }
    HRESULT GetDatabaseParams(const QString &, IZRNStrings **) override { return E_NOTIMPL; }
    HRESULT CreateTableProvider(const QString &, IZRNDataset *, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateDetachedDataset(const QString &, IZRNDataset *, IZRNDataset **) override
    {
        return E_NOTIMPL;
    }
    HRESULT PublishTables(const QString &, ITableList *) override { return E_NOTIMPL; }
    HRESULT LookupValue(const QString &, const QString &, const QString &, const QVariant &,
                        QVariant *) override
    {
        return E_NOTIMPL;
    }
    HRESULT QueryTableObject(const QString &, const QVariant &, const QVariant &, IUnknown **) override
    {
        return E_NOTIMPL;
    }
    HRESULT OpenQuery(const QString &, const QString &, IZRNParams *, bool, bool, IZRNDataset **,
                      IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    HRESULT ExecSQL(const QString &, const QString &, IZRNParams *, bool, int *) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetTableInfo(const QString &, IZRNTableinfo **) override { return E_NOTIMPL; }
    bool TableExists(const QString &, const QString &) override { return false; }
    HRESULT ReleaseTable(const QString &) override { return E_NOTIMPL; }
    HRESULT CloseDatabase(const QString &) override { return E_NOTIMPL; }
    HRESULT EmptyTable(const QString &) override { return E_NOTIMPL; }
    HRESULT RebindTable(const QString &, IZRNDataset *, IZRNTableinfo **) override { return E_NOTIMPL; }
    HRESULT CloneTable(const QString &, const QString &, const QVariant &, IZRNTableinfo **) override
    {
        return E_NOTIMPL;
    }
    // Takes one text where the manager stub's RefreshProvider takes two; an override copied from
    // one to the other won't match, and the override keyword turns that into a compile error.
    HRESULT RefreshProvider(const QString &) override { return E_NOTIMPL; }
    HRESULT RestoreTable(const QString &) override { return E_NOTIMPL; }
};
