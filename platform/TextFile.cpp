#include "platform/TextFile.h"

#include "platform/RunError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace velmar {

namespace {

// Text goes to the system in portions of this size and at Flush and Close,
// never per line.
constexpr std::size_t BufferCapacity = 64 * 1024;

[[noreturn]] void IoError(int code) {
    throw RunError("I/O error " + std::to_string(code));
}

// The messages for a file that cannot be created, chosen by the cause.
[[noreturn]] void CreateError(int code) {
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
// or the errno of the failure; what was written before it stays written.
int WriteAll(int fd, std::string_view data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing of a non-empty request would loop for
        // ever; no file system does that unless something is badly wrong.
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

TextFile::TextFile() = default;

TextFile::~TextFile() {
    try {
        Close();
    } catch (...) {
        // Destruction must not throw; an error here has nobody to go to.
    }
}

void TextFile::Rewrite(const QString& path) {
    Close();
    const QByteArray name = QFile::encodeName(path);
    // The system would stop reading the name at a NUL and create another
    // file than the one named.
    if (name.contains('\0')) throw RunError("Invalid filename");
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) CreateError(errno);
    Fd = fd;
    Owned = true;
    Buffer.clear();
    Buffer.reserve(BufferCapacity);
}

void TextFile::AttachDescriptor(int fd) {
    Close();
    Fd = fd;
    Owned = false;
    Buffer.clear();
    Buffer.reserve(BufferCapacity);
}

void TextFile::Write(std::string_view text) {
    if (Fd < 0) throw RunError("File not open");
    if (Buffer.size() + text.size() > BufferCapacity) {
        Flush();
        // A piece larger than the whole buffer goes out directly.
        if (text.size() > BufferCapacity) {
            Send(text);
            return;
        }
    }
    Buffer.append(text);
}

void TextFile::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TextFile::Flush() {
    if (Fd < 0 || Buffer.empty()) return;
    // The buffer is emptied even when the write fails: what could not be
    // written is dropped, so that closing afterwards does not raise it again.
    struct Emptied {
        std::string& Text;
        ~Emptied() { Text.clear(); }
    } emptied{Buffer};
    Send(Buffer);
}

void TextFile::Send(std::string_view data) {
    if (const int code = WriteAll(Fd, data); code != 0) {
        Failed = true;
        IoError(code);
    }
}

void TextFile::Close() {
    if (Fd < 0) return;
    const std::string pending = std::exchange(Buffer, std::string());
    int code = WriteAll(Fd, pending);
    // Linux releases the descriptor even when close is interrupted, so EINTR
    // is no failure and close is never retried.
    if (Owned && ::close(Fd) != 0 && errno != EINTR && code == 0 && !Failed) code = errno;
    Fd = -1;
    Owned = false;
    Failed = false;
    if (code != 0) IoError(code);
}

bool TextFile::IsOpen() const noexcept {
    return Fd >= 0;
}

}  // namespace velmar
