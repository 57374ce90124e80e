// Log backup and "-uniquelogs" rework on real files, each case in a fresh current folder.
#include "command_line_rework.h"
#include "command_line_split.h"
#include "text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each case runs with the process's current folder moved to a new temporary folder, which is
// removed again afterwards.
class CommandLineRework : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The starting folder is saved first so that LeaveFolder can return to it before deleting
        // the case's folder.
        previousFolder_ = fs::current_path();
        UseFreshFolder();
    }
    void TearDown() override { LeaveFolder(); }

    // Every case runs in an empty current folder of its own: the backup and "UniqueLogs" land there.
    void UseFreshFolder()
    {
        // The counter is shared by every case in the process; with the process id it gives names
        // like "kelm-cmdline-4242-3", so parallel test runs and repeated calls within one case
        // never share a folder.
        static int counter = 0;
        // Any folder from an earlier call is left and removed first, so each table entry starts
        // empty.
        LeaveFolder();
        folder_ = fs::temp_directory_path()
                  / ("kelm-cmdline-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }

    static void WriteFile(const fs::path& path, const std::string& content)
    {
        // fs::absolute gives a bare name such as "engine.log" a real parent to create; its
        // relative parent would be empty.
        fs::create_directories(fs::absolute(path).parent_path());
        // Binary mode writes the content byte for byte, with no newline translation.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every file under the current folder, by the name it has on disk.
    static std::set<std::wstring> Files()
    {
        std::set<std::wstring> files;
        // Only regular files are listed, so folders a case creates do not count, and names are
        // relative, such as "logs\prev.engine.log", to match the tables.
        for (const auto& entry : fs::recursive_directory_iterator("."))
            if (entry.is_regular_file())
                files.insert(entry.path().lexically_relative(".").wstring());
        return files;
    }

private:
    void LeaveFolder()
    {
        // The first SetUp has no folder to leave yet.
        if (folder_.empty())
            return;
        // The process must step out of the folder before remove_all can delete it.
        fs::current_path(previousFolder_);
        // Cleanup errors are swallowed so that a leftover file cannot throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        folder_.clear();
    }

    fs::path previousFolder_;
    fs::path folder_;
};

std::wstring LineOfLength(std::wstring start, size_t units)
{
    // The start is padded with 'x' up to the length: LineOfLength(L"-uniquelogs ", 20) gives the
    // 12 units of the start followed by 8 'x'.
    start.resize(units, L'x');
    return start;
}

// The system's own split of an argument line: CommandLineToArgvW after a program name.
std::vector<std::wstring> SystemSplit(const std::wstring& arguments)
{
    int count = 0;
    // A program name is put first because CommandLineToArgvW splits the first token by
    // program-name rules and reads an empty line as a request for the running program's path;
    // entry 0 is then skipped.
    wchar_t** split = CommandLineToArgvW((L"kelm " + arguments).c_str(), &count);
    std::vector<std::wstring> result;
    // A failed split gives an empty list.
    for (int i = 1; split != nullptr && i < count; ++i)
        result.push_back(split[i]);
    LocalFree(split);
    return result;
}

TEST(SplitArguments, SplitsAsTheSystemAndKnowsWhereEachArgumentLies)
{
    // The lines cover blanks and tabs, backslashes before quotes, doubled quotes, an unclosed
    // quote and non-ASCII text.
    const wchar_t* const lines[] = {
        L"",
        L"  \t ",
        L"-a  b\tc ",
        L"\"kelm://open/x y\" -keep",
        L"a\"b c\"d e",
        L"\\\\server\\share \\\"quoted\\\" \\\\\"x y\"",
        L"\"\" \"\"\" \"\"\"\" \"a\"\"b\"",
        L"\"unterminated quote -x",
        L"kelm://a?b=1&c=\u00c5 -logfile \"My Logs\\a.log\"",
    };
    for (const wchar_t* line : lines) {
        SCOPED_TRACE(WideToUtf8(line));
        const std::vector<SplitArgument> split = SplitArguments(line);
        std::vector<std::wstring> texts;
        for (const SplitArgument& argument : split) {
            texts.push_back(argument.text);
            // Each argument's own units, split alone, give the same argument.
            const std::wstring units = std::wstring(line).substr(argument.begin, argument.end - argument.begin);
            // Splitting the units between begin and end on their own must give exactly that one
            // argument, which checks the recorded positions as well as the text.
            EXPECT_EQ(SystemSplit(units), std::vector<std::wstring>{argument.text}) << WideToUtf8(units.c_str());
        }
        // The whole sequence of texts must equal the system's split of the full line.
        EXPECT_EQ(texts, SystemSplit(line));
    }
}

struct BackupCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* log;  // the engine log that exists before the launch
    const wchar_t* copy; // the file expected to appear, as named on disk, or null for none
};

TEST_F(CommandLineRework, BackupCopiesTheNamedLogToItsPrevName)
{
    const BackupCase cases[] = {
        // The copy's own name comes from the lower-cased path; the existing folder keeps its name.
        {"option and path in any case", L"-x -LoGfIlE Logs\\Player.log -y", L"Logs\\Player.log",
         L"Logs\\prev.player.log"},
        {"forward slash", L"-logfile logs/engine.log", L"logs\\engine.log", L"logs\\prev.engine.log"},
        {"a slash wins over a later backslash", L"-logfile logs/sub\\x.log", L"logs\\sub\\x.log",
         L"logs\\prev.sub\\x.log"},
        {"no separator: current folder", L"-logfile\tengine.log", L"engine.log", L"prev.engine.log"},
        {"only the first option counts", L"-logfile a.log -logfile b.log", L"a.log", L"prev.a.log"},
        {"option last", L"-x -logfile", L"engine.log", nullptr},
        {"only blanks after the option", L"-logfile \t ", L"engine.log", nullptr},
        {"quoted path with a blank", L"-logfile \"My Logs\\engine.log\" -x", L"My Logs\\engine.log",
         L"My Logs\\prev.engine.log"},
        {"quoted path without its closing quote", L"-logfile \"My Logs\\engine.log", L"My Logs\\engine.log",
         L"My Logs\\prev.engine.log"},
        // The path is the next argument as Windows splits it, wherever its quotes stand.
        {"quotes around the folder only", L"-logfile \"My Logs\"\\engine.log -x", L"My Logs\\engine.log",
         L"My Logs\\prev.engine.log"},
        {"quotes inside the path", L"-logfile ./\"My Logs\"/engine.log -x", L"My Logs\\engine.log",
         L"My Logs\\prev.engine.log"},
        {"quotes at the end only", L"-logfile a\"b c\" -x", L"ab c", L"prev.ab c"},
        {"a no-break space is part of the path", L"-logfile \u00a0engine.log", L"\u00a0engine.log",
         L"prev.\u00a0engine.log"},
        {"a line break is part of the path", L"-logfile engine.log\n-x", L"engine.log", nullptr},
        {"no option", L"-x engine.log", L"engine.log", nullptr},
        {"option inside a deep link", L"kelm://open?-logfile engine.log", L"engine.log", nullptr},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshFolder();
        WriteFile(c.log, "previous engine log");
        // Where the copy's folder differs from the log's, as "logs\prev.sub" does for the slash
        // case, it is made here so that the copy has somewhere to land.
        if (c.copy != nullptr && fs::path(c.copy).has_parent_path())
            fs::create_directories(fs::path(c.copy).parent_path());
        // The files before the backup, so that the check after it sees exactly what was added.
        const std::set<std::wstring> before = Files();

        BackupPreviousLogFile(c.arguments);

        std::set<std::wstring> expected = before;
        if (c.copy != nullptr) {
            expected.insert(c.copy);
            EXPECT_EQ(ReadFile(c.copy), "previous engine log");
        }
        // The only difference allowed is the one expected copy, or no file at all when the case
        // expects none.
        EXPECT_EQ(Files(), expected);
    }
}

TEST_F(CommandLineRework, BackupOverwritesAnOlderCopy)
{
    WriteFile("engine.log", "new");
    WriteFile("prev.engine.log", "old");
    BackupPreviousLogFile(L"-logfile engine.log");
    // The existing "prev.engine.log" is replaced by the current log's content, not kept.
    EXPECT_EQ(ReadFile("prev.engine.log"), "new");
}

TEST_F(CommandLineRework, BackupLeavesLinesTooLongForItsBufferAlone)
{
    WriteFile("engine.log", "log");
    // Neither 8192 nor 100000 units yields a copy, while 8191 units just below does, which pins
    // the longest line handled at 8191.
    for (size_t units : {8192u, 100000u}) {
        BackupPreviousLogFile(LineOfLength(L"-logfile engine.log ", units).c_str());
        EXPECT_FALSE(fs::exists("prev.engine.log")) << units;
    }
    BackupPreviousLogFile(LineOfLength(L"-logfile engine.log ", 8191).c_str());
    EXPECT_TRUE(fs::exists("prev.engine.log"));
}

TEST_F(CommandLineRework, BackupSkipsANameTooLongForItsBuffer)
{
    // ".\" steps lengthen the name without lengthening the path the system resolves.
    std::wstring steps;
    // The 504 steps add 1008 units, so the backup name is 1008 + 5 ("prev.") + 10 ("engine.log") =
    // 1023 units, and 1024 with "engine1.log".
    for (int i = 0; i < 504; ++i)
        steps += L".\\";
    WriteFile("engine.log", "log");
    WriteFile("engine1.log", "log");
    BackupPreviousLogFile((L"-logfile " + steps + L"engine.log").c_str());   // backup name of 1023 units
    BackupPreviousLogFile((L"-logfile " + steps + L"engine1.log").c_str());  // 1024: no room for the terminator
    // Only the backup whose name fits appears.
    EXPECT_EQ(Files(), (std::set<std::wstring>{L"engine.log", L"engine1.log", L"prev.engine.log"}));
}

// The appended part: " -logFile UniqueLogs/T_I_log.txt -logId:I -launchUtc:T".
const std::wregex kAppended(LR"( -logFile UniqueLogs/(\d{14})_([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-)"
                            LR"([0-9a-f]{12})_log\.txt -logId:\2 -launchUtc:\1$)");
// The appended length is 10 (" -logFile ") + 11 ("UniqueLogs/") + 14 + 1 + 36 + 8 ("_log.txt") + 8
// (" -logId:") + 36 + 12 (" -launchUtc:") + 14 = 150 units.
constexpr size_t kAppendedLength = 150;

std::wstring UtcNow()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    // Fourteen digits and a terminator.
    wchar_t text[15];
    // The fixed-width year-to-second digits compare as text in time order, which the bounds checks
    // below rely on.
    swprintf(text, 15, L"%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    return text;
}

struct ReworkCase {
    const char* name;
    const wchar_t* arguments;
    const wchar_t* kept; // the line before the appended part, or null when nothing is reworked
};

TEST_F(CommandLineRework, UniqueLogsReplacesTheLogArgumentsAndKeepsEverythingElse)
{
    const ReworkCase cases[] = {
        {"option alone", L"-uniquelogs", L"-uniquelogs"},
        {"pair removed, other arguments keep their case",
         L"Kelm://Open?Id=AbC -UniqueLogs -LogFile Logs\\Player.log -Screen-Width 1920",
         L"Kelm://Open?Id=AbC -UniqueLogs  -Screen-Width 1920"},
        {"option inside another argument", L"--no-UNIQUELOGS", nullptr},
        {"log option inside a deep link stays", L"-uniquelogs \"kelm://x -logfile a.log\"",
         L"-uniquelogs \"kelm://x -logfile a.log\""},
        {"log option without a path goes alone", L"-uniquelogs -X -LogFile", L"-uniquelogs -X "},
        {"log option followed by blanks only", L"-uniquelogs -logfile \t ", L"-uniquelogs  \t "},
        {"quoted path removed whole", L"-uniquelogs -logfile \"My Logs\\a.log\" -x", L"-uniquelogs  -x"},
        {"quoted path without its closing quote", L"-uniquelogs -x -logfile \"My Logs\\a.log", L"-uniquelogs -x "},
        {"quotes around the folder only", L"-uniquelogs -logfile \"My Logs\"\\a.log -x", L"-uniquelogs  -x"},
        {"quotes inside the path", L"-uniquelogs -logfile C:/\"My Logs\"/a.log -x", L"-uniquelogs  -x"},
        {"quotes at the end only", L"-uniquelogs -logfile a\"b c\" -x", L"-uniquelogs  -x"},
        {"an escaped quote inside quotes", L"-uniquelogs -logfile \"a\\\" b\" -x", L"-uniquelogs  -x"},
        {"a line break is part of the path", L"-uniquelogs -logfile a.log\n-x -y", L"-uniquelogs  -y"},
        {"no option", L"-logfile a.log -X", nullptr},
        {"empty", L"", nullptr},
    };
    for (const ReworkCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshFolder();
        // The launch time in the line must fall between these two readings.
        const std::wstring before = UtcNow();
        const std::unique_ptr<wchar_t[]> line = ApplyUniqueLogsArgs(c.arguments);
        const std::wstring after = UtcNow();
        // No rework means a null result, and the "UniqueLogs" folder must not be created either.
        if (c.kept == nullptr) {
            EXPECT_EQ(line, nullptr);
            EXPECT_FALSE(fs::exists("UniqueLogs"));
            continue;
        }
        ASSERT_NE(line, nullptr);
        const std::wstring text = line.get();
        const std::wstring kept = c.kept;
        // Everything before the appended part must match the kept text exactly, blanks included.
        ASSERT_EQ(text.substr(0, kept.size()), kept);
        std::wsmatch match;
        const std::wstring appended = text.substr(kept.size());
        // The back-references in kAppended make the id and time in the file name equal those in
        // -logId and -launchUtc.
        ASSERT_TRUE(std::regex_match(appended, match, kAppended)) << WideToUtf8(appended.c_str());
        EXPECT_GE(match[1].str(), before);
        EXPECT_LE(match[1].str(), after);
        // A rework also creates the "UniqueLogs" folder in the current folder.
        EXPECT_TRUE(fs::is_directory("UniqueLogs"));
    }
}

// What reaches the engine, as Windows splits it: the given arguments less the log option and its path, then the
// four appended ones, however the given line ends.
TEST_F(CommandLineRework, UniqueLogsAppendsArgumentsOfTheirOwnAfterAnyLine)
{
    const struct {
        const char* name;
        const wchar_t* arguments;
        std::vector<std::wstring> kept;
    } cases[] = {
        {"a batch file's quoted folder: the escaped quote leaves quotes open", L"-uniquelogs -savedir \"C:\\Saves\\\"",
         {L"-uniquelogs", L"-savedir", L"C:\\Saves\""}},
        {"open quotes hold a later log option", L"-uniquelogs -savedir \"C:\\x\\\" -logfile a.log",
         {L"-uniquelogs", L"-savedir", L"C:\\x\" -logfile a.log"}},
        {"two backslashes end open quotes", L"-uniquelogs \"C:\\My Saves\\\\", {L"-uniquelogs", L"C:\\My Saves\\\\"}},
        {"three backslashes end open quotes", L"-uniquelogs \"a b\\\\\\", {L"-uniquelogs", L"a b\\\\\\"}},
        {"a blank ends open quotes", L"-uniquelogs \"a ", {L"-uniquelogs", L"a "}},
        {"a quote alone", L"-uniquelogs \"", {L"-uniquelogs", L""}},
        {"a run of quotes leaves quotes open", L"-uniquelogs \"a\"\"\"", {L"-uniquelogs", L"a\""}},
        {"closed quotes, then a backslash", L"-uniquelogs \"x\"\\", {L"-uniquelogs", L"x\\"}},
        {"a last log option", L"-uniquelogs -x -logfile", {L"-uniquelogs", L"-x"}},
        {"a log path that leaves quotes open", L"-uniquelogs -logfile \"C:\\Logs\\", {L"-uniquelogs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshFolder();
        const std::unique_ptr<wchar_t[]> line = ApplyUniqueLogsArgs(c.arguments);
        ASSERT_NE(line, nullptr);
        const std::vector<std::wstring> split = SystemSplit(line.get());
        // The four extra arguments are -logFile, its path, -logId:… and -launchUtc:….
        ASSERT_EQ(split.size(), c.kept.size() + 4) << WideToUtf8(line.get());
        EXPECT_EQ(std::vector<std::wstring>(split.begin(), split.begin() + c.kept.size()), c.kept);
        std::wstring appended;
        for (size_t i = c.kept.size(); i < split.size(); ++i)
            appended += L" " + split[i];
        EXPECT_TRUE(std::regex_match(appended, kAppended)) << WideToUtf8(line.get());
    }
}

TEST_F(CommandLineRework, EveryLaunchGetsItsOwnId)
{
    const std::unique_ptr<wchar_t[]> first = ApplyUniqueLogsArgs(L"-uniquelogs");
    const std::unique_ptr<wchar_t[]> second = ApplyUniqueLogsArgs(L"-uniquelogs");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two launches made one after the other get different lines.
    EXPECT_NE(std::wstring(first.get()), std::wstring(second.get()));
}

TEST_F(CommandLineRework, UniqueLogsLeavesLinesTooLongForItsBufferUnchanged)
{
    // 8191 − 150 = 8041 units, plus the appended 150, gives a line of exactly 8191 units, the
    // longest accepted.
    const std::wstring longest = LineOfLength(L"-uniquelogs ", 8191 - kAppendedLength);
    const std::unique_ptr<wchar_t[]> fits = ApplyUniqueLogsArgs(longest.c_str());
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::wstring(fits.get()).size(), 8191u);
    // One unit more gives a 8192-unit result, so that line and every longer one come back null.
    for (size_t units : {8191 - kAppendedLength + 1, size_t{8191}, size_t{8192}, size_t{100000}})
        EXPECT_EQ(ApplyUniqueLogsArgs(LineOfLength(L"-uniquelogs ", units).c_str()), nullptr) << units;
}

} // namespace
