// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Filling the declaration from the vehicle cards of its goods items
// (Tdd::FillDeclFromCards): the options of the loading-settings dialog, the
// description of one card, the goods characteristics rows and the routines
// of the accompanying documents it calls. Main thread.

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;

// The options of "Настройки загрузки данных в ДТ".
struct DECLARATION_EXPORT TDeclLoadSettings
{
    QString commercialCode = QStringLiteral("04021");
    QString certificateCode = QStringLiteral("01191");
    QString transportCode;
    bool skipApproval = false;
    bool fillCharacteristics = false;
    bool releaseDateInName = false;
    bool matchCode = false;
    bool clearG31 = false;
    bool sumPower = false;
    QString separator = QStringLiteral("; ");
};

// The transfer settings dialog asks the options; false without OK. The
// invoices' documents install it at start (none: a message that it is not
// built, and false).
DECLARATION_EXPORT std::function<bool(TDeclLoadSettings &settings)> &DeclLoadSettingsHook();
DECLARATION_EXPORT bool ShowDeclLoadSettings(TDeclLoadSettings &settings);

// The goods description of graph 31 made from the card's current row.
DECLARATION_EXPORT QString CardTsDescription(TDataSet *card, bool releaseDateInName);
// "Товар № %d (%s/%s/%s)" for a vehicle whose commodity code was not found.
DECLARATION_EXPORT QString DescribeUnmatchedCard(TDataSet *card, int g32);
// The commodity code of the card's characteristics in dd.TSCODES; an
// unknown set of characteristics is added there with an empty code.
DECLARATION_EXPORT bool MatchCardG33(TDataSet *card, QString &code);
// A dd.TSCODES row of the card's characteristics with the code (empty: none given).
DECLARATION_EXPORT void AddCardTsCodeRow(TDataSet *card, const QString &code);
// Doblist.G33 written with the goods rules running and the setting
// "ЗаполнятьНаименТовара" set to `fillName` for that write.
DECLARATION_EXPORT void SetGoodsG33FromCard(const QString &code, bool fillName);
// One row of the goods characteristics (dm.TOVG) of goods item g32, or one
// more piece of an equal row.
DECLARATION_EXPORT void AddVehicleGoodsRow(int g32, const QString &tradeMark, const QString &mark,
                                           int &groupCounter, const QDate &releaseDate,
                                           const QString &manufacturer, const QString &model);
// The warning on the vehicles without a code: the list up to ten, else their number.
DECLARATION_EXPORT QString UnmatchedCardsWarning(const QStringList &unmatched);

// The services of the floors above that the filling calls: the supplement
// texts install the first, the calculation the DTS ones at start. An empty
// one skips its step (the data model's own tests run without them).
struct DECLARATION_EXPORT TCardFillServices
{
    // The goods item's additional-information record of graph 31 of that
    // type, replacing the one before.
    std::function<void(const QString &text, const QString &type, int g32)> AppendGoodsDInfo;
    // Adds an amount to a DTS cost line of the current goods item of the
    // goods list (the one the filling stands on).
    std::function<void(const QString &line, const QString &currency, double amount)> FillDTSGoodsDetails;
    // The customs value figures of one goods item.
    std::function<void(const QString &nd, int g32)> CalcDtsGoodsItem;
};
DECLARATION_EXPORT TCardFillServices &CardFillServices();
