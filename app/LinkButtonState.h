// The link button's colour and flag rules, kept apart from drawing so they can be checked without a display.
#pragma once

#include <cstdint>

struct LinkColour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const LinkColour&, const LinkColour&) = default;
};

// What a repaint was asked for: the whole control, a press or release, or a focus change.
enum class LinkDrawAction { DrawEntire, Select, Focus };

class LinkButtonState {
public:
    static constexpr LinkColour LinkColor{0, 0, 228};
    static constexpr LinkColour ActiveColor{255, 0, 0};
    static constexpr LinkColour VisitedColor{0, 0, 228};
    static constexpr LinkColour HoverColor{228, 0, 0};

    LinkColour GetLinkColor(LinkDrawAction action) const;

    // A press or a release: answers the colour to draw it in, then flips the toggle and marks
    // the link visited.
    LinkColour Select();
    // False when the state did not change (nothing to redraw).
    bool SetHovering(bool hovering);
    void SetFocus(bool focus) { m_focus = focus; }

    bool IsVisited() const { return m_visited; }
    bool IsHovering() const { return m_hovering; }
    bool HasFocus() const { return m_focus; }

private:
    bool m_visited = false;
    bool m_toggle = false;
    bool m_focus = false;
    bool m_hovering = false;
};
