// The program's compiled-in resources: the application icon and the list's check-box images.
#pragma once

namespace qar {

// The application icon inside the resources.
inline constexpr const char* kAppIconResource = ":/qar/qar.png";
// The list's marks: an empty sunken check box and the same box ticked, 16 x 16.
inline constexpr const char* kUnmarkedImageResource = ":/qar/check-unmarked.xpm";
inline constexpr const char* kMarkedImageResource = ":/qar/check-marked.xpm";

// Makes the resources available; the resource library is static, so nothing would pull them in
// otherwise. Safe to call more than once.
void InitQarResources();

}  // namespace qar
