#include "platform/TextFile.h"
#include "platform/RunError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmar {
namespace {

// The size of the writer's buffer; the tests only rely on it being no
// smaller than this.
constexpr std::size_t BufferSize = 64 * 1024;

std::string Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RunError& error) {
        return error.what();
    }
    return "(no error)";
}

class TextFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Folder.filePath(name); }

    static std::string Content(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "(unreadable)";
        return file.readAll().toStdString();
    }

    static long long SizeOnDisk(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    }

    QTemporaryDir Folder;
};

TEST_F(TextFileTest, WritesTextAndCrLfLineEnds)
{
    const QString path = Path("lines.txt");
    TextFile file;
    file.Rewrite(path);
    EXPECT_TRUE(file.IsOpen());
    file.Write("K = ");
    file.Write("301");
    file.WriteLine();
    file.WriteLine("K = 303");
    file.WriteLine("");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Content(path), "K = 301\r\nK = 303\r\n\r\n");
    file.Close();  // a closed file ignores it
}

TEST_F(TextFileTest, RewriteEmptiesAnExistingFile)
{
    const QString path = Path("old.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(std::string(100000, 'x').c_str());
    }
    TextFile file;
    file.Rewrite(path);
    EXPECT_EQ(SizeOnDisk(path), 0);
    file.WriteLine("new");
    file.Close();
    EXPECT_EQ(Content(path), "new\r\n");

    // Rewritten without any line: empty, not left as it was.
    file.Rewrite(path);
    file.Close();
    EXPECT_EQ(SizeOnDisk(path), 0);
}

TEST_F(TextFileTest, NothingReachesTheFileBeforeTheBufferFillsOrFlush)
{
    const QString path = Path("buffered.txt");
    TextFile file;
    file.Rewrite(path);
    for (int i = 0; i < 100; ++i)
        file.WriteLine("K = 301   Remain   94  of   399  =  23.6 %     +");
    EXPECT_EQ(SizeOnDisk(path), 0);
    file.Flush();
    EXPECT_EQ(SizeOnDisk(path), 100 * 50);
    file.WriteLine("last");
    EXPECT_EQ(SizeOnDisk(path), 100 * 50);
    file.Close();
    EXPECT_EQ(SizeOnDisk(path), 100 * 50 + 6);
}

TEST_F(TextFileTest, LargeOutputGoesOutInPortionsAndArrivesWhole)
{
    const QString path = Path("large.txt");
    std::string expected;
    TextFile file;
    file.Rewrite(path);
    for (int i = 0; expected.size() < 3 * BufferSize; ++i) {
        const std::string line = "K = " + std::to_string(2 * i + 1);
        file.WriteLine(line);
        expected += line + "\r\n";
    }
    const long long before = SizeOnDisk(path);
    EXPECT_GT(before, 0);
    EXPECT_LT(before, static_cast<long long>(expected.size()));
    // A piece larger than the buffer, between buffered lines.
    const std::string wide(2 * BufferSize + 7, 'w');
    file.Write(wide);
    file.WriteLine("end");
    expected += wide + "end\r\n";
    file.Close();
    EXPECT_EQ(Content(path), expected);
}

TEST_F(TextFileTest, DestructorFlushesAndCloses)
{
    const QString path = Path("dropped.txt");
    {
        TextFile file;
        file.Rewrite(path);
        file.WriteLine("kept");
    }
    EXPECT_EQ(Content(path), "kept\r\n");
}

TEST_F(TextFileTest, RewriteWhileOpenClosesTheFirstFile)
{
    const QString first = Path("first.txt");
    const QString second = Path("second.txt");
    TextFile file;
    file.Rewrite(first);
    file.WriteLine("one");
    file.Rewrite(second);
    file.WriteLine("two");
    file.Close();
    EXPECT_EQ(Content(first), "one\r\n");
    EXPECT_EQ(Content(second), "two\r\n");
}

