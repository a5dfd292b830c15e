// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/contractexcel.h"

#include "calc/contracts/dm_con.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "declaration/model/usersettings.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// Moves a contract's goods to and from Excel through replaceable hooks; the reading and writing of
// workbooks happens behind them. An export posts pending edits, checks that there are rows and
// titled columns, asks for a file and then writes it, remembering its folder for the next time. An
// import wraps the goods table as a data record and passes it to the Load hook together with a
// customisation object that can empty the contract first. Failures surface as exceptions, while a
// cancelled dialog or a refused overwrite simply ends the operation.
const QString s_contractOutSection = QStringLiteral("OutPath");
const QString s_contractOutKey = QStringLiteral("Contract");

// Extension gives a usable answer even here, so an export can get as far as its file dialog; Write
// and Load raise.
TContractExcelHooks ContractExcelStandIns()
{
    TContractExcelHooks hooks;
    hooks.Extension = [] { return QStringLiteral("xls"); };
    hooks.Write = [](const QString &, const QString &, TDataSet *, const QList<QPair<QString, QString>> &) {
        throw EZRNError(QStringLiteral("Выгрузка в Excel пока не входит в программу"));
    };
    hooks.Load = [](const QString &, IZRNDataRecord *, IZRNXLSCustomize *, int) -> int {
        throw EZRNError(QStringLiteral("Загрузка из Excel пока не входит в программу"));
    };
    return hooks;
}

// The folder of the last export comes first, then the working folder from the configuration, then
// the program's own folder. Each step hands its result to the next as the default.
QString ContractExcelStartFolder()
{
    QString folder = PythonProgramDir();
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        folder =
            config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("РабочийКаталог"), folder);
    QVariant value;
    ReadUserSettingVar(QStringLiteral("S"), s_contractOutSection, s_contractOutKey, value, folder);
    return value.toString();
}

} // namespace

// Handed out by reference, so assigning to a member replaces that hook for all later exports and
// imports.
TContractExcelHooks &ContractExcelHooks()
{
    static TContractExcelHooks hooks = ContractExcelStandIns();
    return hooks;
}

QList<QPair<QString, QString>> ContractExportColumns(TDataSet *goods)
{
    QList<QPair<QString, QString>> columns;
    for (int i = 0; i < goods->FieldCount(); ++i) {
        const TField *f = goods->Fields(i);
        // A label equal to the field name is treated as no title at all, which keeps untitled
        // technical fields out of the sheet.
        if (f->Visible() && !f->DisplayLabel().isEmpty() && f->DisplayLabel() != f->FieldName())
            columns.append({f->FieldName(), f->DisplayLabel()});
    }
    return columns;
}

// The name is taken by value because an extension may be added to it. False means that the user
// refused to overwrite; errors raise.
bool ExportContractToFile(Tdm_con &con, QString fileName)
{
    if (!con.KonDop->Active() || con.KonDop->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    const QList<QPair<QString, QString>> columns = ContractExportColumns(con.KonDop);
    if (columns.isEmpty())
        throw EZRNError(QStringLiteral("Не удалось построить список соответствия полей"));
    const QString extension = ContractExcelHooks().Extension();
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += u'.' + extension;
    // Tested after the extension is added, so the question concerns the file that will really be
    // written.
    if (QFileInfo::exists(fileName)) {
        if (!AskYesNoFmt(QStringLiteral("Внимание! Файл %s уже существует. Перезаписать"), {fileName}))
            return false;
        // The old file is removed beforehand; if that fails, the export stops before the writer is
        // called.
        if (!QFile::remove(fileName))
            throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(fileName));
    }
    ContractExcelHooks().Write(fileName, QStringLiteral("Расчет контракта"), con.KonDop, columns);
    ShowInfoMsg(QStringLiteral("Операция завершена."));
    // Saved only after a successful write, so a failed export does not change the starting folder
    // of the next dialog.
    WriteUserSettingVar(QStringLiteral("S"), s_contractOutSection, s_contractOutKey,
                        QDir::toNativeSeparators(QFileInfo(fileName).absolutePath() + u'/'));
    return true;
}

void ExportContractToExcel(Tdm_con &con)
{
    for (TcdsTable *t : {con.Kon, con.KonDop})
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    // ExportContractToFile repeats these checks; making them here spares the user from choosing a
    // file for an export that cannot run.
    if (!con.KonDop->Active() || con.KonDop->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    if (ContractExportColumns(con.KonDop).isEmpty())
        throw EZRNError(QStringLiteral("Не удалось построить список соответствия полей"));
    // the dialog offers the kind the configured writer makes
    const QString extension = ContractExcelHooks().Extension();
    QString fileName;
    if (!SelectFileDlg(fileName, QStringLiteral("Файлы Excel (*.%1)|*.%1|Все файлы (*.*)|*.*").arg(extension),
                       extension, QString(), ContractExcelStartFolder(), true))
        return;
    ExportContractToFile(con, fileName);
}

HRESULT TXLSContractCustomize::ClearTarget(IZRNDataRecord *)
{
    // The contract is the one current in Kon when the hook is called. Its header row is kept; only
    // the dependent rows go.
    const int num = m_con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger();
    m_con.DeleteContractRows(num, {m_con.kont47, m_con.koncu, m_con.KonDopCC, m_con.KonDop});
    return S_OK;
}

void ImportContractFromExcel(Tdm_con &con)
{
    for (TcdsTable *t : {con.Kon, con.KonDop})
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    con.Importing = true;
    con.KonDop->DisableControls();
    // Drops the flag and enables the controls however Load ends, including by an exception;
    // otherwise the module would stay in import mode.
    const auto done = qScopeGuard([&con] {
        con.Importing = false;
        con.KonDop->EnableControls();
    });
    // Both objects refer to the module or its goods table and are declared after the guard, so
    // these references are released before the controls come back.
    const ComPtr<TXLSContractCustomize> customize = MakeCom<TXLSContractCustomize>(con);
    const ComPtr<IZRNDataRecord> target = MakeCom<TZRNDataRecord>(con.KonDop, false).As<IZRNDataRecord>();
    ContractExcelHooks().Load(QStringLiteral("CONTRACT"), target.get(),
                              static_cast<IZRNXLSCustomize *>(customize.get()), 0);
}
