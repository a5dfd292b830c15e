// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/schema/datastruct.h"
#include "declaration/declaration_global.h"

#include <QtCore/QDate>

struct IZRNServer;

// The declaration data module: every table of a declaration, its customs
// value and adjustment declarations, its other documents and the field
// settings, with the services the rest of the program calls. One instance per
// process (`dm`), created at start-up before the main window. Main thread only.
class DECLARATION_EXPORT Tdm : public TdmStruct
{
    Q_OBJECT
public:
    explicit Tdm(QObject *owner = nullptr);
    ~Tdm() override;

    // --- type conditions and dates (typeconditions.cpp) ---
    // PTypes.AfterOpen / PTypes.BeforeClose: build and free the in-memory
    // copy of the calculation conditions and the five condition type lists.
    void PtypesAfterOpen(TDataSet *dataSet);
    void PtypesBeforeClose(TDataSet *dataSet);
    QDate GetGoodsBorderDate();
    QString GetRateDate();
    QDate GetGoodsG42Date();
    bool IsDeclFrom20250401();

    // --- pending: needed by the main window ---
    bool LocateDecl(const QString &nd);
    bool LockDecl(const QString &nd);
    bool UnlockDecl(const QString &nd);
    bool IsDeclBlocked(const QString &nd);
    void ApplyDeclLock();
    void ClearDeclReadOnly();
    void RegisterDatabases(IZRNServer *server);
    void PushGoodsPosition();
    void PopGoodsPosition();
    QList<TcdsTable *> GetDeclTables();
    void SetTablesReadOnly(const QList<TcdsTable *> &tables, bool flag);
};

// The one declaration data module of the process, or null before it exists.
DECLARATION_EXPORT extern Tdm *dm;
