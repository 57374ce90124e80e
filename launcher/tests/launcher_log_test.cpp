// The launcher log on the real file system of the test prefix, in this process and in real launches.
#include "app_info.h"
#include "child_process.h"
#include "executable_base_name.h"
#include "launcher_log.h"
#include "log_files.h"
#include "owned_handles.h"
#include "text_encoding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <regex>

namespace {

// Company line written into every app.info of these tests, so all their log folders sit under one
// company folder below LocalAppDataLow, one product folder each.
const std::wstring kTestCompany = L"Kelm Tests";

// The engine's "app.info" beside a program of the test folder, removed again at the end of each test.
class AppInfoFixture : public testing::Test {
protected:
    // Remembers the path it wrote so that RemoveAppInfo and TearDown can delete it; a second call
    // overwrites the remembered path, so only the last app.info written is removed at the end.
    void WriteAppInfo(const std::wstring& program, const std::string& bytes)
    {
        m_path = TestProgramFolder() + L"\\" + program + L"_Data\\app.info";
        WriteFileBytes(m_path, bytes);
    }
    void RemoveAppInfo()
    {
        // Does nothing before the first WriteAppInfo; the path is kept after deleting, so a second
        // call only repeats a DeleteFileW whose failure is ignored.
        if (!m_path.empty())
            DeleteFileW(m_path.c_str());
    }
    void TearDown() override { RemoveAppInfo(); }

private:
    std::wstring m_path;
};

// Same layout as the launcher's timestamps, YYYYMMDD-HHMMSS-mmm, 19 characters; zero padding keeps
// every field at fixed width, so comparing two such strings compares the times (month 3 becomes
// "03", 47 ms becomes "047").
std::string LocalTimestamp(const SYSTEMTIME& time)
{
    char text[32];
    snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u-%03u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
             time.wSecond, time.wMilliseconds);
    return text;
}

} // namespace

TEST(ExecutableBaseName, FileNameWithoutFolderAndLastExtension)
{
    // Only a backslash separates folders and only the text after the last dot of the name is
    // dropped: the dot in "Games.v2" is left alone, a forward slash stays part of the name, and
    // ".exe" alone leaves nothing.
    const std::map<std::wstring, std::wstring> cases = {
        {L"D:\\Games\\kelm.exe", L"kelm"},
        {L"D:\\Games.v2\\kelm", L"kelm"},
        {L"D:\\Games\\kelm.beta.exe", L"kelm.beta"},
        {L"kelm.exe", L"kelm"},
        {L"D:\\Games/kelm.exe", L"Games/kelm"},
        {L"D:\\Games\\.exe", L""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ExecutableBaseName(path), expected) << path;
}

// This program runs as launcher_log_tests, so its data folder is launcher_log_tests_Data beside
// it.
TEST(AppInfo, PathIsBesideTheExecutableInItsDataFolder)
{
    EXPECT_EQ(Utf8ToWide(GetAppInfoPath()), TestProgramFolder() + L"\\launcher_log_tests_Data\\app.info");
}

TEST(AppInfo, ReadTextLinesTrimsOnlyLineEndsAndKeepsEmptyLines)
{
    const std::wstring path = TestProgramFolder() + L"\\launcher_log_tests_lines.txt";
    // Trailing spaces, tabs and CRs are trimmed, leading whitespace and a CR inside a line are
    // kept, a last line without an end still counts, a final newline adds no empty line while a
    // blank line before it does, a blank-only line becomes empty, and leading bytes are never
    // stripped.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"", {}},
        {"Acme\r\nGame\r\n", {"Acme", "Game"}},
        {"Acme  \nGame\t\r\r\n", {"Acme", "Game"}},
        {"  lead\tin\n", {"  lead\tin"}},
        {"\nGame\n", {"", "Game"}},
        {"one\n\n", {"one", ""}},
        {"last line without end", {"last line without end"}},
        {"   ", {""}},
        {"inner\rCR\n", {"inner\rCR"}},
        {"\xEF\xBB\xBF" "Acme\n", {"\xEF\xBB\xBF" "Acme"}},
    };
    for (const auto& [bytes, lines] : cases) {
        // The same file is rewritten for each case.
        WriteFileBytes(path, bytes);
        EXPECT_EQ(ReadTextLines(WideToUtf8(path.c_str())), lines) << bytes;
    }
    DeleteFileW(path.c_str());
    // A file that does not exist reads as no lines, like an empty one.
    EXPECT_TRUE(ReadTextLines(WideToUtf8(path.c_str())).empty());
}

