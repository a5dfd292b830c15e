// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/importworkbook.h"

#include "exchange/excel/freexlapi.h"
#include "platform/error/zrnerror.h"
#include "services/tools/officeconverter.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace {

// Tells what kind of workbook a file is and opens it for reading, decrypted or converted first
// where needed. ProbeWorkbook judges by the content and not by the extension: first the leading
// bytes, then the package's entries or libfreexl's answers. TImportWorkbook works in a temporary
// directory of its own: a password leads through DecryptOfficeFile, a binary book through the
// office converter if one is found, and the result goes to TWorkbookReader. The caller's file is
// only read, and the directory goes with the object.
const QByteArray s_importCfbMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

QString ImportShownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// A file that cannot be opened gives an empty array and a short one fewer bytes, so the signature
// comparisons simply fail.
QByteArray ImportHead(const QString &fileName, qint64 size)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

// An Office Open XML file encrypted with a password: a compound file with
// the stream "EncryptionInfo".
bool ImportIsEncryptedPackage(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Compound files store stream names in UTF-16, hence the u literal. Its size less 2 drops the
    // closing zero: 14 characters give 28 bytes.
    static const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char *>(u"EncryptionInfo"),
                                                           qsizetype(sizeof(u"EncryptionInfo") - 2));
    // Searches at most the first 64 MiB, which bounds the memory a large file takes.
    return file.read(qint64(64) << 20).contains(name);
}

// libfreexl opens no Excel 5.0/95 book: its workbook stream starts at a
// sector of the compound file with the BOF record of BIFF5's globals.
bool ImportHasBiff5Globals(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(qint64(64) << 20);
    static const QByteArray bof("\x09\x08\x08\x00\x00\x05\x05\x00", 8);
    // The compound file's header fills the first 512 bytes, so sectors start at 512 and the record
    // is looked for only at multiples of it.
    for (qsizetype at = 512; at + bof.size() <= data.size(); at += 512)
        if (QByteArrayView(data).sliced(at, bof.size()) == bof)
            return true;
    return false;
}

// The decryption run by the tool: argument 1 the source, 2 the target, the
// password on the first line of the standard input.
const char s_importDecryptScript[] = R"(import sys
try:
    import msoffcrypto
    from msoffcrypto import exceptions
except ImportError:
    sys.exit(5)
try:
    with open(sys.argv[1], 'rb') as f:
        office = msoffcrypto.OfficeFile(f)
        office.load_key(password=sys.stdin.readline().rstrip('\n'))
        with open(sys.argv[2], 'wb') as out:
            office.decrypt(out)
except exceptions.InvalidKeyError:
    sys.exit(3)
except Exception as e:
    print(e)
    sys.exit(4)
)";

} // namespace

TWorkbookKind ProbeWorkbook(const QString &fileName, bool asXlsx)
{
    const QByteArray head = ImportHead(fileName, 8);
    // Comes before the .xlsx check because an encrypted package is a compound file without the
    // "PK" signature and would otherwise be answered as NotXlsxPackage.
    if (head == s_importCfbMagic && ImportIsEncryptedPackage(fileName))
        return TWorkbookKind::Password;
    if (asXlsx) {
        if (!head.startsWith("PK\x03\x04"))
            return TWorkbookKind::NotXlsxPackage;
        QStringList entries;
        try {
            entries = zipfile::EntryNames(fileName);
        } catch (const EZRNError &) {
            return TWorkbookKind::NotXlsxPackage;
        }
        int found = 0;
        for (const char *wanted : {"[content_types].xml", "xl\\workbook.xml", "_rels\\.rels"}) {
            const QString name = QString::fromLatin1(wanted);
            // The entry is a copy, as replace changes it in place; "xl/workbook.xml" becomes
            // "xl\workbook.xml" and matches in any letter case.
            for (QString entry : std::as_const(entries))
                if (entry.replace(u'/', u'\\').compare(name, Qt::CaseInsensitive) == 0) {
                    ++found;
                    // Each wanted name counts once even if the package repeats it, so 3 means that
                    // all of them are present.
                    break;
                }
        }
        return found == 3 ? TWorkbookKind::Xlsx : TWorkbookKind::NotXlsxPackage;
    }
    if (head != s_importCfbMagic)
        return TWorkbookKind::NotWorkbook;
    const void *handle = nullptr;
    const int rc = FreeXlApi().freexl_open_info(QFile::encodeName(fileName).constData(), &handle);
    TWorkbookKind kind = TWorkbookKind::NotWorkbook;
    if (rc == FREEXL_OK && handle) {
        // Zero stands for "not told": if the library sets neither value, the kind stays
        // NotWorkbook.
        unsigned int version = 0;
        unsigned int password = 0;
        FreeXlApi().freexl_get_info(handle, FREEXL_BIFF_VERSION, &version);
        FreeXlApi().freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password);
        // The password is judged before the version, so a protected book of any version answers
        // Password.
        if (password == FREEXL_BIFF_OBFUSCATED)
            kind = TWorkbookKind::Password;
        else if (version >= 2 && version < 8)
            kind = TWorkbookKind::Excel95;
        else if (version == 8)
            kind = TWorkbookKind::Xls;
    }
    // Closes the handle whenever one was given, even if the open reported an error.
    if (handle)
        FreeXlApi().freexl_close(handle);
    if (kind == TWorkbookKind::NotWorkbook && ImportHasBiff5Globals(fileName))
        kind = TWorkbookKind::Excel95;
    return kind;
}

