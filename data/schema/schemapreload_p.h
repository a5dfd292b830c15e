// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QList>

class TcdsTable;
class TField;
struct TSchemaTable;

// The table of `st` a live TSchemaTablePreload made for the calling thread
// (the main thread; borrowed by the caller from now on, without owner or
// alias), with the fields the schema gave it in `fields`; null when the
// caller makes it itself (no preload, another schema or thread, a table not
// reached yet or whose making failed).
TcdsTable *TakePreloadedSchemaTable(const TSchemaTable &st, QList<TField *> *fields);
// What `CreateSchemaClientTable` makes of a table apart from its owner and
// alias: name, fields, indexes, order, title and options (datastruct.cpp).
void FillSchemaClientTable(TcdsTable *table, const TSchemaTable &st, QList<TField *> *fields);
