#include "platform/FileIo.h"

#include "platform/RunError.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace velmar {

namespace {
constexpr std::size_t ReadBlock = 64 * 1024;
}  // namespace

void ThrowIoError(int code)
{
    throw RunError("I/O error " + std::to_string(code));
}

int WriteAll(int fd, std::string_view data, std::size_t& written) noexcept
{
    written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that takes nothing of a non-empty request would loop for
        // ever; no file system does that unless something is badly wrong.
        if (n == 0)
            return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int ReadLines(int fd, const std::function<void(std::string_view line)>& line, std::string& rest, std::size_t longest,
              const std::function<void(std::string_view start)>& overlong)
{
    rest.clear();  // the start of a line not yet ended
    const auto tooLong = [&](std::string_view more) {
        rest.append(more.substr(0, longest + 1 - rest.size()));
        if (overlong)
            overlong(rest);
        throw std::logic_error("a line longer than its reader takes");
    };
    std::vector<char> block(ReadBlock);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        std::string_view data(block.data(), static_cast<std::size_t>(n));
        for (std::size_t end; (end = data.find('\n')) != std::string_view::npos; data.remove_prefix(end + 1)) {
            const std::string_view piece = data.substr(0, end + 1);
            if (rest.size() + piece.size() > longest)
                tooLong(piece);
            if (rest.empty()) {
                line(piece);
            } else {
                rest.append(piece);
                line(rest);
                rest.clear();
            }
        }
        if (rest.size() + data.size() > longest)
            tooLong(data);
        rest.append(data);
    }
}

}  // namespace velmar
