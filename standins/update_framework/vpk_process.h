// Starting programs with an argument list, quoted the way CommandLineToArgvW splits it again.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "vpk_handles.h"

namespace vpk {

std::wstring QuoteArgument(const std::wstring& argument);
// The program path comes first on the new command line; null when the start failed.
UniqueHandle StartProcess(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
                          const std::filesystem::path& working_folder);
std::filesystem::path RunningExecutable();

}
