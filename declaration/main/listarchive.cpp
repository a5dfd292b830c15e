// SPDX-License-Identifier: GPL-3.0-or-later
// The list's archive commands: writing the marked declarations into an
// archive file (with or without deleting them), loading one archive, a
// folder of archives or the transfer pair of the mail.
#include "declaration/main/archdialogs.h"
#include "declaration/main/listcommands.h"
#include "declaration/main/lstgtd.h"

#include "declaration/model/declarchive.h"
#include "declaration/model/oldarchive.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/waitcursor.h"
#include "platform/db/dataset.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

namespace {

// Saving and loading share this section and key, so the folder chosen in one dialog is where the
// other one opens next time.
const QString s_listSection = QStringLiteral("fmListGtd");
const QString s_arcDir = QStringLiteral("ArcDir");

// The hooks of an archive write or load: the context's progress.
TDeclArchiveHooks ListArchHooks(IUnknown *context)
{
    TDeclArchiveHooks hooks;
    ComPtr<IZRNProgress> progress;
    // Without a context or a progress interface the hooks stay unset. Each lambda holds its own
    // ComPtr copy, which keeps the progress object alive for as long as the hooks exist.
    if (context && Supports(context, progress)) {
        hooks.BeginProgress = [progress](const QString &text, int maximum) {
            progress->InitProgress(text, maximum);
        };
        hooks.Step = [progress] { progress->StepProgress(); };
        hooks.EndProgress = [progress] { progress->DeinitProgress(); };
    }
    return hooks;
}

// The program's temporary folder: "ВременныйКаталог" when it names a folder,
// else the system's.
QString ListArchTempFolder()
{
    // The setting is trimmed, so one made of blanks counts as unset, and a path that is not an
    // existing folder also falls back to the system's.
    const QString configured = ListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог")).trimmed();
    return !configured.isEmpty() && QFileInfo(configured).isDir() ? QDir::cleanPath(configured)
                                                                  : QDir::tempPath();
}

} // namespace

// Asks for a file name until it is free or overwriting is agreed, writes the archive, and deletes
// declarations only after WriteArchive has reported success.
void TfmListGtd::SaveToArchiveCmd(bool withDeletion)
{
    if (!LocateRowDecl())
        return;
    // Runs on every way out from here, including a cancelled dialog or an exception.
    const auto workFolder = qScopeGuard([] { ApplyWorkDirectory(); });
    QString name = ListCommandServices().GetDeclarationNumber();
    // A customs number contains slashes, which a file name cannot: 10702030/010124/0001234 becomes
    // 10702030_010124_0001234.
    name = SafeDeclFileName(name.replace(u'/', u'_'));
    QString folder = ReadData3String(s_listSection, s_arcDir, QString());
    QString file;
    for (;;) {
        // Each round offers the default name again, but in the folder picked last, since the
        // folder variable is updated below.
        file = folder.isEmpty() ? name : QDir(folder).filePath(name);
        if (!SelectFileDlg(file, QStringLiteral("Архивы деклараций (*.zrnx)|*.zrnx"), QStringLiteral("zrnx"),
                           QStringLiteral("Выбор имени файла архива"), folder, true))
            return;
        // The extension is added before the existence test, so the test looks at the name that
        // will really be written: "act" is checked as "act.zrnx".
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".zrnx");
        folder = QFileInfo(file).absolutePath();
        WriteData3String(s_listSection, s_arcDir, folder);
        if (!QFileInfo::exists(file))
            break;
        const int answer = AskYesNoCancel(
            QStringLiteral("Внимание! Файл архива <%1> уже существует! Перезаписать файл заново?").arg(file));
        // Yes overwrites, No returns to the file dialog, and any other answer abandons the
        // command.
        if (answer == idYes)
            break;
        if (answer != idNo)
            return;
    }
    if (!WriteArchive(file))
        return;
    if (withDeletion) {
        // The silent form skips both the question to the user and the scripts' CONFIRM_DECLDELETE
        // event, but a blocked declaration still throws.
        const int deleted = DeleteMarkedDecls(true);
        ShowInfoMsg(QStringLiteral("Создание архивного файла завершено.\r\nУдалено %1 ДТ").arg(deleted));
    } else {
        ShowInfoMsg(QStringLiteral("Создание архивного файла завершено."));
    }
}