TEST_F(AppInfoFixture, LogFolderComesFromAppInfoOrTheDefaults)
{
    struct Case {
        const char* appInfo; // nullptr: no file
        const wchar_t* folderBelowLocalLow;
        bool hasTwoLines;
    };
    // No app.info gives the default company and product; one line replaces only the company; a
    // second line replaces the product and a third is ignored; an empty first line gives an empty
    // company, so two backslashes meet in the path; leading bytes stay in the company name.
    const Case cases[] = {
        {nullptr, L"\\Palisade Works\\kelm\\LauncherLogs", false},
        {"Acme\n", L"\\Acme\\kelm\\LauncherLogs", false},
        {"Acme  \r\nGame\t\r\nThird line\r\n", L"\\Acme\\Game\\LauncherLogs", true},
        {"\n", L"\\\\kelm\\LauncherLogs", false},
        {"\xEF\xBB\xBF" "Acme\r\nGame\r\n", L"\\\xFEFF" L"Acme\\Game\\LauncherLogs", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appInfo ? c.appInfo : "(no app.info)");
        if (c.appInfo)
            WriteAppInfo(L"launcher_log_tests", c.appInfo);
        else
            RemoveAppInfo();
        std::string company = "company";
        std::string product = "product";
        // True only when both a company and a product line were read.
        EXPECT_EQ(ReadAppInfoNames(company, product), c.hasTwoLines);

        // Building the path also creates its folder chain, which the last check of the loop looks
        // for.
        const std::wstring path = Utf8ToWide(BuildLauncherLogPath());
        const std::wstring folder = LocalAppDataLow() + c.folderBelowLocalLow;
        // Stops the case on a wrong folder, since the file name below is cut at the folder's
        // length.
        ASSERT_EQ(path.substr(0, folder.size() + 1), folder + L"\\");
        const std::string fileName = WideToUtf8(path.substr(folder.size() + 1).c_str());
        // The file name always ends in -kelm-launcher.log, whatever product app.info names.
        EXPECT_TRUE(std::regex_match(fileName, std::regex(R"(\d{8}-\d{6}-\d{3}-kelm-launcher\.log)"))) << fileName;
        EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "folder chain created";
    }
}

