#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// Looks at the lines of a file that is to be continued, before anything in
// it changes. Any function throws RunError to refuse the file.
class ContinueCheck {
public:
    virtual ~ContinueCheck() = default;
    // The most bytes a line of the file may have, its line end included.
    // The file is read in bounded pieces, and a line found to be longer,
    // ended or not, goes to Overlong as soon as it is read.
    virtual std::size_t LongestLine() const = 0;
    // One whole line with its line end, in order.
    virtual void Line(std::string_view line) = 0;
    // The first LongestLine() + 1 bytes of a longer line: refuses the file.
    virtual void Overlong(std::string_view start) = 0;
    // After the last whole line, with the text after it that has no line
    // end (empty for none). Returns how many bytes of the file stay, at most
    // wholeBytes, the bytes of the whole lines.
    virtual std::uint64_t End(std::string_view torn, std::uint64_t wholeBytes) = 0;
};

// A buffered text file written line by line with CR LF line ends.
// Failures throw RunError with the run time's messages.
//
// Text reaches the system only in whole lines: a buffer going out stops at
// its last line end, and goes in pieces that each stay within a page of the
// file, but for a line that crosses a page boundary, which goes alone. The
// system copies a write a page at a time and a killed process stops between
// two pages, so a kill leaves whole lines, unless it falls in the moment
// between the two copies of a line that crosses a page boundary.
// When a write fails part-way, a regular file is cut back to the last line
// end that reached it before the error is raised.
//
// While open, a regular file carries an exclusive advisory lock: a second
// writer of ours gets "File access denied" instead of mixing its lines in.
class TextFile {
public:
    TextFile();
    ~TextFile();  // closes without throwing
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Creates the file or empties an existing one.
    void Rewrite(const QString& path);
    // The same for a name given as the system's own bytes (a command line's
    // argument), which need not be valid text in any encoding.
    void RewriteNative(const QByteArray& nativePath);
    // Opens the file to be continued, created when missing, under the same
    // lock as RewriteNative. The check sees its lines; when it accepts them,
    // the file is cut to the length End returns and writing goes on there.
    // When it refuses (throws), the file is closed unchanged.
    void ContinueNative(const QByteArray& nativePath, ContinueCheck& check);
    // Writes to an already open descriptor (standard output); Close flushes but
    // does not close it.
    void AttachDescriptor(int fd);

    void Write(std::string_view text);
    void WriteLine(std::string_view text = {});  // text, then CR LF
    // Hands the system every whole line written so far.
    void Flush();
    void Close();  // writes the rest and closes; a closed file ignores it
    bool IsOpen() const noexcept;

private:
    // Writes `data` at once. A failure cuts a regular file back to its last
    // line end, marks the file and returns the errno; 0 on success.
    int Send(std::string_view data) noexcept;
    void Adopt(int fd, bool owned);
    // Opens and locks a file to write; a regular file is not changed yet.
    static int OpenLocked(const QByteArray& nativePath, int flags);

    int Fd = -1;
    bool Owned = false;
    // A write error was raised: the close that follows reports no further
    // error of its own for that data.
    bool Failed = false;
    // A regular file whose end we may move back, the text before Offset
    // ending in a line end.
    bool CanCut = false;
    // Where the next byte goes in a regular file.
    std::int64_t Offset = 0;
    std::string Buffer;
    std::size_t LineEnd = 0;  // the buffer's text up to here ends in a line end
};

}  // namespace velmar
