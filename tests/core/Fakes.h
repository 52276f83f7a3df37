// Recording fakes of the seams, for tests of the plain-C++ core.
#pragma once

#include "document/CommandPoster.h"
#include "document/ProgressSink.h"
#include "document/Prompter.h"
#include "document/SettingsStore.h"
#include "ui/FileOpener.h"

#include "tests/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Records every progress call as one line of text, e.g. "Start Exporting 3", "Action a.txt".
class FakeProgressSink : public ProgressSink {
public:
    bool createSucceeds = true;
    bool created = false;
    std::vector<std::string> calls;
    int position = 0;
    int range = 0;

    bool Create() override {
        Record("Create");
        created = createSucceeds;
        return created;
    }
    void Start(const std::string& title, int newRange) override {
        Record("Start " + title + " " + std::to_string(newRange));
        range = newRange;
        position = 0;
    }
    void SetTitleText(const std::string& text) override { Record("Title " + text); }
    void SetActionText(const std::string& text) override { Record("Action " + text); }
    void Step() override {
        Record("Step");
        ++position;
    }
    // From this Pump on (counting from 1) every Pump tells of a cancel; 0 never.
    int cancelFromPump = 0;
    int pumps = 0;
    // When set, pumps count only from the first call recorded as this line (e.g. "Start
    // Importing 6"), so that a test can cancel at a chosen pump of one stage of the work.
    std::string countPumpsFrom;
    // Called at each counted Pump with its number, before the Pump answers (may be empty).
    std::function<void(int pump)> onPump;

    int Pump() override {
        Record("Pump");
        if (!countPumpsFrom.empty() && !m_counting) return 0;
        ++pumps;
        if (onPump) onPump(pumps);
        return cancelFromPump > 0 && pumps >= cancelFromPump ? 1 : 0;
    }
    void Finish() override {
        Record("Finish");
        created = false;
    }

    // The calls without the Pump lines, which most tests do not care about.
    std::vector<std::string> CallsWithoutPumps() const {
        std::vector<std::string> result;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(result),
                     [](const std::string& c) { return c != "Pump"; });
        return result;
    }

private:
    void Record(std::string call) {
        if (!m_counting && call == countPumpsFrom) m_counting = true;
        calls.push_back(std::move(call));
    }

    bool m_counting = false;
};

struct RecordedPrompt {
    std::string text;
    PromptButtons buttons;
    PromptIcon icon;
};

// Answers with the scripted answers in order; with none left, the first button's answer.
class FakePrompter : public Prompter {
public:
    std::deque<PromptAnswer> answers;
    std::vector<RecordedPrompt> prompts;
    int beeps = 0;

    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override {
        prompts.push_back({text, buttons, icon});
        if (!answers.empty()) {
            PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel ? PromptAnswer::Yes
                                                                                        : PromptAnswer::Ok;
    }
    void Beep() override { ++beeps; }
};

// An in-memory settings file with case-insensitive sections and keys.
class FakeSettingsStore : public SettingsStore {
public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;  // "Section/Key=value" in write order

    static std::string Lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override {
        auto it = values.find({Lower(section), Lower(key)});
        if (it == values.end()) return defaultValue;
        try {
            return std::stoi(it->second);
        } catch (...) {
            return 0;
        }
    }
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) override {
        auto it = values.find({Lower(section), Lower(key)});
        return it == values.end() ? defaultValue : it->second;
    }
    bool WriteProfileInt(const std::string& section, const std::string& key, int value) override {
        return WriteProfileString(section, key, std::to_string(value));
    }
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override {
        values[{Lower(section), Lower(key)}] = value;
        writes.push_back(section + "/" + key + "=" + value);
        return true;
    }
    bool DeleteProfileSection(const std::string& section) override {
        std::string wanted = Lower(section);
        for (auto it = values.begin(); it != values.end();) {
            it = it->first.first == wanted ? values.erase(it) : std::next(it);
        }
        writes.push_back("delete " + section);
        return true;
    }
};

class FakeCommandPoster : public CommandPoster {
public:
    std::vector<int> posted;
    void PostCommand(int commandId) override { posted.push_back(commandId); }
};

// Records what the view command asked the desktop to open, with the file's bytes at that moment.
class FakeFileOpener : public FileOpener {
public:
    FileOpenResult result = FileOpenResult::Opened;
    std::vector<std::filesystem::path> opened;
    std::vector<std::string> contentsWhenOpened;
    std::vector<std::filesystem::path> chosen;
    // The content type each call was given ("" for the desktop's guess), opens and choices alike.
    std::vector<std::string> contentTypes;

    FileOpenResult OpenWithDefault(const std::filesystem::path& file,
                                   const std::string& contentType) override {
        opened.push_back(file);
        contentsWhenOpened.push_back(ReadBytes(file));
        contentTypes.push_back(contentType);
        return result;
    }
    void ChooseProgram(const std::filesystem::path& file, const std::string& contentType) override {
        chosen.push_back(file);
        contentTypes.push_back(contentType);
    }
};