// Returns false without a message when the list is empty or another operation is running;
// otherwise the result is that of WriteDeclArchive.
bool TfmListGtd::WriteArchive(const QString &file)
{
    if (!m_list || !dm || m_list->IsEmpty() || !m_busyState || !m_busyState->IsIdle())
        return false;
    m_busyState->BeginBusy();
    const auto idle = qScopeGuard([this] { m_busyState->EndBusy(); });
    // With nothing marked, the current row is selected first, because the numbers to write are
    // taken from the marks.
    if (MarkedRecNos().isEmpty())
        SelectND(m_list->CurrentND());
    const QStringList numbers = MarkedNDs();
    const QString current = m_list->CurrentND();
    // The row is remembered by number and found again afterwards. This guard is declared after the
    // busy one, so it runs first, while the list still counts as busy.
    const auto back = qScopeGuard([this, current] {
        if (m_list)
            m_list->LocateND(current);
    });
    TWaitCursor wait;
    return WriteDeclArchive(file, numbers, ListArchHooks(Context()));
}

void TfmListGtd::LoadArchiveFileCmd()
{
    const auto workFolder = qScopeGuard([] { ApplyWorkDirectory(); });
    const QString folder = ReadData3String(s_listSection, s_arcDir, QString());
    QString file;
    if (!SelectFileDlg(file,
                       QStringLiteral("Архивы деклараций (*.ZRNX)|*.ZRNX|Сжатые архивы (*.ZRNZ)|*.ZRNZ"),
                       QStringLiteral("ZRNX"), QStringLiteral("Выбор архива для загрузки"), folder, false))
        return;
    WriteData3String(s_listSection, s_arcDir, QFileInfo(file).absolutePath());
    // Brings the data module to the list's current row. The result is ignored because an archive
    // can also be loaded into an empty list.
    LocateRowDecl();
    int added = 0, other = 0;
    // Only a positive result reloads the tables; 0 and the -1 of a list that is not ready leave
    // them as they are.
    if (LoadArchiveFile(file, 3, added, other) > 0)
        ReloadDeclTables();
}

// Returns the number of declarations visited, or -1 when there is no list to load into. The two
// counters are added to, not reset, so a batch can sum them over many archives.
int TfmListGtd::LoadArchiveFile(const QString &file, int mode, int &newCount, int &otherCount)
{
    if (!m_list || !dm || !m_busyState)
        return -1;
    // Only the call that started the busy state ends it, so a load inside a longer operation does
    // not release the caller's state.
    const bool began = m_busyState->IsIdle();
    if (began)
        m_busyState->BeginBusy();
    const auto idle = qScopeGuard([this, began] {
        if (began)
            m_busyState->EndBusy();
    });
    TDeclArchiveHooks hooks = ListArchHooks(Context());
    hooks.SelectDecls = [mode](TDataSet *declarations) {
        QStringList numbers;
        SelectDeclsToLoad(QStringLiteral("Выберите ДТ для загрузки"), declarations, numbers,
                          {QStringLiteral("загружать таблицы ЭД=LOAD_EDS_FROM_ARCHIVE")}, true, mode == 3);
        return numbers;
    };
    // Other modes keep the highlights and marks; BatchLoadArchives clears them once before its
    // loop instead.
    if (mode == 3 || mode == 4) {
        DeclListRedList().clear();
        m_grid->ResetSelection();
    }
    const QString current = m_list->CurrentND();
    TDataSet *list = m_list->List();
    if (list)
        list->DisableControls();
    const auto enable = qScopeGuard([this, list] {
        // The controls are enabled only if the list still uses the same dataset, so a replaced one
        // is not touched through the old pointer.
        if (list && m_list && m_list->List() == list)
            list->EnableControls();
    });
    TWaitCursor wait;
    const TDeclArchiveLoad result = LoadDeclArchive(file, mode, hooks);
    newCount += result.added;
    otherCount += result.other;
    for (const QString &nd : result.loaded)
        AddHighlight(nd);
    m_list->ReloadList();
    // The cursor lands on the first loaded declaration, or on the earlier one when nothing was
    // loaded. The reload above must come first, or new rows could not be found.
    const QString landOn = result.loaded.isEmpty() ? current : result.loaded.first();
    if (!landOn.isEmpty() && m_list->LocateND(landOn))
        m_list->LocateDecl(m_list->List());
    if (!DeclListRedList().isEmpty())
        SelectND(DeclListRedList().first());
    return result.visited;
}

