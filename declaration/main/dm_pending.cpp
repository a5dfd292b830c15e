// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholders of declaration data module services the main window calls,
// until the data module's own ones take their place: each answers "not
// found" or "no" and changes nothing.
#include "declaration/model/dm.h"

bool Tdm::LocateDecl(const QString &)
{
    return false;
}

bool Tdm::LockDecl(const QString &)
{
    return false;
}

bool Tdm::UnlockDecl(const QString &)
{
    return false;
}

bool Tdm::IsDeclBlocked(const QString &)
{
    return false;
}

void Tdm::ApplyDeclLock() {}

void Tdm::ClearDeclReadOnly() {}

void Tdm::RegisterDatabases(IZRNServer *) {}

void Tdm::PushGoodsPosition() {}

void Tdm::PopGoodsPosition() {}

QList<TcdsTable *> Tdm::GetDeclTables()
{
    return {};
}

void Tdm::SetTablesReadOnly(const QList<TcdsTable *> &, bool) {}
