// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/officeconverter.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

// Converts a document by running LibreOffice as a child process and answers the path of the
// result. The program is looked up, started with a throwaway profile, waited for, and judged by
// its exit and the file it should have left. The program override is a static handed out by
// reference, so assigning to it changes later lookups.
QString &OfficeConverterProgram()
{
    static QString s_program;
    return s_program;
}

QString FindOfficeConverter()
{
    // A set override is final: if it is not executable the answer is empty, with no fallback to
    // the path.
    if (!OfficeConverterProgram().isEmpty())
        return QFileInfo(OfficeConverterProgram()).isExecutable() ? OfficeConverterProgram() : QString();
    for (const char *name : {"soffice", "libreoffice"})
        if (const QString found = QStandardPaths::findExecutable(QLatin1String(name)); !found.isEmpty())
            return found;
    return QString();
}

QString ConvertOfficeDocument(const QString &source, const QString &format, const QString &outputFolder,
                              int timeoutMs)
{
    const QString program = FindOfficeConverter();
    if (program.isEmpty())
        throw EZRNError(
            QStringLiteral("LibreOffice не установлен: без него файл \"%1\" не преобразовать в формат "
                           "%2. Установите пакет libreoffice-calc.")
                .arg(QDir::toNativeSeparators(source), format));
    // Deleted with its contents on return or throw. Declared before `office`, so it is destroyed
    // after the process object.
    QTemporaryDir profile;
    if (!profile.isValid())
        throw EZRNError(QStringLiteral("Не удалось создать временный каталог для LibreOffice"));
    QProcess office;
    // Error output joins standard output, so readAll below can put both into the message.
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(program,
                 {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                  QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                  format, QStringLiteral("--outdir"), outputFolder, source});
    if (!office.waitForStarted(10000))
        throw EZRNError(
            QStringLiteral("Не удалось запустить LibreOffice (%1): %2").arg(program, office.errorString()));
    if (!office.waitForFinished(timeoutMs)) {
        office.kill();
        office.waitForFinished(5000);
        throw EZRNError(QStringLiteral("LibreOffice не преобразовал файл \"%1\" за %2 с")
                            .arg(QDir::toNativeSeparators(source))
                            .arg(timeoutMs / 1000));
    }
    // Only the last suffix is dropped: "a.b.xls" converted to "xlsx" is looked for as "a.b.xlsx".
    const QString made = QDir(outputFolder).filePath(QFileInfo(source).completeBaseName() + u'.' + format);
    if (office.exitStatus() != QProcess::NormalExit || office.exitCode() != 0 || !QFileInfo::exists(made))
        throw EZRNError(
            QStringLiteral("LibreOffice не преобразовал файл \"%1\": %2")
                .arg(QDir::toNativeSeparators(source), QString::fromLocal8Bit(office.readAll()).trimmed()));
    return made;
}
