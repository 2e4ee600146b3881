#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

namespace velmar {

// Text to signed 32-bit integer: leading blanks, optional sign and decimal
// digits, or hexadecimal after "$", "0x" or "x". Throws RunError
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString& text);

// Text to double with the given decimal separator. Throws RunError
// "'<text>' is not a valid floating point value" or "Floating point overflow".
double StrToFloat(const QString& text, QChar decimalSeparator);

// The same with the locale's current decimal separator.
double StrToFloat(const QString& text);

// The locale's decimal separator, as last read.
QChar DecimalSeparator();

// Reads the separator from the system locale again (at start-up and on every
// locale change the system announces).
void RefreshDecimalSeparator();

// Overrides the separator (tests).
void SetDecimalSeparator(QChar separator);

}  // namespace velmar