TEST_F(TextFileTest, WritingToAClosedFileFails)
{
    TextFile file;
    EXPECT_EQ(Message([&] { file.WriteLine("x"); }), "File not open");
    EXPECT_EQ(Message([&] { file.Flush(); }), "(no error)");
}

TEST_F(TextFileTest, CreatedWithTheUmaskApplied)
{
    const mode_t saved = ::umask(027);
    TextFile file;
    file.Rewrite(Path("mode.txt"));
    file.Close();
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("mode.txt")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(TextFileTest, AttachedDescriptorIsFlushedButLeftOpen)
{
    const QString path = Path("attached.txt");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    TextFile file;
    file.AttachDescriptor(fd);
    file.WriteLine("to the descriptor");
    EXPECT_EQ(SizeOnDisk(path), 0);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Content(path), "to the descriptor\r\n");
    // Still ours to use and to close.
    EXPECT_EQ(::write(fd, "more", 4), 4);
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(Content(path), "to the descriptor\r\nmore");
}

// Makes a file immutable, which stops root as well; undone afterwards so
// that the temporary folder can be removed.
class Immutable {
public:
    explicit Immutable(const QString& path) : Path(path)
    {
        QFile(path).open(QIODevice::WriteOnly);
        Done = Run("chattr +i '" + path.toStdString() + "' 2>/dev/null");
    }
    ~Immutable()
    {
        if (Done)
            Run("chattr -i '" + Path.toStdString() + "'");
    }
    bool Done = false;

private:
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
    QString Path;
};

struct CreateCase {
    const char* Cause;
    std::function<QString(const QTemporaryDir&)> MakePath;
    const char* Message;
};

TEST_F(TextFileTest, CreateFailuresAreNamedByTheirCause)
{
    const std::vector<CreateCase> cases = {
        {"missing folder", [](const QTemporaryDir& d) { return d.filePath("no/such/folder/out.txt"); },
         "File not found"},
        {"empty name", [](const QTemporaryDir&) { return QString(); }, "File not found"},
        {"name too long", [](const QTemporaryDir& d) { return d.filePath(QString(300, QLatin1Char('n'))); },
         "Invalid filename"},
        {"NUL in the name",
         [](const QTemporaryDir& d) { return d.filePath("a") + QChar(u'\0') + QStringLiteral("b.txt"); },
         "Invalid filename"},
        {"folder as target", [](const QTemporaryDir& d) { return d.path(); }, "File access denied"},
        {"file as folder",  // ENOTDIR, which has no message of its own
         [](const QTemporaryDir& d) {
             QFile(d.filePath("plain")).open(QIODevice::WriteOnly);
             return d.filePath("plain/out.txt");
         },
         "I/O error 20"},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.Cause);
        TextFile file;
        EXPECT_EQ(Message([&] { file.Rewrite(c.MakePath(Folder)); }), c.Message);
        EXPECT_FALSE(file.IsOpen());
    }
    // The NUL case must not have created the file named by the part before it.
    EXPECT_FALSE(QFile::exists(Path("a")));
}

TEST_F(TextFileTest, ImmutableFileIsAccessDenied)
{
    const QString path = Path("locked.txt");
    const Immutable locked(path);
    if (!locked.Done)
        GTEST_SKIP() << "chattr +i does not work here (no CAP_LINUX_IMMUTABLE or no support)";
    TextFile file;
    EXPECT_EQ(Message([&] { file.Rewrite(path); }), "File access denied");
}

