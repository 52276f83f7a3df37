// The link button's colour and flag rules.
#include "app/LinkButtonState.h"

LinkColour LinkButtonState::GetLinkColor(LinkDrawAction action) const {
    // With the toggle off a Select gives red, with it on blue, so successive presses and releases
    // alternate.
    if (action == LinkDrawAction::Select) return m_toggle ? VisitedColor : ActiveColor;
    // Hovering outranks the visited state.
    if (m_hovering) return HoverColor;
    return m_visited ? VisitedColor : LinkColor;
}

LinkColour LinkButtonState::Select() {
    // Read before the flip, which would change the answer.
    const LinkColour colour = GetLinkColor(LinkDrawAction::Select);
    m_toggle = !m_toggle;
    m_visited = true;
    return colour;
}

bool LinkButtonState::SetHovering(bool hovering) {
    if (m_hovering == hovering) return false;
    m_hovering = hovering;
    return true;
}
