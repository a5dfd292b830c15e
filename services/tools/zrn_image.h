// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "services/services_global.h"

#include <QtGui/QImage>

// The OLE picture interface as other components take a picture: methods in
// the OLE slot order; handles are opaque integers.
COM_INTERFACE(IPicture, IUnknown, "{7BF80980-BF32-101A-8BBB-00AA00300CAB}");
struct IPicture : IUnknown
{
    virtual HRESULT get_Handle(quintptr *handle) = 0;
    virtual HRESULT get_hPal(quintptr *palette) = 0;
    virtual HRESULT get_Type(short *type) = 0;
    virtual HRESULT get_Width(int *width) = 0;
    virtual HRESULT get_Height(int *height) = 0;
    virtual HRESULT Render(quintptr dc, int x, int y, int cx, int cy, int xSrc, int ySrc, int cxSrc,
                           int cySrc, const void *bounds) = 0;
    virtual HRESULT set_hPal(quintptr palette) = 0;
    virtual HRESULT get_CurDC(quintptr *dc) = 0;
    virtual HRESULT SelectPicture(quintptr dcIn, quintptr *dcOut, quintptr *bitmapOut) = 0;
    virtual HRESULT get_KeepOriginalFormat(BOOL *keep) = 0;
    virtual HRESULT put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT PictureChanged() = 0;
    virtual HRESULT SaveAsFile(IUnknown *stream, BOOL saveMemCopy, int *size) = 0;
    virtual HRESULT get_Attributes(quint32 *attributes) = 0;
};

// A picture from the program's PNG resources (":/png/<name>.png") handed on
// as IPicture. Its handle is the address of the image it owns, valid while
// the object lives; sizes are in pixels. Everything else is not implemented.
// The picture is read at the first question about it (a module registers its
// settings page's picture at start; the settings window shows it).
class SERVICES_EXPORT TZRNImage : public TInterfacedObject<IPicture>
{
public:
    TZRNImage() = default;
    // Throws EZRNError when there is no PNG resource of that name.
    static ComPtr<TZRNImage> CreateFromResource(const QString &resourceName);

    const QImage &Image() const;

    HRESULT get_Handle(quintptr *handle) override;
    HRESULT get_hPal(quintptr *) override { return E_NOTIMPL; }
    HRESULT get_Type(short *) override { return E_NOTIMPL; }
    HRESULT get_Width(int *width) override;
    HRESULT get_Height(int *height) override;
    HRESULT Render(quintptr, int, int, int, int, int, int, int, int, const void *) override
    {
        return E_NOTIMPL;
    }
    HRESULT set_hPal(quintptr) override { return E_NOTIMPL; }
    HRESULT get_CurDC(quintptr *) override { return E_NOTIMPL; }
    HRESULT SelectPicture(quintptr, quintptr *, quintptr *) override { return E_NOTIMPL; }
    HRESULT get_KeepOriginalFormat(BOOL *) override { return E_NOTIMPL; }
    HRESULT put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
    HRESULT PictureChanged() override { return E_NOTIMPL; }
    HRESULT SaveAsFile(IUnknown *, BOOL, int *) override { return E_NOTIMPL; }
    HRESULT get_Attributes(quint32 *) override { return E_NOTIMPL; }

private:
    mutable QString m_fileName; // read into m_image when first asked, then emptied
    mutable QImage m_image;
};
