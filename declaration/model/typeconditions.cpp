// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/typeconditions.h"

#include "declaration/model/dm.h"

// placeholder answers until the conditions are read from PTypes
int GetDeclType()
{
    return 0;
}

bool TypeHasCond(int, int)
{
    return false;
}

bool DeclTypeHasCond(int)
{
    return false;
}

bool IsDeclType236()
{
    return false;
}

void Tdm::PtypesAfterOpen(TDataSet *) {}

void Tdm::PtypesBeforeClose(TDataSet *) {}

QDate Tdm::GetGoodsBorderDate()
{
    return QDate::currentDate();
}

QString Tdm::GetRateDate()
{
    return {};
}

QDate Tdm::GetGoodsG42Date()
{
    return QDate::currentDate();
}

bool Tdm::IsDeclFrom20250401()
{
    return false;
}
