// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "services/services_global.h"

#include <QtCore/QPointer>

class TDataSet;

// Error kinds the application's exception handler tells apart.

// No currency rate for a currency and date.
class SERVICES_EXPORT EValutaNotFound : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// Any other failure of the currency-rate lookup.
class SERVICES_EXPORT EValutaException : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// A goods item number that does not exist in the declaration.
class SERVICES_EXPORT EInvalidGroupNumber : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// A record that could not be posted; the dataset is the one in edit state
// (borrowed, may be gone by the time the error is handled).
class SERVICES_EXPORT EPostError : public EZRNError
{
public:
    EPostError(QString message, TDataSet *dataSet);
    TDataSet *DataSet() const;

private:
    QPointer<QObject> m_dataSet;
};

// A value of the wrong kind where a cast was expected to succeed; never shown.
class SERVICES_EXPORT EInvalidCast : public EZRNError
{
public:
    using EZRNError::EZRNError;
};
