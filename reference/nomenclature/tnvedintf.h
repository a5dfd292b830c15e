// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// The nomenclature's services as the rest of the program asks the host for
// them by identifier: versions, search hits, the tree, and the services of
// the nomenclature module and the rate archive. Boolean answers are S_OK for
// yes and S_FALSE for no; out parameters are cleared first. Header only.

struct IZRNStrings;
struct IZRNDataRecord;

// --- versions ---

COM_INTERFACE(IZRNTnvedVersion, IUnknown, "{BD74797C-1368-4099-B0B8-7F65A5D77257}");
struct IZRNTnvedVersion : IUnknown
{
    virtual int GetVersion() = 0;
    virtual QString GetName() = 0;
    virtual TDateTime GetDateBegin() = 0;
    virtual TDateTime GetDateEnd() = 0;
    virtual QString GetDescription() = 0;
};

COM_INTERFACE(IZRNTnvedVersionList, IUnknown, "{63B98810-7A91-4E80-BF0F-B88B7A8523F1}");
struct IZRNTnvedVersionList : IUnknown
{
    // S_OK with the next version; E_FAIL past the end (and on every call after).
    virtual HRESULT Next(IZRNTnvedVersion **version) = 0;
};

COM_INTERFACE(IZRNTnvedVersions, IUnknown, "{F42D53BC-3FE1-4ACC-972D-01A9E7BA73C2}");
struct IZRNTnvedVersions : IUnknown
{
    virtual HRESULT GetCurrent(IZRNTnvedVersion **version) = 0;
    virtual bool FindByNumber(int number, IZRNTnvedVersion **version) = 0;
    virtual bool FindForDate(TDateTime date, IZRNTnvedVersion **version) = 0;
    virtual HRESULT SetCurrentForDate(TDateTime date, IZRNTnvedVersion **version) = 0;
    virtual HRESULT GetList(IZRNTnvedVersionList **list) = 0;
    virtual HRESULT Add(IZRNTnvedVersion *version) = 0;
};

COM_INTERFACE(IZRNTnvedVersionCount, IUnknown, "{AB0C22CC-AF2B-48EB-AEEB-E468BBC44692}");
struct IZRNTnvedVersionCount : IUnknown
{
    virtual int GetCount() = 0;
};

COM_INTERFACE(IZRNTnvedMaxVersion, IUnknown, "{84B229C5-717A-45B2-B33E-2F8B1FD608B7}");
struct IZRNTnvedMaxVersion : IUnknown
{
    virtual int GetMaxVersion() = 0;
};

// --- the tree and its search ---

COM_INTERFACE(IZRNTnvedSearchRec, IUnknown, "{C91BD7FB-261C-4F08-B8DB-8C4E701257D1}");
struct IZRNTnvedSearchRec : IUnknown
{
    virtual int GetID() = 0;
    virtual QString GetCode() = 0;
    virtual QString GetText() = 0;
    virtual QString GetSearchText() = 0;
    virtual int GetVersion() = 0;
};

class TTnvNode;

COM_INTERFACE(ITnvedNodeList, IUnknown, "{A8FFF9DA-CC0F-40E9-A06F-AA8FF24F375A}");
struct ITnvedNodeList : IUnknown
{
    // S_OK with a new node that the caller owns; E_FAIL at the end.
    virtual HRESULT Next(TTnvNode **node) = 0;
};

COM_INTERFACE(ITnvedTree, IUnknown, "{3416ECDF-90AC-4450-8D32-96378556B2AB}");
struct ITnvedTree : IUnknown
{
    // The children at `level` of `parent` (null: all rows of the level) up to
    // `endNode` (the parent's next sibling, or null).
    virtual HRESULT GetNodes(int level, bool showAll, ITnvedNodeList **list, TTnvNode *endNode,
                             TTnvNode *parent) = 0;
};

COM_INTERFACE(IZRNTnvedTreeSearch, IUnknown, "{5B0E3C2A-7E61-4F0B-9B1D-2C7A8E4F6D10}");
struct IZRNTnvedTreeSearch : IUnknown
{
    // S_OK with a new hit after `hit` (null: a new search); E_FAIL and `hit`
    // unchanged when nothing more is found.
    virtual HRESULT FindNext(int version, const QString &text, int, int, IZRNTnvedSearchRec **hit) = 0;
};

// --- the nomenclature module and the rate archive ---

COM_INTERFACE(IZRNTnvedManager3, IUnknown, "{BC0332FF-AD71-4075-A981-ECF57141B522}");
struct IZRNTnvedManager3 : IUnknown
{
    virtual int CheckCode(int version, const QString &code, TDateTime date, bool showMessage) = 0;
    virtual int CheckCodeName(int version, const QString &code, TDateTime date, QString *name,
                              bool showMessage) = 0;
    virtual int CheckFeature(int version, const QString &featureCode, const QString &code) = 0;
    virtual HRESULT ShowRatesWindow(IZRNDataRecord *record1, IZRNDataRecord *record2, IZRNDataRecord *record3,
                                    IZRNDataRecord *record4, const QString &text1, const QString &text2,
                                    int kind) = 0;
    virtual HRESULT ShowItemRates(int value1, int value2, const QString &text1, const QString &text2,
                                  IZRNDataRecord *record1, IZRNDataRecord *record2, int value3,
                                  const QString &text3) = 0;
    virtual HRESULT SelectPaymentType(int version, int kind, const QString &code, QString *paymentType) = 0;
    virtual HRESULT GetTnvedRecord(int version, const QString &code, IZRNDataRecord **record) = 0;
    virtual HRESULT GetTnvedCURecord(int version, const QString &code, const QString &country,
                                     IZRNDataRecord **record) = 0;
    virtual HRESULT GetTnvedCCRecord(int version, const QString &code, const QString &country,
                                     IZRNDataRecord **record) = 0;
    virtual HRESULT HasSpecialDuty(int version, const QString &code, const QString &country,
                                   TDateTime date) = 0;
    virtual HRESULT HasFeature(int version, const QString &code, const QString &featureCode) = 0;
};

