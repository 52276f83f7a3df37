// Fuzz target: arbitrary bytes searched as an entry's unpacked bytes. The first byte picks the
// pattern and its kind; the rest is the entry. Lines found must be exactly those a plain split of
// the bytes at line feeds finds, numbered alike, without their CR, the pattern tried on each line
// alone (regexec for a regular expression).
#include "document/EntrySearch.h"
#include "fuzz/FuzzInput.h"

#include <locale.h>
#include <regex.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 12> kPatterns{"a",      "Ab",       "",    "\r",
                                                     "x\ty",   "^a",       "b$",  "[[:alpha:]]+ *= *[0-9]",
                                                     "ab+\\.", "(a|b)Ab$", "a\r", "[[:space:]]a"};

// Whether the line holds a match of the extended regular expression, in the "C" locale.
bool LineMatchesRegex(const std::string& line, const std::string& pattern, bool ignoreCase) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    regex_t regex{};
    bool matched = false;
    if (regcomp(&regex, pattern.c_str(), REG_EXTENDED | (ignoreCase ? REG_ICASE : 0)) == 0) {
        regmatch_t match{};
        match.rm_eo = static_cast<regoff_t>(line.size());
        matched = regexec(&regex, line.data(), 1, &match, REG_STARTEND) == 0;
        regfree(&regex);
    }
    uselocale(previous);
    return matched;
}

// Lines of `bytes` that hold `needle` (ASCII case folded when `ignoreCase`), as the search numbers
// them; or, unless `fixed`, that match it as a regular expression.
std::vector<FoundLine> NaiveLines(std::string_view bytes, std::string needle, bool ignoreCase, bool fixed) {
    const auto fold = [ignoreCase](std::string text) {
        if (ignoreCase)
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string original = needle;
    needle = fold(needle);
    std::vector<FoundLine> lines;
    std::uint64_t number = 1;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line(bytes.substr(start, end - start));
        if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
        if (fixed ? fold(line).find(needle) != std::string::npos
                  : LineMatchesRegex(line, original, ignoreCase))
            lines.push_back({number, line});
        ++number;
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    SearchPattern pattern{std::string(kPatterns[choice % kPatterns.size()]), (choice & 0x10) != 0,
                          (choice & 0x20) != 0};
    const bool typeIsText = (choice & 0x40) != 0;
    std::unique_ptr<LineMatcher> matcher = LineMatcher::Compile(pattern, nullptr);
    Require(matcher != nullptr);
    std::vector<FoundLine> lines;
    const EntrySearchOutcome outcome = SearchBytes(bytes, typeIsText, *matcher, lines);
    Require(outcome.lineCount == lines.size());
    Require(!outcome.binaryMatch || lines.empty());
    Require(!outcome.readFailed);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Require(lines[i].text.find('\n') == std::string::npos);
        Require(i == 0 || lines[i].number > lines[i - 1].number || outcome.linesCut);
    }
    if (!outcome.linesCut) {
        const std::vector<FoundLine> expected =
            NaiveLines(bytes, pattern.text, pattern.ignoreCase, pattern.fixed);
        const bool binary = !typeIsText && !HoldsOnlyTextBytes({data + 1, size - 1});
        if (binary) {
            Require(outcome.binaryMatch == !expected.empty());
        } else {
            Require(lines.size() == expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                Require(lines[i].number == expected[i].number && lines[i].text == expected[i].text);
        }
    }
    return 0;
}
