// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/shippeddb.h"

#include <utility>

namespace {

TShippedDatabaseSource &ShippedDbRoutine()
{
    static TShippedDatabaseSource routine;
    return routine;
}

} // namespace

TShippedDatabaseSource SetShippedDatabaseSource(TShippedDatabaseSource routine)
{
    return std::exchange(ShippedDbRoutine(), std::move(routine));
}

QString ShippedDatabaseSource(const QString &database)
{
    return ShippedDbRoutine() ? ShippedDbRoutine()(database) : QString();
}

bool IsReadOnlyDatabaseValue(const QString &value)
{
    return value == u"Да";
}