COM_INTERFACE(IZRNTnvedCodeDialog, IUnknown, "{10D27E8B-BEE3-4F34-BF3D-C9B78AE7F46F}");
struct IZRNTnvedCodeDialog : IUnknown
{
    virtual HRESULT SelectCode(int *version, const QString &code, QString *chosenCode,
                               QString *chosenName) = 0;
};

COM_INTERFACE(IZRNTnvedWindows, IUnknown, "{C2134080-BFBA-4A21-9AA5-505D958BA3D1}");
struct IZRNTnvedWindows : IUnknown
{
    virtual HRESULT CreateWindow(IUnknown **window) = 0;
    virtual HRESULT SelectCodeInVersion(int version, const QString &code, QString *chosenCode,
                                        QString *chosenName) = 0;
    virtual HRESULT GetActiveWindow(IUnknown **window) = 0;
    virtual HRESULT BrowseCode(int version, const QString &code) = 0;
};

COM_INTERFACE(IZRNTnvedDictionary, IUnknown, "{FB95FA6B-73A1-46AD-A185-0352C8AD1E4F}");
struct IZRNTnvedDictionary : IUnknown
{
    virtual HRESULT Reserved1() = 0;
    virtual QString GetValue(const QString &name) = 0;
    virtual HRESULT GetValues(IZRNStrings **values) = 0;
    virtual HRESULT Reserved4(QVariant *result) = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Select(const QVariant &ignored, const QString &keyFields, const QVariant &keyValues) = 0;
    virtual HRESULT Reserved7(QVariant *result) = 0;
    virtual HRESULT Reserved8() = 0;
};

// The window of the nomenclature that is shown now, as the module hands it out.
COM_INTERFACE(IZRNActiveTNVEDWindow, IUnknown, "{8273BEED-CB93-4D14-B942-9B4AB8FFDCC6}");
struct IZRNActiveTNVEDWindow : IUnknown
{
    virtual HRESULT ShowCode(int version, const QString &code) = 0;
};

// The rates and signs viewer of a code (0 done, 1 not available).
COM_INTERFACE(IZRNShowStWindowEx, IUnknown, "{3F207826-B8F6-4C3B-B8E8-15B036A740C5}");
struct IZRNShowStWindowEx : IUnknown
{
    virtual int Show(int version, const QString &code, const QString &name) = 0;
    virtual int UpdateIfVisible(int version, const QString &code, const QString &name) = 0;
    virtual int Close() = 0;
};

// The rates and signs viewer shown modally for a code (S_OK, E_FAIL).
COM_INTERFACE(IZRNShowStDialog, IUnknown, "{5DD4A602-DF96-42EE-8C22-A3B42858F4E3}");
struct IZRNShowStDialog : IUnknown
{
    virtual HRESULT ShowRates(int version, const QString &code) = 0;
};

// The viewer of legal documents the host may offer: shows the act of the
// number and date that sets the rates of codes from `codeMin`.
COM_INTERFACE(IZRNLegalDocumentViewer, IUnknown, "{89637FED-18CD-4C2F-B6EC-C6422DD19EFA}");
struct IZRNLegalDocumentViewer : IUnknown
{
    virtual HRESULT ShowDocument(const QString &number, TDateTime date, const QString &codeMin) = 0;
};

// The register of intellectual property the host may offer.
COM_INTERFACE(IZRNIntellectualPropertyRegister, IUnknown, "{D8D55FEB-0672-4392-BE71-5C28F9C3E1ED}");
struct IZRNIntellectualPropertyRegister : IUnknown
{
    virtual HRESULT IsRegistered(const QString &code, bool *registered) = 0;
    virtual HRESULT ShowObjects(const QString &code) = 0;
};

// The explanations viewer the host may offer: shows the explanations of a key.
COM_INTERFACE(IZRNTnvedExplanations, IUnknown, "{11D43FAB-048A-474A-A1C7-F450A7112AB1}");
struct IZRNTnvedExplanations : IUnknown
{
    virtual HRESULT ShowExplanation(const QString &key) = 0;
};

COM_INTERFACE(IZRNTnvedArchive, IUnknown, "{D60408BD-E7D7-4BA7-B82F-EDADBCB504E3}");
struct IZRNTnvedArchive : IUnknown
{
    virtual HRESULT ShowArchive(const QString &code, const QString &typ, QString *text) = 0;
    virtual HRESULT GetArchiveId(QString *id) = 0;
};
