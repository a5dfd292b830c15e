// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/com/comptr.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The front of the declaration export: the provider objects other programs
// and scripts order an export through, the interactive and script entry
// points, and ExportDeclarations, which writes the current or the marked
// declarations as the DBF set while the receivers build the XML. Main thread.

COM_INTERFACE(IZRNGtdExportManager, IUnknown, "{B61EB7B7-238A-43F6-B21E-0FB70E2AB5AB}");
struct IZRNGtdExportManager : IUnknown
{
    // Positions the list on nd and has the exporter (one of the three export
    // interfaces; a new delivery exporter when null) export it.
    virtual HRESULT ExportDeclaration(const QString &nd, const QString &fileName, int param,
                                      IUnknown *exporter) = 0;
};

COM_INTERFACE(IZRNDocumentExport, IUnknown, "{3D9F1740-9390-4FBD-BBBA-4CA3358145D7}");
struct IZRNDocumentExport : IUnknown
{
    virtual HRESULT Export(const QString &fileName, int param) = 0;
};

COM_INTERFACE(IZRNGtdExport, IZRNDocumentExport, "{46AD9F68-0EA3-49D5-B36D-5C62F26171CA}");
struct IZRNGtdExport : IZRNDocumentExport
{
};

COM_INTERFACE(IZRNGtdDostExport, IZRNGtdExport, "{F6885D4E-FBD8-4BEB-81BB-F1D9D2D35342}");
struct IZRNGtdDostExport : IZRNGtdExport
{
};

class EXCHANGE_EXPORT TZRNGtdExportManager : public TInterfacedObject<IZRNGtdExportManager>
{
public:
    HRESULT ExportDeclaration(const QString &nd, const QString &fileName, int param,
                              IUnknown *exporter) override;
};

// One implementation of Export for the three identifiers; each class answers
// only its own identifiers.
class EXCHANGE_EXPORT TZRNDocumentExport : public TInterfacedObject<IZRNGtdDostExport>
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override;
    // S_OK when CanExport and DoExport hold, else E_FAIL.
    HRESULT Export(const QString &fileName, int param) override;

    virtual bool CanExport() { return true; }
    virtual bool DoExport(const QString &fileName, int param);

protected:
    virtual bool Answers(REFIID iid) const;
};

class EXCHANGE_EXPORT TZRNGtdExport : public TZRNDocumentExport
{
public:
    // The script's map object of the file receives the export of the list's
    // current declaration into the file's folder.
    bool DoExport(const QString &fileName, int param) override;
    virtual bool IsDelivery() { return false; }

protected:
    bool Answers(REFIID iid) const override;
};

class EXCHANGE_EXPORT TZRNGtdDostExport : public TZRNGtdExport
{
public:
    bool IsDelivery() override { return true; }

protected:
    bool Answers(REFIID iid) const override;
};

struct TDeclExportParams
{
    // The declarations marked in the list, in list order (empty: the current one).
    QStringList marked;
    // Takes the mark off the k-th of them once it is exported.
    std::function<void(int index)> unmark;
    bool silent = false; // no questions and messages, the files in the temporary folder
    int modeValue = 0;   // the clear mode when a folder is given
    QString folder;      // given by the caller, or empty
    bool positionList = false;
    QString mapName = QStringLiteral("all");
    bool electronicCopy = false;
    bool kdt = false;
    bool selective = false;
    std::function<bool(const QString &file)> acceptFile;
    int param = 0;
};

// Answers the output folder when at least one declaration was exported, else
// the empty text.
EXCHANGE_EXPORT QString ExportDeclarations(const TDeclExportParams &params);
// The declaration count (count - 1 + 1) with the flags above it: count + 10000 * flags.
EXCHANGE_EXPORT int BuildUnloadParam(int countLess1, bool electronicCopy, bool silent, int param);
// "eds_eec_transit" for a transit declaration of 1 April 2025 on, else "all".
EXCHANGE_EXPORT QString GetExportMapName();
EXCHANGE_EXPORT void ExportCurrentDeclaration();
EXCHANGE_EXPORT void ExportDeclarationOrKdt(bool adjustmentWindow);
// The list window's command: the marked declarations, or the current one.
EXCHANGE_EXPORT void ExportListCommand(const QStringList &marked, const std::function<void(int)> &unmark);
EXCHANGE_EXPORT QString GetOutPathSetting(const QString &section, const QString &defaultValue);
// The chosen folder, or empty when cancelled.
EXCHANGE_EXPORT QString SelectOutFolder(const QString &caption, const QString &section);

// `_system.unlogtd`: nd made current, exported into the folder with the mode.
EXCHANGE_EXPORT bool UnlogtdExport(const QString &nd, const QString &folder, int mode,
                                   const QString &mapName);
// `_system.exunlogtd`: silent, into the temporary folder, the filter asked per file when selective.
struct IZRNExportFileFilter;
EXCHANGE_EXPORT bool ExunlogtdExport(const QString &nd, const QString &mapName, bool electronicCopy,
                                     bool selective, IZRNExportFileFilter *filter);

// Registers the manager and the delivery exporter with the server.
EXCHANGE_EXPORT void RegisterDeclExportProviders(IUnknown *server);
