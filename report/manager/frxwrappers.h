// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_frxintf.h"
#include "report/printing_global.h"
#include "report/engine/frxobjects.h"

#include <QtCore/QList>

// The views of the report engine's objects behind IFRX*. Each view holds a
// borrowed pointer to one engine object, which must outlive the view; views
// never change the objects. Main thread only.

// Makes the view that fits the object: the first kind it is of, in the order
// report page, page, data band, group header, band, memo, 2D bar code, rich
// text, anything else. Null for null.
PRINTING_EXPORT ComPtr<IFRXComponent> WrapFrxComponent(TfrxComponent *component);

// The twelve operations every view has, over the interface chain I.
template <typename I, typename... More> class TfrxComponentWrapperT : public TInterfacedObject<I, More...>
{
public:
    explicit TfrxComponentWrapperT(TfrxComponent *component) : m_component(component) {}
    TfrxComponent *Component() const { return m_component; }

    QString GetName() override { return m_component->Name(); }
    QString GetDescription() override { return m_component->Description(); }
    QString GetClassName() override { return m_component->ClassName(); }
    ComPtr<IFRXComponent> GetParent() override { return WrapFrxComponent(m_component->Parent()); }
    int GetChildCount() override { return m_component->ChildCount(); }
    double GetLeft() override { return m_component->Left(); }
    double GetTop() override { return m_component->Top(); }
    double GetWidth() override { return m_component->Width(); }
    double GetHeight() override { return m_component->Height(); }
    bool GetVisible() override { return m_component->Visible(); }
    ComPtr<IFRXComponent> GetChild(int index) override { return WrapFrxComponent(m_component->Child(index)); }
    ComPtr<IFRXComponent> FindObject(const QString &name) override
    {
        return WrapFrxComponent(m_component->FindObject(name));
    }

protected:
    template <typename T> T *As() const { return static_cast<T *>(m_component); }

private:
    TfrxComponent *m_component; // borrowed
};

class PRINTING_EXPORT TfrxComponentWrapper : public TfrxComponentWrapperT<IFRXComponent>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
};

// Made by the report document over its template.
class PRINTING_EXPORT TfrxReportWrapper : public TfrxComponentWrapperT<IFRXReport>
{
public:
    explicit TfrxReportWrapper(TfrxReport *report) : TfrxComponentWrapperT(report) {}
    TfrxReport *Report() const { return As<TfrxReport>(); }

    int GetPageCount() override;
    ComPtr<IFRXPage> GetPage(int index) override;
    ComPtr<IFRXList> GetAllObjects() override;
    QString GetScriptText() override;
    bool GetDoublePass() override;
};

class PRINTING_EXPORT TfrxPageWrapper : public TfrxComponentWrapperT<IFRXPage>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
};

class PRINTING_EXPORT TfrxReportPageWrapper : public TfrxComponentWrapperT<IFRXReportPage>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
    double GetLeftMargin() override;
    double GetRightMargin() override;
    double GetTopMargin() override;
    double GetBottomMargin() override;
    QString GetOnBeforePrint() override;
};

// The band operations over a band interface chain.
template <typename I> class TfrxBandWrapperT : public TfrxComponentWrapperT<I>
{
public:
    using TfrxComponentWrapperT<I>::TfrxComponentWrapperT;
    bool GetStartNewPage() override { return band()->StartNewPage(); }
    bool GetAllowSplit() override { return band()->AllowSplit(); }
    bool GetStretched() override { return band()->Stretched(); }
    QString GetOnBeforePrint() override { return band()->OnBeforePrint(); }

protected:
    TfrxBand *band() const { return static_cast<TfrxBand *>(this->Component()); }
};

class PRINTING_EXPORT TfrxBandWrapper : public TfrxBandWrapperT<IFRXBand>
{
public:
    using TfrxBandWrapperT::TfrxBandWrapperT;
};

class PRINTING_EXPORT TfrxGroupHeaderWrapper : public TfrxBandWrapperT<IFRXGroupHeader>
{
public:
    using TfrxBandWrapperT::TfrxBandWrapperT;
    QString GetCondition() override;
};

class PRINTING_EXPORT TfrxDataBandWrapper : public TfrxBandWrapperT<IFRXDataBand>
{
public:
    using TfrxBandWrapperT::TfrxBandWrapperT;
    bool GetPrintIfDetailEmpty() override;
    QString GetDataSetName() override;
    int GetRowCount() override;
    QString GetFilter() override;
};

class PRINTING_EXPORT TfrxMemoViewWrapper : public TfrxComponentWrapperT<IFRXMemoView, IFRXDisplayFormat>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
    int GetAlign() override;
    int GetHAlign() override;
    int GetVAlign() override;
    QString GetText() override;
    QString GetHint() override;
    QString GetOnBeforePrint() override;
    QString GetOnAfterPrint() override;

    QString GetDecimalSeparator() override;
    QString GetThousandSeparator() override;
    QString GetFormatStr() override;
    int GetKind() override;
};

class PRINTING_EXPORT TfrxBarcodeWrapper : public TfrxComponentWrapperT<IFRXBarcode>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
    QString GetExpression() override;
};

class PRINTING_EXPORT TfrxRichViewWrapper : public TfrxComponentWrapperT<IFRXRichView>
{
public:
    using TfrxComponentWrapperT::TfrxComponentWrapperT;
    QString GetText() override;
};

// Views of the objects given, made when the list is made.
class PRINTING_EXPORT TfrxListWrapper : public TInterfacedObject<IFRXList>
{
public:
    explicit TfrxListWrapper(const QList<TfrxComponent *> &objects);
    int GetCount() override;
    ComPtr<IFRXComponent> GetItem(int index) override;

private:
    QList<ComPtr<IFRXComponent>> m_items;
};
