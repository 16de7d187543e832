#pragma once

// Gives our own widgets the accessible interfaces a screen reader needs. Qt's own factory knows
// only Qt's classes: left to it, TSpeedButton would be an unnamed filler without a state.
class AccessibleFactory {
public:
    // Installs the factory, once; each widget class it serves calls this when constructed, so it
    // is in place before anything asks for one of their interfaces.
    static void Install();
};
