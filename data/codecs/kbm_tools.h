// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

class QIODevice;
class TDataSet;

// A memory table's records in a stream, optionally inside the compression
// container (written with LZH; read with either method). Only the records
// are stored, field after field in the table's field order, so the reader
// must have the same fields already. Streams are borrowed; main thread.

// Writes the visible records in the current order; the cursor comes back to
// where it was.
DATA_EXPORT void SaveMemTableToStream(TDataSet &table, QIODevice &target, bool compress);
// Replaces the table's records with those read from the stream's current
// position (opening the table first when needed). A stream that cannot be
// read (a wrong container, records cut short or not of the table's fields)
// raises an error and leaves the table unchanged.
DATA_EXPORT void LoadMemTableFromStream(TDataSet &table, QIODevice &source, bool compressed);
