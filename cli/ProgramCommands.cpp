// What pak says about itself: its version, the help of a command, completion scripts for the
// shells and the answer to a mistyped command. All of it is read from the parser's own table of
// commands and options, so it cannot fall behind what --help shows.
#include "cli/ToolCommands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// What the help command's run function returns when it is asked about a command that does not
// exist.
constexpr int kExitUsage = 2;

// The filter makes CLI11 go over all defined subcommands. The call without a filter gives only
// those met while parsing, which would leave the lists here short or empty.
std::vector<const CLI::App*> GetCommands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// check_name also accepts a command's aliases, so an alias counts as known. Null when nothing
// fits.
const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    const std::vector<const CLI::App*> found =
        app.get_subcommands([&name](const CLI::App* command) { return command->check_name(name); });
    return found.empty() ? nullptr : found.front();
}

std::string ListCommands(const CLI::App& app) {
    std::string list;
    for (const CLI::App* command : GetCommands(app)) list += (list.empty() ? "" : " ") + command->get_name();
    return list;
}

// Changes ASCII letters only and does not depend on the locale; bytes of UTF-8 sequences pass
// through as they are.
std::string ToLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// The command nearest to `word`, or "" when none is within two edits (and fewer edits than the
// longer of the two has letters, so that "zz" does not suggest "rm").
std::string NearestCommand(const CLI::App& app, const std::string& word) {
    const std::string typed = ToLower(word);
    std::string best;
    // Starting at 3 with a strict comparison admits distances 0 to 2. On a tie the command defined
    // first stays. "lsit" is one edit from "list", because a swap of neighbours counts as one.
    std::size_t bestDistance = 3;
    for (const CLI::App* command : GetCommands(app)) {
        const std::size_t distance = EditDistance(typed, command->get_name());
        if (distance < bestDistance && distance < std::max(typed.size(), command->get_name().size())) {
            best = command->get_name();
            bestDistance = distance;
        }
    }
    return best;
}

// Goes to standard error, so that a script reading pak's output never takes this text for a
// result.
void PrintUnknownCommand(const CLI::App& app, const std::string& word) {
    std::string text = "pak: unknown command '" + word + "'\n";
    const std::string nearest = NearestCommand(app, word);
    if (!nearest.empty()) text += "did you mean " + nearest + "?\n";
    text += "commands: " + ListCommands(app) + "\n";
    text += "Run 'pak --help' or 'pak COMMAND --help' for more.\n";
    std::fputs(text.c_str(), stderr);
}

// The option names as typed: "-l", "--long".
std::vector<std::string> GetOptionNames(const CLI::Option* option) {
    // CLI11 keeps the names without their dashes. Short names come first, so front() is a short
    // name when the option has one. A purely positional argument gives an empty list, which is why
    // callers that use front() skip positionals beforehand.
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

// A flag expects no values, so its minimum is 0. An option whose value may be left out counts as
// taking none either.
bool TakesValue(const CLI::Option* option) { return option->get_expected_min() > 0; }

// The values a check allows, from its description "TEXT:{A,B,C}"; none when it allows any.
std::vector<std::string> GetChoices(const CLI::Option* option) {
    // Relies on CLI11 adding a validator's description to the type name: "TEXT:{bash,zsh}" gives
    // "bash" and "zsh". A check described without braces gives no choices.
    const std::string type = option->get_type_name();
    const std::size_t open = type.find('{');
    const std::size_t close = type.find('}', open);
    std::vector<std::string> choices;
    if (open == std::string::npos || close == std::string::npos) return choices;
    std::string choice;
    // The loop includes the closing brace, since that is what stores the last choice.
    for (std::size_t i = open + 1; i <= close; ++i) {
        if (type[i] == ',' || type[i] == '}') {
            if (!choice.empty()) choices.push_back(choice);
            choice.clear();
        } else {
            choice += type[i];
        }
    }
    return choices;
}

std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// The bash `case` branches that complete the value after each option of `command` that takes one:
// its choices when it has a fixed set, file names otherwise.
std::string ValueBranches(const CLI::App& command, const CLI::App* shadowing = nullptr) {
    std::string branches;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional() || !TakesValue(option)) continue;
        // With `shadowing` set, options that command also defines are left out, as its own
        // branches already handle them. The first name alone decides.
        if (shadowing && shadowing->get_option_no_throw(GetOptionNames(option).front())) continue;
        const std::vector<std::string> names = GetOptionNames(option);
        const std::vector<std::string> choices = GetChoices(option);
        // Joins the names into one `case` pattern, such as "-C|--directory". Starting from front()
        // needs at least one name, which a non-positional option has.
        branches += "                " + std::accumulate(std::next(names.begin()), names.end(), names.front(),
                                                         [](std::string a, const std::string& b) {
                                                             return std::move(a) + "|" + b;
                                                         });
        // Returning with COMPREPLY empty lets the `-o default` at the end of the script fall back
        // to file names.
        if (choices.empty())
            branches += ") return 0 ;;\n";
        else
            branches += ") COMPREPLY=($(compgen -W \"" + Join(choices) + "\" -- \"$cur\")); return 0 ;;\n";
    }
    return branches;
}

