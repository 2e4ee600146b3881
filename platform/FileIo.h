#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace velmar {

// The message of a read or write the system refused: "I/O error N", N the
// errno.
[[noreturn]] void ThrowIoError(int code);

// Writes all of `data` through partial writes and interruptions. Returns 0
// or the errno of the failure; `written` tells how much reached the file.
int WriteAll(int fd, std::string_view data, std::size_t& written) noexcept;

// Reads `fd` to its end as a stream, so a pipe or FIFO as well as a file,
// and hands every whole line, line end included, to `line` in order.
// `rest` gets what follows the last line end (empty when the data ends in
// one). Returns 0, or the errno of a failed read. A line longer than
// `longest` (its end included) is never held whole: `overlong` gets its
// first longest + 1 bytes and must throw.
int ReadLines(int fd, const std::function<void(std::string_view line)>& line, std::string& rest,
              std::size_t longest = std::numeric_limits<std::size_t>::max(),
              const std::function<void(std::string_view start)>& overlong = {});

}  // namespace velmar