TEST_F(TextFileTest, NoDescriptorLeftIsTooManyOpenFiles)
{
    // Lower the descriptor limit to the lowest free descriptor, so the next
    // open has none, and restore it at once.
    //
    // One failure raised beforehand: the undefined-behaviour sanitizer needs
    // a descriptor the first time it checks the error's type, and would
    // report a false fault with none left.
    TextFile file;
    ASSERT_EQ(Message([&] { file.Rewrite(Path("no/such/folder")); }), "File not found");
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::string message = Message([&] { file.Rewrite(Path("one-too-many.txt")); });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "Too many open files");
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(TextFileTest, FullDeviceFailsOnceAndStillCloses)
{
    // Flush raises the error; the close after it raises nothing more.
    {
        TextFile file;
        file.Rewrite(QStringLiteral("/dev/full"));
        file.WriteLine("K = 301");
        EXPECT_EQ(Message([&] { file.Flush(); }), "I/O error 28");
        EXPECT_EQ(Message([&] { file.Close(); }), "(no error)");
        EXPECT_FALSE(file.IsOpen());
    }
    // Close raises it for what was still in the buffer, once.
    {
        TextFile file;
        file.Rewrite(QStringLiteral("/dev/full"));
        file.WriteLine("K = 301");
        EXPECT_EQ(Message([&] { file.Close(); }), "I/O error 28");
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Message([&] { file.Close(); }), "(no error)");
    }
    // A full buffer going out raises it from the write itself.
    {
        TextFile file;
        file.Rewrite(QStringLiteral("/dev/full"));
        const std::string line(1000, 'k');
        std::string message = "(no error)";
        for (std::size_t written = 0; written <= 2 * BufferSize && message == "(no error)"; written += line.size())
            message = Message([&] { file.WriteLine(line); });
        EXPECT_EQ(message, "I/O error 28");
        EXPECT_EQ(Message([&] { file.Close(); }), "(no error)");
    }
}

// How the file under test is opened: by name, or as a descriptor handed
// over (standard output sent to a file).
enum class Opening { ByName, AttachedDescriptor };

struct LimitCase {
    const char* Name;
    Opening How;
    std::size_t Limit;  // the file size limit, in bytes
};

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.Name;
}

class TextFileLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TextFileLimit, WriteErrorLeavesTheLinesBeforeItAndNoPartOfALine)
{
    // A file size limit makes the disk "full" part-way through: the system
    // takes the first bytes of the write that crosses it and refuses the
    // rest, which must still be reported, once. The file then ends at the
    // last whole line that fit, also when the limit falls inside a line.
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("limited.txt")));
    const LimitCase& c = GetParam();
    const std::string line = std::string(30, 'k');  // 32 bytes with CR LF
    const std::size_t lines = c.Limit / 32 + 10;

    TextFile file;
    int fd = -1;
    if (c.How == Opening::ByName) {
        file.RewriteNative(path);
    } else {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        file.AttachDescriptor(fd);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = c.Limit;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::vector<std::string> errors;
    const auto note = [&](const std::function<void()>& action) {
        if (std::string message = Message(action); message != "(no error)")
            errors.push_back(message);
    };
    for (std::size_t i = 0; i < lines; ++i)
        note([&] { file.WriteLine(line); });
    note([&] { file.Close(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    if (fd >= 0)
        ::close(fd);

    EXPECT_EQ(errors, std::vector<std::string>{"I/O error 27"});  // EFBIG
    EXPECT_FALSE(file.IsOpen());
    std::string expected;
    for (std::size_t i = 0; i < c.Limit / 32; ++i)
        expected += line + "\r\n";
    QFile written(QFile::decodeName(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFileLimit,
                         ::testing::Values(LimitCase{"AtALineEnd", Opening::ByName, 100 * 1024},
                                           LimitCase{"InsideALine", Opening::ByName, 100 * 1024 + 13},
                                           LimitCase{"InsideALineOfAnAttachedFile", Opening::AttachedDescriptor,
                                                     100 * 1024 + 13},
                                           LimitCase{"InsideTheFirstPortion", Opening::ByName, 1000 + 7}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(TextFileTest, ALineAndItsLineEndReachTheFileTogether)
{
    // A line that fills the buffer but for its line end: the buffer goes
    // out after the CR LF, not between them, so a kill at that moment still
    // leaves a whole line.
    const QString path = Path("boundary.txt");
    TextFile file;
    file.Rewrite(path);
    file.WriteLine(std::string(BufferSize - 1, 'k'));
    EXPECT_EQ(SizeOnDisk(path), static_cast<long long>(BufferSize + 1));
    // Text without its line end waits for it, however long it grows.
    file.Write(std::string(BufferSize + 5, 'w'));
    EXPECT_EQ(SizeOnDisk(path), static_cast<long long>(BufferSize + 1));
    file.Flush();
    EXPECT_EQ(SizeOnDisk(path), static_cast<long long>(BufferSize + 1));
    file.WriteLine();
    file.Flush();
    EXPECT_EQ(SizeOnDisk(path), static_cast<long long>(2 * BufferSize + 8));
}

TEST_F(TextFileTest, ASecondWriterIsRefusedWhileTheFirstWrites)
{
    const QString path = Path("shared.txt");
    TextFile first;
    first.Rewrite(path);
    first.WriteLine("first");
    first.Flush();

    TextFile second;
    EXPECT_EQ(Message([&] { second.Rewrite(path); }), "File access denied");
    EXPECT_FALSE(second.IsOpen());
    // The refused writer emptied nothing, and readers are not held up.
    EXPECT_EQ(Content(path), "first\r\n");

    first.Close();
    second.Rewrite(path);
    second.WriteLine("second");
    second.Close();
    EXPECT_EQ(Content(path), "second\r\n");

    // Devices are no one's to lock: two writers of /dev/null both go on.
    TextFile nullA;
    TextFile nullB;
    nullA.Rewrite(QStringLiteral("/dev/null"));
    EXPECT_EQ(Message([&] { nullB.Rewrite(QStringLiteral("/dev/null")); }), "(no error)");
}

// Records the lines a continued file shows, and refuses on request.
struct RecordingCheck : ContinueCheck {
    std::vector<std::string> Lines;
    std::size_t Longest = 1 << 20;
    std::optional<std::string> Torn;  // as End saw it
    std::optional<std::string> TooLong;  // the start of a line Overlong saw
    std::size_t RefuseAtLine = 0;  // 1-based; 0 accepts every line
    bool RefuseAtEnd = false;
    std::optional<std::uint64_t> Keep;  // the bytes End keeps; all whole lines without

    std::size_t LongestLine() const override { return Longest; }
    void Line(std::string_view line) override
    {
        Lines.emplace_back(line);
        if (Lines.size() == RefuseAtLine)
            throw RunError("refused");
    }
    void Overlong(std::string_view start) override
    {
        TooLong = std::string(start);
        throw RunError("too long");
    }
    std::uint64_t End(std::string_view torn, std::uint64_t wholeBytes) override
    {
        Torn = std::string(torn);
        if (RefuseAtEnd)
            throw RunError("refused at the end");
        return Keep.value_or(wholeBytes);
    }
};

void SeedFile(const QString& path, const std::string& bytes)
{
    QFile::remove(path);
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    ASSERT_EQ(seed.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

TEST_F(TextFileTest, ContinueShowsTheWholeLinesAndTheTornOneAndWritesAfterThem)
{
    // Lines longer than a read of the file and lines that straddle its
    // reads: each reaches the check whole, and the cut lands on a line end.
    std::string longLines;
    std::vector<std::string> expected;
    for (std::size_t i = 0; longLines.size() < 3 * BufferSize; ++i) {
        expected.push_back(std::string(1 + (i * 7919) % (BufferSize + 300), static_cast<char>('a' + i % 26)) + "\r\n");
        longLines += expected.back();
    }
    struct Case {
        const char* Name;
        std::string Before;
        std::vector<std::string> Lines;
        std::string Torn;
    };
    const std::vector<Case> cases{
        {"empty", "", {}, ""},
        {"whole lines", "one\r\ntwo\r\n", {"one\r\n", "two\r\n"}, ""},
        {"a torn line", "one\r\ntw", {"one\r\n"}, "tw"},
        {"a line torn between CR and LF", "one\r\ntwo\r", {"one\r\n"}, "two\r"},
        {"only a torn line", "on", {}, "on"},
        {"long lines, torn", longLines + "torn", expected, "torn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(QStringLiteral("continued.txt"));
        SeedFile(path, c.Before);
        RecordingCheck check;
        TextFile file;
        file.ContinueNative(QFile::encodeName(path), check);
        EXPECT_EQ(check.Torn, c.Torn);
        EXPECT_EQ(check.Lines, c.Lines);
        file.WriteLine("next");
        file.Close();
        std::string kept;
        for (const std::string& line : c.Lines)
            kept += line;
        EXPECT_EQ(Content(path), kept + "next\r\n");
    }
}

TEST_F(TextFileTest, ContinueCutsWhereTheCheckSays)
{
    const QString path = Path(QStringLiteral("cut.txt"));
    SeedFile(path, "one\r\ntwo\r\nthr");
    RecordingCheck check;
    check.Keep = 5;
    TextFile file;
    file.ContinueNative(QFile::encodeName(path), check);
    file.WriteLine("next");
    file.Close();
    EXPECT_EQ(Content(path), "one\r\nnext\r\n");
}

TEST_F(TextFileTest, ContinueHoldsNoMoreOfALineThanTheLongestAndRefusesALongerOne)
{
    // A line longer than the check's longest is refused as soon as it is
    // read, ended or not, and the check sees only its first longest + 1
    // bytes; a line of exactly the longest passes.
    const std::string exact = std::string(8, 'x') + "\r\n";
    struct Case {
        const char* Name;
        std::string Before;
        std::size_t Lines;  // the check saw before the refusal
    };
    const std::vector<Case> cases{
        {"no line end in many reads", exact + std::string(5 * BufferSize, 'y'), 1},
        {"no line end, one byte over", exact + std::string(11, 'y'), 1},
        {"an ended line one byte over", exact + std::string(10, 'y') + "\n" + exact, 1},
        {"the first line", std::string(BufferSize + 1, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(QStringLiteral("long.txt"));
        SeedFile(path, c.Before);
        RecordingCheck check;
        check.Longest = 10;
        TextFile file;
        EXPECT_EQ(Message([&] { file.ContinueNative(QFile::encodeName(path), check); }), "too long");
        EXPECT_EQ(check.Lines.size(), c.Lines);
        ASSERT_TRUE(check.TooLong.has_value());
        EXPECT_EQ(*check.TooLong, c.Before.substr(c.Lines * exact.size(), 11));
        EXPECT_FALSE(check.Torn.has_value());
        EXPECT_EQ(Content(path), c.Before);
    }
}

TEST_F(TextFileTest, ContinueCreatesAMissingFileAndKeepsTheLock)
{
    const QString path = Path("new.txt");
    RecordingCheck check;
    TextFile file;
    file.ContinueNative(QFile::encodeName(path), check);
    EXPECT_EQ(check.Torn, "");
    EXPECT_TRUE(check.Lines.empty());
    file.WriteLine("first");
    file.Flush();

    // While continued the file is locked against both ways of opening it.
    TextFile second;
    RecordingCheck secondCheck;
    EXPECT_EQ(Message([&] { second.Rewrite(path); }), "File access denied");
    EXPECT_EQ(Message([&] { second.ContinueNative(QFile::encodeName(path), secondCheck); }), "File access denied");
    EXPECT_TRUE(secondCheck.Lines.empty());
    file.Close();
    EXPECT_EQ(Content(path), "first\r\n");
}

TEST_F(TextFileTest, ARefusedFileIsClosedUnchanged)
{
    const std::string before = "one\r\ntwo\r\ntor";
    struct Case {
        const char* Name;
        std::size_t RefuseAtLine;
        bool RefuseAtEnd;
    };
    for (const Case& c : {Case{"at a line", 2, false}, Case{"at the end", 0, true}}) {
        SCOPED_TRACE(c.Name);
        const QString path = Path("refused.txt");
        {
            QFile seed(path);
            ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
            seed.write(before.data(), static_cast<qint64>(before.size()));
        }
        RecordingCheck check;
        check.RefuseAtLine = c.RefuseAtLine;
        check.RefuseAtEnd = c.RefuseAtEnd;
        TextFile file;
        EXPECT_NE(Message([&] { file.ContinueNative(QFile::encodeName(path), check); }), "(no error)");
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Content(path), before);
        // The refusal let go of the lock.
        TextFile next;
        next.Rewrite(path);
        next.Close();
        EXPECT_EQ(Content(path), "");
    }
}

TEST_F(TextFileTest, NativeNameKeepsItsBytes)
{
    // Not valid UTF-8: decoded as text it would name another file.
    const QByteArray folder = QFile::encodeName(Folder.path());
    const QByteArray name = folder + "/a\xff"
                                     "b.txt";
    TextFile file;
    file.RewriteNative(name);
    file.WriteLine("raw");
    file.Close();
    std::vector<std::string> entries;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                entries.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // The folder's own removal cannot name this file.
    ::unlink(name.constData());
    EXPECT_EQ(entries, std::vector<std::string>{"a\xff"
                                                "b.txt"});
}

TEST_F(TextFileTest, EachWriteStaysWithinAPageOrCarriesTheOneLineCrossingIt)
{
    // The system copies a write a page at a time, and a killed process stops
    // between two pages. So each write ends at a line end and stays within
    // the page where it starts, or is a single line crossing the page's end:
    // a kill then tears no line that lies within a page. A socket of packets
    // keeps each write apart, counted from the first byte.
    constexpr std::size_t Page = 4096;
    struct Case {
        const char* Name;
        std::vector<std::size_t> Lengths;  // of the lines in turn, with their line ends
    };
    const Case cases[] = {
        {"ShortLines", {10}},
        {"MixedLines", {3, 17, 120, 9, 1}},
        {"LinesOfAboutAPage", {Page - 1, Page, Page + 1}},
        {"LinesOfSeveralPages", {3 * Page + 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        std::vector<std::string> writes;
        std::thread reader([&] {
            std::string packet(1 << 20, '\0');
            for (ssize_t n; (n = ::recv(ends[1], packet.data(), packet.size(), 0)) > 0;)
                writes.push_back(packet.substr(0, static_cast<std::size_t>(n)));
        });
        std::string expected;
        TextFile file;
        file.AttachDescriptor(ends[0]);
        for (std::size_t i = 0; expected.size() < 3 * BufferSize; ++i) {
            std::string line(c.Lengths[i % c.Lengths.size()] - 1, static_cast<char>('a' + i % 26));
            line += '\n';
            file.Write(line);
            expected += line;
        }
        file.Close();
        ::shutdown(ends[0], SHUT_WR);
        reader.join();
        ::close(ends[0]);
        ::close(ends[1]);

        std::string joined;
        std::vector<std::string> wrong;
        for (const std::string& write : writes) {
            const std::size_t at = joined.size();
            const bool withinPage = at / Page == (at + write.size() - 1) / Page;
            const bool oneLine = write.find('\n') == write.size() - 1;
            if (write.back() != '\n' || (!withinPage && !oneLine))
                wrong.push_back(std::to_string(write.size()) + " bytes at " + std::to_string(at));
            joined += write;
        }
        EXPECT_EQ(wrong, std::vector<std::string>{});
        EXPECT_EQ(joined, expected);
    }
}

}  // namespace
}  // namespace velmar
