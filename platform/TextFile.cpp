#include "platform/TextFile.h"

#include "platform/RunError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmar {

namespace {

// Text goes to the system in portions of about this size, each ending at a
// line end, and at Flush and Close; never line by line.
constexpr std::size_t BufferCapacity = 64 * 1024;

[[noreturn]] void IoError(int code)
{
    throw RunError("I/O error " + std::to_string(code));
}

// The messages for a file that cannot be created, chosen by the cause.
[[noreturn]] void CreateError(int code)
{
    switch (code) {
    case ENOENT:
        throw RunError("File not found");
    case ENAMETOOLONG:
    case EINVAL:
        throw RunError("Invalid filename");
    case EMFILE:
    case ENFILE:
        throw RunError("Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        throw RunError("File access denied");
    default:
        IoError(code);
    }
}

// Writes all of `data`, through partial writes and interruptions. Returns 0
// or the errno of the failure; `written` tells how much reached the file.
int WriteAll(int fd, std::string_view data, std::size_t& written)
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

bool IsRegular(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

TextFile::TextFile() = default;

TextFile::~TextFile()
{
    try {
        Close();
    } catch (...) {
        // Destruction must not throw; an error here has nobody to go to.
    }
}

void TextFile::Rewrite(const QString& path)
{
    RewriteNative(QFile::encodeName(path));
}

int TextFile::OpenLocked(const QByteArray& nativePath, int flags)
{
    // The system would stop reading the name at a NUL and open another
    // file than the one named.
    if (nativePath.contains('\0'))
        throw RunError("Invalid filename");
    int fd = -1;
    // Never O_TRUNC: a file changes only once its lock is ours, so a second
    // writer never touches the file of a run still writing it.
    do {
        fd = ::open(nativePath.constData(), flags | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        CreateError(errno);
    if (IsRegular(fd)) {
        int locked = -1;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        const int lockError = errno;
        if (locked != 0) {
            ::close(fd);
            if (lockError == EWOULDBLOCK)
                throw RunError("File access denied");
            IoError(lockError);
        }
    }
    return fd;
}

void TextFile::RewriteNative(const QByteArray& nativePath)
{
    Close();
    const int fd = OpenLocked(nativePath, O_WRONLY);
    if (IsRegular(fd) && ::ftruncate(fd, 0) != 0) {
        const int code = errno;
        ::close(fd);
        IoError(code);
    }
    Adopt(fd, true);
}

void TextFile::ContinueNative(const QByteArray& nativePath, ContinueCheck& check)
{
    Close();
    const int fd = OpenLocked(nativePath, O_RDWR);
    // Closes the file on every way out but the one that adopts it.
    struct Guard {
        int Fd;
        ~Guard()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } guard{fd};
    if (!IsRegular(fd))
        throw RunError("File access denied");
    // The start of a line not yet ended, never longer than the check's
    // longest line: a file without line ends is not read into memory.
    const std::size_t longest = check.LongestLine();
    std::string pending;
    std::uint64_t whole = 0;
    const auto overlong = [&](std::string_view more) {
        pending.append(more.substr(0, longest + 1 - pending.size()));
        check.Overlong(pending);
        throw std::logic_error("a continue check took a line longer than its longest");
    };
    char block[BufferCapacity];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            IoError(errno);
        }
        if (n == 0)
            break;
        std::string_view rest(block, static_cast<std::size_t>(n));
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            const std::string_view piece = rest.substr(0, end + 1);
            if (pending.size() + piece.size() > longest)
                overlong(piece);
            whole += pending.size() + piece.size();
            if (pending.empty()) {
                check.Line(piece);
            } else {
                pending.append(piece);
                check.Line(pending);
                pending.clear();
            }
        }
        if (pending.size() + rest.size() > longest)
            overlong(rest);
        pending.append(rest);
    }
    const std::uint64_t kept = check.End(pending, whole);
    if (kept > whole)
        throw std::logic_error("a continue check kept more than the file's whole lines");
    if (::ftruncate(fd, static_cast<off_t>(kept)) != 0 || ::lseek(fd, static_cast<off_t>(kept), SEEK_SET) < 0)
        IoError(errno);
    guard.Fd = -1;
    Adopt(fd, true);
}

void TextFile::AttachDescriptor(int fd)
{
    Close();
    Adopt(fd, false);
}

void TextFile::Adopt(int fd, bool owned)
{
    Fd = fd;
    Owned = owned;
    Failed = false;
    // Only a regular file written at its own position can be cut back; one
    // opened for appending may have other writers after us.
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    CanCut = IsRegular(fd) && flags >= 0 && (flags & O_APPEND) == 0 && at >= 0;
    Offset = CanCut ? static_cast<std::int64_t>(at) : 0;
    Buffer.clear();
    Buffer.reserve(BufferCapacity);
    LineEnd = 0;
}

void TextFile::Write(std::string_view text)
{
    if (Fd < 0)
        throw RunError("File not open");
    Buffer.append(text);
    if (const std::size_t end = text.rfind('\n'); end != std::string_view::npos)
        LineEnd = Buffer.size() - text.size() + end + 1;
    if (Buffer.size() >= BufferCapacity)
        Flush();
}

void TextFile::WriteLine(std::string_view text)
{
    Write(text);
    Write("\r\n");
}

void TextFile::Flush()
{
    if (Fd < 0 || LineEnd == 0)
        return;
    // The lines go even when the write fails: what could not be written is
    // dropped, so that closing afterwards does not raise it again.
    struct Taken {
        std::string& Text;
        std::size_t& End;
        ~Taken()
        {
            Text.erase(0, End);
            End = 0;
        }
    } taken{Buffer, LineEnd};
    if (const int code = Send(std::string_view(Buffer).substr(0, LineEnd)); code != 0)
        IoError(code);
}

int TextFile::Send(std::string_view data) noexcept
{
    std::size_t written = 0;
    const int code = WriteAll(Fd, data, written);
    if (code == 0) {
        Offset += static_cast<std::int64_t>(written);
        return 0;
    }
    Failed = true;
    if (CanCut) {
        // Back to the last line end that reached the file, so that it never
        // ends inside a line. Should that fail as well, the write's error is
        // still the one to report.
        const std::size_t end = data.substr(0, written).rfind('\n');
        Offset += end == std::string_view::npos ? 0 : static_cast<std::int64_t>(end + 1);
        if (::ftruncate(Fd, static_cast<off_t>(Offset)) != 0 || ::lseek(Fd, static_cast<off_t>(Offset), SEEK_SET) < 0)
            CanCut = false;
    }
    return code;
}

void TextFile::Close()
{
    if (Fd < 0)
        return;
    // After a failed write nothing more goes out: the rest of its text would
    // follow a gap, or start in the middle of a line.
    int code = Buffer.empty() || Failed ? 0 : Send(Buffer);
    // Linux releases the descriptor even when close is interrupted, so EINTR
    // is no failure and close is never retried.
    if (Owned && ::close(Fd) != 0 && errno != EINTR && code == 0 && !Failed)
        code = errno;
    Fd = -1;
    Owned = false;
    Failed = false;
    CanCut = false;
    Buffer.clear();
    LineEnd = 0;
    if (code != 0)
        IoError(code);
}

bool TextFile::IsOpen() const noexcept
{
    return Fd >= 0;
}

}  // namespace velmar
