// Fuzz target: arbitrary bytes searched as an entry's unpacked bytes. The first byte picks the
// pattern and its kind; the rest is the entry. Lines found with a fixed pattern must be exactly
// those a plain split of the bytes at line feeds finds, numbered alike, without their CR.
#include "document/EntrySearch.h"
#include "fuzz/FuzzInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 8> kPatterns{"a",    "Ab", "",   "\r",
                                                    "x\ty", "^a", "b$", "[[:alpha:]]+ *= *[0-9]"};

// Lines of `bytes` that hold `needle` (ASCII case folded when `ignoreCase`), as the search numbers them.
std::vector<FoundLine> NaiveFixed(std::string_view bytes, std::string needle, bool ignoreCase) {
    const auto fold = [ignoreCase](std::string text) {
        if (ignoreCase)
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    needle = fold(needle);
    std::vector<FoundLine> lines;
    std::uint64_t number = 1;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line(bytes.substr(start, end - start));
        if (end < bytes.size() && !line.empty() && line.back() == '\r') line.pop_back();
        if (fold(line).find(needle) != std::string::npos) lines.push_back({number, line});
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
    if (pattern.fixed && !outcome.linesCut) {
        const std::vector<FoundLine> expected = NaiveFixed(bytes, pattern.text, pattern.ignoreCase);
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
