// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeeintf.h"
#include "platform/modulekit/zrnautoload.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/modules/moduleinfo.h"

#include <memory>

namespace envfee {

class Tdm;

// The module object of zrnEnvFee: owns the fee data module from connection
// to destruction, registers the fee report types, opens the fee window and
// publishes the script module zrnenvfee. Main thread.
class TZRNEnvFeeManager : public TZRNModule,
                          public IEnvFeeManager,
                          public IZRNShowWindow,
                          public IEnvFeeModule
{
public:
    TZRNEnvFeeManager();
    ~TZRNEnvFeeManager() override;

    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // IEnvFeeManager
    HRESULT SetReportNumber(int number) override;
    // IZRNShowWindow: a new window every call.
    HRESULT ShowWindow(int kind, IUnknown **window) override;

    Tdm *DataModule() const { return m_dm.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnServerStarted() override;
    void OnCloseTables() override;
    void OnPythonInit() override;

private:
    void menuCommand(const std::function<void()> &work);

    std::unique_ptr<Tdm> m_dm;
    Tdm::TMenuActions m_actions;
    ComPtr<TModuleInfo> m_info;
};

// The module information: code "ENVFEE", name "Модуль расчета экосбора".
class TEFInfo final : public TBASEInfo
{
protected:
    QString InfoName() override { return QStringLiteral("ENVFEE"); }
    QString InfoComment() override { return QStringLiteral("Модуль расчета экосбора"); }
    QString InfoVersion() override;
};

// The autoload object: makes the module object at start.
class TEnvFeeAutoload final : public TZRNAutoloader
{
protected:
    bool DoAutoload(IZRNServer *server) override;
};

// Opens the fee window on the report number (0: the current declaration);
// nothing when the module object is not loaded.
void ShowEnvFeeWindow(int reportNumber);

} // namespace envfee