TEST_F(AppInfoFixture, OpenLogLetsOthersReadButNotWrite)
{
    WriteAppInfo(L"launcher_log_tests", "Kelm Tests\nShareMode\n");
    const std::wstring folder = LauncherLogsFolder(kTestCompany, L"ShareMode");
    // Emptied first, so the one file found afterwards is the one this OpenLauncherLog created.
    DeleteFilesIn(folder);
    OpenLauncherLog();
    const std::vector<std::wstring> files = FileNamesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::wstring path = folder + L"\\" + files[0];
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The launcher's own handle lets a reader in, but refuses a writer with a sharing violation
    // even when that writer shares everything itself.
    EXPECT_TRUE(OwnHandle(CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_FALSE(OwnHandle(CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The file is removed while the launcher holds it, leaving the folder empty.
    DeleteLauncherLog();
    EXPECT_TRUE(FileNamesIn(folder).empty());
}

TEST(LogTimestamp, IsTheLocalTimeToTheMillisecond)
{
    SYSTEMTIME before;
    GetLocalTime(&before);
    // Bracketed by two local clock readings; both bounds are inclusive because the clock may not
    // move between them.
    const std::string timestamp = FormatLogTimestamp();
    SYSTEMTIME after;
    GetLocalTime(&after);
    // 8 date digits, 6 time digits, 3 millisecond digits and 2 dashes.
    EXPECT_EQ(timestamp.size(), 19u);
    EXPECT_LE(LocalTimestamp(before), timestamp);
    EXPECT_GE(LocalTimestamp(after), timestamp);
}

// Real launches of the probe program, each with a log folder of its own.
class LauncherLogLaunch : public AppInfoFixture {
protected:
    void SetUp() override
    {
        // The product is the running test's name, so each test of this fixture logs into a folder
        // of its own.
        const std::wstring product = Utf8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name());
        // Written beside the probe rather than this program, so only the probe's launches read
        // these names.
        WriteAppInfo(L"launcher_log_probe", WideToUtf8((kTestCompany + L"\n" + product + L"\n").c_str()));
        m_folder = LauncherLogsFolder(kTestCompany, product);
        // Clears logs that an earlier run of the same test left behind.
        DeleteFilesIn(m_folder);
    }
    ExitCode RunProbe(const std::wstring& arguments) { return RunToEnd(TestProgramFolder() + L"\\launcher_log_probe.exe", arguments); }
    std::vector<std::wstring> LogFiles() const { return FileNamesIn(m_folder); }
    std::string OnlyLogText() const
    {
        // Records a failure unless exactly one log exists, yet still returns the first file's text
        // when there are several, and empty text when there is none.
        const std::vector<std::wstring> files = LogFiles();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : ReadFileBytes(m_folder + L"\\" + files[0]);
    }

    std::wstring m_folder;
};

TEST_F(LauncherLogLaunch, HeaderAndRecordsAreWrittenByteForByteWithCrLf)
{
    // Each record is given as category, level, text: a quoted path with escaped quotes inside, a
    // text with an embedded newline, a non-ASCII text and an empty text.
    ASSERT_EQ(RunProbe(L"records common info \"\\\"C:\\Games\\kelm.exe\\\" kelm://join\" "
                       L"velopack warn \"first line\nsecond line\" "
                       L"winipc info \"Gr\u00fc\u00dfe \u2713\" "
                       L"common info \"\""),
              0u);
    const std::vector<std::wstring> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = ReadFileBytes(m_folder + L"\\" + files[0]);

    // The log opens with an empty line and the session header; an embedded LF becomes CR LF with
    // no prefix on the continuation line, non-ASCII text is written in UTF-8, and an empty text
    // still keeps the space after its prefix.
    EXPECT_EQ(MaskTimestamps(text), "\r\n"
                                    "==== session TS ====\r\n"
                                    "[info][TS][common] \"C:\\Games\\kelm.exe\" kelm://join\r\n"
                                    "[warn][TS][velopack] first line\r\n"
                                    "second line\r\n"
                                    "[info][TS][winipc] Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93\r\n"
                                    "[info][TS][common] \r\n");
    // Every reading of the clock is a fresh one, never earlier than the one before.
    std::vector<std::string> stamps = TimestampsIn(WideToUtf8(files[0].c_str()) + text);
    ASSERT_EQ(stamps.size(), 6u);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

TEST_F(LauncherLogLaunch, ThreadsWritingAtOnceKeepEveryRecordWholeAndInTimeOrder)
{
    const int threads = 8;
    const int records = 250;
    // The probe's arguments become "threads 8 250".
    ASSERT_EQ(RunProbe(std::to_wstring(threads).insert(0, L"threads ") + L" " + std::to_wstring(records)), 0u);
    const std::string text = OnlyLogText();

    // Lines are split at LF, so each still ends in CR; the whole line must match, so two records
    // interleaved or torn inside one line fail here.
    const std::regex record(R"(\[info\]\[(\d{8}-\d{6}-\d{3})\]\[common\] thread (\d+) record (\d+)\r)");
    std::vector<int> nextRecord(threads, 0);
    std::string previousStamp;
    // Skips the header: records start right after the 6 characters "====\r\n" that end it.
    size_t lineStart = text.find("====\r\n") + 6;
    int recordLines = 0;
    while (lineStart < text.size()) {
        const size_t lineEnd = text.find('\n', lineStart);
        // Each record, the last included, must end in a newline.
        ASSERT_NE(lineEnd, std::string::npos) << "last record cut short";
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(line, fields, record)) << line;
        // Timestamps never go back in file order, across all threads.
        EXPECT_LE(previousStamp, fields[1].str());
        previousStamp = fields[1];
        const int thread = std::stoi(fields[2]);
        ASSERT_LT(thread, threads);
        // Each thread's records appear as 0, 1, 2 and so on, none lost, repeated or reordered.
        EXPECT_EQ(std::stoi(fields[3]), nextRecord[thread]++) << line;
        ++recordLines;
        lineStart = lineEnd + 1;
    }
    // 8 threads of 250 records each make 2000 lines.
    EXPECT_EQ(recordLines, threads * records);
}

TEST_F(LauncherLogLaunch, DeleteRemovesTheFileAndLaterRecordsGoNowhere)
{
    ASSERT_EQ(RunProbe(L"delete"), 0u);
    // Only absence is checked: a record written after the delete that created a file again would
    // show up here.
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(LauncherLogLaunch, SecondOpenOfATakenNameLeavesLoggingOffAndDeletesNothing)
{
    // The probe tries for up to two minutes on a busy machine.
    Launch probe(TestProgramFolder() + L"\\launcher_log_probe.exe", L"clash");
    // Four minutes, twice the time the probe may spend trying.
    ASSERT_EQ(probe.Wait(240000), 0u) << "no open of the probe met a name it held";
    const std::vector<std::wstring> files = LogFiles();
    // Names are cut to the millisecond, so 2000 distinct names span at least two seconds.
    EXPECT_GE(files.size(), 2000u) << "the probe holds two seconds of names at least";
    for (const std::wstring& name : files)
        ASSERT_EQ(ReadFileBytes(m_folder + L"\\" + name), "") << "a held name was written to";
    // The fixture's TearDown removes only app.info, so these logs are cleared here.
    DeleteFilesIn(m_folder);
}

TEST_F(LauncherLogLaunch, ProcessEndsCleanlyWhileThreadsKeepWriting)
{
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(RunProbe(L"exit-while-writing"), 0u) << "run " << run;
    const std::vector<std::wstring> files = LogFiles();
    ASSERT_FALSE(files.empty());
    const std::string text = ReadFileBytes(m_folder + L"\\" + files.front());
    // Only the first log by name is checked for a record.
    EXPECT_NE(text.find("[info]"), std::string::npos);
    DeleteFilesIn(m_folder);
}
