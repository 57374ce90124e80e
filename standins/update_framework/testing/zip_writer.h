// Writes small zip archives with deflated entries for the tests' packages.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct ZipMember {
    std::string name; // "/" between folders
    std::string content;
};

void WriteZip(const std::filesystem::path& archive, const std::vector<ZipMember>& members);
