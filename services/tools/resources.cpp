// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/resources.h"

#include "services/config/zrn_stringsadapter.h"

#include <cstring>

// Puts COM objects over the script package's archive and XML configuration. The manager imports
// both script modules once and hands the archive module to each resource, which opens a script
// stream through it and forwards reads and positions there. A stream has to be opened before it is
// read, while existence can be asked without opening.
TZRNStream::TZRNStream(QString first, QString second, QString name)
    : m_first(std::move(first)), m_second(std::move(second)), m_name(std::move(name))
{}

// The state changes only after get_stream has returned, so a script error leaves a new stream
// closed.
void TZRNStream::Open(const TPyObject &zip)
{
    m_stream = zip.callMethod(QStringLiteral("get_stream"), {m_first, m_second, m_name});
    m_state = StreamOpen; // whatever object came back
}

qint64 TZRNStream::Position() const
{
    if (m_state != StreamOpen)
        return -1;
    return m_stream.callMethod(QStringLiteral("get_position")).toVariant().toLongLong();
}

void TZRNStream::SetPosition(qint64 position)
{
    if (m_state == StreamOpen)
        m_stream.callMethod(QStringLiteral("set_position"), {position});
}

qint64 TZRNStream::Size() const
{
    if (m_state != StreamOpen)
        return -1;
    return m_stream.callMethod(QStringLiteral("size")).toVariant().toLongLong();
}

int TZRNStream::Read(char *buffer, int count)
{
    if (m_state != StreamOpen)
        return -1;
    // Tested after the state, so a closed stream answers -1 even for a count of 0.
    if (!buffer || count <= 0)
        return 0;
    // The script hands the bytes back; it never sees the host's buffer.
    const QVariant data = m_stream.callMethod(QStringLiteral("read"), {count}).toVariant();
    // toByteArray would also convert a string without complaint, so the type is checked first and
    // text raises an error.
    if (data.typeId() != QMetaType::QByteArray)
        throw EZRNError(QStringLiteral("Поток ресурса %1 вернул не байты").arg(m_name));
    const QByteArray bytes = data.toByteArray();
    // The script may return more or less than was asked: for a count of 10, 12 bytes are cut to 10
    // and 4 bytes are copied as 4.
    const int copied = static_cast<int>(qMin<qsizetype>(bytes.size(), count));
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(copied));
    return copied;
}

TZRNResource::TZRNResource(TPyObject zip, const QString &first, const QString &second, const QString &name)
    : m_zip(std::move(zip)), m_first(first), m_second(second), m_name(name), m_stream(first, second, name)
{}

bool TZRNResource::Exists()
{
    // A script error leaves the state at NotAsked, so the next call asks again; a yes or no is
    // kept for the object's life.
    if (m_exists == NotAsked)
        m_exists =
            m_zip.callMethod(QStringLiteral("has_zip_data"), {m_first, m_second, m_name}).isTrue() ? Yes : No;
    return m_exists == Yes;
}

qint64 TZRNResource::GetPosition()
{
    return m_stream.Position();
}

HRESULT TZRNResource::SetPosition(qint64 position)
{
    m_stream.SetPosition(position);
    return S_OK;
}

qint64 TZRNResource::GetSize()
{
    return m_stream.Size();
}

int TZRNResource::Read(char *buffer, int count)
{
    return m_stream.Read(buffer, count);
}

TZRNResourceMng::TZRNResourceMng()
    : m_xmlConfig(TPyObject::import(QStringLiteral("gtd.xmlmap.xmlconfig"))),
      m_zip(TPyObject::import(QStringLiteral("gtd.zip")))
{
    // Done in the constructor, so it precedes every archive call made through this manager.
    m_zip.callMethod(QStringLiteral("init_zip"));
}

HRESULT TZRNResourceMng::GetVersions(IZRNStrings **versions)
{
    if (!versions)
        return E_POINTER;
    // A flag marks the list as read, not its being filled, so a script without versions is asked
    // only once.
    if (!m_versionsRead) {
        const TPyObject list =
            m_xmlConfig.callMethod(QStringLiteral("get_versions"), {QStringLiteral("xml")});
        for (qsizetype i = 0, n = list.size(); i < n; ++i)
            m_versions.append(list.item(i).str());
        m_versionsRead = true;
    }
    *versions = ComPtr<IZRNStrings>(TZRNStringsAdapter::CreateWrapping(&m_versions)).Detach();
    return S_OK;
}

QString TZRNResourceMng::GetCurrentVersion()
{
    // Two calls: the object answered by the first is the argument of the second, whose text is
    // returned.
    const TPyObject first = m_xmlConfig.callMethod(QStringLiteral("get_current_version"));
    return m_xmlConfig.callMethod(QStringLiteral("get_current_version"), {QVariant::fromValue(first)}).str();
}

QString TZRNResourceMng::GetXsdFileName(const QString &kind, const QString &version)
{
    return m_xmlConfig.callMethod(QStringLiteral("get_xsd_filename"), {kind, version}).str();
}

HRESULT TZRNResourceMng::OpenResource(const QString &first, const QString &second, const QString &name,
                                      IZRNResource **resource)
{
    if (!resource)
        return E_POINTER;
    *resource = nullptr;
    // Held locally until Open succeeds; if it raises, the resource is released and the caller's
    // pointer stays null.
    ComPtr<TZRNResource> r = MakeCom<TZRNResource>(m_zip, first, second, name);
    r->Open();
    *resource = ComPtr<IZRNResource>(r).Detach();
    return S_OK;
}

HRESULT TZRNResourceMng::ResourceExists(const QString &first, const QString &second, const QString &name)
{
    // The resource is temporary, so its remembered answer is lost and each call asks the script.
    return MakeCom<TZRNResource>(m_zip, first, second, name)->Exists() ? S_OK : S_FALSE;
}

ComPtr<TZRNResourceMng> CreateResourceManager(IZRNServer *server)
{
    ComPtr<TZRNResourceMng> manager = MakeCom<TZRNResourceMng>();
    // Without a server the manager is still returned, only not offered to others.
    if (server)
        OleCheck(server->AddInterfaceProvider(static_cast<IZRNResourceManager *>(manager.get())));
    return manager;
}
