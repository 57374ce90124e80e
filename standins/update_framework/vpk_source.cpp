// Fetches a named file from a folder source or an HTTP source.
#include "vpk_source.h"

#include <filesystem>
#include <vector>

#include "vpk_handles.h"
#include "vpk_http.h"

namespace vpk {

namespace {

// Joins folder and name as UTF-8 paths and streams the file to the sink in 64 KiB pieces.
bool ReadFromFolder(const std::string& folder, const std::string& name, const ByteSink& sink, std::string& error)
{
    const std::filesystem::path file = std::filesystem::u8path(folder) / std::filesystem::u8path(name);
    const UniqueFile stream = OpenFile(file.c_str(), L"rb");
    if (!stream) {
        error = "cannot open " + file.u8string();
        return false;
    }
    std::vector<char> buffer(1 << 16);
    while (const size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get())) {
        // A sink that returns false ends the read; the stop is reported as an error.
        if (!sink(buffer.data(), got)) {
            error = "reading " + file.u8string() + " was stopped";
            return false;
        }
    }
    // fread returning 0 can mean either the end of the file or an error, so ferror decides which.
    if (std::ferror(stream.get())) {
        error = "cannot read " + file.u8string();
        return false;
    }
    return true;
}

}

bool FetchFromSource(const vpkc_update_source_t& source, const std::string& name, const ByteSink& sink,
                     std::string& error)
{
    if (source.kind == vpkc_update_source_t::Kind::Folder)
        return ReadFromFolder(source.location, name, sink, error);
    // Trailing slashes are trimmed first, so a base ending in "//" and a base with no slash both
    // give exactly one '/' before the name.
    std::string base = source.location;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return HttpGet(base + "/" + name, sink, error);
}

}
