// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/transfer/zrn_transfer.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "framework/util/zrn_sysutils.h"
#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"
#include "services/config/programsettings.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/appserver.h"
#include "platform/modulekit/comobjectfactory.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace {

// Moves a workplace between machines as one ZIP archive holding the SQLite databases, the
// program's registry settings and ini files. The menu item runs RunTransferDialog through the
// server's tables-closed runner; the dialog's answer starts a TDBExport or TDBImport job. Each job
// collects its work in the constructor, handles one database or archive entry per Step and ends in
// Finish. Import matches databases by file name, so that name ties both directions together.
// Services are asked of the server through this helper, which returns an empty pointer when the
// server is null or lacks the interface.
template <typename I> ComPtr<I> transferService(IUnknown *server)
{
    ComPtr<I> r;
    if (server)
        server->QueryInterface(IIDOf<I>, r.putVoid());
    return r;
}

// The jobs cannot work without the list, so its absence raises here and callers may use the result
// unchecked.
ComPtr<IDatabaseList> transferDatabaseList(IUnknown *server)
{
    ComPtr<IDatabaseList> list = transferService<IDatabaseList>(server);
    if (!list)
        throw EZRNError(QStringLiteral("Не удалось получить список БД"));
    return list;
}

QString transferSettingsKey()
{
    return QStringLiteral("HKCU\\") + ProgramSettingsKey();
}

// The settings a transfer may change: values of the current profile's
// settings key and its sub-keys, never its machine-specific folders.
bool transferAcceptsRegistryChange(HKEY root, const QString &path, const QString *valueName)
{
    // The path is compared without a root name, since the root comes separately. The added
    // backslash keeps a sibling out: for a key "A\B", the path "A\B\C" is below it but "A\BC" is
    // not.
    const QString key = ProgramSettingsKey();
    if (root != HKEY_CURRENT_USER)
        return false;
    const bool self = path.compare(key, Qt::CaseInsensitive) == 0;
    const bool below = path.startsWith(key + u'\\', Qt::CaseInsensitive);
    // No value name means that a whole key is being created or removed.
    if (!valueName)
        return below; // sub-keys may come and go; the key itself stays
    if (!self && !below)
        return false;
    // These two values are refused in the settings key and in its sub-keys alike, in whatever
    // letter case, so the receiving machine keeps its own folders.
    return valueName->compare(u"РабочийКаталог", Qt::CaseInsensitive) != 0 &&
           valueName->compare(u"ВременныйКаталог", Qt::CaseInsensitive) != 0;
}

// The percentage filters of the transfer jobs.
int s_transferLastZipPercent = 0;

// Draws two opposite arrows, green to the right above blue to the left, at the 16 by 16 size of
// the image list it is added to.
QPixmap transferPicture()
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 110, 60), 2));
    painter.drawLine(2, 5, 13, 5);
    painter.drawLine(10, 2, 13, 5);
    painter.drawLine(10, 8, 13, 5);
    painter.setPen(QPen(QColor(30, 90, 170), 2));
    painter.drawLine(3, 11, 14, 11);
    painter.drawLine(3, 11, 6, 8);
    painter.drawLine(3, 11, 6, 14);
    return p;
}

} // namespace

// --- export -----------------------------------------------------------------------------------

TDBExport::TDBExport(IUnknown *owner, const QString &archive, IUnknown *server)
    : TBusyJob(owner), m_archive(archive)
{
    // Only SQLite databases with an existing file are taken, and the three names in `skipped` are
    // left out. m_names and m_files grow together, so one index serves both.
    const ComPtr<IDatabaseList> list = transferDatabaseList(server);
    static const QStringList skipped = {QStringLiteral("ТН ВЭД"), QStringLiteral("Справочники"),
                                        QStringLiteral("ТРОИС")};
    for (int i = 0; i < list->GetDatabaseCount(); ++i) {
        const QString name = list->GetDatabaseNameAt(i);
        if (list->GetDatabaseTypeAt(i) != u"SQLITE" || skipped.contains(name))
            continue;
        const QString file = list->GetConfigAt(i, QStringLiteral("sqlite.file"), QString());
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        m_names.append(name);
        m_files.append(file);
    }
}

