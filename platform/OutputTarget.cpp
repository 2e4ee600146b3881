#include "platform/OutputTarget.h"

#include "platform/FileIo.h"
#include "platform/RunError.h"

#include <QDir>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar {

namespace {

constexpr int MaxLinkHops = 40;          // as many as the kernel follows
constexpr qsizetype MaxStemBytes = 200;  // leaves room for the suffix within NAME_MAX

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder part of a path with its slash; empty for a bare name.
QByteArray FolderOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

// Follows the symbolic links the path ends in to the name they lead to,
// which need not exist. Empty, with errno set, when that cannot be read.
QByteArray FollowLinks(QByteArray path)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return path;  // a new file, or a folder that is missing
            return {};
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        QByteArray target(st.st_size > 0 ? static_cast<qsizetype>(st.st_size) + 1 : 256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
            if (n < 0)
                return {};
            if (n < target.size()) {
                target.truncate(n);
                break;
            }
            target.resize(target.size() * 2);  // the link grew since lstat
        }
        path = target.startsWith('/') ? target : FolderOf(path) + target;
    }
    errno = ELOOP;
    return {};
}

// Creates a new file in the folder of `path`, named after it, open for
// reading and writing with the mode an ordinary create gives. Returns the
// descriptor and sets `created` to its name, or -1 with errno set.
int CreateNextTo(const QByteArray& path, QByteArray& created)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray stem = FolderOf(path) + path.mid(path.lastIndexOf('/') + 1).left(MaxStemBytes) + ".velmar-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = stem;
        for (int i = 0; i < 8; ++i)
            candidate += Letters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof Letters - 1))];
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

OutputTarget::OutputTarget(const QByteArray& nativePath, OutputFailureText failureText)
    : NativePath(nativePath),
      Display(nativePath == "-" ? QStringLiteral("standard output") : QFile::decodeName(nativePath)),
      FailureText(failureText)
{
}

OutputTarget::~OutputTarget()
{
    Discard();
}

void OutputTarget::Fail(const QString& reason) const
{
    throw RunError(QStringLiteral("Cannot write %1: %2").arg(Display, reason).toStdString());
}

void OutputTarget::FailErrno(int error) const
{
    Fail(ErrnoText(error));
}

void OutputTarget::FailOutput(int error) const
{
    if (FailureText == OutputFailureText::IoErrorNumber)
        ThrowIoError(error);
    FailErrno(error);
}

