// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtlocator.h"

#include "calc/payorders/fmpp_edit.h"
#include "data/client/cdstable.h"
#include "declaration/goods/g312edit.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdtxmlload.h"
#include "exchange/xmlload/mapobject.h"
#include "exchange/xmlload/xmlmapobject.h"
#include "framework/core/windowkind.h"
#include "printing/supplements/outsideedit.h"

namespace {

// Splits text at newlines, trims each piece and drops the blank ones, so " a \n\n b" gives the two
// entries "a" and "b". Empty text gives an empty list.
QStringList KdtLocatorLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

} // namespace

QString TProgramLocatorServices::MappingTableName(const QString &documentType, const QString &strippedPath,
                                                  int option)
{
    return GetNodeTableName(documentType, strippedPath, option);
}

QStringList TProgramLocatorServices::NodeDescription(const QString &documentType, const QString &strippedPath)
{
    return KdtLocatorLines(GetNodeValues(documentType, strippedPath));
}

QStringList TProgramLocatorServices::ElementNumbers(const QString &documentType, const QString &nodePath)
{
    return KdtLocatorLines(GetNodeRecordNumber(documentType, nodePath));
}

QString TProgramLocatorServices::MappingFieldName(const QString &documentType, const QString &strippedPath,
                                                  int option)
{
    return GetNodeFieldName(documentType, strippedPath, option);
}

TDataSet *TProgramLocatorServices::ExportTable(const QString &name)
{
    bool owned = false;
    TcdsTable *table = MapUnloadTableName(name, owned);
    return owned ? nullptr : table; // every table of the map belongs to the data modules
}

QString TProgramLocatorServices::DeclarationFieldName(const QString &table, const QString &field)
{
    if (MapKdtXmlTable(table))
        return field; // the adjustment's tables keep the names of its XML
    // An empty answer means that the map has no other name for the field, so the caller gets back
    // the name it passed.
    const QString mapped = MapUnloadFieldName(table, field);
    return mapped.isEmpty() ? field : mapped;
}

QString TProgramLocatorServices::CurrentDeclarationNumber()
{
    return KdtCurrentNd();
}

int TProgramLocatorServices::KdtCurrentGoodsNumber()
{
    // The value is the NPP of the current adjustment, the same number LocateKdtGoods compares with
    // positionNumber. It is not a goods number (G32).
    return KdtCurrentNpp();
}

bool TProgramLocatorServices::LocateAdditionalSheet(const QString &nd, int goodsNumber)
{
    // Goods numbers start at 1. A smaller one gives false without moving the cursor, as do a
    // missing data module and a closed table.
    if (!dm || !dm->Doblist->Active() || goodsNumber < 1)
        return false;
    return dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{nd, goodsNumber});
}

bool TProgramLocatorServices::LocateKdtGoods(const QString &nd, int positionNumber, int goodsNumber)
{
    if (!dm || !dm->kdt_dob->Active() || goodsNumber < 1)
        return false;
    // A positionNumber of 0 or less means the current adjustment. The kdt cursor moves only for
    // another number: with 2 current and 3 asked for, it goes to NPP 3, and a failed search ends
    // the call before the remembered goods item is touched.
    if (positionNumber > 0 && KdtCurrentNpp() != positionNumber &&
        !dm->kdt->Locate(QStringLiteral("NPP"), positionNumber))
        return false;
    // Forgotten before the search and set again only after success, so a failed search leaves
    // WindowShown nothing to return to.
    m_kdtGoods = 0;
    // KdtCurrentNpp is read after the move above, so the key names the adjustment that has just
    // become current.
    if (!dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"), QVariantList{nd, KdtCurrentNpp(), goodsNumber}))
        return false;
    m_kdtNpp = KdtCurrentNpp();
    m_kdtGoods = goodsNumber;
    return true;
}

bool TProgramLocatorServices::SetAdjustmentMode(bool on)
{
    // The earlier mode is returned so that the caller can put it back later.
    const bool was = GetKdtMode();
    SetKdtMode(on);
    return was;
}

// Returns kdt_dob to the item LocateKdtGoods found if the cursor has left it since. The adjustment
// is located before the goods item, because the item's key includes its number.
void TProgramLocatorServices::WindowShown(int kind)
{
    // the adjustment's sheets go to its last adjustment and first goods item as they take the focus
    if ((kind == wkKdtMain || kind == wkKdtAdditional) && m_kdtGoods > 0 && dm && dm->kdt_dob->Active() &&
        (KdtCurrentNpp() != m_kdtNpp || KdtInt(dm->kdt_dob, "G32") != m_kdtGoods) &&
        (KdtCurrentNpp() == m_kdtNpp || dm->kdt->Locate(QStringLiteral("NPP"), m_kdtNpp)))
        dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"), QVariantList{KdtCurrentNd(), m_kdtNpp, m_kdtGoods});
    // Cleared for a window of any kind, so a remembered position serves one call at most.
    m_kdtNpp = m_kdtGoods = 0;
}

void TProgramLocatorServices::EditOutsidePoint(int kind, const QString &fieldName, int elementNumber, bool)
{
    ::EditOutsidePoint(kind, false, -1, true, elementNumber, fieldName);
}

void TProgramLocatorServices::EditPaymentOrders(bool adjustment, int elementNumber, const QString &fieldName)
{
    if (!dm)
        return;
    ::EditPaymentOrders(adjustment ? dm->kdt_gb : dm->decl_GB, adjustment ? dm->kdt : dm->Decl, elementNumber,
                        GetDeclCalcDate(), fieldName);
}

// Outside the adjustment mode the editor gets 0 as the adjustment's number. The element number is
// not used.
void TProgramLocatorServices::EditGoodsDescription(int goodsNumber, int, const QString &fieldName, int row)
{
    ::EditGoodsDescription(goodsNumber, GetKdtMode() ? KdtCurrentNpp() : 0, row, fieldName);
}

void InstallKdtLocator()
{
    // A factory is registered, not an object: each call of it makes new services with no
    // remembered goods item.
    SetLocatorServicesFactory([] { return std::make_unique<TProgramLocatorServices>(); });
}
