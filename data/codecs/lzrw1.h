// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QString>

class QIODevice;

// Errors of the compression component, with the kit's English texts.
class DATA_EXPORT ELzrw1Exception : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// The LZH coder could not get memory for its tables.
class DATA_EXPORT ElzhException : public ELzrw1Exception
{
public:
    using ELzrw1Exception::ELzrw1Exception;
};

// Good: LZH (LZSS with adaptive Huffman coding), what the program writes.
// Fast: LZRW1/KH. Reading accepts both whatever the mode.
enum class TCompressMode { Good, Fast };

// The compression component: one container of the whole input (a method
// marker, the uncompressed size, the method's payload) from an input to an
// output, either two streams (UseStream) or two files. Made for one operation
// at a time; every operation keeps its working state to itself, so separate
// components may run on separate threads.
//
// Container, integers little-endian: 4 bytes "WRZL" (LZRW1/KH) or "!HZL"
// (LZH), 4 bytes signed uncompressed size, then the payload.
class DATA_EXPORT Tlzrw1
{
public:
    Tlzrw1() = default;

    bool UseStream() const { return m_useStream; }
    void SetUseStream(bool on) { m_useStream = on; }
    // Stream mode: borrowed devices, open for reading and writing respectively.
    QIODevice *InputStream() const { return m_inputStream; }
    void SetInputStream(QIODevice *stream) { m_inputStream = stream; }
    QIODevice *OutputStream() const { return m_outputStream; }
    void SetOutputStream(QIODevice *stream) { m_outputStream = stream; }
    // File mode: the output file is created or truncated.
    QString InputFile() const { return m_inputFile; }
    void SetInputFile(const QString &fileName) { m_inputFile = fileName; }
    QString OutputFile() const { return m_outputFile; }
    void SetOutputFile(const QString &fileName) { m_outputFile = fileName; }
    TCompressMode CompressMode() const { return m_mode; }
    void SetCompressMode(TCompressMode mode) { m_mode = mode; }

    // Writes the container of the whole input (from its start; its full size
    // is the uncompressed size) and answers the number of bytes written. In
    // file mode a failure closes and deletes the partial output file.
    qint64 Compress();
    // Reads one container from the input's current position, writes the
    // uncompressed bytes and answers their number. In file mode a failure
    // closes and deletes the partial output file. In stream mode a seekable
    // input is left just after the container.
    qint64 Decompress();

private:
    bool m_useStream = false;
    QIODevice *m_inputStream = nullptr;
    QIODevice *m_outputStream = nullptr;
    QString m_inputFile, m_outputFile;
    TCompressMode m_mode = TCompressMode::Good;
};