void TDBExport::addFile(const QString &file)
{
    s_transferLastZipPercent = 0;
    // The entry is stored under the bare file name, without folders, as both AddFile and the
    // import require. The callback runs inside this call, while the archive is being written.
    zipfile::AddFile(m_archive, file, QFileInfo(file).fileName(), [this](int percent) {
        if (percent < s_transferLastZipPercent)
            SetBusyMaximum(100); // a new file began
        // Repeated percentages are not sent to the window again.
        if (percent != s_transferLastZipPercent)
            SetBusyPosition(percent);
        s_transferLastZipPercent = percent;
    });
}

// Adds one database per call; m_current must be a valid index into m_names. AddFile closes the
// archive each time, so the databases added before a failure remain in it.
void TDBExport::Step()
{
    SetBusyText(QStringLiteral("Добавляем в архив БД \"%1\"").arg(m_names.at(m_current)));
    addFile(m_files.at(m_current));
    ++m_current;
}

// Adds what belongs to the workplace besides the databases. The temporary folder goes away when
// this method returns, which is fine because addFile has finished reading by then.
void TDBExport::Finish()
{
    QTemporaryDir temp;
    if (!temp.isValid())
        throw EZRNError(QStringLiteral("Не удалось создать временную папку: %1").arg(temp.errorString()));
    const QString registry = temp.filePath(QStringLiteral("Registry.reg"));
    // The registry part is optional: if the key cannot be exported, the archive is made without
    // it.
    if (ExportRegistryKey(transferSettingsKey(), registry))
        addFile(registry);
    const QString work = GetWorkDir(true);
    // Either ini file may be missing; the import later accepts them by their extension.
    for (const char *name : {"Data3.ini", "Blanks.ini"}) {
        const QString file = QDir(work).filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(file))
            addFile(file);
    }
}

// --- import -----------------------------------------------------------------------------------

TDBImport::TDBImport(IUnknown *owner, const QString &archive, IUnknown *server)
    : TBusyJob(owner), m_archive(archive)
{
    const ComPtr<IDatabaseList> list = transferDatabaseList(server);
    if (!m_temp.isValid())
        throw EZRNError(QStringLiteral("Не удалось создать временную папку: %1").arg(m_temp.errorString()));
    // May stay empty; Done checks it before writing.
    m_config = transferService<IZRNConfig>(server);
    for (int i = 0; i < list->GetDatabaseCount(); ++i) {
        const QString type = list->GetDatabaseTypeAt(i);
        // Only remembered for the notice in Done, as these databases have no file to copy.
        if (type == u"POSTGRES")
            m_hasPostgres = true;
        if (type != u"SQLITE")
            continue;
        const QString file = list->GetConfigAt(i, QStringLiteral("sqlite.file"), QString());
        // The lower-case file name is the key that Step looks up: "/data/Main.DB3" is stored as
        // "main.db3", so an entry "MAIN.db3" finds it. If two databases share a file name, the
        // first in the list is kept.
        const QString key = QFileInfo(file).fileName().toLower();
        if (!key.isEmpty() && !m_databases.contains(key))
            m_databases.insert(key, {list->GetDatabaseNameAt(i), file});
    }
    // Only entries that stand for a plain file: no folders, nothing outside the folder.
    for (const QString &entry : zipfile::EntryNames(archive))
        if (zipfile::IsPlainEntryName(entry) && !m_entries.contains(entry))
            m_entries.append(entry);
}

// Sets the scale to 100 because the positions sent later are percentages, and does so only after
// the base class has agreed to start.
bool TDBImport::Start()
{
    if (!TBusyJob::Start())
        return false;
    SetBusyMaximum(100);
    return true;
}

