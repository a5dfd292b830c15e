// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"
#include "services/modules/moduleinfo.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

class Tdm_tnved;
class TZRNTnvedVersionManager;
class TShowStWindow;

inline constexpr GUID CLSID_TNVEDManager = MakeGUID("{4E6E0D73-28E8-4D51-80AB-E2FA952F16BC}");
inline constexpr GUID CLSID_TnvedArchiveManager = MakeGUID("{31588983-2B39-466C-AF99-3814A6736555}");

// The nomenclature database in the program's component list: "TNVEDENCRYPT",
// "База данных ТН ВЭД" and the data version of "ТН ВЭД" up to its first blank.
class REFERENCE_EXPORT TTNVEDInfo final : public TBASEInfo
{
protected:
    QString InfoName() override;
    QString InfoComment() override;
    QString InfoVersion() override;
};

// The built-in module "Товарная номенклатура ВЭД": makes the version manager
// and `dm_tnved`, publishes both and itself to the host, follows the
// life-cycle events and answers the nomenclature services, opening the
// nomenclature window (TfmTnved) for the pickers; publishes the rates window
// service (TShowStWindow) with its viewer.
class REFERENCE_EXPORT TTNVEDManager final : public TZRNModule,
                                             public IZRNTnvedDictionary,
                                             public IZRNTnvedManager3,
                                             public IZRNTnvedCodeDialog,
                                             public IZRNTnvedWindows
{
public:
    TTNVEDManager();
    ~TTNVEDManager() override;

    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // IZRNTnvedDictionary
    HRESULT Reserved1() override { return E_NOTIMPL; }
    QString GetValue(const QString &name) override;
    HRESULT GetValues(IZRNStrings **values) override;
    HRESULT Reserved4(QVariant *result) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Select(const QVariant &ignored, const QString &keyFields, const QVariant &keyValues) override;
    HRESULT Reserved7(QVariant *result) override;
    HRESULT Reserved8() override { return E_NOTIMPL; }

    // IZRNTnvedManager3
    int CheckCode(int version, const QString &code, TDateTime date, bool showMessage) override;
    int CheckCodeName(int version, const QString &code, TDateTime date, QString *name,
                      bool showMessage) override;
    int CheckFeature(int version, const QString &featureCode, const QString &code) override;
    // The goods item rates editor, modal, over the records. E_INVALIDARG
    // without the goods item or the base record.
    HRESULT ShowRatesWindow(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                            IZRNDataRecord *baseCountries, const QString &name, const QString &country,
                            int modeFlags) override;
    // The rate variant choice of one kind of a goods item; S_OK.
    HRESULT ShowItemRates(int version, int kind, const QString &code, const QString &baseText,
                          IZRNDataRecord *goods, IZRNDataRecord *base, int indicator,
                          const QString &country) override;
    HRESULT SelectPaymentType(int version, int kind, const QString &code, QString *paymentType) override;
    HRESULT GetTnvedRecord(int version, const QString &code, IZRNDataRecord **record) override;
    HRESULT GetTnvedCURecord(int version, const QString &code, const QString &country,
                             IZRNDataRecord **record) override;
    HRESULT GetTnvedCCRecord(int version, const QString &code, const QString &country,
                             IZRNDataRecord **record) override;
    HRESULT HasSpecialDuty(int version, const QString &code, const QString &country, TDateTime date) override;
    HRESULT HasFeature(int version, const QString &code, const QString &featureCode) override;

    // IZRNTnvedCodeDialog
    HRESULT SelectCode(int *version, const QString &code, QString *chosenCode, QString *chosenName) override;

    // IZRNTnvedWindows
    HRESULT CreateWindow(IUnknown **window) override;
    HRESULT SelectCodeInVersion(int version, const QString &code, QString *chosenCode,
                                QString *chosenName) override;
    HRESULT GetActiveWindow(IUnknown **window) override;
    HRESULT BrowseCode(int version, const QString &code) override;

    // The nomenclature window, modal: 0 after a choice (version, code and
    // name as chosen), 1 after any other close, E_FAIL after an error.
    int ShowTnvedDialog(int &version, const QString &code, QString &chosenCode, QString &chosenName,
                        bool selectionMode);

    const QStringList &LastSelection() const { return m_lastSelection; }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnStopServer() override;
    void OnStartProcessing() override;
    void OnStopProcessing() override;
    void OnOpenTables() override;
    bool TablesActive() override;
    void OnCloseTables() override;
    void OnPythonInit() override;

private:
    ComPtr<IUnknown> m_activeDialog;
    QStringList m_lastSelection;
    ComPtr<TZRNTnvedVersionManager> m_versions;
    ComPtr<IUnknown> m_dataModuleIntf;
    ComPtr<TTNVEDInfo> m_info;
    ComPtr<IUnknown> m_chooser;
    ComPtr<TShowStWindow> m_ratesWindow;
    bool m_ownsDataModule = false;
};

// "Архив ставок товарной номенклатуры": the online archive of a code's rates.
class REFERENCE_EXPORT TZRNTnvedArchiveManager final : public TZRNModule, public IZRNTnvedArchive
{
public:
    void Initialize() override;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // The archive page of the code in the host's embedded browser, modal;
    // `text` is what the page handed back. Without a browser manager a
    // message says so and the answer is E_FAIL with an empty text.
    HRESULT ShowArchive(const QString &code, const QString &typ, QString *text) override;
    HRESULT GetArchiveId(QString *id) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The archive's address: ZRN_QUANDERO when it is an http(s) address, else
// the service's own; every query value percent-encoded.
inline const QString TnvedArchiveDefaultAddress = QStringLiteral("https://quandero.decldesk.ru");
REFERENCE_EXPORT QString TnvedArchiveBaseAddress();
REFERENCE_EXPORT QUrl TnvedArchiveAddress(const QString &code, const QString &typ, const QString &revision,
                                          qint64 stamp);

// Publishes the reference floor's module classes to the host (once).
REFERENCE_EXPORT void RegisterReferenceModules();
// What zrn_tnved.get_tnved_dbpath() answers: the db3 folder, with a trailing separator.
REFERENCE_EXPORT QString TnvedPythonDbPath();
