#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <string_view>

namespace velmar {

// How a failure to get the document out is told once the target is open:
// "Cannot write NAME: reason", as for the printed list, or "I/O error N",
// as for the text files. A target that cannot be opened is always told by
// name.
enum class OutputFailureText { NamedReason, IoErrorNumber };

// The file a document is written to, named by the exact bytes of its path
// (Qt's own file names are decoded text and lose bytes that are not UTF-8).
// What the path names decides how the document gets there:
//  - "-": standard output, written as the document goes and never closed;
//  - an existing file that is not a regular file (character device, FIFO,
//    ...), symbolic links followed: written in place as the document goes;
//  - a regular file with more than one link: the document goes to an unnamed
//    temporary file and is copied into the file, opened in place, at Commit,
//    so that the file keeps its identity, links and mode;
//  - otherwise (a regular file with one link, or no file): a temporary file
//    in the folder of the file the links lead to, renamed over it at Commit.
//    An existing file's mode is kept; a new one gets the mode an ordinary
//    create gives (0666 less the umask).
// In the last two cases Discard leaves the file as it was; what was written
// to a stream cannot be taken back. A non-regular file is never replaced.
class OutputTarget {
public:
    explicit OutputTarget(const QByteArray& nativePath,
                          OutputFailureText failureText = OutputFailureText::NamedReason);
    ~OutputTarget();  // discards unless committed
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens the target and returns the device to write the document to,
    // open for writing. Throws RunError ("Cannot write NAME: reason").
    QIODevice& Open();
    // Writes the whole of `bytes` to the open document, past the device's
    // buffer. Throws RunError.
    void Write(std::string_view bytes);
    // Hands the written document on (see above). Throws RunError.
    void Commit();
    // Throws the unfinished document away; it does nothing after Commit.
    void Discard() noexcept;

    // The path for messages.
    const QString& DisplayName() const { return Display; }
    // Why the last write to the device failed; empty when none has.
    QString WriteFailure() const;

private:
    enum class Mode { Closed, Stream, CopyIn, Replace };

    [[noreturn]] void Fail(const QString& reason) const;
    [[noreturn]] void FailErrno(int error) const;
    // A failure to write, flush or hand on the document.
    [[noreturn]] void FailOutput(int error) const;
    void OpenStream(int fd, QFile::FileHandleFlags flags);
    void OpenCopyIn();
    // The existing file's owner and mode are given when there is one.
    void OpenReplace(bool exists, uid_t owner, gid_t group, mode_t mode);
    void FlushDocument();
    void CopyIntoTarget();

    QByteArray NativePath;
    QString Display;
    OutputFailureText FailureText;
    Mode Kind = Mode::Closed;
    QFile Document;            // the device the document is written to
    int TargetFd = -1;         // CopyIn: the target, opened in place
    QByteArray ReplacedPath;   // Replace: the file the links lead to
    QByteArray TemporaryPath;  // Replace: until renamed or removed
};

}  // namespace velmar