// Works in two stages: the entry is unpacked into the temporary folder, then copied to `target`. A
// damaged archive therefore raises before the target is touched. `database` only selects the
// message and is empty for ini files.
void TDBImport::restore(const QString &entry, const QString &target, const QString &database)
{
    const QString extracted = QDir(m_temp.path()).filePath(entry);
    SetBusyText(QStringLiteral("Извлекаем файл \"%1\"").arg(entry));
    // An entry that is no longer in the archive is passed over without an error.
    if (!zipfile::ExtractEntry(m_archive, entry, extracted))
        return;
    SetBusyText(database.isEmpty() ? QStringLiteral("Копируем файл %1").arg(entry)
                                   : QStringLiteral("Копируем БД %1").arg(database));
    SetBusyMaximum(100);
    QFile in(extracted);
    if (!in.open(QIODevice::ReadOnly))
        throw EZRNError(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(extracted, in.errorString()));
    // The target is replaced only once the whole copy is written.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EZRNError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, out.errorString()));
    // At least 1, so the percentage can never divide by zero.
    const qint64 total = qMax<qint64>(in.size(), 1);
    qint64 copied = 0;
    // Starts at -1 so that the first piece is reported even when it rounds to 0 percent.
    int lastPercent = -1;
    QByteArray buffer;
    while (!(buffer = in.read(256 * 1024)).isEmpty()) {
        if (out.write(buffer) != buffer.size())
            break;
        copied += buffer.size();
        // Adding half the total rounds to the nearest percent: with 262144 of 800000 bytes copied,
        // (26214400 + 400000) / 800000 gives 33, where plain division would give 32.
        const int percent = int((copied * 100 + total / 2) / total);
        if (percent != lastPercent)
            SetBusyPosition(percent);
        lastPercent = percent;
    }
    // read() returns an empty array both at the end and on an error, so the byte count tells a
    // full copy from a broken one; it also catches a short write. Throwing before commit leaves
    // the old target in place.
    if (copied != in.size() || !out.commit())
        throw EZRNError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, out.errorString()));
}

void TDBImport::Step()
{
    // The index moves on before any work, so an entry that is skipped or returns early is not
    // taken again. The extension decides the handling, and entries with other extensions are
    // ignored.
    const QString entry = m_entries.at(m_current++);
    const QString ext = QFileInfo(entry).suffix().toLower();
    if (ext == u"db3") {
        const auto it = m_databases.constFind(entry.toLower());
        // A database unknown to this machine is skipped, because only its own database list says
        // where the file belongs.
        if (it != m_databases.cend())
            restore(entry, it->file, it->database);
    } else if (ext == u"ini") {
        // Any ini entry lands in the work folder under its own name. That name has no folder part,
        // as the constructor kept plain names only.
        restore(entry, QDir(GetWorkDir(true)).filePath(entry), QString());
    } else if (ext == u"reg") {
        const QString extracted = QDir(m_temp.path()).filePath(entry);
        if (!zipfile::ExtractEntry(m_archive, entry, extracted))
            return;
        SetBusyText(QStringLiteral("Импортируем настройки \"%1\"").arg(entry));
        SetBusyMaximum(100);
        // The filter lets through only changes to this profile's settings, whatever else the file
        // holds. The settings are reloaded after the import so that the running program sees the
        // new values.
        RunOnMainThread([&] {
            RegImportFile(extracted, transferAcceptsRegistryChange);
            LoadProgramSettings(true);
        });
        SetBusyPosition(100);
    }
}

void TDBImport::Finish()
{
    if (BusyWindow())
        BusyWindow()->SetText(QStringLiteral("Удаляем временные файлы"));
    // The list also names entries that were never unpacked; removing a file that does not exist
    // just returns false.
    for (const QString &entry : std::as_const(m_entries))
        QFile::remove(QDir(m_temp.path()).filePath(entry));
}