// Every option name of `command`, leaving out those `shadowing` has already.
std::string OptionWords(const CLI::App& command, const CLI::App* shadowing = nullptr) {
    std::vector<std::string> words;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional()) continue;
        if (shadowing && shadowing->get_option_no_throw(GetOptionNames(option).front())) continue;
        for (std::string& name : GetOptionNames(option)) words.push_back(std::move(name));
    }
    return Join(words);
}

// Whether the command's words after its archive are paths inside it: an ARCHIVE argument and one
// named PATH, FOLDER or OLD.
bool TakesArchivePaths(const CLI::App& command) {
    bool archive = false;
    bool paths = false;
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_positional()) continue;
        const std::string name = option->get_name();
        // Both kinds of argument are needed: a command that takes archives alone has no paths
        // inside them to offer.
        archive = archive || name == "ARCHIVE";
        paths = paths || name == "PATH" || name == "FOLDER" || name == "OLD";
    }
    return archive && paths;
}

// "|-C|--directory|": the names of the options of `app` and `command` that take a value, for the
// script to step over their values when it looks for the archive.
std::string ValueOptionNames(const CLI::App& app, const CLI::App& command) {
    // The bars at both ends let the script search for "|name|" as a whole. A bare "-d" would also
    // be found inside "--directory".
    std::string names = "|";
    for (const CLI::App* owner : {&app, &command})
        for (const CLI::Option* option : owner->get_options())
            if (!option->get_positional() && TakesValue(option))
                for (const std::string& name : GetOptionNames(option)) names += name + "|";
    return names;
}

}  // namespace

std::size_t EditDistance(const std::string& a, const std::string& b) {
    // Optimal string alignment: three rows of the table are enough for swaps of neighbours.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // The row for an empty `a`: making the first j letters of `b` takes j insertions.
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a letter of `a`, adding one of `b`, or keeping or replacing
            // the pair.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two crossed neighbours cost one edit on top of the row two back. For "lsit" and
            // "list" at i = 3, j = 3, "si" against "is" takes before[1] = 0 and gives 1, where
            // replacing both would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Turns the three rows round without copying: `before` takes the previous row, `previous`
        // the one just filled, and `current` the oldest, which the next pass overwrites.
        before.swap(previous);
        previous.swap(current);
    }
    // After the last swap the finished row is in `previous`. With an empty `a` it is still the
    // first row, so the result is the length of `b`.
    return previous[b.size()];
}

// Works on the raw arguments and needs no parse. It finds the first word that is neither an option
// nor an option's value; false means there is no such word or it is a known command, and nothing
// was printed.
bool ReportUnknownCommand(const CLI::App& app, int argc, const char* const* argv) {
    std::string word;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // After "--" the next word is the command even if it starts with a dash.
        if (argument == "--") {
            if (i + 1 < argc) word = argv[i + 1];
            break;
        }
        // A lone "-" is not an option and is taken as the command word.
        if (argument.size() > 1 && argument[0] == '-') {
            // An option of pak itself that takes a value takes the next word too.
            if (argument.find('=') != std::string::npos) continue;
            const CLI::Option* option = app.get_option_no_throw(argument);
            // If -C takes a value, "-C dir lsit" steps over "dir" and stops at "lsit". A value
            // joined by "=" was dealt with above, and an unknown option takes no further word.
            if (option && TakesValue(option)) ++i;
            continue;
        }
        word = argument;
        break;
    }
    if (word.empty() || FindCommand(app, word)) return false;
    PrintUnknownCommand(app, word);
    return true;
}

