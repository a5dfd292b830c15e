// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/excel/xlimport_intf.h"
#include "data/excel/xlsprofile.h"
#include "platform/com/comptr.h"

#include <QtCore/QStringList>

class QObject;
struct IZRNDataField;

// What a caller lends the Excel import module for one import: its own menu
// commands, field values, the cancelling of records, the clearing of the
// target, a fixed profile, the import modes offered and the start and end
// of the import. E_NOTIMPL from a callback asks the module to do that step
// itself. Interface arguments are held for the call only.
COM_INTERFACE(IZRNXLSCustomize, IUnknown, "{24DB33C2-11AE-4DD0-81B9-AFDB38445438}");
struct IZRNXLSCustomize : IUnknown
{
    virtual HRESULT AddMenuItems(QObject *menu) = 0;
    // The profile chosen in the import window; null when it is released.
    virtual HRESULT SetProfile(IZRNXLSProfile *profile) = 0;
    // S_OK: the value was assigned here.
    virtual HRESULT SetFieldValue(IZRNDataField *field, const QString &text) = 0;
    // S_FALSE: the module cancels the record; anything else lets it post.
    virtual HRESULT PostRecord(IZRNDataRecord *record) = 0;
    // Before an import that overwrites; S_OK: the target was emptied here.
    virtual HRESULT ClearTarget(IZRNDataRecord *record) = 0;
    // A profile given here is fixed: the module hides its profile list.
    virtual HRESULT GetProfile(IZRNXLSProfile **profile) = 0;

protected:
    ~IZRNXLSCustomize() = default;
};

// The import modes' bits.
enum TZRNXLSImportMode : int {
    xlsImportOverwrite = 1, // "Перезаписать"
    xlsImportUpdate = 2,    // "Обновить"
    xlsImportAppend = 4,    // "Добавить"
};

COM_INTERFACE(IZRNXLSImportOptions, IUnknown, "{C433182A-719A-4790-A75E-64E94E9D424D}");
struct IZRNXLSImportOptions : IUnknown
{
    // A mask of TZRNXLSImportMode; 0 hides the choice of the mode.
    virtual int GetImportOptions() = 0;

protected:
    ~IZRNXLSImportOptions() = default;
};

COM_INTERFACE(IZRNXLSImportEvents, IUnknown, "{FDEB5DBE-E4F8-4B8B-AB2F-BA652799CD1B}");
struct IZRNXLSImportEvents : IUnknown
{
    // Before the first row, with the names of the mapped fields and the
    // number of rows the file gives.
    virtual HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                  int mode) = 0;
    // After the last row, also after a failure.
    virtual HRESULT FinishImport(IZRNDataRecord *record, int mode) = 0;

protected:
    ~IZRNXLSImportEvents() = default;
};

// The Excel import module's service, asked from the host's server object.
// File and profile come in as the ones to offer and go out as the ones used.
// The answer is the import window's result: 2 or 7 when nothing was imported.
COM_INTERFACE(IZRNXLSImport, IUnknown, "{9C2F3D03-FE3E-4E13-BE14-5C4CF2F95DED}");
struct IZRNXLSImport : IUnknown
{
    virtual int Import(const QString &kind, QString *fileName, QString *profileName, IZRNDataRecord *target,
                       IZRNXLSCustomize *customize, int flag) = 0;

protected:
    ~IZRNXLSImport() = default;
};

// The base of every table's customisation: each callback answers E_NOTIMPL,
// GetProfile gives none, and every import mode is offered.
class DATA_EXPORT TZRNXLSCustomize
    : public TInterfacedObject<IZRNXLSCustomize, IZRNXLSImportOptions, IZRNXLSImportEvents>
{
public:
    HRESULT AddMenuItems(QObject *menu) override;
    HRESULT SetProfile(IZRNXLSProfile *profile) override;
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    HRESULT ClearTarget(IZRNDataRecord *record) override;
    HRESULT GetProfile(IZRNXLSProfile **profile) override;
    int GetImportOptions() override;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT FinishImport(IZRNDataRecord *record, int mode) override;
};

// The mode of the last import (a TZRNXLSImportMode), for a caller that
// merges what the import wrote into its own table afterwards.
COM_INTERFACE(IZRNImportMode, IUnknown, "{5B0E6C1D-7F3A-4E47-9C1B-2D8A6E0F4B93}");
struct IZRNImportMode : IUnknown
{
    virtual int GetImportMode() = 0;

protected:
    ~IZRNImportMode() = default;
};

// A profile without a store whose mapping entries are the text values of one
// registry section: read when made, written back when released. `keyPath`
// is the settings key (the settings profile's key + "\Настройки").
class DATA_EXPORT TZRNXLSSimpleProfile final : public TZRNXLSProfile
{
public:
    TZRNXLSSimpleProfile(const QString &keyPath, const QString &section, const QString &profileType,
                         const QString &name, const QString &placeNo);
    ~TZRNXLSSimpleProfile() override;

    QString Section() const { return m_section; }

private:
    QString m_keyPath;
    QString m_section;
};
