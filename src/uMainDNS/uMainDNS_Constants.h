#pragma once

// Fixed outer width of the window, in pixels.
inline constexpr int LARGURA_FIXA = 380;
// The frame that outer width assumes around the 364-pixel client area. Window
// managers draw frames of their own, so the client width is what is held.
inline constexpr int LARGURA_CLIENTE = 364;
inline constexpr int ALTURA_CLIENTE = 316;

// The system command of a minimise request (title-bar button or system menu).
inline constexpr unsigned SC_MINIMIZE = 0xF020;
