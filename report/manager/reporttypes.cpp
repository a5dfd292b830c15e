// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/reporttypes.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryFile>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

const QList<ComPtr<IZRNDocument>> &TReportTypeRegistry::Types()
{
    // a type made by a batch that asks for the types sees those made so far
    if (m_making)
        return m_types;
    m_making = true;
    const auto done = qScopeGuard([this] { m_making = false; });
    while (!m_pending.isEmpty()) {
        // taken off only once made: a batch that fails is made again at the next need
        if (m_pending.first().source) {
            const QList<ComPtr<IZRNDocument>> made = m_pending.first().source();
            m_types.append(made);
        } else {
            m_types.append(m_pending.first().document);
        }
        m_pending.removeFirst();
    }
    return m_types;
}

void TReportTypeRegistry::Register(IZRNDocument *document)
{
    if (m_pending.isEmpty())
        m_types.append(ComPtr<IZRNDocument>(document));
    else
        m_pending.append({{}, ComPtr<IZRNDocument>(document)});
}

bool TReportTypeRegistry::AddSource(TSource source)
{
    if (!source)
        return false;
    m_pending.append({std::move(source), {}});
    return true;
}

void TReportTypeRegistry::Clear()
{
    // the registered types go, the batches not yet made stay
    m_types.clear();
    m_pending.removeIf([](const TPending &p) { return !p.source; });
}

ComPtr<IZRNDocument> TReportTypeRegistry::Find(REFIID type)
{
    for (const ComPtr<IZRNDocument> &document : Types())
        if (document && Supports(document.get(), type))
            return document;
    return nullptr;
}

void WriteReportPdf(const TfrxPreparedPages &pages, const QString &fileName, const QString &title, int copies)
{
    const QFileInfo target(fileName);
    QTemporaryFile temporary(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        throw EZRNError(
            QStringLiteral("Не удалось создать файл %1: %2").arg(fileName, temporary.errorString()));
    temporary.close();
    ExportFrxToPdf(pages, temporary.fileName(), title, copies);
    // a temporary file is the user's alone; the PDF gets the usual rights
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code error;
    std::filesystem::permissions(QFile::encodeName(temporary.fileName()).toStdString(),
                                 static_cast<std::filesystem::perms>(0666 & ~mask), error);
    std::filesystem::rename(QFile::encodeName(temporary.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), error);
    if (error)
        throw EZRNError(QStringLiteral("Не удалось заменить файл %1: %2")
                            .arg(fileName, QString::fromLocal8Bit(error.message().c_str())));
    temporary.setAutoRemove(false); // it is the target now
}
