// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/zrn_image.h"

#include "framework/util/imageread.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFile>

// Serves a PNG from the program's resources as a picture object whose pixels are read late.
// CreateFromResource registers the resources, checks that the file exists and stores just its
// path; the first handle, width or height query goes through Image(), which loads the pixels and
// keeps them for later calls.
static void InitServicesPngResources()
{
    Q_INIT_RESOURCE(services_png);
}

ComPtr<TZRNImage> TZRNImage::CreateFromResource(const QString &resourceName)
{
    InitServicesPngResources();
    auto image = MakeCom<TZRNImage>();
    const QString fileName = QStringLiteral(":/png/%1.png").arg(resourceName);
    if (resourceName.isEmpty() || !QFile::exists(fileName))
        throw EZRNError(QStringLiteral("Ресурс %1 не найден").arg(resourceName));
    image->m_fileName = fileName;
    return image;
}

// The emptied path marks the read as done, so a null result is kept too and not tried again.
const QImage &TZRNImage::Image() const
{
    if (!m_fileName.isEmpty()) {
        m_image = ReadImageOfFormat(m_fileName, "png");
        m_fileName.clear();
    }
    return m_image;
}

HRESULT TZRNImage::get_Handle(quintptr *handle)
{
    if (!handle)
        return E_POINTER;
    *handle = Image().isNull() ? 0 : reinterpret_cast<quintptr>(&m_image);
    return S_OK;
}

HRESULT TZRNImage::get_Width(int *width)
{
    if (!width)
        return E_POINTER;
    *width = Image().width();
    return S_OK;
}

HRESULT TZRNImage::get_Height(int *height)
{
    if (!height)
        return E_POINTER;
    *height = Image().height();
    return S_OK;
}