void TDBImport::Done()
{
    TBusyJob::Done();
    // Written after the base class has finished, and only if the server offered a configuration.
    if (m_config)
        m_config->WriteString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                              QStringLiteral("Да"));
    // Shown only when this machine's list contains a POSTGRES database, which the export leaves
    // out.
    if (m_hasPostgres)
        ShowWarningOnce(
            QStringLiteral("Сетевые базы (Данные, Велокс) на Postgres не экспортируются в архив, для "
                           "настройки параметров подключения или переноса СУБД PostgreSQL обратитесь к "
                           "системному администратору, либо в отдел сопровождения."),
            QStringLiteral("{CC978ED6-061F-4883-8EA1-408947C1700B}"), QStringLiteral("Внимание!"));
}

// --- commands ---------------------------------------------------------------------------------

bool StartDBExport(IUnknown *server, const QString &archive)
{
    // The window manager becomes the job's owner. Without it no job is made and the answer is
    // false; true means only that the job was handed to RunAsync, not that the archive is
    // complete. The job's constructor may raise EZRNError to the caller.
    const ComPtr<IZRNWindowManager> owner = transferService<IZRNWindowManager>(server);
    if (!owner)
        return false;
    MakeJob<TDBExport>(owner.get(), archive, server)->RunAsync();
    return true;
}

bool StartDBImport(IUnknown *server, const QString &archive)
{
    const ComPtr<IZRNWindowManager> owner = transferService<IZRNWindowManager>(server);
    if (!owner)
        return false;
    // The archive's entry names are read while the job is constructed, so an unreadable archive
    // raises here, before RunAsync.
    MakeJob<TDBImport>(owner.get(), archive, server)->RunAsync();
    return true;
}

bool RunTransferDialog(IUnknown *server)
{
    const ComPtr<IZRNDBTransferDialog> dialog = transferService<IZRNDBTransferDialog>(server);
    if (!dialog)
        throw EZRNError(QStringLiteral("Интерфейс IZRNDBTransferDialog не поддерживается"));
    QString file;
    // The dialog answers 2 for export and 3 for import; any other value, such as 0 for cancel,
    // ends the command with false.
    switch (dialog->Execute(0, QStringLiteral("Выберите имя архива"), &file)) {
    case 2:
        if (QFileInfo::exists(file)) {
            if (!AskYesNoWarning(QStringLiteral("Файл архива %1 уже существует! Перезаписать файл заново?")
                                     .arg(QFileInfo(file).fileName()),
                                 QStringLiteral("Внимание!")))
                return false;
            // The old archive has to go first: AddFile opens an existing one and keeps its other
            // entries, so databases from an earlier export would remain beside the new ones.
            if (!QFile::remove(file))
                throw EZRNError(QStringLiteral("Не удалось удалить файл \"%1\"").arg(file));
        }
        return StartDBExport(server, file);
    case 3:
        return StartDBImport(server, file);
    default:
        return false;
    }
}

// --- menu and module --------------------------------------------------------------------------

TdmTransfer::TdmTransfer(IZRNServer *server, QObject *parent) : QObject(parent), m_server(server)
{
    setObjectName(QStringLiteral("dmTransfer"));
    const ComPtr<IZRNWindowManager> windows = transferService<IZRNWindowManager>(server);
    const ComPtr<IZRNMainMenu> mainMenu = transferService<IZRNMainMenu>(server);
    m_menu = new TTBCustomItem(this);
    m_menu->setObjectName(QStringLiteral("Menu"));
    m_images = new TImageList(16, 16, this);
    m_images->setObjectName(QStringLiteral("Images"));
    m_images->Add(transferPicture());
    auto *service = new TTBSubmenuItem(m_menu, QStringLiteral("Помощь"));
    service->setObjectName(QStringLiteral("mmService"));
    service->SetImages(m_images);
    m_menu->Add(service);
    m_miTransfer = new TTBItem(service, QStringLiteral("Перенос рабочего места"));
    m_miTransfer->setObjectName(QStringLiteral("miTransfer"));
    m_miTransfer->SetGroupIndex(501);
    // Index 0 is the single picture added to m_images above.
    m_miTransfer->SetImageIndex(0);
    m_miTransfer->OnClick = [this](QObject *) { miTransferClick(); };
    service->Add(m_miTransfer);
    if (windows && mainMenu)
        m_itemManager = std::make_unique<TZRNItemManager>(mainMenu.get(), m_menu, windows.get());
}

