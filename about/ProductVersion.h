#pragma once

// The version this program is: the About box shows it, the update check
// compares with it and the first-run version record stores it.
inline constexpr char kProductVersion[] = "3.0.0.0";
