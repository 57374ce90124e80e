// Reads small files whole and parses JSON without exceptions.
#include "vpk_json.h"

#include <fstream>
#include <iterator>

namespace vpk {

std::optional<nlohmann::json> ParseJsonText(const std::string& text, std::string& error)
{
    // With exceptions off, bad input yields a discarded value instead of throwing. The null
    // callback skips per-value filtering.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    return document;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::string& error)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // The size is checked before reading, so an oversized file is never loaded. A missing file
    // gets the same message.
    if (ec || size > kMaxSmallFileSize) {
        error = "cannot read " + file.u8string();
        return std::nullopt;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) {
        error = "cannot open " + file.u8string();
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

std::optional<nlohmann::json> ReadJsonFile(const std::filesystem::path& file, std::string& error)
{
    const std::optional<std::string> text = ReadSmallFile(file, error);
    if (!text)
        return std::nullopt;
    std::optional<nlohmann::json> document = ParseJsonText(*text, error);
    // Only parse errors get the path as a prefix, giving for example
    // "C:\app\current\vpk-manifest.json is not valid JSON". Read errors already name the file.
    if (!document)
        error = file.u8string() + " is " + error;
    return document;
}

}
