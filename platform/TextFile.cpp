#include "platform/TextFile.h"

#include "platform/FileIo.h"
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
        ThrowIoError(code);
    }
}

// The system copies a write into a file a page at a time, and a process
// killed part-way stops between two pages: text within one page reaches the
// file whole or not at all.
constexpr std::size_t PageBytes = 4096;

// The first piece of `text`, which goes to the system at `position`: up to its
// last line end within the page there, or, when a line crosses the page's
// end, that line alone, so that a kill can only tear the one line that
// crosses a page boundary, and only in the moment between its two copies.
std::string_view PagePiece(std::string_view text, std::int64_t position)
{
    const std::size_t room = PageBytes - static_cast<std::size_t>(position % static_cast<std::int64_t>(PageBytes));
    if (text.size() <= room)
        return text;
    if (const std::size_t end = text.rfind('\n', room - 1); end != std::string_view::npos)
        return text.substr(0, end + 1);
    const std::size_t end = text.find('\n', room);
    return end == std::string_view::npos ? text : text.substr(0, end + 1);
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
            ThrowIoError(lockError);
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
        ThrowIoError(code);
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
    std::uint64_t whole = 0;
    std::string torn;
    const int code = ReadLines(
        fd,
        [&](std::string_view line) {
            whole += line.size();
            check.Line(line);
        },
        torn, check.LongestLine(), [&](std::string_view start) { check.Overlong(start); });
    if (code != 0)
        ThrowIoError(code);
    const std::uint64_t kept = check.End(torn, whole);
    if (kept > whole)
        throw std::logic_error("a continue check kept more than the file's whole lines");
    if (::ftruncate(fd, static_cast<off_t>(kept)) != 0 || ::lseek(fd, static_cast<off_t>(kept), SEEK_SET) < 0)
        ThrowIoError(errno);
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
    const bool appending = flags < 0 || (flags & O_APPEND) != 0;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const off_t at = appending ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
    CanCut = regular && !appending && at >= 0;
    // Where the next byte goes, which the pieces of a write follow; a file
    // opened for appending is written at its end.
    Offset = regular && at >= 0 ? static_cast<std::int64_t>(at) : 0;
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
        ThrowIoError(code);
}

int TextFile::Send(std::string_view data) noexcept
{
    std::size_t written = 0;
    int code = 0;
    while (code == 0 && written < data.size()) {
        const std::string_view piece = PagePiece(data.substr(written), Offset + static_cast<std::int64_t>(written));
        std::size_t taken = 0;
        code = WriteAll(Fd, piece, taken);
        written += taken;
    }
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
        ThrowIoError(code);
}

bool TextFile::IsOpen() const noexcept
{
    return Fd >= 0;
}

}  // namespace velmar
