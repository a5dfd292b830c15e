// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/frxwrappers.h"

#include "platform/error/zrnerror.h"

// Gives callers outside the engine read access to report objects through the IFRX interfaces.
// WrapFrxComponent picks the view by the object's run-time type, and the navigation calls of the
// views (parent, child, search) and TfrxListWrapper come back to it, so a caller can walk a whole
// template one view at a time. Most getters cast the borrowed engine pointer to their own kind and
// pass on its current value, so nothing is cached. The list is different in that its set of
// objects is fixed when it is made.
ComPtr<IFRXComponent> WrapFrxComponent(TfrxComponent *c)
{
    if (!c)
        return nullptr;
    // The argument gives up its reference when the lambda returns, so this relies on the new
    // ComPtr taking a reference of its own from the raw pointer.
    auto wrap = [](auto wrapper) { return ComPtr<IFRXComponent>(wrapper.get()); };
    if (dynamic_cast<TfrxReportPage *>(c))
        return wrap(MakeCom<TfrxReportPageWrapper>(c));
    if (dynamic_cast<TfrxPage *>(c))
        return wrap(MakeCom<TfrxPageWrapper>(c));
    // Data bands and group headers are bands too, so they are tested before TfrxBand; after it
    // they would get the plain band view and lose calls such as GetFilter or GetCondition.
    if (dynamic_cast<TfrxDataBand *>(c))
        return wrap(MakeCom<TfrxDataBandWrapper>(c));
    if (dynamic_cast<TfrxGroupHeader *>(c))
        return wrap(MakeCom<TfrxGroupHeaderWrapper>(c));
    if (dynamic_cast<TfrxBand *>(c))
        return wrap(MakeCom<TfrxBandWrapper>(c));
    if (dynamic_cast<TfrxCustomMemoView *>(c))
        return wrap(MakeCom<TfrxMemoViewWrapper>(c));
    if (dynamic_cast<TfrxBarcode2DView *>(c))
        return wrap(MakeCom<TfrxBarcodeWrapper>(c));
    if (dynamic_cast<TfrxRichView *>(c))
        return wrap(MakeCom<TfrxRichViewWrapper>(c));
    return wrap(MakeCom<TfrxComponentWrapper>(c));
}

// ---- report ----

int TfrxReportWrapper::GetPageCount()
{
    return Report()->PageCount();
}

ComPtr<IFRXPage> TfrxReportWrapper::GetPage(int index)
{
    TfrxPage *page = Report()->Page(index);
    // A new view is made at each call, so two calls with the same index give different view
    // objects over the same page.
    if (dynamic_cast<TfrxReportPage *>(page))
        return ComPtr<IFRXPage>(MakeCom<TfrxReportPageWrapper>(page).get());
    return ComPtr<IFRXPage>(MakeCom<TfrxPageWrapper>(page).get());
}

ComPtr<IFRXList> TfrxReportWrapper::GetAllObjects()
{
    return ComPtr<IFRXList>(MakeCom<TfrxListWrapper>(Report()->AllObjects()).get());
}

QString TfrxReportWrapper::GetScriptText()
{
    return Report()->ScriptText();
}

bool TfrxReportWrapper::GetDoublePass()
{
    return Report()->DoublePass();
}

// ---- report page ----

double TfrxReportPageWrapper::GetLeftMargin()
{
    // The cast behind As is unchecked: this view may only be made over a TfrxReportPage, which
    // WrapFrxComponent and GetPage test beforehand.
    return As<TfrxReportPage>()->LeftMargin();
}

double TfrxReportPageWrapper::GetRightMargin()
{
    return As<TfrxReportPage>()->RightMargin();
}

double TfrxReportPageWrapper::GetTopMargin()
{
    return As<TfrxReportPage>()->TopMargin();
}

double TfrxReportPageWrapper::GetBottomMargin()
{
    return As<TfrxReportPage>()->BottomMargin();
}

QString TfrxReportPageWrapper::GetOnBeforePrint()
{
    return As<TfrxReportPage>()->OnBeforePrint();
}

// ---- bands ----

QString TfrxGroupHeaderWrapper::GetCondition()
{
    return As<TfrxGroupHeader>()->Condition();
}

bool TfrxDataBandWrapper::GetPrintIfDetailEmpty()
{
    return As<TfrxDataBand>()->PrintIfDetailEmpty();
}

QString TfrxDataBandWrapper::GetDataSetName()
{
    return As<TfrxDataBand>()->DataSetName();
}

int TfrxDataBandWrapper::GetRowCount()
{
    return As<TfrxDataBand>()->RowCount();
}

QString TfrxDataBandWrapper::GetFilter()
{
    return As<TfrxDataBand>()->Filter();
}

// ---- views ----

int TfrxMemoViewWrapper::GetAlign()
{
    return As<TfrxCustomMemoView>()->Align();
}

int TfrxMemoViewWrapper::GetHAlign()
{
    return As<TfrxCustomMemoView>()->HAlign();
}

int TfrxMemoViewWrapper::GetVAlign()
{
    return As<TfrxCustomMemoView>()->VAlign();
}

QString TfrxMemoViewWrapper::GetText()
{
    return As<TfrxCustomMemoView>()->Text();
}

QString TfrxMemoViewWrapper::GetHint()
{
    return As<TfrxCustomMemoView>()->Hint();
}

QString TfrxMemoViewWrapper::GetOnBeforePrint()
{
    return As<TfrxCustomMemoView>()->OnBeforePrint();
}

QString TfrxMemoViewWrapper::GetOnAfterPrint()
{
    return As<TfrxCustomMemoView>()->OnAfterPrint();
}

QString TfrxMemoViewWrapper::GetDecimalSeparator()
{
    // The memo view is its own display format: both interfaces sit on one object and read the same
    // memo.
    return As<TfrxCustomMemoView>()->DisplayFormat().decimalSeparator;
}

QString TfrxMemoViewWrapper::GetThousandSeparator()
{
    return As<TfrxCustomMemoView>()->DisplayFormat().thousandSeparator;
}

QString TfrxMemoViewWrapper::GetFormatStr()
{
    return As<TfrxCustomMemoView>()->DisplayFormat().formatStr;
}

int TfrxMemoViewWrapper::GetKind()
{
    return As<TfrxCustomMemoView>()->DisplayFormat().kind;
}

QString TfrxBarcodeWrapper::GetExpression()
{
    return As<TfrxBarcode2DView>()->Expression();
}

QString TfrxRichViewWrapper::GetText()
{
    return As<TfrxRichView>()->PlainText();
}

// ---- list ----

TfrxListWrapper::TfrxListWrapper(const QList<TfrxComponent *> &objects)
{
    m_items.reserve(objects.size());
    // A null entry becomes a null view and keeps its place, so the indexes match those of the list
    // given.
    for (TfrxComponent *o : objects)
        m_items.append(WrapFrxComponent(o));
}

int TfrxListWrapper::GetCount()
{
    return static_cast<int>(m_items.size());
}

ComPtr<IFRXComponent> TfrxListWrapper::GetItem(int index)
{
    // With three items the indexes 0 to 2 pass, while -1 and 3 raise.
    if (index < 0 || index >= m_items.size())
        throw EZRNError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items.at(index);
}
