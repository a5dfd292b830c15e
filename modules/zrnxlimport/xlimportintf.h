// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlimport_intf.h"
#include "data/excel/xlsprofile.h"
#include "platform/com/unknwn.h"

#include <QtCore/QString>

// The interfaces of the Excel import module beside those the host shares
// (data/excel/): the profile list and the copy of a profile, the rows
// chosen in the import window and the window as its pages see it.

struct IZRNXLSBaseProfile;

// The profiles of one type and workstation, "По умолчанию" first.
COM_INTERFACE(IZRNXLSBaseProfileList, IUnknown, "{F82F6672-FBD8-4E48-BC6F-143F03355385}");
struct IZRNXLSBaseProfileList : IUnknown
{
    virtual int Count() = 0;
    virtual HRESULT Item(int index, IZRNXLSBaseProfile **profile) = 0;

protected:
    ~IZRNXLSBaseProfileList() = default;
};

// Saving an open profile under a name the user gives.
COM_INTERFACE(IZRNXLSProfileCopy, IUnknown, "{C0D7DC8C-281D-4503-95F8-358A83BE3A60}");
struct IZRNXLSProfileCopy : IUnknown
{
    // E_FAIL when the profile cannot be renamed or the user cancelled.
    virtual HRESULT CopyProfile(IZRNXLSProfile *profile) = 0;

protected:
    ~IZRNXLSProfileCopy() = default;
};

// The rows the user chose in the import window's grid, in the grid's order.
COM_INTERFACE(IZRNXLSGridRows, IUnknown, "{08793666-F393-4BC5-9CDD-403D164843B7}");
struct IZRNXLSGridRows : IUnknown
{
    virtual int Count() = 0;
    // The row's bookmark as text (the source record's SetBookmark takes it).
    virtual QString Bookmark(int index) = 0;

protected:
    ~IZRNXLSGridRows() = default;
};

// The import window as the mapping and field pages see it.
COM_INTERFACE(IZRNXLImportForm, IUnknown, "{A45E8D4A-5DB1-4AB7-9B79-0AFC15586E4C}");
struct IZRNXLImportForm : IUnknown
{
    // The mapping entry of the grid column's field (made when missing).
    virtual HRESULT GetFieldInfo(int column, IZRNXLSConfigItem **item) = 0;
    virtual HRESULT RefreshTitles() = 0;
    virtual quintptr GetHandle() = 0;
    virtual bool GetVisibleOnly() = 0;
    // 0, or 1 when the column has no entry.
    virtual int SetMapping(int column, const QString &destField) = 0;

protected:
    ~IZRNXLImportForm() = default;
};

// A grid column as the page callbacks see it.
COM_INTERFACE(IZRNColumn, IUnknown, "{5B0E7C1A-94D2-4E63-A1F8-2C6D3B7E9A41}");
struct IZRNColumn : IUnknown
{
    // The column's position in the grid, from 0.
    virtual int Index() = 0;
    virtual QString FieldName() = 0;
    virtual int Width() = 0;
    virtual QString Caption() = 0;

protected:
    ~IZRNColumn() = default;
};

// The columns of the import window's grid.
COM_INTERFACE(IZRNColumns, IUnknown, "{8E3A5F27-6C1B-4D90-B2E4-7F1A9C3D5B62}");
struct IZRNColumns : IUnknown
{
    virtual int Count() = 0;
    virtual HRESULT Item(int index, IZRNColumn **column) = 0;
    // The column of the field (names compared upper-cased); S_FALSE when there is none.
    virtual HRESULT ItemByName(const QString &fieldName, IZRNColumn **column) = 0;

protected:
    ~IZRNColumns() = default;
};

// What the field editor page of one column works on: the column's mapping
// entry, the sheet's rows and the destination record.
COM_INTERFACE(IZRNXLSFieldInfo, IUnknown, "{0078CDF1-8AC7-4CDF-A5C7-28F8BB61361D}");
struct IZRNXLSFieldInfo : IUnknown
{
    virtual HRESULT GetItem(IZRNXLSConfigItem **item) = 0;
    virtual HRESULT GetSource(IZRNDataRecord **record) = 0;
    virtual HRESULT GetDest(IZRNDataRecord **record) = 0;

protected:
    ~IZRNXLSFieldInfo() = default;
};