// Answers a reference, so a caller can set another program; while it is empty, python3 is looked
// for.
QString &OfficeDecryptProgram()
{
    static QString s_program;
    return s_program;
}

void DecryptOfficeFile(const QString &source, const QString &password, const QString &target)
{
    QString program = OfficeDecryptProgram();
    if (program.isEmpty())
        program = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                      ? QStringLiteral("/usr/bin/python3")
                      : QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString shown = ImportShownName(source);
    if (program.isEmpty())
        throw EWorkbookError(
            QStringLiteral("Не найден python3: файл \"%1\" с паролем не открыть").arg(shown));
    QProcess tool;
    // Error output joins the normal output, so the message built from it below covers both.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // With "-c" the script sees source as argv[1] and target as argv[2]; the password is sent
    // through standard input, not on the command line.
    tool.start(program, {QStringLiteral("-c"), QString::fromUtf8(s_importDecryptScript), source, target});
    if (!tool.waitForStarted(10000))
        throw EWorkbookError(QStringLiteral("Не удалось запустить %1: %2").arg(program, tool.errorString()));
    tool.write(password.toUtf8() + '\n');
    tool.closeWriteChannel();
    if (!tool.waitForFinished(120000)) {
        tool.kill();
        tool.waitForFinished(5000);
        throw EWorkbookError(QStringLiteral("Файл \"%1\" не расшифрован за 120 с").arg(shown));
    }
    const QString said = QString::fromUtf8(tool.readAll()).trimmed();
    // Success needs a normal exit, code 0 and an existing target; anything else goes on to the
    // errors below.
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 && QFileInfo::exists(target))
        return;
    // A failed run may leave a partly written file, which must not be taken for a decrypted book.
    QFile::remove(target);
    // A crashed tool has no meaningful exit code, so -1 sends it to the default case.
    switch (tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1) {
    case 3:
        throw EWorkbookError(QStringLiteral("Неверный пароль книги \"%1\"").arg(shown));
    case 5:
        throw EWorkbookError(
            QStringLiteral("Файл \"%1\" защищён паролем, а пакет python3-msoffcrypto-tool не установлен")
                .arg(shown));
    default:
        // Only the last line of the output is shown, where Python puts the error itself after a
        // traceback.
        throw EWorkbookError(QStringLiteral("Файл \"%1\" имеет неподдерживаемый метод защиты (%2)")
                                 .arg(shown, said.section(u'\n', -1)));
    }
}

// Throws EWorkbookError if the directory, decryption, copy or conversion fails.
TImportWorkbook::TImportWorkbook(const QString &fileName, const QString &password)
    : m_private(std::make_unique<QTemporaryDir>())
{
    if (!m_private->isValid())
        throw EWorkbookError(QStringLiteral("Не удалось создать временный каталог для книги \"%1\"")
                                 .arg(ImportShownName(fileName)));
    QString source = fileName;
    if (!password.isEmpty()) {
        const bool package = ImportIsEncryptedPackage(fileName);
        // The decrypted file is named by its inner format: an encrypted package yields an .xlsx,
        // any other protected book stays an .xls.
        source = m_private->filePath(package ? QStringLiteral("book.xlsx") : QStringLiteral("book.xls"));
        DecryptOfficeFile(fileName, password, source);
    }
    const QByteArray head = ImportHead(source, 8);
    if (head == s_importCfbMagic && !::FindOfficeConverter().isEmpty()) {
        // merges, fonts and formats of an .xls come through LibreOffice's .xlsx
        const QString copy = m_private->filePath(QStringLiteral("source.xls"));
        // A decrypted book is named "book.xls", so it too is copied to "source.xls" before the
        // conversion.
        if (source != copy && !QFile::copy(source, copy))
            throw EWorkbookError(
                QStringLiteral("Не удалось скопировать книгу \"%1\"").arg(ImportShownName(fileName)));
        QString made;
        try {
            made = ConvertOfficeDocument(copy, QStringLiteral("xlsx"), m_private->path());
        } catch (const EZRNError &e) {
            // Rethrown as EWorkbookError, so a failed conversion reaches callers as the same type
            // as the other failures here.
            throw EWorkbookError(e.message());
        }
        m_reader = TWorkbookReader::Open(made);
        m_formatted = true;
        m_converted = true;
        return;
    }
    m_reader = TWorkbookReader::Open(source);
    // An .xls read directly, with no converter found, leaves this false; only a zip package sets
    // it here.
    m_formatted = head.startsWith("PK\x03\x04");
}

TImportWorkbook::~TImportWorkbook()
{
    // The reader goes first, since its file may lie in the directory removed next.
    m_reader.reset();
    if (m_private)
        m_private->remove();
}