QIODevice& OutputTarget::Open()
{
    Discard();  // a second job starts afresh
    if (NativePath == "-") {
        OpenStream(STDOUT_FILENO, QFile::DontCloseHandle);
        return Document;
    }
    struct stat st {};
    if (::stat(NativePath.constData(), &st) != 0) {
        if (errno != ENOENT)
            FailErrno(errno);
        OpenReplace(false, 0, 0, 0);
    } else if (!S_ISREG(st.st_mode)) {
        // A device, FIFO, ... takes the document as it is written. (A folder
        // fails here, as it should.)
        const int fd = ::open(NativePath.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            FailErrno(errno);
        OpenStream(fd, QFile::AutoCloseHandle);
    } else if (st.st_nlink > 1) {
        OpenCopyIn();
    } else {
        OpenReplace(true, st.st_uid, st.st_gid, st.st_mode);
    }
    return Document;
}

void OutputTarget::OpenStream(int fd, QFile::FileHandleFlags flags)
{
    if (::fcntl(fd, F_GETFD) < 0)
        FailErrno(errno);  // standard output was closed
    if (!Document.open(fd, QIODevice::WriteOnly, flags)) {
        const QString reason = Document.errorString();
        if (flags & QFile::AutoCloseHandle)
            ::close(fd);
        Fail(reason);
    }
    Kind = Mode::Stream;
}

void OutputTarget::OpenCopyIn()
{
    // Opened now, so that a file that cannot be written fails before the
    // document is made; written only at Commit.
    TargetFd = ::open(NativePath.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (TargetFd < 0)
        FailErrno(errno);
    const auto fail = [this](int error) {
        ::close(TargetFd);
        TargetFd = -1;
        FailErrno(error);
    };
    // The document's file has no name: it goes when it is closed, however
    // the program ends. Next to the target where that folder may be written.
    QByteArray created;
    const QByteArray followed = FollowLinks(NativePath);
    int fd = followed.isEmpty() ? -1 : CreateNextTo(followed, created);
    if (fd < 0)
        fd = CreateNextTo(QFile::encodeName(QDir::tempPath()) + "/velmar.pdf", created);
    if (fd < 0)
        fail(errno);
    if (::unlink(created.constData()) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (!Document.open(fd, QIODevice::ReadWrite, QFile::AutoCloseHandle)) {
        ::close(fd);
        ::close(TargetFd);
        TargetFd = -1;
        Fail(Document.errorString());
    }
    Kind = Mode::CopyIn;
}

void OutputTarget::OpenReplace(bool exists, uid_t owner, gid_t group, mode_t mode)
{
    // A file that may not be written is not replaced either.
    if (exists && ::access(NativePath.constData(), W_OK) != 0)
        FailErrno(errno);
    ReplacedPath = FollowLinks(NativePath);
    if (ReplacedPath.isEmpty())
        FailErrno(errno);
    const int fd = CreateNextTo(ReplacedPath, TemporaryPath);
    if (fd < 0)
        FailErrno(errno);
    const auto fail = [this, fd](const QString& reason) {
        ::close(fd);
        ::unlink(TemporaryPath.constData());
        TemporaryPath.clear();
        Fail(reason);
    };
    if (exists) {
        // The owner where the system lets it be given (so before the mode,
        // which a change of owner may clear bits of); the mode always.
        if (::fchown(fd, owner, group) != 0) {
            // The replacement then belongs to whoever writes it.
        }
        if (::fchmod(fd, mode & 07777) != 0)
            fail(ErrnoText(errno));
    }
    if (!Document.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle))
        fail(Document.errorString());
    Kind = Mode::Replace;
}

QString OutputTarget::WriteFailure() const
{
    return Document.error() == QFileDevice::NoError ? QString() : Document.errorString();
}

void OutputTarget::Write(std::string_view bytes)
{
    FlushDocument();
    std::size_t written = 0;
    if (const int error = WriteAll(Document.handle(), bytes, written); error != 0)
        FailOutput(error);
}

void OutputTarget::FlushDocument()
{
    if (!Document.flush() || Document.error() != QFileDevice::NoError)
        Fail(Document.errorString());
}

void OutputTarget::CopyIntoTarget()
{
    const int from = Document.handle();
    if (::lseek(from, 0, SEEK_SET) != 0)
        FailOutput(errno);
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FailOutput(errno);
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::pwrite(TargetFd, buffer + done, static_cast<size_t>(n - done), at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                FailOutput(errno);
            done += written;
            at += written;
        }
    }
    // The rest of a longer earlier content goes.
    if (::ftruncate(TargetFd, at) != 0 || ::fsync(TargetFd) != 0)
        FailOutput(errno);
}

void OutputTarget::Commit()
{
    switch (Kind) {
    case Mode::Closed:
        return;
    case Mode::Stream:
        FlushDocument();
        Document.close();
        break;
    case Mode::CopyIn:
        FlushDocument();
        CopyIntoTarget();
        Document.close();
        if (::close(TargetFd) != 0) {
            TargetFd = -1;
            FailOutput(errno);
        }
        TargetFd = -1;
        break;
    case Mode::Replace:
        FlushDocument();
        if (::fsync(Document.handle()) != 0)
            FailOutput(errno);
        Document.close();
        if (::rename(TemporaryPath.constData(), ReplacedPath.constData()) != 0)
            FailOutput(errno);
        TemporaryPath.clear();
        break;
    }
    Kind = Mode::Closed;
}

void OutputTarget::Discard() noexcept
{
    switch (Kind) {
    case Mode::Closed:
        return;
    case Mode::Stream:
        Document.close();
        break;
    case Mode::CopyIn:
        Document.close();  // its file has no name and goes with it
        if (TargetFd >= 0)
            ::close(TargetFd);
        TargetFd = -1;
        break;
    case Mode::Replace:
        Document.close();
        if (!TemporaryPath.isEmpty())
            ::unlink(TemporaryPath.constData());
        TemporaryPath.clear();
        break;
    }
    Kind = Mode::Closed;
}

}  // namespace velmar
