#pragma once
// The client program's version record: product name, version and legal notice,
// shown by the About box.
namespace qv::about {

inline constexpr const char* kProductName = "Quorvex";
inline constexpr const char* kSoftVersion = "3.6.1";
inline constexpr const char* kLegalNotice = "Copyright \u00a9 2026 Quorvex. All rights reserved.";
// The web site the About box links to.
inline constexpr const char* kWebSite = "https://www.quorvex.com/";

}  // namespace qv::about
