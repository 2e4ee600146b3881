#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace velmar {

// A buffered text file written line by line with CR LF line ends.
// Failures throw RunError with the run time's messages.
class TextFile {
public:
    TextFile();
    ~TextFile();  // closes without throwing
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Creates the file or empties an existing one.
    void Rewrite(const QString& path);
    // Writes to an already open descriptor (standard output); Close flushes but
    // does not close it.
    void AttachDescriptor(int fd);

    void Write(std::string_view text);
    void WriteLine(std::string_view text = {});  // text, then CR LF
    void Flush();
    void Close();  // flushes and closes; a closed file ignores it
    bool IsOpen() const noexcept;

private:
    // Writes `data` at once; a failure marks the file and raises the error.
    void Send(std::string_view data);

    int Fd = -1;
    bool Owned = false;
    // A write error was raised: the close that follows reports no further
    // error of its own for that data.
    bool Failed = false;
    std::string Buffer;
};

}  // namespace velmar
