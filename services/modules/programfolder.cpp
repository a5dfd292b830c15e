// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/programfolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

// Finds the folder of the running program, with a trailing slash: an override comes first, then
// Qt's application path, then the process's own link.
QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

QString programFolderWithSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

QString ModuleProgramFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    if (QCoreApplication::instance())
        return programFolderWithSlash(QCoreApplication::applicationDirPath());
    // canonicalPath() follows the link and drops the file name: /opt/app/prog gives /opt/app, then
    // the slash is added.
    return programFolderWithSlash(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
}

void SetModuleProgramFolder(const QString &folder)
{
    programFolderOverride() =
        folder.isEmpty() ? QString() : programFolderWithSlash(QDir(folder).absolutePath());
}
