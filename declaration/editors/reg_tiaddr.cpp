// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/reg_tiaddr.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/registers/fmreg_ti.h"

// Connects the register of legal entities to the address dialogs by filling the three hooks of
// Reg_tiAddressHooks; until InstallReg_tiAddressWindows has run, none of them is set here. The
// edit hook binds the dialog to the caller's data source and ends the edit itself by posting or
// cancelling. The list hook only shows a modal window over the given table, and the compose hook
// builds text without a window.
TfmReg_tiAddr::TfmReg_tiAddr(QWidget *owner, const QString &dictName)
    : TfmAddrEdit(owner, false, dictName, false)
{
    setObjectName(QStringLiteral("fmReg_tiAddr"));
}

TfmReg_tiAddrList::TfmReg_tiAddrList(QWidget *owner) : TfmAddressList(owner)
{
    setObjectName(QStringLiteral("fmReg_tiAddrList"));
}

void InstallReg_tiAddressWindows()
{
    TReg_tiAddressHooks &hooks = Reg_tiAddressHooks();
    hooks.EditAddress = [](QWidget *owner, TDataSource *source, const QString &prefix,
                           const QList<QPair<QString, QString>> &bindings) {
        TfmReg_tiAddr dialog(owner, prefix);
        TDataSet *data = source ? source->DataSet() : nullptr;
        for (int i = 0; i < apCount; ++i) {
            const QString part = AddressTableField(TAddressPart(i));
            QString field = part;
            // A pair (X, Y) binds the control of address part X to field Y; a part without a pair
            // keeps its own name.
            for (const auto &[from, to] : bindings)
                if (from == part)
                    field = to;
            TDBEdit *edit = dialog.PartControl(TAddressPart(i));
            // A part whose field is absent from the dataset gets no source, so its control stays
            // unbound.
            edit->SetDataSource(data && data->FindField(field) ? source : nullptr);
            edit->SetDataField(field);
        }
        dialog.UpdateControlStates(false, true);
        dialog.PrepareEdit(true);
        const bool ok = dialog.exec() == 1;
        // After OK the record is posted; otherwise only a pending edit is cancelled, and a browsed
        // record stays untouched.
        if (data && data->Active()) {
            if (ok)
                PostOrCancel(data);
            else if (IsEditState(data->State()))
                data->Cancel();
        }
        return ok;
    };
    hooks.EditAddressList = [](QWidget *owner, TcdsTable *addresses) {
        TfmReg_tiAddrList list(owner);
        list.Init(addresses);
        list.exec();
    };
    hooks.ComposeAddress = [](TDataSource *source, const QStringList &fields) {
        TDataSet *data = source ? source->DataSet() : nullptr;
        // The fields are taken by position, so fewer than eight give an empty text and extra ones
        // are ignored.
        if (!data || fields.size() < 8)
            return QString();
        const auto f = [&](int i) { return data->FindField(fields[i]); };
        return ComposeAddressText(-1, f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
    };
}
