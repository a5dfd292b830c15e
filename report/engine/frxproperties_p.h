// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

// Texts of template attributes; the parsers raise EZRNError naming the attribute.
QString FrxNumberText(double v);
double FrxParseNumber(const QString &name, const QString &value);
int FrxParseInt(const QString &name, const QString &value);
bool FrxParseBool(const QString &name, const QString &value);
QString FrxBoolText(bool v);
QString FrxColorText(const QColor &c);
QColor FrxParseColor(const QString &name, const QString &value);
// The index of `value` among `names` (ignoring case), or its ordinal written as a number.
int FrxParseEnum(const QString &name, const QString &value, const QStringList &names);
