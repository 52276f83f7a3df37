// The four sites of the Help menu's "&Websites" submenu: ids, labels and addresses in one place.
#pragma once

#include "ui/CommandIds.h"

#include <array>
#include <string_view>

struct Website {
    int commandId;
    std::string_view label;  // menu text with its mnemonic
    std::string_view url;
};

namespace Websites {

// The project's own site comes first: the About box's link points there too.
inline constexpr std::array<Website, 4> All{{
    {Command::WebsiteMaker, "Tolvane &Project Site", "https://tolvane.example/"},
    {Command::WebsiteAuthor, "The &Author's Site", "https://tolvane.example/author/"},
    {Command::WebsiteDeveloper, "The Game's &Developer", "https://tolvane.example/game/developer/"},
    {Command::WebsitePublisher, "The Game's P&ublisher", "https://tolvane.example/game/publisher/"},
}};

inline constexpr std::string_view ProjectSiteUrl = All[0].url;

// None when the id is not one of the four.
inline const Website* Find(int commandId) {
    for (const Website& site : All)
        if (site.commandId == commandId) return &site;
    return nullptr;
}

}  // namespace Websites
