// Reading small files and JSON documents for the stand-in framework.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vpk {

// Files above this size are refused: manifests, feeds and release records are small.
inline constexpr uintmax_t kMaxSmallFileSize = 1 << 20;

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::string& error);
std::optional<nlohmann::json> ParseJsonText(const std::string& text, std::string& error);
std::optional<nlohmann::json> ReadJsonFile(const std::filesystem::path& file, std::string& error);

}
