// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_appserver.h"

// Dots and dashes both turn into underscores, so A.B and A-B get the same provider name. For
// example, "a.b-c" with 7 gives prv_A_B_C_7.
QString ProviderNameFor(const QString &name, int number)
{
    QString result = QStringLiteral("prv_") + name.toUpper();
    // Done before the number is added, so only the name's own characters are replaced.
    result.replace(u'.', u'_').replace(u'-', u'_');
    if (number != -1)
        result += u'_' + QString::number(number);
    return result;
}

TZRNDatasetProvider::TZRNDatasetProvider(QObject *owner) : TDataSetProvider(owner) {}

QVariant TZRNDatasetProvider::GetRecords(int count, int *recsOut, int options, const QString &commandText,
                                         QVariant *params, QVariant *ownerData)
{
    // No parameters means none: an earlier restriction must not stay.
    if (!params || !params->isValid())
        SetParams(TParams());
    return TDataSetProvider::GetRecords(count, recsOut, options, commandText, params, ownerData);
}
