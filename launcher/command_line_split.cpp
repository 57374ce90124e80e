// Argument splitting with the rules of CommandLineToArgvW, which also report where each argument lies.
#include "command_line_split.h"

namespace {

bool IsSeparator(wchar_t unit) { return unit == L' ' || unit == L'\t'; }

} // namespace

std::vector<SplitArgument> SplitArguments(std::wstring_view text)
{
    std::vector<SplitArgument> arguments;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && IsSeparator(text[at]))
            ++at;
        if (at == text.size())
            return arguments;
        SplitArgument argument{at, at, {}};
        // quotes counts the quotes of the current run: 1 inside quotes, and a third in a row is a literal one.
        int quotes = 0;
        size_t backslashes = 0;
        while (at < text.size() && !(IsSeparator(text[at]) && quotes == 0)) {
            const wchar_t unit = text[at++];
            if (unit != L'"') {
                argument.text += unit;
                backslashes = unit == L'\\' ? backslashes + 1 : 0;
                continue;
            }
            // 2n backslashes and a quote: n backslashes and a grouping quote; 2n+1: n and a literal quote.
            argument.text.resize(argument.text.size() - backslashes / 2 - backslashes % 2);
            if (backslashes % 2 == 0)
                ++quotes;
            else
                argument.text += L'"';
            backslashes = 0;
            for (; at < text.size() && text[at] == L'"'; ++at) {
                if (++quotes == 3) {
                    argument.text += L'"';
                    quotes = 0;
                }
            }
            if (quotes == 2)
                quotes = 0;
        }
        argument.end = at;
        argument.unclosed = quotes == 1;
        arguments.push_back(std::move(argument));
    }
}
