#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace velmar {

// The percentage in tenths: remain * 1000 / nmax in double, rounded half to
// even. Throws RunError "Invalid floating point operation" for 0 / 0.
std::int32_t PercentTenths(std::int32_t remain, std::int32_t nmax);

// One line of the text files, without the line end. The summary file has the
// rating mark, the low-remain file does not.
std::string TextFileLine(std::int32_t k, std::int32_t remain, std::int32_t nmax, bool withMark);

// Whether the low-remain file takes a line: the percentage tenths / 10 lies
// strictly below the limit, compared as doubles.
bool BelowLimit(std::int32_t tenths, double limit);

// The rating mark for a percentage in tenths ("     +", ... or empty).
const char* RatingMark(std::int32_t tenths);

// The printed list's K line and congruence line.
QString KLine(std::int32_t k, std::int32_t remain, std::int32_t nmax);
QString CongruenceLine(std::int32_t residue, std::int32_t order, std::int32_t prime);

}  // namespace velmar
