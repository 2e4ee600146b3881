#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

namespace velmar {

// Text to signed 32-bit integer: leading blanks (the space and every control
// character), then an optional sign and decimal digits within the signed
// range, or without a sign hexadecimal digits after "$", "0x" or "x" (either
// case) using up to all 32 bits ("$FFFFFFFF" is -1); nothing after the last
// digit. Throws RunError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString& text);

// Text to double with the given decimal separator: blanks on both sides, an
// optional sign, digits with at most one separator (digits on one side of it
// are enough: "5," and ",5"), an optional exponent (E or e, optional sign,
// digits). Correctly rounded; a value below the range becomes zero or a
// subnormal. Throws RunError "'<text>' is not a valid floating point value",
// or "Floating point overflow" beyond the range of a double.
double StrToFloat(const QString& text, QChar decimalSeparator);

// The same with the locale's current decimal separator.
double StrToFloat(const QString& text);

// The locale's decimal separator, as last read.
QChar DecimalSeparator();

// Reads the separator from the system locale again (at start-up and on every
// locale change the system announces): the numeric locale named by LC_ALL,
// LC_NUMERIC or LANG, the first one set, looked up through QLocale.
void RefreshDecimalSeparator();

// Overrides the separator (tests).
void SetDecimalSeparator(QChar separator);

}  // namespace velmar
