// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/zrn_image.h"

#include "framework/util/imageread.h"
#include "platform/error/zrnerror.h"

static void InitServicesPngResources()
{
    Q_INIT_RESOURCE(services_png);
}

ComPtr<TZRNImage> TZRNImage::CreateFromResource(const QString &resourceName)
{
    InitServicesPngResources();
    auto image = MakeCom<TZRNImage>();
    if (!resourceName.isEmpty())
        image->m_image = ReadImageOfFormat(QStringLiteral(":/png/%1.png").arg(resourceName), "png");
    if (image->m_image.isNull())
        throw EZRNError(QStringLiteral("Ресурс %1 не найден").arg(resourceName));
    return image;
}

HRESULT TZRNImage::get_Handle(quintptr *handle)
{
    if (!handle)
        return E_POINTER;
    *handle = m_image.isNull() ? 0 : reinterpret_cast<quintptr>(&m_image);
    return S_OK;
}

HRESULT TZRNImage::get_Width(int *width)
{
    if (!width)
        return E_POINTER;
    *width = m_image.width();
    return S_OK;
}

HRESULT TZRNImage::get_Height(int *height)
{
    if (!height)
        return E_POINTER;
    *height = m_image.height();
    return S_OK;
}