void PrintShortUsage(const CLI::App& app) {
    const std::string text =
        "pak: usage: pak [OPTIONS] COMMAND ARCHIVE [ARGUMENTS]\ncommands: " + ListCommands(app) +
        "\nRun 'pak --help' or 'pak COMMAND --help' for more.\n";
    std::fputs(text.c_str(), stderr);
}

void AddVersionFlag(CLI::App& app) {
    app.set_version_flag("--version", std::string("pak ") + TOLVANE_VERSION, "print pak's version and exit");
}

void AddHelpCommand(CLI::App& app, std::function<int()>& run) {
    // The option writes into this string when the command line is parsed, after this function has
    // returned; the callback's copy of the pointer keeps it alive. `app` and `run` are held by
    // reference and must outlive the parse and the call of `run`.
    auto name = std::make_shared<std::string>();
    CLI::App* command =
        app.add_subcommand("help", "print the help of pak, or of COMMAND as COMMAND --help does");
    command->add_option("COMMAND", *name, "the command");
    // Parsing only stores the work in `run`; nothing is printed until the caller invokes it.
    command->callback([&app, &run, name] {
        run = [&app, name]() {
            if (name->empty()) {
                // The formatter is called directly because App::help passes on to the subcommand
                // that was parsed, which here is `help` itself.
                std::fputs(
                    app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal).c_str(),
                    stdout);
                return 0;
            }
            const CLI::App* command = FindCommand(app, *name);
            if (!command) {
                PrintUnknownCommand(app, *name);
                return kExitUsage;
            }
            // The program's name goes in as the prefix, so that the usage line starts the way the
            // command is typed.
            std::fputs(command->help(app.get_name()).c_str(), stdout);
            return 0;
        };
    });
}

void AddCompletionCommand(CLI::App& app, std::function<int()>& run) {
    auto shell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "completion", "print a completion script: eval \"$(pak completion bash)\", or zsh the same way");
    // IsMember does double duty: it refuses other shells before `run` is set, and its description
    // is where GetChoices finds the words that the script offers for this argument.
    command->add_option("SHELL", *shell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
    command->callback([&app, &run, shell] {
        run = [&app, shell]() {
            std::string script;
            // zsh looks for #compdef on the first line of a completion file, so this goes before
            // the rest. bashcompinit supplies the `complete` command that the bash script calls.
            if (*shell == "zsh") script = "#compdef pak\nautoload -U +X bashcompinit && bashcompinit\n";
            script += BuildBashCompletion(app);
            // Installed in zsh's function path, the file is the body of the completion function
            // _pak: its first run defines the script and must then complete the word asked for.
            if (*shell == "zsh") script += "if (( ${+compstate} )); then _bash_complete -F _pak; fi\n";
            std::fputs(script.c_str(), stdout);
            return 0;
        };
    });
}

