// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/addresslists.h"

// The address editor of the register of legal entities: the participant
// address dialog bound to the register's fields, never read-only (the
// register is no declaration that could be blocked). Main thread.
class DECLARATION_EXPORT TfmReg_tiAddr : public TfmAddrEdit
{
    Q_OBJECT

public:
    TfmReg_tiAddr(QWidget *owner, const QString &dictName);
    bool IsReadOnly() override { return false; }
};

// "Список дополнительных адресов" of one organisation of the register.
class DECLARATION_EXPORT TfmReg_tiAddrList : public TfmAddressList
{
    Q_OBJECT

public:
    explicit TfmReg_tiAddrList(QWidget *owner);
};

// Gives the register's windows these address windows (Reg_tiAddressHooks).
DECLARATION_EXPORT void InstallReg_tiAddressWindows();
