// The engine's "app.info" beside the executable: company on line 1, product on line 2.
#pragma once
#include <string>
#include <vector>

// Folder of the executable + "\" + base name + "_Data\app.info", as UTF-8.
std::string GetAppInfoPath();

// The file's lines in order, trailing spaces, tabs, CRs and LFs removed; empty when it cannot be opened.
std::vector<std::string> ReadTextLines(const std::string& path);

// Overwrites company and product from "app.info" as far as it has lines; true when it had two or more.
bool ReadAppInfoNames(std::string& company, std::string& product);
