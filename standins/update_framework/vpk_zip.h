// Extracting a package (a zip archive, stored or deflated entries) into a folder.
#pragma once
#include <filesystem>
#include <string>

namespace vpk {

// Refuses encrypted, zip64 and spanned archives and entry names that leave the folder.
bool ExtractZip(const std::filesystem::path& archive, const std::filesystem::path& folder, std::string& error);

}
