// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/comptr.h"
#include "platform/db/provider.h"
#include "platform/db/providerserver.h"

#include <QtCore/QString>

// The provider table name: "prv_" + the name in upper case with "." and "-"
// made "_", plus "_" + number unless the number is -1.
DATA_EXPORT QString ProviderNameFor(const QString &name, int number = -1);

// A dataset provider whose parameters are always applied: an unassigned
// value goes on as null, so a client that sends no parameters gets the whole
// table even after an earlier call restricted it.
class DATA_EXPORT TZRNDatasetProvider : public TDataSetProvider
{
    Q_OBJECT
public:
    explicit TZRNDatasetProvider(QObject *owner = nullptr);

    QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText, QVariant *params,
                        QVariant *ownerData) override;
};

namespace zrn_data {

// The provider server of the data layer (not the host's server object of the
// same name): the shared one, answering IAppServer by provider name.
using TAppServer = TProviderServer;

} // namespace zrn_data
