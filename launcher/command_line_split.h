// Argument text split as Windows splits a command line, each argument with its place in the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct SplitArgument {
    size_t begin; // the argument's units in the text, quotes and escapes included
    size_t end;
    std::wstring text; // the argument as a program receives it
    bool unclosed = false; // the text ended inside this argument's quotes
};

// The arguments of text that follows the program name, split as CommandLineToArgvW splits them: blanks and
// tabs outside quotes separate, quotes group, backslashes escape only quotes.
std::vector<SplitArgument> SplitArguments(std::wstring_view text);
