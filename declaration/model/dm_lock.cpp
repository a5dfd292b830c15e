// SPDX-License-Identifier: GPL-3.0-or-later
// Locating a declaration and its lock mark (Decl.BLOCK).
#include "declaration/model/dm.h"
#include "declaration/model/dd.h"

#include "declaration/model/dm_p.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

namespace {

QString dmWorkPlace()
{
    return ListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"));
}

} // namespace

bool Tdm::LocateDecl(const QString &nd)
{
    if (Decl->Active() && !Decl->IsEmpty() && Decl->FieldByName(QStringLiteral("ND"))->AsString() == nd)
        return true;
    if (!Decl->Active())
        Decl->Open();
    return Decl->FindKeyValues({TVarRec(nd)});
}

QString Tdm::GetDeclBlock(const QString &nd)
{
    if (nd.isEmpty())
        return Decl->Active() && !Decl->IsEmpty() ? Decl->FieldByName(QStringLiteral("BLOCK"))->AsString()
                                                  : QString();
    return dmsql::Scalar(
               Decl, dmsql::Text(Decl, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {"BLOCK", "ND"}),
               {{QStringLiteral("ND"), nd}})
        .toString();
}

bool Tdm::IsDeclBlocked(const QString &nd)
{
    return !GetDeclBlock(nd).isEmpty();
}

bool Tdm::LockDecl(const QString &nd)
{
    if (IsDeclBlocked(nd))
        return false;
    const bool current = nd.isEmpty();
    if (current && (!Decl->Active() || Decl->IsEmpty()))
        return false;
    if (current)
        PostIfEditing(Decl);
    const QString key = current ? Decl->FieldByName(QStringLiteral("ND"))->AsString() : nd;
    // One statement that takes the lock only while there is none: of two
    // workplaces locking at once exactly one changes the row.
    const QString place = dmWorkPlace();
    const int rows = dmsql::Exec(
        Decl,
        dmsql::Text(Decl,
                    QStringLiteral("UPDATE %0 SET %1 = :BLOCK WHERE %2 = :ND AND (%1 IS NULL OR %1 = '')"),
                    {"BLOCK", "ND"}),
        {{QStringLiteral("BLOCK"), place}, {QStringLiteral("ND"), key}});
    if (rows != 1)
        return false;
    if (current) {
        // The row shows the mark the database holds now; sending it again
        // would compare it with the old value and fail.
        const bool readOnly = Decl->ReadOnly();
        Decl->SetCachedUpdates(true);
        const auto restore = qScopeGuard([&] {
            Decl->MergeChangeLog();
            Decl->SetCachedUpdates(false);
            Decl->SetReadOnly(readOnly);
        });
        Decl->Edit();
        Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(place);
        Decl->Post();
    }
    return true;
}

bool Tdm::UnlockDecl(const QString &nd)
{
    const QString block = GetDeclBlock(nd);
    if (block.isEmpty())
        return false;
    if (CfgNotValidateBlockWorkPlace() && block != dmWorkPlace())
        throw EZRNError(
            QStringLiteral(
                "Заблокировать и разблокировать декларацию можно только с одного рабочего места (%1)")
                .arg(block));
    if (!nd.isEmpty()) {
        dmsql::Exec(
            Decl,
            dmsql::Text(Decl, QStringLiteral("UPDATE %0 SET %1 = NULL WHERE %2 = :ND"), {"BLOCK", "ND"}),
            {{QStringLiteral("ND"), nd}});
        return true;
    }
    Decl->SetReadOnly(false);
    decl_reg->SetReadOnly(false);
    EditIfBrowsing(Decl);
    Decl->FieldByName(QStringLiteral("BLOCK"))->Clear();
    Decl->Post();
    return true;
}

void Tdm::ApplyDeclLock()
{
    // Every table follows the mark: comparing with Decl alone would leave the
    // others read-only after an unlock, which makes Decl writable first.
    const bool blocked = IsDeclBlocked();
    SetTablesReadOnly(GetDeclTables(), blocked);
    SetTablesReadOnly(m_dd->GetDeclTables(), blocked);
}

void Tdm::ClearDeclReadOnly()
{
    SetTablesReadOnly(GetDeclTables(), false);
    SetTablesReadOnly(m_dd->GetDeclTables(), false);
}