void TfmListGtd::BatchLoadArchives()
{
    QString folder;
    int action = 1;
    bool deleteLoaded = false;
    if (!ShowArchBatDialog(folder, action, deleteLoaded))
        return;
    const QDir dir(folder);
    QStringList files = dir.entryList({QStringLiteral("*.zrnx")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        ShowWarningMsg(
            QStringLiteral("Каталог %1\r\nне содержит архивных файлов.\r\n\r\nЗагрузка не выполнена.")
                .arg(folder));
        return;
    }
    DeclListRedList().clear();
    m_grid->ResetSelection();
    int added = 0, other = 0;
    QStringList failed;
    ComPtr<IZRNProgress> progress;
    if (Context() && Supports(Context(), progress))
        progress->InitProgress(folder, int(files.size()));
    const auto stop = qScopeGuard([progress] {
        if (progress)
            progress->DeinitProgress();
    });
    // Starts as the full list and loses each file that throws, so five archives with one failure
    // are reported as 4 of 5.
    QStringList processed = files;
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (progress)
            progress->StepProgress();
        const QString path = dir.filePath(files[i]);
        try {
            // An archive is removed only after a load that neither threw nor returned -1. The file
            // of the same base name goes with it: a.b.zrnx takes a.b.zr along.
            if (LoadArchiveFile(path, action, added, other) >= 0 && deleteLoaded) {
                QFile::remove(path);
                const QString companion =
                    dir.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".zr"));
                if (QFileInfo::exists(companion))
                    QFile::remove(companion);
            }
        } catch (const std::exception &) {
            // A failing archive is noted for the final message and the loop goes on with the next.
            failed << files[i];
            processed.removeAll(files[i]);
        }
    }
    QString text = QStringLiteral("Каталог %1\r\n\r\n").arg(folder);
    if (action == 0)
        text = QStringLiteral("%1Добавлено: %2; заменено: %3 ДТ").arg(text).arg(added).arg(other);
    else if (action == 1)
        text = QStringLiteral("%1Добавлено: %2 ДТ").arg(text).arg(added + other);
    else
        text = QStringLiteral("%1Добавлено: %2; пропущено %3 ДТ").arg(text).arg(added).arg(other);
    text = QStringLiteral("%1 %2 из %3 архивов").arg(text).arg(processed.size()).arg(files.size());
    if (!failed.isEmpty())
        text +=
            QStringLiteral("\r\n\r\n") + QStringLiteral("Не обработаны следующие архивные файлы (%1):\r\n%2")
                                             .arg(failed.size())
                                             .arg(failed.join(QStringLiteral("\r\n")));
    ShowWarningMsg(text);
}

// Hands TransferFiles the two callbacks for writing and loading; exceptions caught here become a
// message and E_FAIL.
HRESULT TfmListGtd::Transfer(int mode, QString &files)
{
    try {
        const auto write = [this](const QString &archive) {
            if (!WriteArchive(archive))
                return false;
            // the mail sends the pair; the archive holds everything, the companion stays empty
            QFile companion(TransferPairFiles(QFileInfo(archive).path()).value(1));
            // NewOnly makes the open fail when the companion already exists, and the write then
            // reports failure.
            return companion.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        };
        const auto load = [this](const QString &archive) {
            int added = 0, other = 0;
            if (LoadArchiveFile(archive, 4, added, other) > 0)
                ReloadDeclTables();
            // Reports success even when no declaration was loaded; a broken archive gets out by
            // exception instead.
            return true;
        };
        return HRESULT(TransferFiles(mode, files, ListArchTempFolder(), write, load));
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    return E_FAIL;
}
