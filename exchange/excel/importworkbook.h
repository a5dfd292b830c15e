// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workbook opened for an import into a document: what the file holds by
// its content (a package, an Excel 97-2003 book, an Excel 5.0/95 one, a
// password), the book itself with formats and merged areas (an .xls through
// LibreOffice's .xlsx when LibreOffice is installed, else libfreexl's values),
// and a password-protected file opened through a private decrypted copy
// (python3-msoffcrypto-tool; the password goes through its standard input,
// never a command line). Private copies are removed with the object. ZIP
// entries are read, never extracted by their names. Main thread.

#include "exchange/excel/workbookreader.h"

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

enum class TWorkbookKind {
    Xlsx,           // an Office Open XML package
    Xls,            // an Excel 97-2003 workbook
    Excel95,        // Excel 5.0/95 (BIFF5) or older
    Password,       // protected by a password (a decrypted copy is needed)
    NotXlsxPackage, // given as .xlsx, but no package with its three entries
    NotWorkbook     // anything else
};

// What the file holds; `asXlsx`: the caller took it for an .xlsx (by its
// extension). A package needs "[Content_Types].xml", "xl/workbook.xml" and
// "_rels/.rels" (names compared without case, either folder separator).
EXCHANGE_EXPORT TWorkbookKind ProbeWorkbook(const QString &fileName, bool asXlsx);

// The program that decrypts (a python3 that has msoffcrypto; tests point it
// elsewhere); empty: /usr/bin/python3 or python3 on the path.
EXCHANGE_EXPORT QString &OfficeDecryptProgram();
// Writes the decrypted `source` into `target`. Raises EWorkbookError: a wrong
// password ("Неверный пароль ..."), a protection the tool cannot open, a
// missing tool.
EXCHANGE_EXPORT void DecryptOfficeFile(const QString &source, const QString &password, const QString &target);

class EXCHANGE_EXPORT TImportWorkbook
{
public:
    // Opens the book (with the password when one is given); raises
    // EWorkbookError naming the file.
    explicit TImportWorkbook(const QString &fileName, const QString &password = QString());
    ~TImportWorkbook();
    TImportWorkbook(const TImportWorkbook &) = delete;
    TImportWorkbook &operator=(const TImportWorkbook &) = delete;

    TWorkbookReader &Reader() const { return *m_reader; }
    // Whether cell formats and merged areas were read (false: libfreexl's values).
    bool Formatted() const { return m_formatted; }
    // Whether LibreOffice turned an .xls into the .xlsx read.
    bool Converted() const { return m_converted; }

private:
    std::unique_ptr<QTemporaryDir> m_private;
    std::unique_ptr<TWorkbookReader> m_reader;
    bool m_formatted = false;
    bool m_converted = false;
};
