#pragma once

// The version this program is: the About box shows it, the update check
// and the installer compare with it and the first-run version record stores
// it. It is the project's version, which the build also writes into the
// bundle's Info.plist.
inline constexpr char kProductVersion[] = TARNWICK_PRODUCT_VERSION;