// Builds the script in stages. Its first loop finds the command, a `case` with one branch per
// command then sets `options`, `words` and perhaps `valueOptions`, and the closing tests choose
// which of them completes the word. _pak_archive_paths reads `cur`, `i` and `valueOptions` from
// _pak through bash's dynamic scoping, so renaming one of them means changing both functions.
std::string BuildBashCompletion(const CLI::App& app) {
    std::string valueOptions;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional() || !TakesValue(option)) continue;
        for (const std::string& name : GetOptionNames(option))
            valueOptions += (valueOptions.empty() ? "" : "|") + name;
    }
    const std::string globalOptions = OptionWords(app);
    std::string script =
        "# bash completion for pak, made by `pak completion bash` from pak's own table of options\n"
        "_pak() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command= i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n";
    // This must stand before the "-*" branch, as bash takes the first pattern that fits, and the
    // extra i++ steps over the option's value. With no such options the line is left out, since a
    // branch without a pattern is a syntax error.
    if (!valueOptions.empty()) script += "            " + valueOptions + ") ((i++)) ;;\n";
    // The loop stops at the first plain word and leaves `i` on it, which is where the search for
    // the archive later starts. When only options stand before the cursor, `command` stays empty
    // and the '' branch offers the commands.
    script +=
        "            -*) ;;\n"
        "            *) command=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    local options words valueOptions=\n"
        "    COMPREPLY=()\n"
        "    case $command in\n"
        "        '')\n"
        "            case $prev in\n" +
        ValueBranches(app) +
        "            esac\n"
        "            options='" +
        globalOptions +
        "'\n"
        "            words='" +
        ListCommands(app) + "' ;;\n";
    for (const CLI::App* command : GetCommands(app)) {
        std::string words;
        if (command->get_name() == "help") {
            // The argument of `help` has no fixed set in the parser, so the command names are
            // filled in here.
            words = ListCommands(app);
        } else {
            // Only positionals with a fixed set add words, as SHELL does with "bash zsh". For the
            // others `words` stays empty and the script goes on to its next test.
            for (const CLI::Option* option : command->get_options())
                if (option->get_positional()) words += (words.empty() ? "" : " ") + Join(GetChoices(option));
        }
        // The command's own value branches come before pak's, and pak's options that the command
        // redefines are left out, so each option completes by the command's meaning.
        script += "        " + command->get_name() +
                  ")\n"
                  "            case $prev in\n" +
                  ValueBranches(*command) + ValueBranches(app, command) +
                  "            esac\n"
                  "            options='" +
                  OptionWords(*command) + " " + OptionWords(app, command) + "'\n";
        // For other commands `valueOptions` stays empty, the script's last test fails, and plain
        // file names are offered.
        if (TakesArchivePaths(*command))
            script += "            valueOptions='" + ValueOptionNames(app, *command) + "'\n";
        script += "            words='" + words + "' ;;\n";
    }
    // Order matters in these tests: a word starting with "-" gets options, then fixed words are
    // tried, then paths inside the archive. While the archive itself is being typed,
    // _pak_archive_paths finds none before the cursor and returns with nothing, so `-o default`
    // completes its file name. A leading "~" is replaced by hand because COMP_WORDS holds the
    // words as typed, before expansion. Paths come from running the same `pak` that was typed,
    // with its errors hidden, so an unreadable archive offers no paths.
    script +=
        "        *) return 0 ;;\n"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    elif [[ -n $words ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "    elif [[ -n $valueOptions ]]; then\n"
        "        _pak_archive_paths\n"
        "    fi\n"
        "}\n"
        "# The entry and folder paths of the archive named before the word, as list shows them;\n"
        "# folders end in a slash. Nothing before the archive itself is named.\n"
        "_pak_archive_paths() {\n"
        "    local archive= line j\n"
        "    for ((j = i + 1; j < COMP_CWORD; j++)); do\n"
        "        case ${COMP_WORDS[j]} in\n"
        "            -*) [[ $valueOptions == *\"|${COMP_WORDS[j]}|\"* ]] && ((j++)) ;;\n"
        "            *) archive=${COMP_WORDS[j]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    [[ -n $archive ]] || return 0\n"
        "    archive=${archive/#\\~/$HOME}\n"
        "    local program=${COMP_WORDS[0]}\n"
        "    while IFS= read -r line; do\n"
        "        [[ $line == \"$cur\"* ]] && COMPREPLY+=(\"$line\")\n"
        "    done < <(\"$program\" list -- \"$archive\" 2>/dev/null\n"
        "             \"$program\" list --folders -- \"$archive\" 2>/dev/null | sed 's|$|/|')\n"
        "    # A folder is completed up to its slash, ready for the next level.\n"
        "    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && type compopt &>/dev/null; then\n"
        "        compopt -o nospace\n"
        "    fi\n"
        "}\n"
        "complete -o default -F _pak pak\n";
    return script;
}
