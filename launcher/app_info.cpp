// Reading the company and product names from the engine's "app.info".
#include "app_info.h"

#include "executable_base_name.h"
#include "owned_handles.h"
#include "text_encoding.h"

#include <share.h>

namespace {

std::string TrimLineEnd(std::string line)
{
    line.erase(line.find_last_not_of(" \t\r\n") + 1);
    return line;
}

} // namespace

std::string GetAppInfoPath()
{
    const std::wstring modulePath = GetModulePath();
    const size_t lastSlash = modulePath.rfind(L'\\');
    const std::wstring folder = lastSlash == std::wstring::npos ? std::wstring() : modulePath.substr(0, lastSlash);
    const std::wstring path = folder + L"\\" + ExecutableBaseName(modulePath) + L"_Data\\app.info";
    return WideToUtf8(path.c_str());
}

std::vector<std::string> ReadTextLines(const std::string& path)
{
    std::vector<std::string> lines;
    // Text mode: CR LF arrives as LF.
    const UniqueStream file(_wfsopen(Utf8ToWide(path).c_str(), L"rt", _SH_DENYNO));
    if (!file)
        return lines;
    std::string line;
    for (int c = fgetc(file.get()); c != EOF; c = fgetc(file.get())) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        lines.push_back(TrimLineEnd(line));
        line.clear();
    }
    // A last line without a line end counts; the empty piece after a final line end does not.
    if (!line.empty())
        lines.push_back(TrimLineEnd(line));
    return lines;
}

bool ReadAppInfoNames(std::string& company, std::string& product)
{
    const std::vector<std::string> lines = ReadTextLines(GetAppInfoPath());
    if (!lines.empty())
        company = lines[0];
    if (lines.size() >= 2)
        product = lines[1];
    return lines.size() >= 2;
}