TdmTransfer::~TdmTransfer()
{
    // The manager was given m_menu, a child that the QObject destructor deletes later, so the
    // manager must go first.
    m_itemManager.reset();
}

void TdmTransfer::miTransferClick()
{
    const ComPtr<IZRNTablesClosedRunner> runner = transferService<IZRNTablesClosedRunner>(m_server.get());
    // Without the runner the click does nothing, as the transfer is not started while tables may
    // be open.
    if (!runner)
        return;
    // The lambda captures nothing, so the server travels as the untyped parameter and is cast back
    // inside.
    runner->RunWithTablesClosed(
        [](void *parameter) {
            try {
                return RunTransferDialog(static_cast<IZRNServer *>(parameter));
            } catch (const EZRNError &e) {
                // The error is shown here and becomes false, so EZRNError does not pass through
                // the runner.
                ShowErrorMsg(e.message());
                return false;
            }
        },
        m_server.get());
}

TZRNTransferManager::~TZRNTransferManager() = default;

void TZRNTransferManager::Initialize()
{
    Name = QStringLiteral("Перенос БД");
    Version = QStringLiteral("1.0");
    EventFlags |= efServerStarted | efCloseTables;
}

// Adds its own dialog only when the server does not offer one yet, so a dialog provided earlier
// stays in use. The provider is what lets RunTransferDialog find Execute through the server.
HRESULT TZRNTransferManager::DoConnect()
{
    m_dm = std::make_unique<TdmTransfer>(Server.get());
    if (Server && !transferService<IZRNDBTransferDialog>(Server.get()))
        Server->AddInterfaceProvider(MakeCom<TDBTransferDialog>().As<IUnknown>().get());
    return S_OK;
}

// Runs a modal dialog and returns 2 for export, 3 for import or 0 when nothing was chosen. `title`
// goes to the file chooser, not to this window, and `fileName` is written only for a non-zero
// answer.
int TDBTransferDialog::Execute(int, const QString &title, QString *fileName)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Перенос рабочего места"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *exportButton = new QRadioButton(QStringLiteral("Сохранить рабочее место в архив"), &dialog);
    auto *importButton = new QRadioButton(QStringLiteral("Восстановить рабочее место из архива"), &dialog);
    exportButton->setChecked(true);
    layout->addWidget(exportButton);
    layout->addWidget(importButton);
    auto *row = new QHBoxLayout;
    auto *file = new QLineEdit(&dialog);
    auto *browse = new QPushButton(QStringLiteral("..."), &dialog);
    row->addWidget(file, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing locals by reference works because the dialog runs and ends inside this method. The
    // state of exportButton is read at the click, so the chooser follows the current choice.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        QString name = file->text();
        if (SelectFileDlg(name, QStringLiteral("Архивы (*.zip)|*.zip"), QStringLiteral("zip"), title,
                          QString(), exportButton->isChecked()))
            file->setText(name);
    });
    // A name of blanks only is treated like a cancel, so callers never get an empty path with 2 or
    // 3.
    if (dialog.exec() != QDialog::Accepted || file->text().trimmed().isEmpty())
        return 0;
    if (fileName)
        *fileName = file->text().trimmed();
    return exportButton->isChecked() ? 2 : 3;
}

void RegisterTransferModuleClass()
{
    // The static pointer keeps the factory alive after registration, and a repeated call registers
    // the same factory. Each object is initialized before it is handed out.
    static const ComPtr<TComObjectFactory> s_factory =
        MakeCom<TComObjectFactory>(CLSID_ZRNTransferManager, [] {
            auto object = MakeCom<TZRNTransferManager>();
            object->Initialize();
            return object.As<IUnknown>();
        });
    RegisterInternalClassFactory(CLSID_ZRNTransferManager, s_factory.get());
}
